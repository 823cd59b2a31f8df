#ifndef ENGINE2D_PLATFORM_FILE_READ_H
#define ENGINE2D_PLATFORM_FILE_READ_H

// The calls that read, open, look at and list files, each tried again when a
// signal interrupted it (EINTR: interruptible network and user-space file
// systems give it), returning -1 with errno set to the first other fault.
//
// A failure is a failure: only ENOENT and ENOTDIR say that nothing is at a
// path, and ENAMETOOLONG and ELOOP that nothing can ever be found by that
// name (ccIsAbsence): a search goes on to its next candidate past them. Any other fault (EIO, EMFILE, ENFILE, EACCES, ...)
// says nothing about the file: the caller stops what needed it, says so, and
// leaves the file as it is, so that a later try (the next launch) can read it.

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// How many times in a row a call a signal interrupted (EINTR) is made
// again before the interruption is taken for its failure: a signal storm
// passes well within it, while a file system that interrupts every call
// cannot hold the thread for ever. Every EINTR loop of the client counts
// against this bound.
const int kCCInterruptedRetries = 1000;

// Whether a call that failed with fault, tried *tries times so far, is made
// again: only EINTR, and only kCCInterruptedRetries times in a row (*tries
// counts them; a caller whose call makes progress sets it back to 0).
inline bool ccRetryAgain(int fault, int* tries)
{
    return fault == EINTR && ++*tries <= kCCInterruptedRetries;
}

// The call, again while it fails with EINTR, at most kCCInterruptedRetries
// times (calls that return -1 on failure: 0/-1, a descriptor, a byte
// count); then -1 with errno EINTR.
template <typename Call>
auto ccRetryInterrupted(Call call) -> decltype(call())
{
    decltype(call()) rc;
    int tries = 0;
    do {
        rc = call();
    } while (rc == -1 && ccRetryAgain(errno, &tries));
    return rc;
}

// Whether a fault says that nothing is at the path.
bool ccIsAbsence(int fault);

// What a look at a path found: only "no such file" is absent.
enum CCPathState { kCCPathPresent, kCCPathAbsent, kCCPathUnknown };

// stat (followLinks) or lstat, retried; kCCPathUnknown leaves the fault in
// errno. *st (when given) holds what was found.
CCPathState ccPathState(const char* path, bool followLinks, struct stat* st = NULL);

// open and openat, retried.
int ccOpenPath(const char* path, int flags, int mode = 0);
int ccOpenPathAt(int dir, const char* name, int flags, int mode = 0);

// read, pread and fstat, retried.
ssize_t ccReadSome(int fd, void* data, size_t length);
ssize_t ccPreadSome(int fd, void* data, size_t length, off_t offset);
int ccStatFd(int fd, struct stat* st);

// mkdir, retried (EEXIST is the caller's to judge).
int ccMakeFolder(const char* path, int mode);

// Reads fd from where it stands to its end into *out (replacing it): 0, or
// -1 with errno: the read's fault, or EFBIG when there are more than max
// bytes (no more than max + 1 are read).
int ccReadToEnd(int fd, size_t max, std::string* out);

// The names in a folder, "." and ".." left out: 0, or -1 with errno when the
// folder cannot be opened or read to its end (a listing cut short is no
// listing).
int ccListFolder(const std::string& folder, std::vector<std::string>* names);

NS_CC_END

#endif
