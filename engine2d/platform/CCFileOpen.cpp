#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"

NS_CC_BEGIN

namespace {

// EISDIR or EINVAL for what is not a regular file.
int notRegular(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

const size_t kRandomDigits = 16;

// 64 random bits: the kernel's, or when it has none to give at once, the
// process id, a counter and the clock mixed (the name is still made with
// O_EXCL, so a repeat only costs another draw).
unsigned long long randomBits()
{
    unsigned long long bits = 0;
    if (getrandom(&bits, sizeof(bits), GRND_NONBLOCK) == (ssize_t)sizeof(bits)) {
        return bits;
    }
    static std::atomic<unsigned long long> counter(0);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long x = ((unsigned long long)getpid() << 32) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL)
                           ^ ((unsigned long long)now.tv_sec * 1000000007ULL) ^ (unsigned long long)now.tv_nsec;
    // splitmix64's finaliser spreads the bits over the whole word.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// What a look at a name found of the file open on fd (not followed: a link
// put at the name is another file): kHolds, kOther (another file or none at
// the name), or kUnknown with errno set when a look failed (which says
// nothing about the name).
enum NameState { kHolds, kOther, kUnknown };

NameState nameState(int fd, const std::string& name)
{
    struct stat held, named;
    if (ccStatFd(fd, &held) != 0) {
        return kUnknown;
    }
    const CCPathState there = ccPathState(name.c_str(), false, &named);
    if (there == kCCPathUnknown) {
        return kUnknown;
    }
    return there == kCCPathPresent && held.st_dev == named.st_dev && held.st_ino == named.st_ino ? kHolds : kOther;
}

bool nameHolds(int fd, const std::string& name)
{
    return nameState(fd, name) == kHolds;
}

// flock, tried again when a signal interrupted it (bounded as every retry).
int lockRetried(int fd, int operation)
{
    return ccRetryInterrupted([&] { return flock(fd, operation); });
}

// How many times a lock file that was replaced under the lock just taken
// (its holder removed it as it let go) is opened again before the lock
// fails (EAGAIN): each turn needs another holder to end in between.
const int kLockReopenTries = 100;

// Folders already swept of left files by this process.
std::mutex s_sweptLock;
std::set<std::string> s_swept;

void sweepOnce(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> guard(s_sweptLock);
        if (!s_swept.insert(folder).second) {
            return;
        }
    }
    ccRemoveStaleUniqueFiles(folder);
}

} // namespace

