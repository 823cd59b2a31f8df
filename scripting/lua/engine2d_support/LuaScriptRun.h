#ifndef ENGINE2D_LUA_SCRIPT_RUN_H
#define ENGINE2D_LUA_SCRIPT_RUN_H

// Whether a script is running now, and since when. The host counts its calls
// into Lua (an event's handler, a scheduled function, main.lua): the
// outermost one of a thread is a script run, with an id of its own and the
// time it began; the calls a script makes back into Lua through the engine
// belong to its run. Another thread may read the run (the client's
// termination watch interrupts only a script that holds the game's thread,
// never the engine's own work between two runs).

#include <chrono>
#include <cstdint>

namespace engine2d {
namespace lua_run {

typedef std::chrono::steady_clock Clock;

// Counts one call into Lua for its lifetime: the outermost one of the thread
// starts a run, and its end ends it. Also unwound by a Lua error on LuaJIT,
// whose errors unwind C++ frames (the host's protected calls return).
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The run under way (any thread may ask): its id (never 0, never repeated)
// and when it began; 0 when no script runs.
uint64_t current(Clock::time_point* began);

} // namespace lua_run
} // namespace engine2d

#endif
