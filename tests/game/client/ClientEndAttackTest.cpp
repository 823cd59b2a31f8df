// The end of the client under hostile conditions: a log reader that has
// stalled, a script that keeps clearing hooks, a script that pops scenes
// after the game ended, a game that has used up its descriptors. Each case runs on the client built on LuaJIT and,
// when it is built, on the same client built on Lua 5.1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ClientEndCommon.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "TempDir.h"

namespace client_end_attack {

using namespace client_end;

struct RunOptions
{
    bool stderrBlocked = false; // standard error is a pipe that is full and never read
    bool stdoutBlocked = false; // standard output is a pipe never read (the script fills it)
    int signal = 0;             // sent once the script has recorded "holding"
    const char* frames = NULL;  // --frames
    int openFiles = 0;          // the client's limit on open files (ulimit -n), when not 0
};

struct Outcome
{
    bool ended = false;
    int status = 0;             // waitpid's status
    std::string output;         // standard output (and error, unless blocked)
    std::string record;
    std::string defaults;
};

Outcome runClient(const Client& client, const std::string& script, const RunOptions& how)
{
    Outcome result;
    TempDir bundle;
    TempDir writable;
    mkdir(bundle.file("sdata").c_str(), 0755);
    bundle.write("sdata/main.lua", std::string(kPrologue) + script);
    const std::string output = writable.file("output.txt");

    int errPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (how.stdoutBlocked) {
        EXPECT_EQ(0, pipe2(outPipe, O_CLOEXEC));
    }
    if (how.stderrBlocked) {
        EXPECT_EQ(0, pipe2(errPipe, O_CLOEXEC));
        // Fill it: the reader has stalled.
        fcntl(errPipe[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (write(errPipe[1], chunk.data(), chunk.size()) > 0) {
        }
        fcntl(errPipe[1], F_SETFL, 0);
    }
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    client_spawn::Output onto;
    onto.outFd = how.stdoutBlocked ? outPipe[1] : fd;
    onto.errFd = how.stderrBlocked ? errPipe[1] : fd;
    std::vector<std::string> args = {client.path, "--root", bundle.path(), "--writable", writable.path()};
    if (how.frames) {
        args.insert(args.end(), {"--frames", how.frames});
    }
    if (how.openFiles) {
        args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(how.openFiles) + " && exec \"$0\" \"$@\""});
    }
    int error = 0;
    pid_t pid = client_spawn::spawnClient(args, {{"LSAN_OPTIONS", clientLeakOptions()}}, onto, &error);
    if (fd >= 0) close(fd);
    EXPECT_GE(pid, 0) << "cannot start " << client.path << ": " << strerror(error);
    if (pid < 0) return result;
    if (how.signal) {
        const auto startDeadline = std::chrono::steady_clock::now() + kStartBound;
        while (!(writable.exists("record.txt") && writable.read("record.txt").find("holding") != std::string::npos)) {
            if (std::chrono::steady_clock::now() > startDeadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, how.signal);
    }
    const auto endDeadline = std::chrono::steady_clock::now() + (how.signal ? kEndBound : kStartBound);
    while (!result.ended && std::chrono::steady_clock::now() < endDeadline) {
        result.ended = waitpid(pid, &result.status, WNOHANG) == pid;
        if (!result.ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    }
    for (int* p : {errPipe, outPipe}) {
        if (p[0] >= 0) {
            close(p[0]);
            close(p[1]);
        }
    }
    result.output = writable.read("output.txt");
    result.record = writable.exists("record.txt") ? writable.read("record.txt") : std::string();
    result.defaults = writable.exists("UserDefault.xml") ? writable.read("UserDefault.xml") : std::string();
    return result;
}

// A game that logs to a reader that has stalled (a full pipe on standard
// error) and otherwise runs normally, frame after frame: SIGTERM and SIGINT
// still end it, in bounded time, with status 0. So too when the main thread
// itself is stuck writing to standard output, whose reader has stalled as
// well.
TEST(ClientEndAttackTest, TerminationSignalsEndTheClientWhileStandardErrorIsBlocked)
{
    struct Case
    {
        const char* name;
        const char* script;
        bool stdoutBlocked;
    };
    // Under ThreadSanitizer a signal that lands on a thread held in a call
    // the sanitizer does not count as blocking (a write to a stalled pipe)
    // waits for that call to return before its handler runs: never, here.
    const Case cases[] = {
        {"frames running", R"LUA(
local n = 0
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function() n = n + 1 end, 0, false)
record("holding")
)LUA",
         false},
        {"printing to a stalled standard output", R"LUA(
record("holding")
local line = string.rep("x", 1000)
while true do print(line) end
)LUA",
         true},
    };
    for (const Client& client : clients()) {
        for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
            if (c.stdoutBlocked) continue;
#endif
            for (int sig : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(std::string(client.name) + ", " + c.name + (sig == SIGTERM ? ", SIGTERM" : ", SIGINT"));
                RunOptions how;
                how.stderrBlocked = true;
                how.stdoutBlocked = c.stdoutBlocked;
                how.signal = sig;
                Outcome o = runClient(client, c.script, how);
                ASSERT_TRUE(o.ended) << "the signal did not end the client:\n" << o.output << o.record;
                ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
                EXPECT_EQ(0, WEXITSTATUS(o.status)) << o.output;
            }
        }
    }
}

