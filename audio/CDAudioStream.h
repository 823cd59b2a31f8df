#ifndef TARVEX_AUDIO_CD_AUDIO_STREAM_H
#define TARVEX_AUDIO_CD_AUDIO_STREAM_H

// A sound file decoded piece by piece into interleaved signed 16-bit
// samples, for the music player: Ogg Vorbis (by the same extension rule as
// the effects) through libvorbisfile, anything libsndfile reads otherwise.
// One or two channels.

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <string>

#include "CDConfig.h"
#include "CDSoundFile.h"

NS_AUDIO_BEGIN

class CDAudioStream
{
public:
    CDAudioStream() {}
    ~CDAudioStream();
    CDAudioStream(const CDAudioStream&) = delete;
    CDAudioStream& operator=(const CDAudioStream&) = delete;

    // False (with a log line) when the file cannot be opened or decoded.
    bool open(const char* path);
    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    long totalFrames() const { return m_totalFrames; }
    // Up to maxFrames frames into out; 0 at the end of the data, and from a
    // read of the file that failed on (with a line naming the file and the
    // error, once): failed() then tells it from the end, and the next seek
    // opens the file again.
    long read(short* out, long maxFrames);
    bool seek(long frame);
    bool failed() const { return m_failed; }

private:
    void close();
    bool openFile(const char* path);
    void readFailed();

    bool m_ogg = false;
    bool m_oggOpen = false;
    OggVorbis_File m_vf;
    SNDFILE* m_sf = nullptr;
    CDSoundFile m_file;
    std::string m_path;
    bool m_failed = false;
    int m_channels = 0;
    int m_rate = 0;
    long m_totalFrames = 0;
};

NS_AUDIO_END

#endif
