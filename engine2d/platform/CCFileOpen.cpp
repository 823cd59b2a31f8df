#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCFileOpen.h"

NS_CC_BEGIN

namespace {

// EISDIR or EINVAL for what is not a regular file.
int notRegular(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

} // namespace

int ccOpenRegularFile(const char* path)
{
    // Something else is not even opened: opening a named pipe is seen by
    // its writers, and a device may act on it.
    struct stat st;
    if (stat(path, &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = notRegular(st);
        return -1;
    }
    // Should another kind of file take the name in between, O_NONBLOCK
    // keeps the open from waiting for a writer, and it is refused below.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        const int fault = errno;
        close(fd);
        errno = fault;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = notRegular(st);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int fault = errno;
        close(fd);
        errno = fault;
        return -1;
    }
    return fd;
}

FILE* ccOpenRegularFileStream(const char* path)
{
    const int fd = ccOpenRegularFile(path);
    if (fd < 0) {
        return NULL;
    }
    FILE* fp = fdopen(fd, "rb");
    if (fp == NULL) {
        const int fault = errno;
        close(fd);
        errno = fault;
    }
    return fp;
}

bool ccIsNonRegularFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

int ccCreateFreshFile(const char* path, int mode)
{
    // A stale file or a link goes; a folder stays (unlink refuses it).
    if (unlink(path) != 0 && errno != ENOENT) {
        return -1;
    }
    // Should something be put at the name in between, the open fails rather
    // than follow it.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
}

FILE* ccCreateFreshFileStream(const char* path, int mode)
{
    const int fd = ccCreateFreshFile(path, mode);
    if (fd < 0) {
        return NULL;
    }
    FILE* fp = fdopen(fd, "wb");
    if (fp == NULL) {
        const int fault = errno;
        close(fd);
        unlink(path);
        errno = fault;
    }
    return fp;
}

NS_CC_END
