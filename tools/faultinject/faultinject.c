/*
 * A fault interposer for the project's own fault-injection test: loaded with
 * LD_PRELOAD, it stands in front of the C library's file calls and, when the
 * program arms it, fails the N-th call of one kind (EIO, ENOSPC, EINTR, or
 * ENOLCK for flock) or ends the process there (SIGKILL), before the call is
 * made. Unarmed, every call goes straight through.
 *
 * Only calls on files below one folder (the "root" the program names) are
 * counted: a test's own logging, sockets and pipes are never touched. A call
 * is counted by the path it names or, for a descriptor, by the path
 * /proc/self/fd gives.
 *
 * The program finds the control functions with dlsym(RTLD_DEFAULT, ...):
 * without the interposer loaded they are absent, and nothing is injected.
 * Calls made inside the C library (stdio's own writes, remove's unlink) are
 * not seen: the code under test writes through descriptors for that reason.
 *
 * The reading calls for which Debian's libfiu has failure points (open,
 * read, pread, opendir, readdir) are failed through libfiu's POSIX preload
 * by the scenario program; this one stands in front of those it has none
 * for (openat, fstat, statx, access, mkdir).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "faultinject.h"

static const char* const kKindNames[TARVEX_FAULT_KINDS] = {
    "write", "fsync", "syncfs", "rename", "unlink", "rmdir", "stat", "flock", "ftruncate", "close", "remove",
    "openat", "fstat", "statx", "access", "mkdir", "open", "read", "pread",
};

static char s_root[PATH_MAX];
static size_t s_rootLength;
static atomic_int s_armed;
static int s_kind = -1;
static long s_n;
static int s_fault;
static atomic_long s_counts[TARVEX_FAULT_KINDS];
static atomic_int s_inside;

/* The random faults (tarvex_fault_arm_random). */
static atomic_int s_random;
static unsigned long s_seed;
static long s_oneIn;
static atomic_long s_skip;
static atomic_ulong s_draws;
static atomic_long s_hits;

const char* tarvex_fault_kind_name(int kind)
{
    return kind >= 0 && kind < TARVEX_FAULT_KINDS ? kKindNames[kind] : "?";
}

void tarvex_fault_arm(const char* root, int kind, long n, int fault)
{
    s_rootLength = strlen(root);
    if (s_rootLength >= sizeof s_root) {
        s_rootLength = 0;
    }
    memcpy(s_root, root, s_rootLength);
    s_root[s_rootLength] = '\0';
    for (int i = 0; i < TARVEX_FAULT_KINDS; ++i) {
        atomic_store(&s_counts[i], 0);
    }
    s_kind = kind;
    s_n = n;
    s_fault = fault;
    atomic_store(&s_armed, s_rootLength > 0);
}

void tarvex_fault_disarm(void)
{
    atomic_store(&s_armed, 0);
    atomic_store(&s_random, 0);
}

void tarvex_fault_arm_random(const char* root, unsigned long seed, long oneIn, long skip)
{
    tarvex_fault_arm(root, -1, 0, 0);
    s_seed = seed;
    s_oneIn = oneIn > 0 ? oneIn : 1;
    atomic_store(&s_skip, skip);
    atomic_store(&s_draws, 0);
    atomic_store(&s_hits, 0);
    atomic_store(&s_random, s_rootLength > 0);
}

long tarvex_fault_random_hits(void)
{
    return atomic_load(&s_hits);
}

/* The next draw of the random faults: splitmix64 of the seed and a counter,
 * so that threads drawing at once each get a draw of their own. */
static unsigned long long randomDraw(void)
{
    unsigned long long x = (unsigned long long)s_seed + (atomic_fetch_add(&s_draws, 1) + 1) * 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

long tarvex_fault_calls(int kind)
{
    return kind >= 0 && kind < TARVEX_FAULT_KINDS ? atomic_load(&s_counts[kind]) : 0;
}

/* A program that cannot arm the interposer itself (the client, started by a
 * test) is armed from its environment as it loads:
 *   TARVEX_FAULT_ARM="KIND N FAULT ROOT"
 * KIND a name of kKindNames, N the call to fail (-1: every one), FAULT an
 * errno value, ROOT the folder below which calls count. */
__attribute__((constructor)) static void armFromEnvironment(void)
{
    const char* spec = getenv("TARVEX_FAULT_ARM");
    char kind[32];
    long n = 0;
    int fault = 0;
    int used = 0;
    if (!spec || sscanf(spec, "%31s %ld %d %n", kind, &n, &fault, &used) < 3 || used == 0) {
        return;
    }
    for (int i = 0; i < TARVEX_FAULT_KINDS; ++i) {
        if (strcmp(kind, kKindNames[i]) == 0) {
            tarvex_fault_arm(spec + used, i, n, fault);
        }
    }
}

__attribute__((constructor)) static void armRandomFromEnvironment(void)
{
    const char* spec = getenv("TARVEX_FAULT_RANDOM");
    unsigned long seed = 0;
    long oneIn = 0, skip = 0;
    int used = 0;
    if (!spec || sscanf(spec, "%lu %ld %ld %n", &seed, &oneIn, &skip, &used) < 3 || used == 0) {
        return;
    }
    tarvex_fault_arm_random(spec + used, seed, oneIn, skip);
}

static int below(const char* path)
{
    return path && strncmp(path, s_root, s_rootLength) == 0 &&
           (path[s_rootLength] == '/' || path[s_rootLength] == '\0');
}

/* The path of a descriptor; "" when it has none. */
static void pathOf(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? (size_t)n : 0] = '\0';
}