// A script that keeps clearing the hooks (its own debugging code, say) while
// it holds the main thread is still interrupted: the game ends in order, its
// exit handler runs and the user defaults are written. Several runs, since
// the signal lands anywhere in the loop.
TEST(ClientEndAttackTest, InterruptionReachesAScriptThatClearsHooksInALoop)
{
    const char script[] = R"LUA(
record("holding")
if jit then jit.off() end
local sethook = debug.sethook
while true do sethook() end
)LUA";
    for (const Client& client : clients()) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(client.name) + ", round " + std::to_string(round));
            RunOptions how;
            how.signal = SIGTERM;
            Outcome o = runClient(client, script, how);
            ASSERT_TRUE(o.ended) << o.output;
            ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
            EXPECT_EQ(0, WEXITSTATUS(o.status)) << o.output;
            EXPECT_NE(std::string::npos, o.record.find("game over")) << o.output;
            EXPECT_NE(std::string::npos, o.defaults.find("<runs>1</runs>")) << o.output;
            EXPECT_EQ(std::string::npos, o.output.find("did not end within")) << o.output;
        }
    }
}

// debug.sethook, guarded so that an interruption on its way reaches a
// script that sets or clears hooks, still reads as the library's function:
// its argument errors name it and the caller's line, a thread argument (a
// dead coroutine too) is taken as before. Its upvalues neither hand the
// library's unguarded function to a script nor let a script break it, and
// after all these attempts a loop that clears hooks is still interrupted.
TEST(ClientEndAttackTest, GuardedSethookReadsAsTheLibrarysAndCannotBeBypassed)
{
    const char script[] = R"LUA(
if jit then jit.off() end
local cases = {
    {function() debug.sethook(print, {}) end, "bad argument #2 to 'sethook' (string expected, got table)"},
    {function() debug.sethook(1, "l") end, "bad argument #1 to 'sethook' (function expected, got number)"},
    {function() debug.sethook(print, "l", "x") end, "bad argument #3 to 'sethook' (number expected, got string)"},
    {function() debug.sethook(print) end, "bad argument #2 to 'sethook' (string expected, got no value)"},
}
for i, c in ipairs(cases) do
    local ok, err = pcall(c[1])
    err = tostring(err)
    if ok or not err:find(c[2], 1, true) or not err:find("main.lua:%d+: bad argument") then
        record("mismatch " .. i .. ": " .. err)
    end
end
local dead = coroutine.create(function() end)
coroutine.resume(dead)
local quiet = function() end
record("dead thread " .. tostring(pcall(debug.sethook, dead, quiet, "l")))
record("live thread " .. tostring(pcall(debug.sethook, coroutine.create(quiet), quiet, "l")))
debug.sethook()
record("upvalue " .. tostring((select(2, debug.getupvalue(debug.sethook, 1)))))
record("setupvalue " .. select("#", pcall(debug.setupvalue, debug.sethook, 1, 42)) .. " " ..
       tostring((pcall(debug.setupvalue, debug.sethook, 1, 42))))
record("still works " .. tostring(pcall(debug.sethook)))
record("holding")
local sethook = debug.sethook
while true do sethook() end
)LUA";
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        RunOptions how;
        how.signal = SIGTERM;
        Outcome o = runClient(client, script, how);
        ASSERT_TRUE(o.ended) << o.output;
        ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
        EXPECT_EQ(0, WEXITSTATUS(o.status)) << o.output;
        EXPECT_EQ(std::string::npos, o.record.find("mismatch")) << o.record;
        EXPECT_NE(std::string::npos, o.record.find("dead thread true")) << o.record << o.output;
        EXPECT_NE(std::string::npos, o.record.find("live thread true")) << o.record << o.output;
        EXPECT_NE(std::string::npos, o.record.find("upvalue nil\n")) << o.record;
        EXPECT_NE(std::string::npos, o.record.find("setupvalue 1 true\n")) << o.record;
        EXPECT_NE(std::string::npos, o.record.find("still works true")) << o.record << o.output;
        EXPECT_NE(std::string::npos, o.record.find("game over")) << o.record << o.output;
        EXPECT_NE(std::string::npos, o.defaults.find("<runs>1</runs>")) << o.output;
    }
}

