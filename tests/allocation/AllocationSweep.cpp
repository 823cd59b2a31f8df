#include "AllocationSweep.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "CountingAllocator.h"

namespace allocation_sweep {

std::vector<long> sample(long n)
{
    std::vector<long> at;
    if (n <= kMostTries) {
        for (long i = 1; i <= n; ++i) {
            at.push_back(i);
        }
        return at;
    }
    for (long k = 0; k < kMostTries; ++k) {
        at.push_back(1 + k * (n - 1) / (kMostTries - 1));
    }
    return at;
}

namespace {

std::string brokenOf(const Subject& s)
{
    return s.broken ? s.broken() : std::string();
}

// Runs f; the text of an exception that leaves it, "" when none does.
std::string escaped(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
    return std::string();
}

void finish(Subject& s)
{
    if (s.done) {
        s.done();
    }
}

} // namespace

Outcome sweep(const Operation& op)
{
    Outcome o;
    o.name = op.name;
    std::string success;
    {
        Subject s = op.make();
        counting_allocator::arm(0);
        const std::string error = escaped(s.change);
        const counting_allocator::Tally t = counting_allocator::disarm();
        o.allocations = t.allocations;
        success = s.state();
        if (!error.empty()) {
            o.faults.push_back("the run without failure: " + error);
        }
        std::string why = brokenOf(s);
        if (!why.empty()) {
            o.faults.push_back("the run without failure breaks the structure: " + why);
        }
        finish(s);
    }
    std::vector<long> at = sample(o.allocations);
    if (const char* only = getenv("ALLOCATION_FAIL_AT")) {
        at.assign(1, atol(only));
    }
    for (long n : at) {
        const std::string where = "allocation " + std::to_string(n) + ": ";
        Subject s = op.make();
        const std::string before = s.state();
        bool threw = false;
        std::string other;
        counting_allocator::arm(n);
        try {
            s.change();
        } catch (const std::bad_alloc&) {
            threw = true;
        } catch (const std::exception& e) {
            other = e.what();
        }
        const counting_allocator::Tally t = counting_allocator::disarm();
        ++o.tried;
        const std::string now = s.state();
        if (!other.empty()) {
            o.faults.push_back(where + "failed with " + other);
        } else if (!t.failed) {
            // Fewer allocations than the count: tables the first run grew
            // (shared ones, as the named holds') had room this time. The
            // run must then be a whole one.
            if (threw || now != success) {
                o.faults.push_back(where + "not reached (" + std::to_string(t.allocations) + " made), and left " +
                                   now + " (a whole run leaves " + success + ")");
            }
        } else if (threw && now != before) {
            o.faults.push_back(where + "threw, and left " + now + " (was " + before + ")");
        } else if (!threw && now != success && op.mayRefuse && now == before) {
            ++o.refused;
        } else if (!threw && now != success) {
            o.faults.push_back(where + "went on, and left " + now + " (a whole run leaves " + success + ", was " + before + ")");
        }
        // The next calls first: a check of the invariants may mend what it
        // reads (a look-up lays the child index out again), and the next
        // calls must meet the structure as the failure left it.
        const std::string error = escaped(s.next);
        if (!error.empty()) {
            o.faults.push_back(where + "the next calls failed: " + error);
        }
        const std::string why = brokenOf(s);
        if (!why.empty()) {
            o.faults.push_back(where + "broke the structure: " + why);
        }
        finish(s);
    }
    return o;
}

std::string line(const Outcome& o)
{
    char text[200];
    snprintf(text, sizeof text, "%-66s %6ld allocations %4ld tried %4ld refused %4zu faults", o.name.c_str(),
             o.allocations, o.tried, o.refused, o.faults.size());
    return text;
}

} // namespace allocation_sweep