static int fdBelow(int fd)
{
    char path[PATH_MAX];
    pathOf(fd, path, sizeof path);
    return below(path);
}

static int atBelow(int dirfd, const char* name)
{
    if (name && (name[0] == '/' || dirfd == AT_FDCWD)) {
        return below(name);
    }
    return fdBelow(dirfd);
}

/* Counts the call when it is below the root; nonzero (errno set) when this
 * one is to fail. A kill happens here. */
/* Whether the random faults fail this call (errno set); for a read that
 * is let through, *shorten says to cut it short. */
static int strikeRandom(int kind, int* shorten)
{
    static const int kOpening[] = {EIO, EINTR, EMFILE, ENFILE, EACCES};
    static const int kLooking[] = {EIO, EINTR, EACCES};
    static const int kReading[] = {EIO, EINTR};
    const int* faults = kReading;
    size_t count = 2;
    switch (kind) {
    case TARVEX_FAULT_OPEN:
    case TARVEX_FAULT_OPENAT:
        faults = kOpening;
        count = 5;
        break;
    case TARVEX_FAULT_STAT:
    case TARVEX_FAULT_STATX:
    case TARVEX_FAULT_ACCESS:
        faults = kLooking;
        count = 3;
        break;
    case TARVEX_FAULT_READ:
    case TARVEX_FAULT_PREAD:
    case TARVEX_FAULT_FSTAT:
        break;
    default:
        return 0;
    }
    if (atomic_fetch_sub(&s_skip, 1) > 0) {
        return 0;
    }
    const unsigned long long draw = randomDraw();
    if (draw % (unsigned long long)s_oneIn == 0) {
        atomic_fetch_add(&s_hits, 1);
        errno = faults[(draw >> 32) % count];
        return 1;
    }
    if ((kind == TARVEX_FAULT_READ || kind == TARVEX_FAULT_PREAD) && (draw >> 16) % (unsigned long long)s_oneIn == 0) {
        atomic_fetch_add(&s_hits, 1);
        *shorten = 1;
    }
    return 0;
}

static int strike(int kind, int concerned)
{
    if (!atomic_load(&s_armed) || !concerned) {
        return 0;
    }
    if (atomic_load(&s_random)) {
        int shorten = 0;
        return strikeRandom(kind, &shorten);
    }
    long n = atomic_fetch_add(&s_counts[kind], 1) + 1;
    if (kind != s_kind || (s_n >= 0 && n != s_n)) {
        return 0;
    }
    if (s_fault == TARVEX_FAULT_KILL) {
        raise(SIGKILL);
    }
    errno = s_fault;
    return 1;
}

/* The filters above call readlink and friends, never one of the calls
 * interposed here; s_inside guards against a C library that would. */
/* The next definition of the call, looked up once; threads may race to look
   it up (they find the same), so the pointer is read and kept atomically. */
#define NEXT(type, name, ...)                                                                 \
    static type (*s_next)(__VA_ARGS__);                                                       \
    type (*next)(__VA_ARGS__) = __atomic_load_n(&s_next, __ATOMIC_ACQUIRE);                   \
    if (!next) {                                                                              \
        next = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name);                                  \
        __atomic_store_n(&s_next, next, __ATOMIC_RELEASE);                                    \
    }

#define GUARD(kind, concernedExpr)                                                            \
    if (atomic_load(&s_armed) && !atomic_load(&s_inside)) {                                   \
        atomic_store(&s_inside, 1);                                                           \
        int hit = strike(kind, (concernedExpr));                                              \
        atomic_store(&s_inside, 0);                                                           \
        if (hit) {                                                                            \
            return -1;                                                                        \
        }                                                                                     \
    }

