#include "CTermination.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "CCPlatformBackend.h"
#include "LuaCxxGuard.h"
#include "LuaScriptRun.h"

namespace {

typedef std::chrono::steady_clock Clock;

// How long the main thread may go on after the signal (or after the start
// of the exit handlers) before the running script is interrupted, and before
// the process is ended.
const Clock::duration kGrace = std::chrono::seconds(1);
const Clock::duration kDeadline = std::chrono::seconds(5);
const int kDeadlineSeconds = 5;
// The process's timer ends it this much later than the watch thread would,
// should the watch not get to it (or after the watch has stopped).
const int kBackstopSeconds = kDeadlineSeconds + 1;
// While an interruption has not reached the script (the script cleared the
// hook before it ran), it is set again this often.
const int kRearmMs = 75;
// The signal that ends the process when a deadline passes.
const int kDeadlineSignal = SIGALRM;
// The signal that wakes the main thread from a blocking wait when a
// termination signal landed on another thread. Nothing else in the process
// uses it (the kernel sends it only for sockets given an owner, which none
// is).
const int kWakeSignal = SIGURG;

// Written by the handlers: lock-free atomics, the pipe and the timer only.
std::atomic<int> s_signal(0);
std::atomic<int> s_signalCount(0);
std::atomic<bool> s_exitStarted(false); // the exit handlers have started
int s_pipe[2] = {-1, -1};
timer_t s_deadlineTimer;
std::atomic<bool> s_timerReady(false);

std::atomic<bool> s_abandon(false);

// The main thread, set before any handler is installed; s_wakeReady once the
// wake-up signal has its handler.
pthread_t s_mainThread;
pid_t s_mainTid = 0;
std::atomic<bool> s_wakeReady(false);

// The rest belongs to the watch thread and the main thread, under the lock.
// Nothing holds it across a write or a wait.
std::mutex s_mutex;
// Never destroyed: a process that exits without stop() must not end in
// std::terminate as static objects go.
std::thread* s_thread = NULL;
bool s_running = false;
bool s_stopRequested = false;
bool s_signalSeen = false;      // the watch has acted on the first signal
Clock::time_point s_phaseStart; // the signal, or the exit handlers' start after it
bool s_phaseArmed = false;      // this phase's grace is over
lua_State* s_L = NULL;
// An interruption is on its way to the script run s_armedRun (the host's
// count of its calls into Lua): it is raised only in that run. A run that
// ended before the hook came leaves the hook to the next run's first
// instruction, where it does nothing.
bool s_interruptPending = false;
uint64_t s_armedRun = 0;
// The interruption reached the script run s_raisedRun at s_raisedAt, in this
// phase. A script that goes on holding the main thread in that run a grace
// later (it caught the error, or a message handler of its own loops) is
// interrupted again.
bool s_raised = false;
uint64_t s_raisedRun = 0;
Clock::time_point s_raisedAt;
lua_Hook s_prevHook = NULL;
int s_prevMask = 0;
int s_prevCount = 0;

const char* signalName(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// Writes a line to fd only when that cannot block (a reader that stalled
// never holds up the end): the line is then lost. Safe in a signal handler.
void writeIfReady(int fd, const char* text)
{
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        ssize_t ignored = write(fd, text, strlen(text));
        (void)ignored;
    }
}

// Ends the process at once, from a signal handler or any thread: a line on
// standard error if it can go out without waiting, stdio's buffers left
// unwritten. The system call itself, not _exit(): a checker linked into the
// process (ThreadSanitizer) wraps _exit() with a flush of stdio, which waits
// for ever on a stream the main thread holds while its reader has stalled.
[[noreturn]] void forceEnd(const char* line)
{
    writeIfReady(2, line);
    for (;;) {
        syscall(SYS_exit_group, 0);
    }
}

// Not in a signal handler: writes out what the game printed and stdio still
// holds, for each stream that takes it without waiting (a file; a pipe with
// room for all of it), and that no other thread is writing to.
void flushIfReady()
{
    for (FILE* stream : {stdout, stderr}) {
        if (ftrylockfile(stream) != 0) {
            continue;
        }
        const int fd = fileno(stream);
        struct stat st;
        pollfd p = {fd, POLLOUT, 0};
        if (fd >= 0 && fstat(fd, &st) == 0 &&
            (S_ISREG(st.st_mode) ||
             (__fpending(stream) <= PIPE_BUF && poll(&p, 1, 0) == 1 && p.revents == POLLOUT))) {
            fflush(stream);
        }
        funlockfile(stream);
    }
}

// From now on the process ends kBackstopSeconds later unless it has ended
// (or the timer is set again). Safe in a signal handler.
void armDeadline()
{
    if (!s_timerReady.load()) {
        return;
    }
    itimerspec when;
    memset(&when, 0, sizeof(when));
    when.it_value.tv_sec = kBackstopSeconds;
    timer_settime(s_deadlineTimer, 0, &when, NULL);
}

void onDeadline(int)
{
    const int sig = s_signal.load();
    forceEnd(sig == SIGINT    ? "tarvex: the game did not end within 5 s of SIGINT; ending the process without the "
                                "rest of its end\n"
             : sig == SIGTERM ? "tarvex: the game did not end within 5 s of SIGTERM; ending the process without the "
                                "rest of its end\n"
                              : "tarvex: the game did not end within 5 s of a signal; ending the process without the "
                                "rest of its end\n");
}

// The end does not wait for any write: the quit is asked for and the
// deadline set here, before the watch thread logs anything.
void onSignal(int sig)
{
    const int saved = errno;
    int none = 0;
    s_signal.compare_exchange_strong(none, sig);
    const int count = s_signalCount.fetch_add(1) + 1;
    if (count > 1) {
        forceEnd("tarvex: a second signal arrived; ending the process without the rest of its end\n");
    }
    if (!s_exitStarted.load()) {
        s_abandon = true;
        // A blocking transfer on the main thread reads the flag only when
        // its wait ends (data, or libcurl's own timer about once a second):
        // the signal ends that wait when the kernel delivers it there, and
        // the wake-up signal does when it landed on another thread, so the
        // script's own code after the call runs within its grace.
        if (s_wakeReady.load() && (pid_t)syscall(SYS_gettid) != s_mainTid) {
            pthread_kill(s_mainThread, kWakeSignal);
        }
    }
    engine2d::CCPlatformBackend::postQuitRequest();
    armDeadline();
    if (s_pipe[1] >= 0) {
        const char byte = 's';
        ssize_t ignored = write(s_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// Only ends the wait the wake-up signal interrupts.
void onWake(int) {}

void wake()
{
    const char byte = 'w';
    ssize_t ignored = write(s_pipe[1], &byte, 1);
    (void)ignored;
}

#ifndef LUAJIT_VERSION
// The library's xpcall, taken when the state is watched.
lua_CFunction s_xpcall = NULL;

// Stands in for a script's message handler: the error goes on unchanged.
int passErrorOn(lua_State* L)
{
    lua_settop(L, 1);
    return 1;
}

// On Lua 5.1 the message handler of an xpcall runs, for an error raised
// from a hook, inside that hook's call, where the interpreter reaches no
// hook: a handler that loops (or one already looping when the interruption
// comes, which gets it again) could never be interrupted. The script
// message handlers of the xpcalls under way on this thread are set aside
// for the interruption (each call's handler sits in its first stack slot),
// so that it unwinds to them and each xpcall returns false, "interrupted".
void setAsideMessageHandlers(lua_State* L)
{
    lua_Debug ar;
    if (!s_xpcall || !lua_checkstack(L, 2)) {
        return;
    }
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "f", &ar)) {
            continue;
        }
        const bool xpcall = lua_tocfunction(L, -1) == s_xpcall;
        lua_pop(L, 1);
        if (!xpcall || !lua_getlocal(L, &ar, 1)) {
            continue;
        }
        const bool script = lua_isfunction(L, -1) && !lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (script) {
            lua_pushcfunction(L, passErrorOn);
            lua_setlocal(L, &ar, 1);
        }
    }
}
#endif

// Runs on the main thread at the script's next instruction: puts back the
// hook the script had, then raises the interruption unless the exit
// handlers have started since it was set.
// Under the lock, in the main thread: whether the interruption on its way is
// for the script running now (it is taken off either way).
bool takeInterruption()
{
    const bool raise = s_interruptPending && engine2d::lua_run::current(NULL) == s_armedRun;
    s_interruptPending = false;
    if (raise) {
        s_raised = true;
        s_raisedRun = s_armedRun;
        s_raisedAt = Clock::now();
    }
    return raise;
}

void interruptHook(lua_State* L, lua_Debug*)
{
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        raise = takeInterruption();
        lua_sethook(L, s_prevHook, s_prevMask, s_prevCount);
    }
    if (raise) {
#ifndef LUAJIT_VERSION
        setAsideMessageHandlers(L);
#endif
        luaL_error(L, "interrupted");
    }
}

