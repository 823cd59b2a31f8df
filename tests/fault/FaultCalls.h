#ifndef TARVEX_FAULT_CALLS_H
#define TARVEX_FAULT_CALLS_H

// The calls the fault-injection run fails, from two injectors loaded with
// LD_PRELOAD: Debian's libfiu (its POSIX preload has failure points for
// open, read, pread, opendir and readdir, and a callback decides each call)
// and the project's own interposer (tools/faultinject: the writing calls,
// and the reading ones libfiu has no point for: openat, fstat, stat, statx,
// access, mkdir).
//
// The interposer counts only calls on files below the folder it is armed
// for; libfiu's callback sees no arguments, so its points count every call
// of the process while armed (the cases run nothing else then: reads of
// /proc or /dev/urandom that the client makes on the way count too, and are
// failed like the others).

#include <string>
#include <vector>

struct FaultCall
{
    std::string name;
    int interposerKind;       // TARVEX_FAULT_*, or -1
    const char* fiuPoint;     // libfiu's failure point, or nullptr
    std::vector<int> faults;  // errno values (TARVEX_FAULT_KILL: SIGKILL)
    bool reading;             // opens, reads, looks and listings
};

// Every call the run fails, the faults each can meet.
const std::vector<FaultCall>& faultCalls();

// Finds both injectors; false (with the reason) when either is missing.
bool loadFaultInjectors(std::string* why);

// From now on counts the calls (below root, for the interposer's), failing
// the n-th of call with fault (call -1: count only).
void armFaults(const std::string& root, int call, long n, int fault);
void disarmFaults();
// The calls of each kind since the arming, in the order of faultCalls().
std::vector<long> faultCallCounts();

// Fails every socket() of this process with fault until disarmed (libfiu's
// posix/io/net/socket).
void armSocketFault(int fault);
void disarmSocketFault();

const char* faultName(int fault);

#endif
