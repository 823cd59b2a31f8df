#include "CCFileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCFileOpen.h"

NS_CC_BEGIN

int ccWriteAll(int fd, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += (size_t)n;
    }
    return 0;
}

namespace {

// The call, again for as long as a signal interrupts it.
template <typename Call>
int retried(Call call)
{
    int rc;
    do {
        rc = call();
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

int ccSyncFile(int fd)
{
    return retried([fd] { return fsync(fd); });
}

int ccSyncFileSystem(int fd)
{
    return retried([fd] { return syncfs(fd); });
}

int ccStatPath(const char* path, struct stat* st)
{
    return retried([path, st] { return stat(path, st); });
}

int ccLstatPath(const char* path, struct stat* st)
{
    return retried([path, st] { return lstat(path, st); });
}

bool ccLocksUnsupported(int fault)
{
    return fault == ENOLCK || fault == EOPNOTSUPP || fault == ENOSYS;
}

int ccSaveFileWhole(const std::string& path, const std::string& stem, const void* data, size_t length,
                    int createMode, int finalMode, const char** step)
{
    const char* failed = "create";
    std::string temp;
    const int fd = ccCreateUniqueFile(stem, createMode, &temp);
    if (fd < 0) {
        if (step) *step = failed;
        return -1;
    }
    struct stat st;
    int fault = 0;
    if (ccWriteAll(fd, data, length) != 0) {
        failed = "write";
        fault = errno;
    } else if (fstat(fd, &st) != 0 || (unsigned long long)st.st_size != (unsigned long long)length) {
        // What the disk holds is checked, not only what the calls said.
        failed = "size";
        fault = errno ? errno : EIO;
    } else if (ccSyncFile(fd) != 0) {
        // On the disk before the name says so: a power cut then leaves the
        // old file or the new one, never an empty one.
        failed = "fsync";
        fault = errno;
    } else if (finalMode >= 0 && fchmod(fd, (mode_t)finalMode) != 0) {
        failed = "chmod";
        fault = errno;
    } else if (ccRenameUniqueFile(fd, temp, path) != 0) {
        // Renamed while open (and so locked), and only while the name still
        // holds this file.
        failed = "rename";
        fault = errno;
    }
    if (fault != 0) {
        ccDiscardUniqueFile(fd, temp);
    }
    // A discarded copy that the unlink could not remove is unlocked by the
    // close, and the folder's next sweep takes it. A file in place was
    // synced before its rename: a failed close (Linux lets go of the
    // descriptor whatever it returns, so it is never retried) loses none of
    // its bytes.
    close(fd);
    if (fault != 0) {
        if (step) *step = failed;
        errno = fault;
        return -1;
    }
    return 0;
}

NS_CC_END