int ccOpenRegularFile(const char* path)
{
    // Something else is not even opened: opening a named pipe is seen by
    // its writers, and a device may act on it.
    struct stat st;
    if (ccStatPath(path, &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = notRegular(st);
        return -1;
    }
    // Should another kind of file take the name in between, O_NONBLOCK
    // keeps the open from waiting for a writer, and it is refused below.
    const int fd = ccOpenPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (ccStatFd(fd, &st) != 0) {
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

int ccCreateFreshFile(const char* path, int mode)
{
    // A stale file or a link goes; a folder stays (unlink refuses it).
    if (ccUnlinkPath(path) != 0 && errno != ENOENT) {
        return -1;
    }
    // Should something be put at the name in between, the open fails rather
    // than follow it.
    return ccOpenPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
        ccUnlinkPath(path);
        errno = fault;
    }
    return fp;
}

bool ccIsUniqueFileName(const std::string& name)
{
    // "<something>.<16 lower-case hex digits>~"
    const size_t tail = kRandomDigits + 2;
    if (name.size() <= tail || name[name.size() - 1] != '~' || name[name.size() - tail] != '.') {
        return false;
    }
    for (size_t i = name.size() - tail + 1; i + 1 < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

int ccRemoveStaleUniqueFiles(const std::string& folderIn)
{
    std::string folder = folderIn.empty() ? std::string(".") : folderIn;
    if (folder[folder.size() - 1] != '/') {
        folder += '/';
    }
    // A folder that cannot be listed whole is not swept: what is left in it
    // is only taken room, which a later launch's sweep gives back.
    std::vector<std::string> names;
    ccListFolder(folder, &names);
    int removed = 0;
    for (const std::string& entry : names) {
        if (!ccIsUniqueFileName(entry)) {
            continue;
        }
        const std::string name = folder + entry;
        // A writer holds the lock from before it writes a byte until the
        // file is renamed; a free lock means its writer is gone. A link or
        // something that is no regular file is not such a file: left alone,
        // and so is a file that cannot be opened or looked at.
        const int fd = ccOpenPath(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st;
        if (ccStatFd(fd, &st) == 0 && S_ISREG(st.st_mode) && lockRetried(fd, LOCK_EX | LOCK_NB) == 0
            && nameHolds(fd, name) && ccUnlinkPath(name.c_str()) == 0) {
            ++removed;
        }
        close(fd);
    }
    return removed;
}

// The stem with its last name cut (at a UTF-8 character boundary) so that
// the name with the random part fits the folder's limit: a file whose own
// name is near the limit still gets a temporary beside it. The random part
// keeps the name unique, whatever is cut.
std::string fittedStem(const std::string& stem)
{
    const std::string folder = folderOf(stem);
    const size_t start = stem.rfind('/') == std::string::npos ? 0 : stem.rfind('/') + 1;
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t room = limit > 0 ? (size_t)limit : (size_t)NAME_MAX;
    if (stem.size() - start + kUniqueFileSuffixLength <= room || room <= kUniqueFileSuffixLength + 1) {
        return stem;
    }
    size_t end = start + room - kUniqueFileSuffixLength;
    while (end > start + 1 && ((unsigned char)stem[end] & 0xc0) == 0x80) {
        --end;
    }
    return stem.substr(0, end);
}

// A file system that keeps no locks (some network mounts): the unique,
// exclusively created name still keeps writers apart; only the sweep, which
// cannot tell a live writer's file there, leaves such files alone.
static bool locksUnsupported(int fault)
{
    return ccLocksUnsupported(fault);
}

int ccCreateUniqueFile(const std::string& stemIn, int mode, std::string* path)
{
    const std::string stem = fittedStem(stemIn);
    sweepOnce(folderOf(stem));
    static const char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long bits = randomBits();
        std::string name = stem + ".";
        for (size_t i = 0; i < kRandomDigits; ++i, bits >>= 4) {
            name += kHex[bits & 15];
        }
        name += '~';
        const int fd = ccOpenPath(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        // Locked, then checked: a sweep in another process that opened the
        // file before the lock was taken may have removed it (it holds the
        // lock while it does, so this waits for it); then another name.
        const int locked = lockRetried(fd, LOCK_EX);
        if (locked != 0 && !locksUnsupported(errno)) {
            const int fault = errno;
            close(fd);
            ccUnlinkPath(name.c_str());
            errno = fault;
            return -1;
        }
        const NameState state = nameState(fd, name);
        if (state == kUnknown) {
            // The file is this call's own (made with O_EXCL, locked): it goes
            // whatever the look said, and the look's fault is the answer.
            const int fault = errno;
            close(fd);
            ccUnlinkPath(name.c_str());
            errno = fault;
            return -1;
        }
        if (state == kOther) {
            close(fd);
            continue;
        }
        if (path) {
            *path = name;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

FILE* ccCreateUniqueFileStream(const std::string& stem, int mode, std::string* path)
{
    std::string name;
    const int fd = ccCreateUniqueFile(stem, mode, &name);
    if (fd < 0) {
        return NULL;
    }
    FILE* fp = fdopen(fd, "wb");
    if (fp == NULL) {
        const int fault = errno;
        ccDiscardUniqueFile(fd, name);
        close(fd);
        errno = fault;
        return NULL;
    }
    if (path) {
        *path = name;
    }
    return fp;
}

int ccRenameUniqueFile(int fd, const std::string& temp, const std::string& target)
{
    // Only this call's own file takes the real name: one removed or put
    // there by someone else is never renamed in its place. A look that
    // fails is the answer, with its own fault (never taken for "removed").
    int tries = 0;
    for (;;) {
        const NameState atTemp = nameState(fd, temp);
        if (atTemp == kUnknown) {
            return -1;
        }
        if (atTemp == kOther) {
            // A rename that a signal interrupted may have been made.
            const NameState atTarget = nameState(fd, target);
            if (atTarget == kHolds) {
                return 0;
            }
            if (atTarget == kOther) {
                errno = ESTALE;
            }
            return -1;
        }
        if (rename(temp.c_str(), target.c_str()) == 0) {
            return 0;
        }
        if (!ccRetryAgain(errno, &tries)) {
            return -1;
        }
    }
}

int ccTryLockFile(const std::string& path)
{
    for (int turn = 0; turn < kLockReopenTries; ++turn) {
        const int fd = ccOpenPath(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            return -1;
        }
        const int locked = lockRetried(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && !locksUnsupported(errno)) {
            const int fault = errno;
            close(fd);
            errno = fault;
            return -1;
        }
        // Its holder removes the file before it lets go: a lock on a file
        // no longer at the name locks nothing, so the name is opened again.
        // A look that fails leaves the lock unknown: it is not taken.
        const NameState state = nameState(fd, path);
        if (state == kHolds) {
            return fd;
        }
        const int fault = errno;
        close(fd);
        if (state == kUnknown) {
            errno = fault;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

void ccUnlockFile(int fd, const std::string& path)
{
    if (fd < 0) {
        return;
    }
    // While the lock is held no one else removes or replaces the file, so
    // a look that fails does not keep it: only another file seen at the
    // name is left.
    if (nameState(fd, path) != kOther) {
        ccUnlinkPath(path.c_str());
    }
    close(fd);
}

void ccDiscardUniqueFile(int fd, const std::string& temp)
{
    // The name was made by this writer (O_EXCL, a random part) and is
    // locked by it: the temporary goes whatever a look at it answers; only
    // another file seen at the name (put there by someone else) is left.
    if (nameState(fd, temp) != kOther) {
        ccUnlinkPath(temp.c_str());
    }
}

NS_CC_END