// The hook as Lua is given it: a C++ exception in it becomes a Lua error.
const lua_Hook kInterruptHook = engine2d::lua_cxx::guardedHook<interruptHook>;

// Under the lock, with a state: interrupts the script run `run`. Setting a
// hook from another thread is what Lua's own interpreter does from its
// signal handler: both interpreters allow it. Called again while the
// interruption has not reached the script: a script may clear the hook
// (debug.sethook()) before it runs.
void armInterrupt(uint64_t run)
{
    s_interruptPending = true;
    s_armedRun = run;
    lua_Hook current = lua_gethook(s_L);
    if (current != kInterruptHook) {
        s_prevHook = current;
        s_prevMask = lua_gethookmask(s_L);
        s_prevCount = lua_gethookcount(s_L);
    }
    lua_sethook(s_L, kInterruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

// The library's own debug.sethook. Kept here rather than as an upvalue of
// the guarded function: on LuaJIT debug.getupvalue reads the upvalues of a C
// function, and would hand the unguarded one to a script.
lua_CFunction s_librarySethook = NULL;

// debug.sethook as the scripts see it: an interruption that is on its way
// reaches a script that sets or clears hooks here, whatever hook the script
// leaves in place, instead of depending on the watch setting the hook again
// at a moment the script is not replacing it. The library's function runs in
// this call's own frame, so its errors read as its own ("bad argument #2 to
// 'sethook'", with the caller's line).
int guardedSethook(lua_State* L)
{
    if (!s_librarySethook) {
        return luaL_error(L, "debug.sethook is not available");
    }
    const int results = s_librarySethook(L);
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        raise = takeInterruption();
    }
    if (raise) {
        return luaL_error(L, "interrupted");
    }
    return results;
}

// Main thread: debug.sethook of the state goes through guardedSethook (once).
void guardSethook(lua_State* L)
{
    const int top = lua_gettop(L);
#ifndef LUAJIT_VERSION
    lua_getglobal(L, "xpcall");
    if (lua_tocfunction(L, -1)) {
        s_xpcall = lua_tocfunction(L, -1);
    }
    lua_settop(L, top);
#endif
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "sethook");
        const lua_CFunction library = lua_tocfunction(L, -1);
        if (library && library != engine2d::lua_cxx::guarded<guardedSethook>) {
            s_librarySethook = library;
            lua_pushcfunction(L, engine2d::lua_cxx::guarded<guardedSethook>);
            lua_setfield(L, -3, "sethook");
        }
    }
    lua_settop(L, top);
}

