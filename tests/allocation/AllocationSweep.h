#ifndef TARVEX_TEST_ALLOCATION_SWEEP_H
#define TARVEX_TEST_ALLOCATION_SWEEP_H

// Every allocation of an operation failed in turn. An operation is run once
// to count the allocations it makes (CountingAllocator.h), then once per
// allocation, on a structure made anew each time, with that allocation
// failed. After each run:
//   - a run that threw std::bad_alloc left the structure as it was (its
//     state reads as before the call); a run that went on despite the failure
//     left it as a run without failure does (the failure was handled inside,
//     a cache or an index that can do without), never in between;
//   - the next calls work (made on the structure as the failure left it),
//     and the structure's invariants hold after them.
// An operation of more allocations than kMostTries is tried at kMostTries of
// them, spread evenly from the first to the last. The run that counts goes
// first, and may grow tables the engine shares (the named holds, the watch
// list): a later run that makes fewer allocations than counted must then be
// a whole run.

#include <functional>
#include <string>
#include <vector>

namespace allocation_sweep {

// One structure and the change made to it.
struct Subject
{
    std::function<void()> change;          // run with one allocation failed
    std::function<std::string()> state;    // what a failed change leaves as it was
    std::function<std::string()> broken;   // the invariants that do not hold ("" when whole); may be empty
    std::function<void()> next;            // calls that must work afterwards
    std::function<void()> done;            // lets the structure go; may be empty
};

struct Operation
{
    const char* name;
    std::function<Subject()> make;
    // A load of outside data (a file, a picture) says that it failed by its
    // result (null, with a log line), as for a file it cannot read: a run
    // may also go on and leave the structure as it was.
    bool mayRefuse = false;
};

struct Outcome
{
    std::string name;
    long allocations = 0;             // what one run makes
    long tried = 0;                   // runs with one of them failed
    long refused = 0;                 // runs that went on, the structure as it was (mayRefuse)
    std::vector<std::string> faults;  // what went wrong, one line each
};

const long kMostTries = 256;

// The allocation numbers a sweep of n allocations fails.
std::vector<long> sample(long n);

// Runs the sweep of one operation. ALLOCATION_FAIL_AT=N in the environment
// runs the N-th allocation's case alone (after the count), and a test that
// runs a table runs only the operation ALLOCATION_OPERATION names, when set:
// a case that crashes can be run by itself.
Outcome sweep(const Operation& op);

// One line for the table of a test's output: name, allocations, tries,
// refusals, faults.
std::string line(const Outcome& o);

} // namespace allocation_sweep

#endif
