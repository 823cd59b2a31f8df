#include "CCHeapAccount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <malloc.h>

namespace engine2d {
namespace HeapAccount {

namespace {

std::atomic<uint64_t> s_made(0);
std::atomic<uint64_t> s_freed(0);
std::atomic<uint64_t> s_returns(0);
// The earliest time the next hand-back may come.
double s_nextReturn = -1e9;

double monotonicSeconds()
{
    // The process's own clock: a game on a manual clock frees as much.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Clock s_clock = &monotonicSeconds;
thread_local bool t_ignoreMade = false;

} // namespace

void noteMade(size_t bytes)
{
    if (!t_ignoreMade)
    {
        s_made.fetch_add(bytes, std::memory_order_relaxed);
    }
}

void ignoreMadeOnThisThread()
{
    t_ignoreMade = true;
}

uint64_t madeSinceTaken()
{
    return s_made.load(std::memory_order_relaxed);
}

uint64_t takeMade()
{
    return s_made.exchange(0, std::memory_order_relaxed);
}

void noteFreed(size_t bytes)
{
    s_freed.fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t freedSinceReturn()
{
    return s_freed.load(std::memory_order_relaxed);
}

bool returnFreedPages()
{
    if (s_freed.load(std::memory_order_relaxed) < kReturnAfterBytes)
    {
        return false;
    }
    const double now = s_clock();
    if (now < s_nextReturn)
    {
        return false;
    }
    s_freed.store(0, std::memory_order_relaxed);
    // Every arena: whole free pages anywhere in them go back, not only the
    // top of the main heap. It walks every free block of the heap, with the
    // arenas locked: on a large, fragmented heap that is a frame's time and
    // more, so the next call waits long enough for such calls to take a
    // small share of the time (kReturnTimeShare).
    malloc_trim(0);
    const double end = s_clock();
    const double took = end > now ? end - now : 0;
    s_nextReturn = end + std::max(kReturnIntervalSeconds, took / kReturnTimeShare);
    s_returns.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void setClock(Clock clock)
{
    s_clock = clock ? clock : &monotonicSeconds;
}

uint64_t returnCount()
{
    return s_returns.load(std::memory_order_relaxed);
}

} // namespace HeapAccount
} // namespace engine2d