// popScene on the director once the game has ended (its last scene popped)
// is a script's mistake: a Lua error at most, never an abort of the process.
TEST(ClientEndAttackTest, PopSceneAfterTheLastSceneWasPoppedDoesNotAbort)
{
    const char script[] = R"LUA(
local d = CCDirector:sharedDirector()
local n = 0
d:getScheduler():scheduleScriptFunc(function()
    n = n + 1
    if n == 2 then
        d:popScene()
        local ok, err = pcall(d.popScene, d)
        record("second pop " .. tostring(ok))
    end
end, 0, false)
)LUA";
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        RunOptions how;
        how.frames = "30";
        Outcome o = runClient(client, script, how);
        ASSERT_TRUE(o.ended) << o.output;
        ASSERT_TRUE(WIFEXITED(o.status)) << "the client did not exit:\n" << o.output;
        EXPECT_EQ(0, WEXITSTATUS(o.status)) << o.output;
        EXPECT_NE(std::string::npos, o.record.find("second pop")) << o.output;
        EXPECT_NE(std::string::npos, o.record.find("game over")) << o.output;
        EXPECT_NE(std::string::npos, o.defaults.find("<runs>1</runs>")) << o.output;
    }
}

// A game that has used up the process's descriptors (files it holds open)
// and connects: the network's loop cannot be made, a socket cannot be made,
// and each connect is a failed call (-1, with a line saying why), never the
// end of the process from inside a library. The game goes on and ends as it
// would (its game-over handler runs and its settings are written).
TEST(ClientEndAttackTest, AGameWithNoDescriptorLeftGetsFailedConnectsAndEndsAsItWould)
{
    const char* script = R"LUA(
local held = {}
local function fill()
    while true do
        local f = io.open("/dev/null", "r")
        if not f then break end
        held[#held + 1] = f
    end
end
local function release(n)
    for _ = 1, n or #held do
        local f = table.remove(held)
        if not f then break end
        f:close()
    end
end
local sessions = 0
local results = {}
local function connect()
    local c = CPacketConnection:new()
    CConnectionManager:getInstance():addConnection(c)
    return c:connect("127.0.0.1", 9)
end
CNetSystem:getInstance():registerScriptSessionHandler(function(session)
    sessions = sessions + 1
    if sessions ~= 2 then return end
    session:registerScriptEventHandler(function()
        -- The second connect's news: the network thread has run (a sanitizer
        -- build's check of its first call makes a pipe). No room for a
        -- socket now; then the descriptors come back and the game ends.
        fill()
        results[#results + 1] = connect()
        release()
        CCDirector:sharedDirector():endToLua()
    end)
end)
function __G__APPLICATION_WILL_GAME_OVER()
    record("results " .. table.concat(results, " ") .. " sessions " .. sessions)
    record("game over")
    CCUserDefault:sharedUserDefault():setIntegerForKey("runs", 1)
end
-- Two stay free, fewer than the network's loop needs: a sanitizer build's
-- type check makes a pipe the first time it meets a class (met here, so the
-- third connect, with none free, needs none).
fill()
release(2)
results[#results + 1] = connect()   -- no room for the network's loop
release()
results[#results + 1] = connect()   -- the loop is made, and the socket
)LUA";
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        RunOptions how;
        how.frames = "100";
        how.openFiles = 256;
        Outcome o = runClient(client, script, how);
        ASSERT_TRUE(o.ended) << o.output;
        ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
        EXPECT_EQ(0, WEXITSTATUS(o.status)) << o.output;
        EXPECT_NE(std::string::npos, o.record.find("results -1 0 -1 sessions 3")) << o.record << o.output;
        EXPECT_NE(std::string::npos, o.record.find("game over")) << o.record;
        EXPECT_NE(std::string::npos, o.defaults.find("<runs>1</runs>")) << o.defaults;
        EXPECT_NE(std::string::npos, o.output.find("Could not initialize event base! No descriptor left for the "
                                                   "network loop: Too many open files (errno 24)"))
            << o.output;
        EXPECT_NE(std::string::npos, o.output.find("CConnection::connect: no socket (the network loop could not be made)"))
            << o.output;
        EXPECT_NE(std::string::npos, o.output.find("NS[error]connect to 127.0.0.1:9: no socket: Too many open files "
                                                   "(errno 24)"))
            << o.output;
        EXPECT_EQ(std::string::npos, o.output.find("Sanitizer")) << o.output;
    }
}

} // namespace client_end_attack