// Under the lock, once this phase's grace is over: the interruption goes to
// a script that holds the main thread, one whose run has lasted a grace
// within this phase (the engine's own work between runs, a long teardown,
// is not a script: nothing is interrupted for it, and a short handler that
// follows it runs whole). A run interrupted already is interrupted again a
// grace after the error reached it; an interruption whose run has ended is
// taken back.
void interruptWhatHolds(Clock::time_point now)
{
    if (!s_L) {
        return;
    }
    Clock::time_point began;
    const uint64_t run = engine2d::lua_run::current(&began);
    if (s_interruptPending) {
        if (run != s_armedRun) {
            s_interruptPending = false;
            if (lua_gethook(s_L) == kInterruptHook) {
                lua_sethook(s_L, s_prevHook, s_prevMask, s_prevCount);
            }
        } else {
            // Not reached yet: set again, whether the script cleared it or
            // not. A hook set from this thread while the script's thread is
            // busy with hooks of its own may not take: LuaJIT was seen to
            // keep it as the state's hook and never call it (about one run
            // in twenty of a loop under a count hook of the script's).
            armInterrupt(run);
        }
        return;
    }
    if (run == 0) {
        return;
    }
    if (s_raised && run == s_raisedRun) {
        if (now >= s_raisedAt + kGrace) {
            s_raised = false;
            armInterrupt(run);
        }
        return;
    }
    if (now >= std::max(began, s_phaseStart) + kGrace) {
        armInterrupt(run);
    }
}

