/*
 * Feeds libvorbisfile and libsndfile from one read-only descriptor, through callbacks that get the
 * CDSoundFile back as their opaque source pointer. The object keeps its own position: reads pass
 * m_pos along and seeks change nothing but m_pos. A decoder may carry on after a read that failed,
 * so read() keeps the errno in m_fault, and both open methods look at it once the library returns.
 */
#include "CDSoundFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "CCFileOpen.h"
#include "CCFileRead.h"

NS_AUDIO_BEGIN

namespace {

size_t vorbisRead(void* data, size_t size, size_t count, void* source)
{
    CDSoundFile* file = static_cast<CDSoundFile*>(source);
    if (size == 0 || count == 0) {
        return 0;
    }
    const size_t got = file->read(data, size * count);
    // libvorbisfile tells the end from a failed read by errno (0 at the end).
    errno = got == 0 ? file->fault() : 0;
    // Counts whole items, as fread does: with size 4 and 10 bytes left, got is 10 and the result
    // is 2, though the position has moved by 10.
    return got / size;
}

int vorbisSeek(void* source, ogg_int64_t offset, int whence)
{
    // libvorbisfile wants fseek's convention, 0 or -1, not the new position that seek() returns.
    return static_cast<CDSoundFile*>(source)->seek((off_t)offset, whence) < 0 ? -1 : 0;
}

long vorbisTell(void* source)
{
    return (long)static_cast<CDSoundFile*>(source)->tell();
}

sf_count_t sndfileLength(void* source)
{
    return (sf_count_t) static_cast<CDSoundFile*>(source)->size();
}

sf_count_t sndfileSeek(sf_count_t offset, int whence, void* source)
{
    return (sf_count_t) static_cast<CDSoundFile*>(source)->seek((off_t)offset, whence);
}

sf_count_t sndfileRead(void* data, sf_count_t count, void* source)
{
    return count <= 0 ? 0 : (sf_count_t) static_cast<CDSoundFile*>(source)->read(data, (size_t)count);
}

sf_count_t sndfileWrite(const void*, sf_count_t, void*)
{
    errno = EBADF;
    return 0;
}

sf_count_t sndfileTell(void* source)
{
    return (sf_count_t) static_cast<CDSoundFile*>(source)->tell();
}

} // namespace

bool CDSoundFile::open(const char* path)
{
    close();
    const int fd = engine2d::ccOpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (engine2d::ccStatFd(fd, &st) != 0) {
        // The close may overwrite errno, which the caller reads after a false result.
        const int fault = errno;
        ::close(fd);
        errno = fault;
        return false;
    }
    m_fd = fd;
    m_pos = 0;
    m_size = st.st_size;
    m_fault = 0;
    return true;
}

void CDSoundFile::close()
{
    if (m_fd >= 0) {
        // Read only: nothing is lost by a failed close.
        ::close(m_fd);
        m_fd = -1;
    }
}

size_t CDSoundFile::read(void* data, size_t length)
{
    size_t done = 0;
    char* bytes = static_cast<char*>(data);
    // One call may give fewer bytes than asked, so the loop runs until length is reached, the end
    // (0) or an error. Bytes read before an error still count in the result.
    while (done < length && m_fd >= 0) {
        const ssize_t n = engine2d::ccPreadSome(m_fd, bytes + done, length - done, m_pos);
        if (n < 0) {
            m_fault = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += (size_t)n;
        m_pos += n;
    }
    return done;
}

off_t CDSoundFile::seek(off_t offset, int whence)
{
    const off_t base = whence == SEEK_CUR ? m_pos : whence == SEEK_END ? m_size : 0;
    // With m_size 100, SEEK_END and -20 lead to 80, while -120 is refused and leaves m_pos as it
    // was. A position past the end is accepted.
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    m_pos = base + offset;
    return m_pos;
}

bool CDSoundFile::openVorbis(OggVorbis_File* vf, OpenFailure* why)
{
    ov_callbacks callbacks;
    callbacks.read_func = vorbisRead;
    callbacks.seek_func = vorbisSeek;
    // The owner closes the file.
    callbacks.close_func = NULL;
    callbacks.tell_func = vorbisTell;
    const int opened = ov_open_callbacks(this, vf, NULL, 0, callbacks);
    // A fault kept from before this call counts too, so trying again after a failed read needs
    // clearFault() or a new open() first.
    if (opened == 0 && m_fault == 0) {
        return true;
    }
    if (opened == 0) {
        ov_clear(vf);
    }
    *why = m_fault != 0 ? kReadFailed : opened == OV_EFAULT ? kNoMemory : kRefused;
    return false;
}

SNDFILE* CDSoundFile::openSndfile(SF_INFO* info, OpenFailure* why, int* code)
{
    // The order is that of SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
    static SF_VIRTUAL_IO io = {sndfileLength, sndfileSeek, sndfileRead, sndfileWrite, sndfileTell};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, info, this);
    if (file != NULL && m_fault == 0) {
        return file;
    }
    *code = sf_error(NULL);
    // The caller gets NULL and could not close this handle itself.
    if (file != NULL) {
        sf_close(file);
    }
    *why = m_fault != 0 ? kReadFailed : CDSndfileOutOfMemory(*code) ? kNoMemory : kRefused;
    return NULL;
}

bool CDSndfileOutOfMemory(int code)
{
    // libsndfile names no public code for it; its message for the failed
    // allocation is the one that mentions malloc.
    const char* text = code != SF_ERR_NO_ERROR ? sf_error_number(code) : NULL;
    return text != NULL && strstr(text, "malloc") != NULL;
}

NS_AUDIO_END
