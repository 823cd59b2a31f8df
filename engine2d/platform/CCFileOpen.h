#ifndef ENGINE2D_PLATFORM_FILE_OPEN_H
#define ENGINE2D_PLATFORM_FILE_OPEN_H

// Opening files at paths that a game, a user or a download may have put
// something else at: a link, a named pipe, a folder, a device.

#include <cstdio>
#include <string>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Opens a regular file for reading and returns its descriptor (close-on-exec),
// or -1 with errno set: EISDIR for a folder, EINVAL for anything else that is
// no regular file (a named pipe is never waited on, a device never read).
int ccOpenRegularFile(const char* path);

// The same as a stdio stream opened "rb"; NULL with errno set likewise.
FILE* ccOpenRegularFileStream(const char* path);

// Creates a new, empty file for writing at path, a name the caller writes a
// temporary copy under before renaming it over the real one: whatever is at
// the name is removed first (a file left by an earlier run, a link), and the
// file is then made with O_EXCL|O_NOFOLLOW, so that nothing is ever written
// through a link. Returns the descriptor (close-on-exec), or -1 with errno
// set (EISDIR when a folder is at the name).
int ccCreateFreshFile(const char* path, int mode);

// The same as a stdio stream opened "wb"; NULL with errno set likewise.
FILE* ccCreateFreshFileStream(const char* path, int mode);

// The bytes ccCreateUniqueFile adds to a stem.
const size_t kUniqueFileSuffixLength = 18;

// Creates a new file for writing under a name that no other process or
// thread holds at the same time: stem + "." + 16 random hex digits + "~",
// made with O_CREAT|O_EXCL|O_NOFOLLOW (another name is drawn should one be
// taken); when that name would pass the folder's name limit, the stem's
// last name is cut (at a character boundary) to make room. The file is locked (flock) for as long as the descriptor is open,
// which tells one being written from one left by a process that ended
// without renaming it: the first time a folder gets such a file in this
// process, the ones in it whose lock is free are removed. Keep the
// descriptor open until ccRenameUniqueFile has put the file in place.
// Returns the descriptor (close-on-exec) and the name in *path, or -1 with
// errno set.
int ccCreateUniqueFile(const std::string& stem, int mode, std::string* path);

// The same as a stdio stream opened "wb"; NULL with errno set likewise.
FILE* ccCreateUniqueFileStream(const std::string& stem, int mode, std::string* path);

// Renames the file made by ccCreateUniqueFile over target, only when the
// name still holds the very file open on fd: should it have been removed or
// replaced, nothing is renamed and -1 is returned with errno ESTALE. Returns
// 0 or -1 with errno set.
int ccRenameUniqueFile(int fd, const std::string& temp, const std::string& target);

// Removes the file made by ccCreateUniqueFile when it was not renamed: only
// when the name still holds the file open on fd (never another's file).
void ccDiscardUniqueFile(int fd, const std::string& temp);

// Takes the lock file at path (made when missing, never through a link):
// held until ccUnlockFile, by one holder at a time in all processes and
// threads. Does not wait: -1 with errno EWOULDBLOCK when another holds it,
// or with the open's errno. Returns the descriptor.
int ccTryLockFile(const std::string& path);

// Removes the lock file (while still held, so no one locks a removed one)
// and closes it.
void ccUnlockFile(int fd, const std::string& path);

// Whether the name has the shape ccCreateUniqueFile gives (for the folder
// walk that removes the left ones; tests).
bool ccIsUniqueFileName(const std::string& name);

// Removes from the folder the files of that shape whose lock is free (left
// by a process that ended while writing them); returns how many went.
int ccRemoveStaleUniqueFiles(const std::string& folder);

NS_CC_END

#endif