void watch()
{
    char buf[64];
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (s_stopRequested) {
                return;
            }
            if (s_signalSeen) {
                Clock::time_point next = s_phaseStart + (s_phaseArmed ? kDeadline : kGrace);
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
                timeoutMs = left > 0 ? (int)left + 1 : 0;
                // Past the grace the watch looks at the script runs this
                // often (a run that started since may come to hold the
                // thread; a hook cleared before it ran is set again).
                if (s_phaseArmed && timeoutMs > kRearmMs) {
                    timeoutMs = kRearmMs;
                }
            }
        }
        pollfd p = {s_pipe[0], POLLIN, 0};
        if (poll(&p, 1, timeoutMs) > 0) {
            while (read(s_pipe[0], buf, sizeof(buf)) > 0) {
            }
        }

        bool announce = false;
        bool deadlinePassed = false;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (s_stopRequested) {
                return;
            }
            const Clock::time_point now = Clock::now();
            if (s_signalCount.load() > 0 && !s_signalSeen) {
                s_signalSeen = true;
                s_phaseStart = now;
                s_phaseArmed = false;
                announce = true;
            }
            if (!s_signalSeen) {
                continue;
            }
            if (!s_phaseArmed && now >= s_phaseStart + kGrace) {
                s_phaseArmed = true;
                s_abandon = true;
            }
            if (s_phaseArmed) {
                interruptWhatHolds(now);
            }
            if (s_phaseArmed && now >= s_phaseStart + kDeadline) {
                deadlinePassed = true;
            }
        }
        if (deadlinePassed) {
            flushIfReady();
            onDeadline(0);
        }
        // Outside the lock, and only if it does not block: the quit and the
        // deadline are already under way.
        if (announce) {
            char line[80];
            snprintf(line, sizeof(line), "tarvex: %s received; ending the game\n", signalName(s_signal.load()));
            writeIfReady(2, line);
        }
    }
}

} // namespace

bool CTermination::install()
{
    char failure[160] = "";
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_running) {
            return true;
        }
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (!s_timerReady.load()) {
            sigevent event;
            memset(&event, 0, sizeof(event));
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = kDeadlineSignal;
            action.sa_handler = onDeadline;
            if (sigaction(kDeadlineSignal, &action, NULL) != 0 ||
                timer_create(CLOCK_MONOTONIC, &event, &s_deadlineTimer) != 0) {
                snprintf(failure, sizeof(failure), "no timer to bound the end of the game (%s)", strerror(errno));
            } else {
                s_timerReady = true;
            }
        }
        if (!failure[0] && s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            snprintf(failure, sizeof(failure), "no pipe for the termination signals (%s)", strerror(errno));
            s_pipe[0] = s_pipe[1] = -1;
        }
        if (!failure[0]) {
            s_stopRequested = false;
            try {
                s_thread = new std::thread(watch);
                s_running = true;
            } catch (const std::exception& e) {
                snprintf(failure, sizeof(failure), "no thread to watch the termination signals (%s)", e.what());
            }
        }
        if (s_running && !s_wakeReady.load()) {
            // Installed with SA_RESTART like the termination handlers: the
            // main thread sees from it just what it sees when a termination
            // signal lands on it (a wait in poll() ends with EINTR, reads
            // and writes go on). A handler the host installed is left alone.
            struct sigaction current;
            if (sigaction(kWakeSignal, NULL, &current) == 0 && current.sa_handler == SIG_DFL &&
                !(current.sa_flags & SA_SIGINFO)) {
                s_mainThread = pthread_self();
                s_mainTid = (pid_t)syscall(SYS_gettid);
                action.sa_handler = onWake;
                if (sigaction(kWakeSignal, &action, NULL) == 0) {
                    s_wakeReady = true;
                }
            }
        }
        if (s_running) {
            action.sa_handler = onSignal;
            for (int sig : {SIGINT, SIGTERM}) {
                if (sigaction(sig, &action, NULL) != 0) {
                    snprintf(failure, sizeof(failure), "cannot handle signal %d (%s)", sig, strerror(errno));
                }
            }
        }
    }
    // Start-up: the line goes out whatever it costs, but not under the lock.
    if (failure[0]) {
        fprintf(stderr, "tarvex: %s\n", failure);
    }
    return s_running;
}

void CTermination::stop()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_L = NULL;
        s_interruptPending = false;
        s_raised = false;
        if (!s_running) {
            return;
        }
        s_stopRequested = true;
        wake();
    }
    s_thread->join();
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        delete s_thread;
        s_thread = NULL;
        s_running = false;
    }
    // What follows (the process's own exit, which flushes its streams) gets
    // its own time after a signal; a signal from now on still ends the
    // process in bounded time (its handler sets the deadline).
    if (s_signalCount.load() > 0) {
        armDeadline();
    }
}

int CTermination::signalReceived()
{
    return s_signal.load();
}

const std::atomic<bool>* CTermination::abandonFlag()
{
    return &s_abandon;
}

void CTermination::watchScripts(lua_State* L)
{
    if (L) {
        guardSethook(L);
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    s_L = L;
    s_interruptPending = false;
    s_raised = false;
}

void CTermination::exitHandlersStarting()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_exitStarted = true;
    if (s_signalCount.load() == 0) {
        return;
    }
    // The exit handlers get their own time; transfers they make may run.
    armDeadline();
    s_phaseStart = Clock::now();
    s_phaseArmed = false;
    s_abandon = false;
    s_interruptPending = false;
    s_raised = false;
    if (s_running) {
        wake();
    }
}
