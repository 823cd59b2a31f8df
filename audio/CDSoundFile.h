#ifndef TARVEX_AUDIO_CD_SOUND_FILE_H
#define TARVEX_AUDIO_CD_SOUND_FILE_H

// A sound file read for the decoders through the client's own checked calls
// (an open of a regular file only, pread and fstat tried again on EINTR
// within the common bound) and handed to libvorbisfile (ov_open_callbacks)
// and libsndfile (sf_open_virtual) as callbacks: the libraries never open,
// look at or read a file themselves. A read the disk fails is short to the
// library and its errno is kept in fault(), so that a failed read is told
// from a damaged file in every line.

#include <sndfile.h>
#include <sys/types.h>
#include <vorbis/vorbisfile.h>

#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDSoundFile
{
public:
    CDSoundFile() {}
    ~CDSoundFile() { close(); }
    CDSoundFile(const CDSoundFile&) = delete;
    CDSoundFile& operator=(const CDSoundFile&) = delete;

    // Opens path (a regular file only: a named pipe is never waited on):
    // false with errno set.
    bool open(const char* path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The errno of the last read or look that failed; 0 when none did since
    // the open or the last clearFault().
    int fault() const { return m_fault; }
    void clearFault() { m_fault = 0; }

    // Why a decoder could not open the file: a read of it failed (fault()
    // holds the errno), memory ran short, or its content was refused.
    enum OpenFailure { kReadFailed, kNoMemory, kRefused };

    // The decoders opened on this file (which must stay open and in place
    // while they are): libvorbisfile into vf (true), or libsndfile (the
    // handle). One opened past a read that failed (the libraries go on
    // without some) is closed again and counts as a failed read. On failure
    // *why says which; *code (sndfile) holds libsndfile's error.
    bool openVorbis(OggVorbis_File* vf, OpenFailure* why);
    SNDFILE* openSndfile(SF_INFO* info, OpenFailure* why, int* code);

    size_t read(void* data, size_t length);
    // The new position, or -1 (EINVAL) for one before the start.
    off_t seek(off_t offset, int whence);
    off_t tell() const { return m_pos; }
    off_t size() const { return m_size; }

private:
    int m_fd = -1;
    off_t m_pos = 0;
    off_t m_size = 0;
    int m_fault = 0;
};

// Whether a libsndfile error code says that memory ran short.
bool CDSndfileOutOfMemory(int code);

NS_AUDIO_END

#endif
