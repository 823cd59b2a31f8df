#include "CTermination.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "CCPlatformBackend.h"

namespace {

typedef std::chrono::steady_clock Clock;

// How long the main thread may go on after the signal (or after the start
// of the exit handlers) before the running script is interrupted, and before
// the process is ended.
const Clock::duration kGrace = std::chrono::seconds(1);
const Clock::duration kDeadline = std::chrono::seconds(5);
const int kDeadlineSeconds = 5;

// Written by the handler: lock-free atomics and the pipe only.
std::atomic<int> s_signal(0);
std::atomic<int> s_signalCount(0);
int s_pipe[2] = {-1, -1};

std::atomic<bool> s_abandon(false);

// The rest belongs to the watch thread and the main thread, under the lock.
std::mutex s_mutex;
// Never destroyed: a process that exits without stop() must not end in
// std::terminate as static objects go.
std::thread* s_thread = NULL;
bool s_running = false;
bool s_stopRequested = false;
bool s_signalSeen = false;      // the watch has acted on the first signal
bool s_exitStarted = false;     // the exit handlers have started
Clock::time_point s_phaseStart; // the signal, or the exit handlers' start after it
bool s_phaseArmed = false;      // this phase's grace is over
lua_State* s_L = NULL;
bool s_armWanted = false;       // interrupt as soon as the state is known
bool s_interruptPending = false;
lua_Hook s_prevHook = NULL;
int s_prevMask = 0;
int s_prevCount = 0;

const char* signalName(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

void onSignal(int sig)
{
    const int saved = errno;
    int none = 0;
    s_signal.compare_exchange_strong(none, sig);
    s_signalCount.fetch_add(1);
    if (s_pipe[1] >= 0) {
        const char byte = 's';
        ssize_t ignored = write(s_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void wake()
{
    const char byte = 'w';
    ssize_t ignored = write(s_pipe[1], &byte, 1);
    (void)ignored;
}

// Runs on the main thread at the script's next instruction: puts back the
// hook the script had, then raises the interruption unless the exit
// handlers have started since it was set.
void interruptHook(lua_State* L, lua_Debug*)
{
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        raise = s_interruptPending;
        s_interruptPending = false;
        lua_sethook(L, s_prevHook, s_prevMask, s_prevCount);
    }
    if (raise) {
        luaL_error(L, "interrupted");
    }
}

// Under the lock. Setting a hook from another thread is what Lua's own
// interpreter does from its signal handler: both interpreters allow it.
void armInterrupt()
{
    if (!s_L) {
        s_armWanted = true;
        return;
    }
    s_armWanted = false;
    s_interruptPending = true;
    lua_Hook current = lua_gethook(s_L);
    if (current != interruptHook) {
        s_prevHook = current;
        s_prevMask = lua_gethookmask(s_L);
        s_prevCount = lua_gethookcount(s_L);
    }
    lua_sethook(s_L, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

// Under the lock, on the watch thread: the end did not come in time.
void forceEnd(const char* why)
{
    // What the game printed goes out first, unless the main thread holds
    // the stream (then it is lost rather than waited for).
    for (FILE* stream : {stdout, stderr}) {
        if (ftrylockfile(stream) == 0) {
            fflush(stream);
            funlockfile(stream);
        }
    }
    char line[200];
    int n = snprintf(line, sizeof(line), "tarvex: %s; ending the process without the rest of its end\n", why);
    if (n > 0) {
        ssize_t ignored = write(2, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
        (void)ignored;
    }
    _exit(0);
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
            }
        }
        pollfd p = {s_pipe[0], POLLIN, 0};
        if (poll(&p, 1, timeoutMs) > 0) {
            while (read(s_pipe[0], buf, sizeof(buf)) > 0) {
            }
        }

        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_stopRequested) {
            return;
        }
        const int count = s_signalCount.load();
        const Clock::time_point now = Clock::now();
        if (count > 0 && !s_signalSeen) {
            s_signalSeen = true;
            s_phaseStart = now;
            s_phaseArmed = false;
            if (!s_exitStarted) {
                s_abandon = true;
            }
            fprintf(stderr, "tarvex: %s received; ending the game\n", signalName(s_signal.load()));
            engine2d::CCPlatformBackend::postQuitRequest();
        }
        if (!s_signalSeen) {
            continue;
        }
        if (count > 1) {
            forceEnd("a second signal arrived");
        }
        if (!s_phaseArmed && now >= s_phaseStart + kGrace) {
            s_phaseArmed = true;
            s_abandon = true;
            armInterrupt();
        }
        if (s_phaseArmed && now >= s_phaseStart + kDeadline) {
            char why[120];
            snprintf(why, sizeof(why), "the game did not end within %d s of %s", kDeadlineSeconds,
                     signalName(s_signal.load()));
            forceEnd(why);
        }
    }
}

} // namespace

bool CTermination::install()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_running) {
        return true;
    }
    if (s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "tarvex: no pipe for the termination signals (%s)\n", strerror(errno));
        s_pipe[0] = s_pipe[1] = -1;
        return false;
    }
    s_stopRequested = false;
    try {
        s_thread = new std::thread(watch);
    } catch (const std::exception& e) {
        fprintf(stderr, "tarvex: no thread to watch the termination signals (%s)\n", e.what());
        return false;
    }
    s_running = true;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM}) {
        if (sigaction(sig, &action, NULL) != 0) {
            fprintf(stderr, "tarvex: cannot handle signal %d (%s)\n", sig, strerror(errno));
        }
    }
    return true;
}

void CTermination::stop()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_L = NULL;
        s_armWanted = false;
        s_interruptPending = false;
        if (!s_running) {
            return;
        }
        s_stopRequested = true;
        wake();
    }
    s_thread->join();
    std::lock_guard<std::mutex> lock(s_mutex);
    delete s_thread;
    s_thread = NULL;
    s_running = false;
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
    std::lock_guard<std::mutex> lock(s_mutex);
    s_L = L;
    s_interruptPending = false;
    if (L && s_armWanted) {
        armInterrupt();
    }
}

void CTermination::exitHandlersStarting()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_exitStarted = true;
    if (!s_signalSeen) {
        return;
    }
    // The exit handlers get their own time; transfers they make may run.
    s_phaseStart = Clock::now();
    s_phaseArmed = false;
    s_abandon = false;
    s_armWanted = false;
    s_interruptPending = false;
    if (s_running) {
        wake();
    }
}