ssize_t write(int fd, const void* data, size_t length)
{
    NEXT(ssize_t, "write", int, const void*, size_t);
    GUARD(TARVEX_FAULT_WRITE, fdBelow(fd));
    return next(fd, data, length);
}

int fsync(int fd)
{
    NEXT(int, "fsync", int);
    GUARD(TARVEX_FAULT_FSYNC, fdBelow(fd));
    return next(fd);
}

int fdatasync(int fd)
{
    NEXT(int, "fdatasync", int);
    GUARD(TARVEX_FAULT_FSYNC, fdBelow(fd));
    return next(fd);
}

int syncfs(int fd)
{
    NEXT(int, "syncfs", int);
    GUARD(TARVEX_FAULT_SYNCFS, fdBelow(fd));
    return next(fd);
}

int rename(const char* from, const char* to)
{
    NEXT(int, "rename", const char*, const char*);
    GUARD(TARVEX_FAULT_RENAME, below(from) || below(to));
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    NEXT(int, "renameat", int, const char*, int, const char*);
    GUARD(TARVEX_FAULT_RENAME, atBelow(fromDir, from) || atBelow(toDir, to));
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    NEXT(int, "renameat2", int, const char*, int, const char*, unsigned int);
    GUARD(TARVEX_FAULT_RENAME, atBelow(fromDir, from) || atBelow(toDir, to));
    return next(fromDir, from, toDir, to, flags);
}

/* A link gives a whole copy its real name where none is (counted with the
 * renames: it is the same step). */
