// SIGTERM and SIGINT end the client whatever holds its main thread: a script
// that never returns, a download from a server that trickles its file. Each
// case runs on the client built on LuaJIT and, when it is built, on the same
// client built on Lua 5.1.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ClientEndCommon.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "UniqueFiles.h"

namespace client_signal {

using namespace client_end;

const std::string kBody(1000, 'x');

struct Case
{
    const char* name;
    const char* script;         // after the prologue; URL and W are known
    bool compiledLoop;          // a loop no hook reaches on LuaJIT (compiled, or a handler the
                                // interruption started)
    bool callsNothing;          // the loop calls no C function
    bool download;              // signal once the server has sent a few bytes of the file
    std::function<void(const TempDir&)> prepare;
    std::function<void(const TempDir&)> check;
    // URL names a file whose answer the server holds (headers sent, then
    // nothing); the signal goes once it holds it.
    bool held = false;
    // The signal goes to a thread of the client other than its main thread.
    bool otherThread = false;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ClientSignalTest : public ::testing::Test
{
protected:
    ClientSignalTest()
    {
        mkdir(bundle.file("sdata").c_str(), 0755);
        LoopbackHttpServer::Response slow;
        slow.body = kBody;
        slow.trickleMs = 500;       // 2 bytes a second: above the low-speed limit
        server.route("/slow.bin", slow);
        LoopbackHttpServer::Response held;
        held.body = kBody;
        held.cutAfterBytes = 0;
        held.holdAfterCut = true;
        server.route("/held.bin", held);
    }

    // A thread of the process that is not its main thread and takes the
    // signal (does not block it); 0 when there is none.
    static pid_t otherThreadTakingSignal(pid_t pid, int sig)
    {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) return 0;
        pid_t found = 0;
        while (dirent* entry = readdir(dir)) {
            const pid_t tid = (pid_t)atoi(entry->d_name);
            if (tid <= 0 || tid == pid || found) continue;
            std::ifstream status(tasks + "/" + entry->d_name + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.compare(0, 7, "SigBlk:") == 0) {
                    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
                    if (!(blocked & (1ULL << (sig - 1)))) found = tid;
                }
            }
        }
        closedir(dir);
        return found;
    }

    // How much the machine held things up from the signal to the client's
    // end: the longest pause of this test's own polling, and how long the
    // client's main thread waited for a processor.
    struct Stall
    {
        long pollGapMs = 0;
        long clientWaitMs = 0;
    };

    // Runs the case on one client with one signal and checks how it ended.
    // The client's bounds are wall-clock time (a second's grace after the
    // signal and after the interruption, five seconds to end): a script's few
    // milliseconds of work after a transfer gives up, or after it catches the
    // interruption, miss the grace only when the machine stalls for about as
    // long. A case that fails after such a stall is said so and run once
    // more, with every check as before; one that fails without a stall, or
    // again, fails.
    void run(const Client& client, const Case& c, int sig)
    {
        ::testing::TestPartResultArray failures;
        Stall stall;
        {
            ::testing::ScopedFakeTestPartResultReporter hold(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            attempt(client, c, sig, &stall);
        }
        const bool stalled = stall.pollGapMs >= kStallMs || stall.clientWaitMs >= kStallMs;
        if (failures.size() > 0 && stalled) {
            std::printf("[ STALLED  ] %s, %s, signal %d: the machine stalled after the signal (this test's polling "
                        "paused %ld ms, the client's main thread waited %ld ms for a processor), enough to take the "
                        "client past its wall-clock bounds; the case runs once more. What failed:\n",
                        client.name, c.name, sig, stall.pollGapMs, stall.clientWaitMs);
            for (int i = 0; i < failures.size(); ++i) std::printf("%s\n", failures.GetTestPartResult(i).message());
            attempt(client, c, sig, &stall);
            return;
        }
        for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
            ADD_FAILURE_AT(f.file_name() ? f.file_name() : __FILE__, f.line_number()) << f.message();
        }
    }

    // Half the grace: a stall this long leaves the script's few milliseconds
    // of work no certain room within it.
    static constexpr long kStallMs = 500;

    // Nanoseconds the process's main thread has waited on a run queue.
    static long long runQueueWaitNs(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
        long long running = 0, waiting = -1;
        in >> running >> waiting;
        return waiting;
    }

