#ifndef ENGINE2D_PLATFORM_CCHEAPACCOUNT_H
#define ENGINE2D_PLATFORM_CCHEAPACCOUNT_H

#include <cstddef>
#include <cstdint>

// What the engine allocates and frees in bulk on behalf of the game (packet
// bodies, what connections hold for their servers), told to the two parties
// that cannot see it by themselves:
//
// - the script's collector, which only counts its own heap: a handle of a
//   few bytes may own a 60 KB body, and a collector that sees only the
//   handle runs far too seldom. The bytes made are taken by the script host
//   on the main thread, which steps its collector by them.
// - the C library's heap, which keeps freed blocks below its mmap threshold
//   (set high while the window is open, see CCSDLBackend) and gives back only
//   the free space at its top: once kReturnAfterBytes have been freed since
//   the last time, free pages are handed back to the system (malloc_trim),
//   at most once every kReturnIntervalSeconds, from the frame loop. A loop
//   that frees nothing in bulk (drawing) makes no call. The call walks the
//   whole heap (about 0.1 s for 400 MB of small blocks, a second for 1 GB):
//   after one that took t seconds the next waits t / kReturnTimeShare at
//   least, so a large heap stalls frames seldom rather than every second.
//
// Counting is lock-free and may happen on any thread.
namespace engine2d {
namespace HeapAccount {

const uint64_t kReturnAfterBytes = 32ull << 20;
const double kReturnIntervalSeconds = 1.0;
const double kReturnTimeShare = 0.02;

// Bytes allocated outside the script's heap for objects a script may hold.
void noteMade(size_t bytes);
// This thread's allocations are the engine's own, never a script's (the
// network thread's packets are handed to scripts for a call and taken back):
// noteMade ignores them.
void ignoreMadeOnThisThread();
// Made since the last call (and the count starts again from 0).
uint64_t takeMade();
// Made since the last takeMade, the count left as it is.
uint64_t madeSinceTaken();
// Bytes given back to the C library's heap in bulk.
void noteFreed(size_t bytes);
// Freed and not yet handed back.
uint64_t freedSinceReturn();
// Main thread, once a frame: hands free pages back when enough was freed
// (see above); true when it did.
bool returnFreedPages();
// How many times free pages were handed back (for tests and benches).
uint64_t returnCount();
// The clock the cadence is read from, in seconds: the process's monotonic
// clock unless replaced (tests step their own); NULL restores it.
typedef double (*Clock)();
void setClock(Clock clock);

} // namespace HeapAccount
} // namespace engine2d

#endif
