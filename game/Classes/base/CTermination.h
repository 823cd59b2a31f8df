#ifndef GAME_BASE_CTERMINATION_H
#define GAME_BASE_CTERMINATION_H

// SIGINT and SIGTERM end the client in bounded time, whatever its main thread
// is doing, and whatever blocks its writes (a log reader that stalled).
//
// The handler asks the frame loop to quit, as closing the window does (the
// game's exit handlers run, the user defaults are written, status 0), makes
// blocking transfers of the main thread give up (abandonFlag()) and sets a
// timer. None of this waits for a write. A watch thread, woken through a
// pipe:
//  - logs that the signal was received, if standard error takes the line
//    at once (a reader that stalled never holds up the end);
//  - when a script has held the main thread for a second since the signal
//    (since its run began, when that is later: lua_run counts the host's
//    calls into Lua), interrupts it as Lua's own interpreter does for
//    Ctrl-C: a hook raises the Lua error "interrupted" at the script's next
//    instruction, so the script unwinds and the end goes on in order. Only
//    that run is interrupted: the engine's own work (a long teardown) is
//    never taken for a script, and a short handler that runs after it runs
//    whole. A script that clears the hook before it runs gets it again every
//    few tens of milliseconds, and its next debug.sethook() call (which
//    watchScripts() guards) raises the error;
//  - when the end has not got past the scripts five seconds after the
//    signal (a loop that LuaJIT has compiled never sees a hook), ends the
//    process with status 0 and a line on standard error, writing out first
//    what stdio holds where that cannot block.
// Should the watch not do so (or once it has stopped), the timer's signal
// ends the process a second later, from its handler.
// The exit handlers (the game-over global, the scene's exit handlers) get the
// same second and the same five seconds, counted from their start, and what
// follows the scripts (the process's exit) six more, on the timer alone; a
// second signal ends the process at once.
//
// On Lua 5.1 hooks belong to each coroutine: a script looping inside a
// coroutine is not interrupted (as in Lua's own interpreter) and the watch
// ends the process when its time is up.

#include <atomic>

struct lua_State;

class CTermination
{
public:
    // Main thread, once, early: the handlers of SIGINT and SIGTERM, the
    // timer of the forced end (its signal is SIGALRM) and the watch thread.
    // False (with a line in the log) when any cannot be set
    // up; the signals then keep their default action.
    static bool install();

    // Main thread: tells the watch thread to stop and joins it. A signal
    // received (before or after) still bounds the rest of the end with the
    // timer. Idempotent; also forgets the Lua state.
    static void stop();

    // The first signal received (SIGINT or SIGTERM), 0 before any.
    static int signalReceived();

    // Set while blocking work on the main thread (an HTTP request, a
    // download) should give up: from the signal until the exit handlers
    // start, and again when they have run a second.
    static const std::atomic<bool>* abandonFlag();

    // Main thread: the Lua state whose scripts a signal interrupts (its
    // debug.sethook is guarded from now on); NULL before the state is
    // closed.
    static void watchScripts(lua_State* L);

    // Main thread: the game's exit handlers start.
    static void exitHandlersStarting();
};

#endif