int link(const char* from, const char* to)
{
    NEXT(int, "link", const char*, const char*);
    GUARD(TARVEX_FAULT_RENAME, below(from) || below(to));
    return next(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    NEXT(int, "linkat", int, const char*, int, const char*, int);
    GUARD(TARVEX_FAULT_RENAME, atBelow(fromDir, from) || atBelow(toDir, to));
    return next(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    NEXT(int, "unlink", const char*);
    GUARD(TARVEX_FAULT_UNLINK, below(path));
    return next(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    NEXT(int, "unlinkat", int, const char*, int);
    GUARD((flags & AT_REMOVEDIR) ? TARVEX_FAULT_RMDIR : TARVEX_FAULT_UNLINK, atBelow(dir, path));
    return next(dir, path, flags);
}

int remove(const char* path)
{
    NEXT(int, "remove", const char*);
    GUARD(TARVEX_FAULT_REMOVE, below(path));
    return next(path);
}

int rmdir(const char* path)
{
    NEXT(int, "rmdir", const char*);
    GUARD(TARVEX_FAULT_RMDIR, below(path));
    return next(path);
}

/* stat and lstat, also under the names a file built with
 * _FILE_OFFSET_BITS=64 links to (on 64-bit Linux the structures are one and
 * the same). */
#define STAT_CALL(name, type)                                                                 \
    int name(const char* path, type* st)                                                      \
    {                                                                                         \
        NEXT(int, #name, const char*, type*);                                                 \
        GUARD(TARVEX_FAULT_STAT, below(path));                                                \
        return next(path, st);                                                                \
    }

STAT_CALL(stat, struct stat)
STAT_CALL(lstat, struct stat)
STAT_CALL(stat64, struct stat64)
STAT_CALL(lstat64, struct stat64)

int ftruncate64(int fd, off64_t length)
{
    NEXT(int, "ftruncate64", int, off64_t);
    GUARD(TARVEX_FAULT_FTRUNCATE, fdBelow(fd));
    return next(fd, length);
}

int flock(int fd, int operation)
{
    NEXT(int, "flock", int, int);
    /* Letting go is never failed: the calls that matter take the lock. */
    GUARD(TARVEX_FAULT_FLOCK, !(operation & LOCK_UN) && fdBelow(fd));
    return next(fd, operation);
}

int ftruncate(int fd, off_t length)
{
    NEXT(int, "ftruncate", int, off_t);
    GUARD(TARVEX_FAULT_FTRUNCATE, fdBelow(fd));
    return next(fd, length);
}

int close(int fd)
{
    NEXT(int, "close", int);
    if (atomic_load(&s_armed) && !atomic_load(&s_inside)) {
        atomic_store(&s_inside, 1);
        int hit = strike(TARVEX_FAULT_CLOSE, fdBelow(fd));
        atomic_store(&s_inside, 0);
        if (hit) {
            /* Linux lets go of the descriptor whatever close returns: so
             * does this one, so that no descriptor is leaked. */
            int fault = errno;
            next(fd);
            errno = fault;
            return -1;
        }
    }
    return next(fd);
}

/* The mode argument of an open: there only when the flags create a file. */
#define TAKE_MODE(flags, mode)                                                                \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                    \
        va_list args;                                                                         \
        va_start(args, flags);                                                                \
        mode = (mode_t)va_arg(args, int);                                                     \
        va_end(args);                                                                         \
    }

/* openat. */
#define OPENAT_CALL(name)                                                                     \
    int name(int dir, const char* path, int flags, ...)                                      \
    {                                                                                         \
        NEXT(int, #name, int, const char*, int, mode_t);                                      \
        mode_t mode = 0;                                                                      \
        TAKE_MODE(flags, mode);                                                               \
        GUARD(TARVEX_FAULT_OPENAT, atBelow(dir, path));                                       \
        return next(dir, path, flags, mode);                                                  \
    }

OPENAT_CALL(openat)
OPENAT_CALL(openat64)

#define FSTAT_CALL(name, type)                                                                \
    int name(int fd, type* st)                                                                \
    {                                                                                         \
        NEXT(int, #name, int, type*);                                                         \
        GUARD(TARVEX_FAULT_FSTAT, fdBelow(fd));                                               \
        return next(fd, st);                                                                  \
    }

FSTAT_CALL(fstat, struct stat)
FSTAT_CALL(fstat64, struct stat64)

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* st)
{
    NEXT(int, "statx", int, const char*, int, unsigned int, struct statx*);
    GUARD(TARVEX_FAULT_STATX, (path[0] == '\0' && (flags & AT_EMPTY_PATH)) ? fdBelow(dir) : atBelow(dir, path));
    return next(dir, path, flags, mask, st);
}

int access(const char* path, int mode)
{
    NEXT(int, "access", const char*, int);
    GUARD(TARVEX_FAULT_ACCESS, below(path));
    return next(path, mode);
}

int faccessat(int dir, const char* path, int mode, int flags)
{
    NEXT(int, "faccessat", int, const char*, int, int);
    GUARD(TARVEX_FAULT_ACCESS, atBelow(dir, path));
    return next(dir, path, mode, flags);
}

/* The reads: failed as the others, or cut short by the random faults. */
#define READ_GUARD(kind, fd, length)                                                          \
    if (atomic_load(&s_armed) && !atomic_load(&s_inside)) {                                   \
        atomic_store(&s_inside, 1);                                                           \
        int hit = 0;                                                                          \
        int shorten = 0;                                                                      \
        if (fdBelow(fd)) {                                                                    \
            if (atomic_load(&s_random)) {                                                     \
                hit = strikeRandom(kind, &shorten);                                           \
            } else {                                                                          \
                hit = strike(kind, 1);                                                        \
            }                                                                                 \
        }                                                                                     \
        atomic_store(&s_inside, 0);                                                           \
        if (hit) {                                                                            \
            return -1;                                                                        \
        }                                                                                     \
        if (shorten && (length) > 1) {                                                        \
            (length) /= 2;                                                                    \
        }                                                                                     \
    }

ssize_t read(int fd, void* data, size_t length)
{
    NEXT(ssize_t, "read", int, void*, size_t);
    READ_GUARD(TARVEX_FAULT_READ, fd, length);
    return next(fd, data, length);
}

#define PREAD_CALL(name, offsetType)                                                          \
    ssize_t name(int fd, void* data, size_t length, offsetType offset)                        \
    {                                                                                         \
        NEXT(ssize_t, #name, int, void*, size_t, offsetType);                                 \
        READ_GUARD(TARVEX_FAULT_PREAD, fd, length);                                           \
        return next(fd, data, length, offset);                                                \
    }

PREAD_CALL(pread, off_t)
PREAD_CALL(pread64, off64_t)

/* open. */
#define OPEN_CALL(name)                                                                       \
    int name(const char* path, int flags, ...)                                                \
    {                                                                                         \
        NEXT(int, #name, const char*, int, mode_t);                                           \
        mode_t mode = 0;                                                                      \
        TAKE_MODE(flags, mode);                                                               \
        GUARD(TARVEX_FAULT_OPEN, below(path));                                                \
        return next(path, flags, mode);                                                       \
    }

OPEN_CALL(open)
OPEN_CALL(open64)

int mkdir(const char* path, mode_t mode)
{
    NEXT(int, "mkdir", const char*, mode_t);
    GUARD(TARVEX_FAULT_MKDIR, below(path));
    return next(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode)
{
    NEXT(int, "mkdirat", int, const char*, mode_t);
    GUARD(TARVEX_FAULT_MKDIR, atBelow(dir, path));
    return next(dir, path, mode);
}