    void attempt(const Client& client, const Case& c, int sig, Stall* stall)
    {
        TempDir writable;
        if (c.prepare) c.prepare(writable);
        bundle.write("sdata/main.lua", std::string(kPrologue) +
                                           replaceAll(c.script, "URL",
                                                      "\"" + server.url(c.held ? "/held.bin" : "/slow.bin") + "\""));
        const std::string output = writable.file("output.txt");
        const long trickledBefore = server.trickledBytes();
        const long heldBefore = server.heldAnswers();
        int error = 0;
        pid_t pid = client_spawn::spawnClient(
            {client.path, "--root", bundle.path(), "--writable", writable.path()},
            {{"LSAN_OPTIONS", clientLeakOptions()}, {"no_proxy", "127.0.0.1"}}, output, &error);
        ASSERT_GE(pid, 0) << "cannot start " << client.path << ": " << strerror(error);
        // The signal goes once the script holds the main thread: it has said
        // so, and a download has received a few bytes.
        auto ready = [&] {
            if (!writable.exists("record.txt") || writable.read("record.txt").find("holding") == std::string::npos) {
                return false;
            }
            return (!c.download || server.trickledBytes() >= trickledBefore + 3) &&
                   (!c.held || server.heldAnswers() > heldBefore);
        };
        int status = 0;
        const auto startDeadline = std::chrono::steady_clock::now() + kStartBound;
        while (!ready()) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                FAIL() << "the client ended before the signal:\n" << writable.read("output.txt");
            }
            if (std::chrono::steady_clock::now() > startDeadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the script never got going:\n" << writable.read("output.txt");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const long long waitBefore = runQueueWaitNs(pid);
        long long waitAfter = waitBefore;
        if (c.otherThread) {
            const pid_t tid = otherThreadTakingSignal(pid, sig);
            if (tid == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the client has no thread but its main thread that takes signal " << sig;
            }
            ASSERT_EQ(0, tgkill(pid, tid, sig)) << strerror(errno);
        } else {
            ASSERT_EQ(0, kill(pid, sig));
        }
        const auto signalled = std::chrono::steady_clock::now();
        const auto endDeadline = signalled + kEndBound;
        bool ended = false;
        auto polled = signalled;
        *stall = Stall();
        while (!ended && std::chrono::steady_clock::now() < endDeadline) {
            const auto now = std::chrono::steady_clock::now();
            stall->pollGapMs = std::max<long>(
                stall->pollGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - polled).count());
            polled = now;
            // Read while the process is there to read it from.
            const long long wait = runQueueWaitNs(pid);
            if (wait >= 0) waitAfter = wait;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitBefore >= 0) stall->clientWaitMs = (long)((waitAfter - waitBefore) / 1000000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // What the client printed, and when it ended: the client's own
        // bounds (a second's grace, five seconds in all) are wall-clock time.
        const std::string out =
            writable.read("output.txt") + "\n(the client ended " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  signalled)
                               .count()) +
            " ms after the signal, or less)";
        ASSERT_TRUE(ended) << "the signal did not end the client:\n" << out;
        ASSERT_TRUE(WIFEXITED(status)) << "the signal killed the client:\n" << out;
        EXPECT_EQ(0, WEXITSTATUS(status)) << out;
        EXPECT_NE(std::string::npos, out.find("looping")) << out;
        EXPECT_EQ(std::string::npos, out.find("Sanitizer")) << out;
        const std::string record = writable.read("record.txt");
        if (c.compiledLoop && client.luajit) {
            // No hook reaches the loop: the watch ends the process.
            EXPECT_NE(std::string::npos, out.find("did not end within")) << out;
            EXPECT_EQ(std::string::npos, record.find("game over")) << record;
        } else {
            EXPECT_NE(std::string::npos, record.find("game over")) << out;
            EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>1</runs>")) << out;
            EXPECT_EQ(std::string::npos, out.find("did not end within")) << out;
        }
        if (c.check) {
            SCOPED_TRACE("record: " + record + "\noutput: " + out);
            c.check(writable);
        }
    }

    TempDir bundle;
    LoopbackHttpServer server;
};

