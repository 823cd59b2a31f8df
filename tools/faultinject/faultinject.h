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
void tarvex_fault_disarm(void);
long tarvex_fault_calls(int kind);
const char* tarvex_fault_kind_name(int kind);

#ifdef __cplusplus
}
#endif

#endif
