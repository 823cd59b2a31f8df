#include "FaultCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "faultinject.h"

namespace {

tarvex_fault_arm_fn s_arm;
tarvex_fault_disarm_fn s_disarm;
tarvex_fault_calls_fn s_calls;

// Every call: an I/O error and an interruption. A kill where the call can
// be the last one of a step that changes the disk (the writing calls); a
// full disk where a call can meet one; locks that the file system does not
// keep, at a lock; no descriptor left, or none in the system, where a call
// makes one; no permission where a name is looked up.
const std::vector<int> kWriting = {EIO, EINTR, TARVEX_FAULT_KILL};
const std::vector<int> kFull = {EIO, EINTR, TARVEX_FAULT_KILL, ENOSPC};
const std::vector<int> kOpening = {EIO, EINTR, EMFILE, ENFILE, EACCES};
const std::vector<int> kReading = {EIO, EINTR};
const std::vector<int> kLooking = {EIO, EINTR, EACCES};

const std::vector<FaultCall> kCalls = {
    {"write", TARVEX_FAULT_WRITE, nullptr, kFull, false},
    {"fsync", TARVEX_FAULT_FSYNC, nullptr, kFull, false},
    {"syncfs", TARVEX_FAULT_SYNCFS, nullptr, kFull, false},
    {"rename", TARVEX_FAULT_RENAME, nullptr, kWriting, false},
    {"unlink", TARVEX_FAULT_UNLINK, nullptr, kWriting, false},
    {"rmdir", TARVEX_FAULT_RMDIR, nullptr, kWriting, false},
    {"stat", TARVEX_FAULT_STAT, nullptr, {EIO, EINTR, TARVEX_FAULT_KILL, EACCES}, true},
    {"flock", TARVEX_FAULT_FLOCK, nullptr, {EIO, EINTR, TARVEX_FAULT_KILL, ENOLCK}, false},
    {"ftruncate", TARVEX_FAULT_FTRUNCATE, nullptr, kFull, false},
    {"close", TARVEX_FAULT_CLOSE, nullptr, kFull, false},
    {"remove", TARVEX_FAULT_REMOVE, nullptr, kWriting, false},
    {"openat", TARVEX_FAULT_OPENAT, nullptr, kOpening, true},
    {"fstat", TARVEX_FAULT_FSTAT, nullptr, kReading, true},
    {"statx", TARVEX_FAULT_STATX, nullptr, kLooking, true},
    {"access", TARVEX_FAULT_ACCESS, nullptr, kLooking, true},
    {"mkdir", TARVEX_FAULT_MKDIR, nullptr, {EIO, EINTR, EACCES, ENOSPC}, true},
    {"open", -1, "posix/io/oc/open", kOpening, true},
    {"read", -1, "posix/io/rw/read", kReading, true},
    {"pread", -1, "posix/io/rw/pread", kReading, true},
    {"opendir", -1, "posix/io/dir/opendir", kOpening, true},
    {"fdopendir", -1, "posix/io/dir/fdopendir", kReading, true},
    {"readdir", -1, "posix/io/dir/readdir", kReading, true},
};

const size_t kMostCalls = 32;
std::atomic<long> s_fiuCounts[kMostCalls];
std::atomic<int> s_fiuArmed(-1);
long s_fiuN = 0;
int s_fiuFault = 0;

int fiuCallOf(const char* point)
{
    for (size_t i = 0; i < kCalls.size(); ++i) {
        if (kCalls[i].fiuPoint && strcmp(kCalls[i].fiuPoint, point) == 0) return (int)i;
    }
    return -1;
}

// libfiu asks this for every call of an enabled point: count it, and fail
// the armed one (its errno in *failinfo, which the wrapper sets).
int decide(const char* point, int*, void** failinfo, unsigned int*)
{
    const int call = fiuCallOf(point);
    if (call < 0) return 0;
    const long n = s_fiuCounts[call].fetch_add(1) + 1;
    if (call != s_fiuArmed.load() || n != s_fiuN) return 0;
    if (s_fiuFault == TARVEX_FAULT_KILL) raise(SIGKILL);
    *failinfo = (void*)(intptr_t)s_fiuFault;
    return 1;
}

} // namespace

const std::vector<FaultCall>& faultCalls()
{
    return kCalls;
}

bool loadFaultInjectors(std::string* why)
{
    s_arm = (tarvex_fault_arm_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_arm");
    s_disarm = (tarvex_fault_disarm_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_disarm");
    s_calls = (tarvex_fault_calls_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_calls");
    if (!s_arm || !s_disarm || !s_calls) {
        *why = "the fault interposer is not loaded (LD_PRELOAD=libtarvex_faultinject.so)";
        return false;
    }
    fiu_init(0);
    // One open, counted only when libfiu's wrappers stand in front of it.
    armFaults("/", -1, 0, 0);
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::vector<long> counts = faultCallCounts();
    disarmFaults();
    if (fd >= 0) close(fd);
    if (counts[fiuCallOf("posix/io/oc/open")] != 1) {
        *why = "libfiu's POSIX preload is not loaded (LD_PRELOAD=.../fiu/fiu_posix_preload.so)";
        return false;
    }
    return true;
}

void armFaults(const std::string& root, int call, long n, int fault)
{
    for (auto& count : s_fiuCounts) count.store(0);
    s_fiuN = n;
    s_fiuFault = fault;
    s_fiuArmed.store(call >= 0 && kCalls[call].fiuPoint ? call : -1);
    for (const FaultCall& c : kCalls) {
        if (c.fiuPoint) fiu_enable_external(c.fiuPoint, 1, nullptr, 0, decide);
    }
    const int kind = call >= 0 ? kCalls[call].interposerKind : -1;
    s_arm(root.c_str(), kind, kind >= 0 ? n : 0, fault);
}

void disarmFaults()
{
    s_disarm();
    for (const FaultCall& c : kCalls) {
        if (c.fiuPoint) fiu_disable(c.fiuPoint);
    }
    s_fiuArmed.store(-1);
}

std::vector<long> faultCallCounts()
{
    std::vector<long> counts;
    for (size_t i = 0; i < kCalls.size(); ++i) {
        counts.push_back(kCalls[i].fiuPoint ? s_fiuCounts[i].load() : s_calls(kCalls[i].interposerKind));
    }
    return counts;
}

void armSocketFault(int fault)
{
    fiu_enable("posix/io/net/socket", 1, (void*)(intptr_t)fault, 0);
}

void disarmSocketFault()
{
    fiu_disable("posix/io/net/socket");
}

const char* faultName(int fault)
{
    switch (fault) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EINTR: return "EINTR";
    case ENOLCK: return "ENOLCK";
    case EMFILE: return "EMFILE";
    case ENFILE: return "ENFILE";
    case EACCES: return "EACCES";
    case TARVEX_FAULT_KILL: return "SIGKILL";
    }
    return "?";
}
