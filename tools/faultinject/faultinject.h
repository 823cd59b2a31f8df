#ifndef TARVEX_FAULTINJECT_H
#define TARVEX_FAULTINJECT_H

/* The control functions of the fault interposer (faultinject.c); a program
 * looks them up with dlsym(RTLD_DEFAULT, name), so that it runs unchanged
 * without the interposer. */

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TARVEX_FAULT_WRITE,
    TARVEX_FAULT_FSYNC,     /* fsync and fdatasync */
    TARVEX_FAULT_SYNCFS,
    TARVEX_FAULT_RENAME,    /* rename, renameat, renameat2 */
    TARVEX_FAULT_UNLINK,    /* unlink, unlinkat */
    TARVEX_FAULT_RMDIR,     /* rmdir, unlinkat(AT_REMOVEDIR) */
    TARVEX_FAULT_STAT,      /* stat, lstat */
    TARVEX_FAULT_FLOCK,     /* taking a lock (letting go is never failed) */
    TARVEX_FAULT_FTRUNCATE,
    TARVEX_FAULT_CLOSE,
    TARVEX_FAULT_REMOVE,
    /* The reading calls libfiu's POSIX preload has no failure point for
     * (the scenario program fails open, read, pread, opendir and readdir
     * through libfiu). */
    TARVEX_FAULT_OPENAT,    /* openat */
    TARVEX_FAULT_FSTAT,     /* fstat */
    TARVEX_FAULT_STATX,     /* statx */
    TARVEX_FAULT_ACCESS,    /* access, faccessat */
    TARVEX_FAULT_MKDIR,     /* mkdir, mkdirat */
    /* The reading calls libfiu also has points for, here for programs that
     * cannot load libfiu (the client, whose GL driver it can deadlock) and
     * for the random faults below. */
    TARVEX_FAULT_OPEN,      /* open, open64 */
    TARVEX_FAULT_READ,      /* read */
    TARVEX_FAULT_PREAD,     /* pread, pread64 */
    TARVEX_FAULT_KINDS
};

/* The fault: an errno value, or this to end the process with SIGKILL. */
#define TARVEX_FAULT_KILL (-9)

/* Counts the calls below root from now on, failing the n-th of kind with
 * fault (n = 0, or kind = -1: count only; n < 0: every call of kind). */
typedef void (*tarvex_fault_arm_fn)(const char* root, int kind, long n, int fault);
typedef void (*tarvex_fault_disarm_fn)(void);
/* The calls of a kind counted since the arming. */
typedef long (*tarvex_fault_calls_fn)(int kind);
typedef const char* (*tarvex_fault_kind_name_fn)(int kind);

void tarvex_fault_arm(const char* root, int kind, long n, int fault);

/* Random faults while a program plays: from now on, after the first skip
 * calls below root, each reading call below root (open, openat, read,
 * pread, fstat, stat, lstat, statx, access) fails with a chance of one in
 * oneIn, with an errno drawn from those the call can give (EIO and EINTR
 * for all; EMFILE, ENFILE and EACCES for opens; EACCES for looks), and a
 * read or pread that is not failed is cut short (half its length) with the
 * same chance. Drawn from seed, in the order the calls come. The program's
 * environment can arm it as it loads:
 *   TARVEX_FAULT_RANDOM="SEED ONE_IN SKIP ROOT" */
typedef void (*tarvex_fault_arm_random_fn)(const char* root, unsigned long seed, long oneIn, long skip);
/* The calls failed (or cut short) by the random faults since their arming. */
typedef long (*tarvex_fault_random_hits_fn)(void);
void tarvex_fault_arm_random(const char* root, unsigned long seed, long oneIn, long skip);
long tarvex_fault_random_hits(void);
void tarvex_fault_disarm(void);
long tarvex_fault_calls(int kind);
const char* tarvex_fault_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
