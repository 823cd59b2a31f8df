/*
 * Wraps the POSIX calls that look at, open, read and list files, and make folders, so that an
 * interrupting signal surfaces as a failure only once the retry bound is used up. Single calls go
 * through ccRetryInterrupted, and ccReadToEnd loops over one of those wrappers. Faults travel in
 * errno, so a caller must read it before making another call.
 */
#include "CCFileRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

NS_CC_BEGIN

bool ccIsAbsence(int fault)
{
    return fault == ENOENT || fault == ENOTDIR || fault == ENAMETOOLONG || fault == ELOOP;
}

CCPathState ccPathState(const char* path, bool followLinks, struct stat* st)
{
    struct stat own;
    // stat needs somewhere to write even when the caller wants only the state.
    struct stat* into = st ? st : &own;
    const int rc = ccRetryInterrupted([&] { return followLinks ? stat(path, into) : lstat(path, into); });
    if (rc == 0) {
        return kCCPathPresent;
    }
    return ccIsAbsence(errno) ? kCCPathAbsent : kCCPathUnknown;
}

int ccOpenPath(const char* path, int flags, int mode)
{
    return ccRetryInterrupted([&] { return open(path, flags, (mode_t)mode); });
}

int ccOpenPathAt(int dir, const char* name, int flags, int mode)
{
    return ccRetryInterrupted([&] { return openat(dir, name, flags, (mode_t)mode); });
}

ssize_t ccReadSome(int fd, void* data, size_t length)
{
    return ccRetryInterrupted([&] { return read(fd, data, length); });
}

ssize_t ccPreadSome(int fd, void* data, size_t length, off_t offset)
{
    return ccRetryInterrupted([&] { return pread(fd, data, length, offset); });
}

int ccStatFd(int fd, struct stat* st)
{
    return ccRetryInterrupted([&] { return fstat(fd, st); });
}

int ccMakeFolder(const char* path, int mode)
{
    return ccRetryInterrupted([&] { return mkdir(path, (mode_t)mode); });
}

int ccReadToEnd(int fd, size_t max, std::string* out)
{
    out->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ccReadSome(fd, buffer, sizeof(buffer));
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        // The size never exceeds max, so the subtraction cannot wrap: with max 10 and 8 bytes
        // held, a read of 3 fails since 3 > 2. Bytes gathered earlier stay in *out.
        if ((size_t)n > max - out->size()) {
            errno = EFBIG;
            return -1;
        }
        out->append(buffer, (size_t)n);
    }
}

int ccListFolder(const std::string& folder, std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = NULL;
    int tries = 0;
    do {
        // opendir fails with NULL, not -1, so ccRetryInterrupted cannot serve here.
        dir = opendir(folder.c_str());
    } while (dir == NULL && ccRetryAgain(errno, &tries));
    if (dir == NULL) {
        return -1;
    }
    int fault = 0;
    tries = 0;
    for (;;) {
        // readdir says "the end" and "a fault" alike with NULL: only errno
        // tells them apart.
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry == NULL) {
            // At the true end errno is still 0, which is not retried and leaves fault 0.
            if (ccRetryAgain(errno, &tries)) {
                continue;
            }
            fault = errno;
            break;
        }
        tries = 0;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names->push_back(entry->d_name);
        }
    }
    // closedir may change errno, hence the saved fault.
    closedir(dir);
    if (fault != 0) {
        names->clear();
        errno = fault;
        return -1;
    }
    return 0;
}

NS_CC_END
