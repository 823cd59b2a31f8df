#ifndef ENGINE2D_PLATFORM_FILE_WRITE_H
#define ENGINE2D_PLATFORM_FILE_WRITE_H

// The steps of a write that must end in a whole file or in the old one:
// each checks every call it makes, retries one a signal interrupted (EINTR:
// interruptible network and user-space file systems give it), and returns
// 0, or -1 with errno set to the first fault.

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Writes all length bytes to fd: short writes go on from where they
// stopped, and a write that takes no byte counts as a full disk (ENOSPC).
int ccWriteAll(int fd, const void* data, size_t length);

// fsync, and syncfs (the file system holding fd), retried on EINTR.
int ccSyncFile(int fd);
int ccSyncFileSystem(int fd);

// stat and lstat, retried on EINTR. Only ENOENT (or ENOTDIR) means that
// nothing is there: any other fault says nothing about the file.
int ccStatPath(const char* path, struct stat* st);
int ccLstatPath(const char* path, struct stat* st);

// rename, unlink, rmdir and remove, retried on EINTR. A rename or removal
// that an interrupted call had made already then answers ENOENT: a caller
// that cannot take that for done looks at the disk.
int ccRenamePath(const char* from, const char* to);
int ccUnlinkPath(const char* path);
int ccRemoveFolder(const char* path);
int ccRemovePath(const char* path);

// Removes the path and, for a folder, everything below it (links are removed,
// never followed): 0 when nothing of it is left (or nothing was there), else
// -1 with errno set to the first fault; what could be removed is gone.
int ccRemoveTree(const std::string& path);

// Whether a lock call's errno says the file system keeps no locks (some
// network mounts): every lock of this program then goes on without one,
// as documented at each.
bool ccLocksUnsupported(int fault);

// Saves data as the file at path, whole or not at all: written under a name
// of its own beside it (ccCreateUniqueFile on stem), checked to hold exactly
// length bytes, synced, given finalMode (unless it is negative) and renamed
// over path. Until the rename, path keeps what it had; after a failure the
// temporary name is gone. -1 with errno set; *step (when given) names the
// call that failed ("create", "write", "size", "fsync", "chmod", "rename")
// for the caller's log line.
int ccSaveFileWhole(const std::string& path, const std::string& stem, const void* data, size_t length,
                    int createMode, int finalMode, const char** step);

// The same for a file that is to be made only where none is (the first
// settings file): the whole copy takes the name with link (never over a
// file), so one that another launch put there after the caller looked stays
// as it is and the call fails with EEXIST (*step "create"). On a file system
// without hard links, rename with RENAME_NOREPLACE; where neither exists, a
// plain rename.
int ccCreateFileWhole(const std::string& path, const std::string& stem, const void* data, size_t length,
                      int mode, const char** step);

NS_CC_END

#endif
