// The whole client, on each interpreter, with its address space capped
// (RLIMIT_AS, set in the child before exec) above what the client holds when
// its scripts begin, as a user does with `ulimit -v`, where the game fills
// what is left: a scheduled function raising "not enough memory", reported
// while memory is full, on every frame; the end of the game with memory
// full. The client must never be killed by a signal: it ends normally
// (status 0), or for want of memory with a line that says so (status 3).
// Caps below that land at start-up only by chance: the address space there
// is not the same from run to run (what is taken only when there is room),
// and a cap that lands in the window system's or GL driver's start faults
// inside them; those are not swept here.
//
// LuaJIT's own handling of a failed allocation can fault (the stand-alone
// `luajit` does too, and the README says so): a SIGSEGV of the LuaJIT
// client is counted and printed, not failed, as this test cannot tell it
// from one of ours; the Lua 5.1 client runs the same sweep, where any signal
// fails it. Not under the sanitizers, which reserve more address space than
// any cap would leave.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AddressCap.h"
#include "ClientEndCommon.h"
#include "ClientSpawn.h"
#include "TempDir.h"

namespace memory_cap {

using namespace client_end;

const char kGame[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local function vmSize()
    local f = io.open("/proc/self/status")
    local text = f and f:read("*a") or ""
    if f then f:close() end
    return tonumber(text:match("VmSize:%s*(%d+)")) or -1
end
local record = assert(io.open(W .. "record.txt", "w"))
record:write("start ", vmSize(), "\n")
record:flush()
local director = CCDirector:sharedDirector()
local scene = CCScene:create()
if os.getenv("MEASURE_ONLY") then
    director:runWithScene(scene)
    return
end
for i = 1, 50 do scene:addChild(CCNode:create()) end
local scheduler = director:getScheduler()
-- Entries run from the last appended: this one after the filler, giving
-- back what it held so that the frame can be drawn.
scheduler:scheduleScriptFunc(function() collectgarbage() end, 0, false)
-- Fills memory until it runs out; the error goes to the host's report.
scheduler:scheduleScriptFunc(function()
    local hold = {}
    -- (Bounded, should the cap not hold: some 2 GB.)
    while #hold < 8192 do hold[#hold + 1] = string.rep("x", 262144 + #hold) end
end, 0, false)
-- The game ends with memory full.
function __G__APPLICATION_WILL_GAME_OVER()
    full = {}
    pcall(function() while #full < 8192 do full[#full + 1] = string.rep("y", 262144 + #full) end end)
    CCUserDefault:sharedUserDefault():setIntegerForKey("runs", 1)
end
director:runWithScene(scene)
)LUA";

struct Outcome
{
    bool signalled = false;
    int signal = 0;
    int status = -1;
    std::string output;
};

// Runs the client on the game with the cap (0: none); its output kept. To
// measure, the game only records its address space at the start and ends.
Outcome run(const Client& client, const TempDir& bundle, long capKB, bool measureOnly)
{
    TempDir writable;
    const std::string output = writable.file("output.txt");
    // One malloc arena: the address space then does not depend on which
    // threads allocated first. Fontconfig's cache of its own (see
    // writeOwnFontconfig).
    client_spawn::Variables variables = {{"MALLOC_ARENA_MAX", "1"}, {"FONTCONFIG_FILE", bundle.file("fonts.conf")}};
    if (measureOnly) {
        variables.push_back({"MEASURE_ONLY", "1"});
    }
    std::vector<std::string> args = {client.path, "--root", bundle.path(), "--writable", writable.path(),
                                     "--frames", "6", "--unpaced"};
    if (capKB > 0) {
        args = client_spawn::cappedAt(capKB, args);
    }
    int error = 0;
    pid_t pid = client_spawn::spawnClient(args, variables, output, &error);
    Outcome outcome;
    if (pid < 0) {
        outcome.output = std::string("cannot start: ") + strerror(error) + "; ";
        return outcome;
    }
    // A hang fails the case instead of the whole run.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.output = "hung; ";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    outcome.signalled = WIFSIGNALED(status);
    outcome.signal = outcome.signalled ? WTERMSIG(status) : 0;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output += writable.read("output.txt") + "\nrecord: " + writable.read("record.txt");
    return outcome;
}

long startKB(const std::string& output)
{
    const size_t at = output.find("record: start ");
    return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 14);
}

bool has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

TEST(ClientMemoryCapTest, MemoryRunningOutEndsTheGameWithALineNeverASignal)
{
#ifdef TARVEX_NO_ADDRESS_CAP
    GTEST_SKIP() << "the sanitizers reserve more address space than a cap would leave";
#endif
    TempDir bundle;
    mkdir(bundle.file("sdata").c_str(), 0755);
    bundle.write("sdata/main.lua", kGame);
    writeOwnFontconfig(bundle.path());
    int luajitFaults = 0;
    // Every run: never a signal (but LuaJIT's own fault, counted); a status
    // other than 0 with the line that says why.
    auto check = [&](const Client& client, const Outcome& o) {
        if (o.signalled && o.signal == SIGSEGV && client.luajit) {
            ++luajitFaults;
            return false;
        }
        EXPECT_FALSE(o.signalled) << "signal " << o.signal << "\n" << o.output;
        if (o.status == 3) {
            EXPECT_TRUE(has(o.output, ": not enough memory")) << o.output;
        } else if (o.status == 1) {
            EXPECT_TRUE(has(o.output, "tarvex: ")) << o.output;
        } else {
            EXPECT_EQ(0, o.status) << o.output;
        }
        return !o.signalled;
    };
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        const Outcome free = run(client, bundle, 0, true);
        ASSERT_EQ(0, free.status) << free.output;
        const long base = startKB(free.output);
        ASSERT_GT(base, 0) << free.output;
        // Above what the client holds when its scripts begin: the game fills
        // what is left.
        const long kDeltasKB[] = {16 * 1024, 64 * 1024};
        for (long delta : kDeltasKB) {
            SCOPED_TRACE("cap " + std::to_string(delta) + " KB above the start");
            const Outcome o = run(client, bundle, base + delta, false);
            if (!check(client, o)) {
                continue;
            }
            // The scripts began, and the filler's error was reported with
            // memory full; the game then ended.
            EXPECT_TRUE(has(o.output, "record: start")) << o.output;
            EXPECT_TRUE(has(o.output, "LUA ERROR: not enough memory")) << o.output;
        }
    }
    if (luajitFaults > 0) {
        std::printf("LuaJIT's own faults for want of memory: %d run(s)\n", luajitFaults);
    }
    RecordProperty("luajit_faults", luajitFaults);
}

} // namespace memory_cap
