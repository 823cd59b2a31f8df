// The client ends (by --frames, by the scripts, by SIGTERM) while download
// tasks and update jobs are in the middle of their transfers, over HTTP and
// HTTPS: every run must end with status 0, no sanitizer report, and partial
// files that a later run resumes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "LoopbackHttpServer.h"
#include "LoopbackTlsProxy.h"
#include "TempDir.h"
#include "ZipBuilder.h"

namespace {

typedef LoopbackHttpServer::Response Response;

// The asset arrives in small pieces, one per download task (the server cuts
// each answer short, the next task resumes there), so the task worker keeps
// making new requests; the update archive arrives in one piece and then
// stalls.
const long kPiece = 1024;
const long kCut = 64 * 1024;
// Bytes on disk that show the transfers under way: two pieces of the asset
// (so the worker has gone from one task to the next), a quarter of what
// the update server sends.
const long kTaskMidFlight = 2 * kPiece;
const long kUpdateMidFlight = kCut / 4;
const int kTasks = 4096;

// The game: queues a download task and an update job, waits (before the
// first frame) until both files have grown, then ends as told. "finish"
// instead waits for both to complete and then ends.
const char kMain[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local function record(line)
    local f = assert(io.open(W .. "record.txt", "a"))
    f:write(line, "\n")
    f:close()
end
local function size(path)
    local f = io.open(path, "rb")
    if not f then return 0 end
    local n = f:seek("end")
    f:close()
    return n
end
local how, taskUrl, updateUrl = HOW, TASK_URL, UPDATE_URL
local net = CNetSystem:getInstance()
local taskResult
net:setDownFileRun()
for i = 1, TASKS do
    net:addDownTask(taskUrl .. "|" .. W .. "asset.bin", function(kind, result) taskResult = result end)
end
net:asyncUpdate(updateUrl, W .. "update.zip")
local director = CCDirector:sharedDirector()
director:runWithScene(CCScene:create())
if how == "finish" then
    local update
    director:getScheduler():scheduleScriptFunc(function()
        if update == nil or update == 0 then
            local p = net:getUpdateProgress()
            if p == 100 or p == -1 then update = p end
        end
        if taskResult ~= nil and update ~= nil and update ~= 0 then
            record("task " .. taskResult .. " update " .. update)
            director:endToLua()
        end
    end, 0, false)
    return
end
local deadline = os.time() + 240
while (size(W .. "asset.bin.tdf") < TASK_MID or size(W .. "update.zip") < UPDATE_MID) and os.time() < deadline do
end
record(os.time() < deadline and "mid-flight" or "never mid-flight")
if how == "script" then
    director:endToLua()
elseif how == "signal" then
    local f = assert(io.open(W .. "fifo", "w"))
    f:write("mid\n")
    f:close()
end
)LUA";

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

struct Outcome
{
    int status = -1;        // the exit status; -1 when it did not exit normally
    std::string output;     // standard output and error
};

// Runs the client with its output on a pipe, which is read until the client
// closes it (it exits), at most four minutes. When fifo is given, the first
// line that the game writes there makes the test send SIGTERM.
Outcome runClient(const std::vector<std::string>& args, const std::string& certificate, const std::string& fifo)
{
    Outcome outcome;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return outcome;
    int fifoFd = fifo.empty() ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::vector<std::string> argv = {TARVEX_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    client_spawn::Output onto;
    onto.outFd = onto.errFd = out[1];
    int error = 0;
    pid_t pid = client_spawn::spawnClient(
        argv, {{"LSAN_OPTIONS", clientLeakOptions()}, {"SSL_CERT_FILE", certificate}}, onto, &error);
    if (pid < 0) outcome.output = std::string("cannot start " TARVEX_CLIENT ": ") + strerror(error) + "\n";
    close(out[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    bool open = pid > 0;
    char buf[4096];
    while (open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            outcome.output += "\n[the client did not end in time]\n";
            break;
        }
        pollfd p[2] = {{out[0], POLLIN, 0}, {fifoFd, POLLIN, 0}};
        if (poll(p, fifoFd >= 0 ? 2 : 1, (int)left.count()) <= 0) continue;
        if (p[0].revents) {
            ssize_t n = read(out[0], buf, sizeof(buf));
            if (n > 0) {
                outcome.output.append(buf, (size_t)n);
            } else {
                open = false;
            }
        }
        if (fifoFd >= 0 && p[1].revents) {
            close(fifoFd);
            fifoFd = -1;
            kill(pid, SIGTERM);
        }
    }
    if (fifoFd >= 0) close(fifoFd);
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

bool hasSanitizerReport(const std::string& output)
{
    return output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos;
}

class ClientEndTest : public ::testing::Test
{
protected:
    ClientEndTest()
        : taskBody(pattern(kPiece * kTasks, 7))
        , updateEntry(pattern(256 * 1024, 11))
        , updateBody(ZipBuilder().file("data/inner.bin", updateEntry, true).bytes())
        , taskTls(taskServer.port(), certFolder.path())
        , updateTls(updateServer.port(), certFolder.path())
    {
        mkdir(bundle.file("sdata").c_str(), 0755);
        routeSlowly();
    }

    // The asset server sends kPiece bytes a request; the update server kCut
    // bytes and then nothing more.
    void routeSlowly()
    {
        Response task;
        task.body = taskBody;
        task.cutAfterBytes = kPiece;
        taskServer.route("/asset.bin", task);
        Response update;
        update.body = updateBody;
        update.cutAfterBytes = kCut;
        update.holdAfterCut = true;
        updateServer.route("/update.zip", update);
    }

    void routeWhole()
    {
        Response task;
        task.body = taskBody;
        taskServer.route("/asset.bin", task);
        Response update;
        update.body = updateBody;
        updateServer.route("/update.zip", update);
    }

    void writeGame(const std::string& how, bool tls)
    {
        std::string main = replaceAll(kMain, "HOW", "\"" + how + "\"");
        main = replaceAll(main, "TASK_URL", "\"" + (tls ? taskTls.url("/asset.bin") : taskServer.url("/asset.bin")) + "\"");
        main = replaceAll(main, "UPDATE_URL",
                          "\"" + (tls ? updateTls.url("/update.zip") : updateServer.url("/update.zip")) + "\"");
        main = replaceAll(main, "TASK_MID", std::to_string(kTaskMidFlight));
        main = replaceAll(main, "UPDATE_MID", std::to_string(kUpdateMidFlight));
        main = replaceAll(main, "TASKS", std::to_string(kTasks));
        bundle.write("sdata/main.lua", main);
    }

    // Runs the game once in the writable folder and ends it as told.
    Outcome run(const TempDir& writable, const std::string& how)
    {
        std::vector<std::string> args = {"--root", bundle.path(), "--writable", writable.path()};
        std::string fifo;
        if (how == "frames") {
            args.push_back("--frames");
            args.push_back("3");
        } else if (how == "signal") {
            fifo = writable.file("fifo");
            mkfifo(fifo.c_str(), 0600);
        }
        return runClient(args, taskTls.certificateFile(), fifo);
    }

    // A partial file holds a prefix of the file, shorter than the whole.
    static void expectPrefix(const TempDir& writable, const std::string& name, const std::string& whole,
                             long atLeast)
    {
        ASSERT_TRUE(writable.exists(name)) << name << " is gone: the download cannot resume";
        std::string part = writable.read(name);
        EXPECT_GE((long)part.size(), atLeast) << name;
        EXPECT_LT(part.size(), whole.size()) << name;
        EXPECT_TRUE(part == whole.substr(0, part.size())) << name << " is not a prefix of the file";
    }

    TempDir bundle;
    TempDir certFolder;
    std::string taskBody;
    std::string updateEntry;
    std::string updateBody;
    LoopbackHttpServer taskServer;
    LoopbackHttpServer updateServer;
    LoopbackTlsProxy taskTls;
    LoopbackTlsProxy updateTls;
};

// Many runs, over HTTP and HTTPS, ended by each of the three roads: the
// process must end cleanly every time, its transfers abandoned and their
// partial files kept.
TEST_F(ClientEndTest, EndingWhileTransfersRunExitsCleanlyAndKeepsPartialFiles)
{
    const char* const hows[] = {"frames", "script", "signal"};
    // Under ThreadSanitizer each run of the client costs many times more:
    // every road over both protocols once, which is what that build looks at.
#if defined(__SANITIZE_THREAD__)
    const int runs = 6;
#else
    const int runs = 24;
#endif
    for (int i = 0; i < runs; ++i) {
        const bool tls = i % 2 == 1;
        const std::string how = hows[(i / 2) % 3];
        SCOPED_TRACE("run " + std::to_string(i) + (tls ? " https " : " http ") + how);
        writeGame(how, tls);
        TempDir writable;
        Outcome outcome = run(writable, how);
        ASSERT_EQ(0, outcome.status) << outcome.output;
        ASSERT_FALSE(hasSanitizerReport(outcome.output)) << outcome.output;
        ASSERT_EQ("mid-flight\n", writable.read("record.txt")) << outcome.output;
        expectPrefix(writable, "asset.bin.tdf", taskBody, kTaskMidFlight);
        expectPrefix(writable, "update.zip", updateBody, kUpdateMidFlight);
        EXPECT_FALSE(writable.exists("asset.bin"));
        EXPECT_FALSE(writable.exists("update"));
    }
}

// What an interrupted run leaves behind is resumed by the next one: the task
// asks for the rest of its file and the update unpacks whole.
TEST_F(ClientEndTest, TheNextRunResumesWhatTheEndInterrupted)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        TempDir writable;
        routeSlowly();
        writeGame("script", tls);
        Outcome ended = run(writable, "script");
        ASSERT_EQ(0, ended.status) << ended.output;
        const size_t taskHave = writable.read("asset.bin.tdf").size();
        const size_t updateHave = writable.read("update.zip").size();
        ASSERT_GT(taskHave, 0u);
        ASSERT_GT(updateHave, 0u);

        routeWhole();
        writeGame("finish", tls);
        Outcome finished = run(writable, "finish");
        ASSERT_EQ(0, finished.status) << finished.output;
        EXPECT_FALSE(hasSanitizerReport(finished.output)) << finished.output;
        EXPECT_EQ("mid-flight\ntask 0 update 100\n", writable.read("record.txt")) << finished.output;
        EXPECT_TRUE(writable.read("asset.bin") == taskBody);
        EXPECT_TRUE(writable.read("update/data/inner.bin") == updateEntry);

        auto resumedFrom = [](const LoopbackHttpServer& server, size_t offset) {
            for (const LoopbackHttpServer::Request& r : server.requests()) {
                auto range = r.headers.find("range");
                if (r.method == "GET" && range != r.headers.end() &&
                    range->second == "bytes=" + std::to_string(offset) + "-") {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(resumedFrom(taskServer, taskHave));
        EXPECT_TRUE(resumedFrom(updateServer, updateHave));
    }
}

} // namespace
