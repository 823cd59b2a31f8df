// The archive file as the zip reader sees it: read through a descriptor of
// our own, every call tried again when a signal interrupted it, and a read
// the disk fails kept as such (the reader answers UNZ_ERRNO with errno set),
// never taken for the end of a short, damaged file.

#include "CUpdateArchiveParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "CCFileOpen.h"
#include "CCFileRead.h"

namespace update_archive {

namespace {

// The reader takes the headers a few bytes at a time: they come from a
// buffer of the file, read at the reader's offset as it needs more.
const size_t kBufferBytes = 64 * 1024;

struct ZipStream
{
    int fd;
    int fault;            // the first failed call's errno; 0 while none failed
    ZPOS64_T at;          // the reader's offset
    ZPOS64_T bufferAt;    // the file offset of buffer[0]
    size_t buffered;      // bytes of the file in buffer
    unsigned char buffer[kBufferBytes];
};

ZipStream* streamOf(voidpf stream)
{
    return static_cast<ZipStream*>(stream);
}

voidpf ZCALLBACK openArchive(voidpf, const void* filename, int mode)
{
    if (filename == NULL || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
    {
        errno = EINVAL;
        return NULL;
    }
    // A regular file only: a named pipe is never waited on.
    const int fd = engine2d::ccOpenRegularFile(static_cast<const char*>(filename));
    if (fd < 0)
    {
        return NULL;
    }
    ZipStream* stream = new (std::nothrow) ZipStream;
    if (stream == NULL)
    {
        close(fd);
        errno = ENOMEM;
        return NULL;
    }
    stream->fd = fd;
    stream->fault = 0;
    stream->at = 0;
    stream->bufferAt = 0;
    stream->buffered = 0;
    return stream;
}

uLong ZCALLBACK readArchive(voidpf, voidpf stream, void* into, uLong size)
{
    ZipStream* s = streamOf(stream);
    unsigned char* out = static_cast<unsigned char*>(into);
    uLong done = 0;
    while (done < size)
    {
        if (s->at < s->bufferAt || s->at >= s->bufferAt + s->buffered)
        {
            // Large reads (entries' data) go straight to the caller.
            if (size - done >= kBufferBytes)
            {
                const ssize_t n = engine2d::ccPreadSome(s->fd, out + done, size - done, (off_t)s->at);
                if (n < 0)
                {
                    s->fault = errno;
                    break;
                }
                if (n == 0)
                {
                    break;
                }
                done += (uLong)n;
                s->at += (ZPOS64_T)n;
                continue;
            }
            const ssize_t n = engine2d::ccPreadSome(s->fd, s->buffer, kBufferBytes, (off_t)s->at);
            if (n < 0)
            {
                s->fault = errno;
                break;
            }
            s->bufferAt = s->at;
            s->buffered = (size_t)n;
            if (n == 0)
            {
                break;
            }
        }
        const size_t offset = (size_t)(s->at - s->bufferAt);
        size_t take = s->buffered - offset;
        if (take > size - done)
        {
            take = size - done;
        }
        memcpy(out + done, s->buffer + offset, take);
        done += (uLong)take;
        s->at += take;
    }
    return done;
}

uLong ZCALLBACK writeArchive(voidpf, voidpf stream, const void*, uLong)
{
    streamOf(stream)->fault = EBADF;
    errno = EBADF;
    return 0;
}

ZPOS64_T ZCALLBACK tellArchive(voidpf, voidpf stream)
{
    return streamOf(stream)->at;
}

long ZCALLBACK seekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ZipStream* s = streamOf(stream);
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    {
        base = s->at;
    }
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
    {
        struct stat st;
        if (engine2d::ccStatFd(s->fd, &st) != 0)
        {
            s->fault = errno;
            return -1;
        }
        base = (ZPOS64_T)st.st_size;
    }
    s->at = base + offset;
    return 0;
}

int ZCALLBACK closeArchive(voidpf, voidpf stream)
{
    ZipStream* s = streamOf(stream);
    close(s->fd);
    delete s;
    return 0;
}

// Asked after a short read: a fault says so (and leaves its errno for the
// caller's line); none means the file ended there.
int ZCALLBACK faultOfArchive(voidpf, voidpf stream)
{
    ZipStream* s = streamOf(stream);
    if (s->fault != 0)
    {
        errno = s->fault;
    }
    return s->fault;
}

} // namespace

unzFile openArchiveFile(const std::string& path)
{
    zlib_filefunc64_def io;
    io.zopen64_file = openArchive;
    io.zread_file = readArchive;
    io.zwrite_file = writeArchive;
    io.ztell64_file = tellArchive;
    io.zseek64_file = seekArchive;
    io.zclose_file = closeArchive;
    io.zerror_file = faultOfArchive;
    io.opaque = NULL;
    return unzOpen2_64(path.c_str(), &io);
}

} // namespace update_archive
