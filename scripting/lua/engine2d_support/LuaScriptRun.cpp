#include "LuaScriptRun.h"

#include <atomic>

namespace engine2d {
namespace lua_run {

namespace {

thread_local int t_depth = 0;
std::atomic<uint64_t> s_lastRun(0);
// The run under way, and when it began (nanoseconds of the clock). The
// start is stored before the id: a reader that sees the id and then the
// same id again after reading the start has that run's start.
std::atomic<uint64_t> s_run(0);
std::atomic<int64_t> s_began(0);

} // namespace

Scope::Scope()
{
    if (t_depth++ == 0) {
        s_began.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        s_run.store(++s_lastRun, std::memory_order_release);
    }
}

Scope::~Scope()
{
    if (--t_depth == 0) {
        s_run.store(0, std::memory_order_release);
    }
}

uint64_t current(Clock::time_point* began)
{
    for (;;) {
        const uint64_t run = s_run.load(std::memory_order_acquire);
        if (run == 0) {
            return 0;
        }
        const int64_t at = s_began.load(std::memory_order_acquire);
        if (s_run.load(std::memory_order_acquire) == run) {
            if (began) {
                *began = Clock::time_point(Clock::duration(at));
            }
            return run;
        }
    }
}

} // namespace lua_run
} // namespace engine2d