TEST_F(ClientSignalTest, TerminationSignalsEndTheClientWhateverHoldsTheMainThread)
{
    const Case cases[] = {
        {"an empty loop", R"LUA(
print("looping")
record("holding")
while true do end
)LUA",
         true, true, false, nullptr, nullptr},
        {"a loop that the interpreter runs", R"LUA(
print("looping")
if jit then jit.off() end
record("holding")
while true do end
)LUA",
         false, true, false, nullptr, nullptr},
        // The interruption is a Lua error: a protected call sees it, and the
        // script that caught it ends, as after any error. A hook of the
        // script's own is there again afterwards.
        {"a loop calling C under pcall", R"LUA(
print("looping")
local function own() end
debug.sethook(own, "", 1000000)
record("holding")
local ok, err = pcall(function() while true do io.open("/nonexistent") end end)
local hook, mask, count = debug.gethook()
record("caught " .. tostring(tostring(err):match("interrupted$")) .. ", own hook " ..
       tostring(hook == own and mask == "" and count == 1000000))
)LUA",
         false, false, false, nullptr,
         [](const TempDir& w) {
             EXPECT_NE(std::string::npos, w.read("record.txt").find("caught interrupted, own hook true"));
         }},
        // A message handler that loops. On Lua 5.1 a handler runs, for an
        // error raised from a hook, inside that hook, where no hook reaches:
        // the interruption passes the script's handlers by, the xpcall
        // returns false and the game ends in order. A handler already
        // looping is reached on LuaJIT as well; one that the interruption
        // itself starts is a loop no hook reaches there (the forced end).
        {"a message handler that loops", R"LUA(
print("looping")
if jit then jit.off() end
record("holding")
local ok, err = xpcall(function() error("first") end, function(m) while true do end end)
record("xpcall " .. tostring(ok))
)LUA",
         false, true, false, nullptr,
         [](const TempDir& w) { EXPECT_NE(std::string::npos, w.read("record.txt").find("xpcall false")); }},
        {"a loop under a message handler that loops", R"LUA(
print("looping")
if jit then jit.off() end
record("holding")
local ok, err = xpcall(function() while true do end end, function(m) while true do end end)
record("xpcall " .. tostring(ok))
)LUA",
         true, true, false, nullptr, nullptr},
        // A message handler that is not a function but something called
        // through its __call, and xpcalls nested deep with a looping
        // handler at the bottom: every one is passed by as a function is.
        {"a callable table as a message handler that loops", R"LUA(
print("looping")
if jit then jit.off() end
record("holding")
-- LuaJIT's xpcall takes functions only.
local handler = jit and function(m) while true do end end or
    setmetatable({}, {__call = function(self, m) while true do end end})
local ok, err = xpcall(function() error("first") end, handler)
record("xpcall " .. tostring(ok))
)LUA",
         false, true, false, nullptr,
         [](const TempDir& w) { EXPECT_NE(std::string::npos, w.read("record.txt").find("xpcall false")); }},
        {"a looping handler under xpcalls nested 150 deep", R"LUA(
print("looping")
if jit then jit.off() end
record("holding")
local function nest(n)
    if n == 0 then
        return xpcall(function() error("first") end, function(m) while true do end end)
    end
    return xpcall(function() return nest(n - 1) end, function(m) return m end)
end
-- Each level above the innermost returns true and what the one below gave.
local results = {nest(150)}
record("xpcall " .. tostring(results[#results - 1]) .. " " .. #results)
)LUA",
         false, true, false, nullptr,
         [](const TempDir& w) { EXPECT_NE(std::string::npos, w.read("record.txt").find("xpcall false 152")); }},
        // The transfer gives up; the good copy stays and nothing is left beside it.
        {"downloadFile over a good copy", R"LUA(
print("looping")
record("holding")
record("download " .. CNetSystem:getInstance():downloadFile(URL, W .. "slow.bin", false))
)LUA",
         false, false, true, [](const TempDir& w) { w.write("slow.bin", "good copy"); },
         [](const TempDir& w) {
             EXPECT_NE(std::string::npos, w.read("record.txt").find("download -1"));
             EXPECT_EQ("good copy", w.read("slow.bin"));
             EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(w.path()));
         }},
        // A resumable download keeps what it received for the next run.
        {"resumable downloadFile", R"LUA(
print("looping")
record("holding")
record("download " .. CNetSystem:getInstance():downloadFile(URL, W .. "slow.bin", true))
)LUA",
         false, false, true, nullptr,
         [](const TempDir& w) {
             EXPECT_NE(std::string::npos, w.read("record.txt").find("download -1"));
             const std::string part = w.read("slow.bin");
             EXPECT_GE(part.size(), 1u);
             EXPECT_LT(part.size(), kBody.size());
             EXPECT_EQ(kBody.substr(0, part.size()), part);
             EXPECT_TRUE(w.exists("slow.bin.tdv")) << "the partial file cannot be resumed";
         }},
        // Whichever thread the signal lands on, a transfer idle on a server
        // that holds its answer gives up at once: the script's own code after
        // the call runs within the grace, before any interruption.
        {"downloadFile held, the signal on another thread", R"LUA(
print("looping")
record("holding")
record("download " .. CNetSystem:getInstance():downloadFile(URL, W .. "held.bin", false))
)LUA",
         false, false, false, nullptr,
         [](const TempDir& w) {
             EXPECT_NE(std::string::npos, w.read("record.txt").find("download -1"));
             EXPECT_FALSE(w.exists("held.bin"));
             EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(w.path()));
         },
         true, true},
        {"httpGet held, the signal on another thread", R"LUA(
print("looping")
record("holding")
record("get [" .. CNetSystem:getInstance():httpGet(URL) .. "]")
)LUA",
         false, false, false, nullptr,
         [](const TempDir& w) { EXPECT_NE(std::string::npos, w.read("record.txt").find("get []")); }, true, true},
    };
    for (const Client& client : clients()) {
        for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer holds a signal back until the thread it landed
            // on calls into the sanitizer's run time, which a loop in the
            // (uninstrumented) interpreter that calls nothing never does:
            // the handler would never run in that build.
            if (c.callsNothing) continue;
#endif
            for (int sig : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(std::string(client.name) + ", " + c.name + (sig == SIGTERM ? ", SIGTERM" : ", SIGINT"));
                run(client, c, sig);
            }
        }
    }
}

} // namespace client_signal
