#include "CCFileWrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "CCFileOpen.h"
#include "CCFileRead.h"

NS_CC_BEGIN

int ccWriteAll(int fd, const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int tries = 0;
    while (done < length) {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && ccRetryAgain(errno, &tries)) {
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
        tries = 0;
    }
    return 0;
}

int ccSyncFile(int fd)
{
    return ccRetryInterrupted([fd] { return fsync(fd); });
}

int ccSyncFileSystem(int fd)
{
    return ccRetryInterrupted([fd] { return syncfs(fd); });
}

int ccStatPath(const char* path, struct stat* st)
{
    return ccRetryInterrupted([path, st] { return stat(path, st); });
}

int ccLstatPath(const char* path, struct stat* st)
{
    return ccRetryInterrupted([path, st] { return lstat(path, st); });
}

int ccRenamePath(const char* from, const char* to)
{
    return ccRetryInterrupted([from, to] { return rename(from, to); });
}

int ccUnlinkPath(const char* path)
{
    return ccRetryInterrupted([path] { return unlink(path); });
}

int ccRemoveFolder(const char* path)
{
    return ccRetryInterrupted([path] { return rmdir(path); });
}

int ccRemovePath(const char* path)
{
    return ccRetryInterrupted([path] { return remove(path); });
}

int ccRemoveTree(const std::string& root)
{
    // The folders are walked with a list of their own (a deep tree costs no
    // stack), then removed deepest first.
    std::vector<std::string> toList(1, root);
    std::vector<std::string> folders;
    int fault = 0;
    auto failed = [&fault] {
        if (fault == 0 && !ccIsAbsence(errno)) {
            fault = errno;
        }
    };
    while (!toList.empty()) {
        const std::string path = toList.back();
        toList.pop_back();
        struct stat st;
        const CCPathState state = ccPathState(path.c_str(), false, &st);
        if (state == kCCPathUnknown) {
            failed();
            continue;
        }
        if (state == kCCPathAbsent) {
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (ccUnlinkPath(path.c_str()) != 0) {
                failed();
            }
            continue;
        }
        folders.push_back(path);
        std::vector<std::string> names;
        if (ccListFolder(path, &names) != 0) {
            failed();
            continue;
        }
        for (const std::string& name : names) {
            toList.push_back(path + "/" + name);
        }
    }
    for (size_t i = folders.size(); i-- > 0;) {
        if (ccRemoveFolder(folders[i].c_str()) != 0) {
            failed();
        }
    }
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return 0;
}

bool ccLocksUnsupported(int fault)
{
    return fault == ENOLCK || fault == EOPNOTSUPP || fault == ENOSYS;
}

namespace {

// Whether a call's errno says the file system has no such call.
bool callUnsupported(int fault)
{
    return fault == EPERM || fault == EOPNOTSUPP || fault == ENOSYS || fault == EINVAL;
}

// Gives the copy open on fd the name path only when nothing is there.
int placeNew(int fd, const std::string& temp, const std::string& path)
{
    int rc = ccRetryInterrupted([&] { return link(temp.c_str(), path.c_str()); });
    if (rc != 0 && callUnsupported(errno)) {
        rc = ccRetryInterrupted(
            [&] { return renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE); });
        if (rc != 0 && callUnsupported(errno)) {
            // Only "no such file" lets the copy take the name: a look that
            // fails says nothing of what may be there.
            const CCPathState there = ccPathState(path.c_str(), false);
            if (there != kCCPathAbsent) {
                if (there == kCCPathPresent) {
                    errno = EEXIST;
                }
                return -1;
            }
            return ccRenameUniqueFile(fd, temp, path);
        }
    }
    return rc;
}

int saveWhole(const std::string& path, const std::string& stem, const void* data, size_t length, int createMode,
              int finalMode, bool replace, const char** step)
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
    } else if (ccStatFd(fd, &st) != 0 || (unsigned long long)st.st_size != (unsigned long long)length) {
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
    } else if (replace && ccRenameUniqueFile(fd, temp, path) != 0) {
        // Renamed while open (and so locked), and only while the name still
        // holds this file.
        failed = "rename";
        fault = errno;
    } else if (!replace && placeNew(fd, temp, path) != 0) {
        fault = errno;
        failed = fault == EEXIST ? "create" : "link";
    }
    if (fault != 0 || !replace) {
        // A linked copy has its real name too: the temporary one goes.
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

} // namespace

int ccSaveFileWhole(const std::string& path, const std::string& stem, const void* data, size_t length,
                    int createMode, int finalMode, const char** step)
{
    return saveWhole(path, stem, data, length, createMode, finalMode, true, step);
}

int ccCreateFileWhole(const std::string& path, const std::string& stem, const void* data, size_t length, int mode,
                      const char** step)
{
    return saveWhole(path, stem, data, length, mode, -1, false, step);
}

NS_CC_END
