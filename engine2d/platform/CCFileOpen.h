#ifndef ENGINE2D_PLATFORM_FILE_OPEN_H
#define ENGINE2D_PLATFORM_FILE_OPEN_H

// Opening files at paths that a game, a user or a download may have put
// something else at: a link, a named pipe, a folder, a device.

#include <cstdio>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Opens a regular file for reading and returns its descriptor (close-on-exec),
// or -1 with errno set: EISDIR for a folder, EINVAL for anything else that is
// no regular file (a named pipe is never waited on, a device never read).
int ccOpenRegularFile(const char* path);

// The same as a stdio stream opened "rb"; NULL with errno set likewise.
FILE* ccOpenRegularFileStream(const char* path);

// Whether something other than a regular file is at the path (following
// links): a folder, a named pipe, a device. False when nothing is there.
bool ccIsNonRegularFile(const char* path);

// Creates a new, empty file for writing at path, a name the caller writes a
// temporary copy under before renaming it over the real one: whatever is at
// the name is removed first (a file left by an earlier run, a link), and the
// file is then made with O_EXCL|O_NOFOLLOW, so that nothing is ever written
// through a link. Returns the descriptor (close-on-exec), or -1 with errno
// set (EISDIR when a folder is at the name).
int ccCreateFreshFile(const char* path, int mode);

// The same as a stdio stream opened "wb"; NULL with errno set likewise.
FILE* ccCreateFreshFileStream(const char* path, int mode);

NS_CC_END

#endif
