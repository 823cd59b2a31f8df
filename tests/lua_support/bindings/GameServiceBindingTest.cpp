// The game service bindings driven by scripts: file system and reader cases
// in tests/lua/bindings/game_files.lua, and the network service against the
// loopback HTTP server, with this test playing the frame pump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "CCFileUtils.h"
#include "CNetSystem.h"
#include "LoopbackHttpServer.h"
#include "RawZip.h"
#include "TempDir.h"
#include "ZipBuilder.h"

namespace {

// Each test gets its own directory, loopback server and script host. CNetSystem is a singleton
// that outlives them, so SetUp points an existing instance at the new directory, and a test that
// installs an alert function in it has to take it out again.
class GameServiceBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this, a proxy set in the environment could receive the requests meant for the
        // loopback server.
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        if (CNetSystem* net = CNetSystem::peekInstance()) {
            net->setWritablePath(dir.path());   // made by an earlier test of this process
        }
        // Both values go unescaped into single-quoted Lua strings, so neither may hold a quote or
        // a backslash.
        ASSERT_EQ("", host.run("TMP = '" + dir.path() + "'; URL = '" + server.url("") + "'"));
    }
    // Runs before the members are destroyed, so the path is dropped while its directory still
    // exists.
    void TearDown() override { engine2d::CCFileUtils::setWriteablePath(NULL); }

    // One frame of the pump's download step after the workers are done.
    void frame()
    {
        // Waiting on both queues first makes the result of updateDownloads independent of thread
        // timing. A failed wait returns from frame() alone; the calling test carries on to its own
        // checks.
        CNetSystem* net = CNetSystem::getInstance();
        ASSERT_TRUE(net->getDownTaskQueue().waitUntilIdle(10000));
        ASSERT_TRUE(net->getUpdateJob().waitUntilIdle(10000));
        net->updateDownloads();
    }

    TempDir dir;
    LoopbackHttpServer server;
    BindingTestHost host;
};

TEST_F(GameServiceBindingTest, HttpAndDirectDownloads)
{
    LoopbackHttpServer::Response hello;
    hello.body = "hi";
    // Just /hello is routed, so /missing serves as the failing request: httpGet gives an empty
    // string, downloadFile gives -1 and leaves no file.
    server.route("/hello", hello);
    EXPECT_EQ("", host.run(R"(
        local net = CNetSystem:getInstance()
        assert(net:httpGet(URL .. "/hello") == "hi")
        assert(net:httpPost(URL .. "/hello", "a=1&b=2") == "hi")
        assert(net:httpGet(URL .. "/missing") == "")
        assert(net:httpGet("file:///etc/hostname") == "")
        assert(net:downloadFile(URL .. "/hello", TMP .. "/h.txt", true) == 0)
        assert(net:getDownloadFileLength() == 2)
        assert(net:downloadFile(URL .. "/missing", TMP .. "/m.txt", false) == -1)
        assert(io.open(TMP .. "/m.txt") == nil)
        assert(net:getServerIP() == "")
    )"));
    EXPECT_EQ("hi", dir.read("h.txt"));
    // Index 0 is the GET, so index 1 is the POST, whose body must arrive as the script gave it.
    EXPECT_EQ("a=1&b=2", server.requests()[1].body);
}

TEST_F(GameServiceBindingTest, DownloadTasksCallTheirHandlerOnceOnTheMainThread)
{
    LoopbackHttpServer::Response file;
    file.body = "downloaded";
    server.route("/f", file);
    // This file exists before its task is queued. The count of 3 requests at the end leaves none
    // for it, so its handler reports 0 without a transfer.
    dir.write("have.txt", "here");
    // The handlers store all their arguments after a tag, so an extra argument shows up as a
    // different length. The task "a" has no "|" between URL and path, and its handler must not
    // run.
    EXPECT_EQ("", host.run(R"(
        calls = {}
        local net = CNetSystem:getInstance()
        net:setDownFileRun()
        net:addDownTask("a", function(...) calls[#calls + 1] = {"none", ...} end)
        net:addDownTask(URL .. "/f|" .. TMP .. "/have.txt", function(...) calls[#calls + 1] = {"have", ...} end)
        net:addDownTask(URL .. "/f|" .. TMP .. "/new.txt", function(...) calls[#calls + 1] = {"new", ...} end)
        net:addDownTask(URL .. "/gone|" .. TMP .. "/gone.txt", function(...) calls[#calls + 1] = {"gone", ...} end)
    )"));
    frame();
    // The second frame would show a handler being called again: the count must still be 3.
    frame();
    EXPECT_EQ("", host.run(R"(
        assert(#calls == 3, #calls)
        local function same(a, b) return a[1] == b[1] and a[2] == b[2] and a[3] == b[3] and #a == #b end
        assert(same(calls[1], {"have", -1, 0}))
        assert(same(calls[2], {"new", -1, 0}))
        assert(same(calls[3], {"gone", -1, -1}))
        assert(CNetSystem:getInstance():isDownTaskFree())
    )"));
    EXPECT_EQ("downloaded", dir.read("new.txt"));
    EXPECT_FALSE(dir.exists("gone.txt"));
    EXPECT_EQ(3, server.requestCount());   // new.txt: probe and transfer; gone.txt: probe
}

TEST_F(GameServiceBindingTest, UpdateArchiveEndToEnd)
{
    LoopbackHttpServer::Response zip;
    zip.body = ZipBuilder().folder("s/").file("s/main.lua", "return 2").file("v.txt", "2").bytes();
    server.route("/patch.zip", zip);
    EXPECT_EQ("", host.run(R"(
        CNetSystem:getInstance():asyncUpdate(URL .. "/patch.zip", TMP .. "/patch.zip")
    )"));
    frame();
    // Reading the progress consumes the result: 100 once, then 0. The archive is unpacked into a
    // folder named after it without ".zip", and the archive itself is gone afterwards.
    EXPECT_EQ("", host.run(R"(
        local net = CNetSystem:getInstance()
        assert(net:getUpdateProgress() == 100)
        assert(net:getUpdateProgress() == 0)
        local r = CReader(TMP .. "/patch/s/main.lua")
        assert(r:open())
        assert(r:readLine() == "return 2")
        assert(not CFileSystem:getInstance():fileExist(TMP .. "/patch.zip"))

        net:asyncUpdate(URL .. "/nothing.zip", TMP .. "/nothing.zip")
    )"));
    frame();
    EXPECT_EQ("", host.run("assert(CNetSystem:getInstance():getUpdateProgress() == -1)"));
}

// The alert function is a plain function pointer with no context argument, so the messages are
// collected in a global, which the test clears before use.
std::vector<std::string> g_alerts;

void recordAlert(const char* message, const char* title)
{
    g_alerts.push_back(std::string(title) + ": " + message);
}

// Two updates queued in one frame, the first archive damaged (an entry's
// data ends at 5 of the 22 bytes its headers declare): both jobs are over by
// the next frame, whose reads show the first job's failure and then the
// second's end; the failure's alert is raised; nothing of the damaged
// archive is installed.
TEST_F(GameServiceBindingTest, QueuedUpdatesShowTheFirstOnesFailure)
{
    // The stored data and compressedSize are both cut to 5, leaving the unpacked size of 22 as the
    // value that disagrees.
    RawZip::Entry cut = RawZip::stored("cut.txt", "twenty-two bytes long\n");
    cut.data.resize(5);
    cut.compressedSize = 5;
    LoopbackHttpServer::Response damaged;
    // The intact a.txt comes before the damaged entry, so its absence later shows that entries
    // ahead of the damage are not installed either.
    damaged.body = RawZip().add(RawZip::stored("a.txt", "a")).add(cut).bytes();
    server.route("/damaged.zip", damaged);
    LoopbackHttpServer::Response good;
    good.body = ZipBuilder().file("v.txt", "2").bytes();
    server.route("/good.zip", good);
    g_alerts.clear();
    CNetSystem::setAlertFunction(&recordAlert);
    EXPECT_EQ("", host.run(R"(
        local net = CNetSystem:getInstance()
        net:asyncUpdate(URL .. "/damaged.zip", TMP .. "/first.zip")
        net:asyncUpdate(URL .. "/good.zip", TMP .. "/second.zip")
    )"));
    frame();
    // Reached even if frame() fails, because that failure does not end the test; recordAlert does
    // not stay installed for later tests.
    CNetSystem::setAlertFunction(NULL);
    EXPECT_EQ("", host.run(R"(
        local net = CNetSystem:getInstance()
        local reads = {net:getUpdateProgress(), net:getUpdateProgress(), net:getUpdateProgress()}
        assert(reads[1] == -1 and reads[2] == 100 and reads[3] == 0, table.concat(reads, " "))
        local fs = CFileSystem:getInstance()
        assert(not fs:fileExist(TMP .. "/first/a.txt"))
        assert(not fs:fileExist(TMP .. "/first/cut.txt"))
        assert(fs:fileExist(TMP .. "/second/v.txt"))
    )"));
    EXPECT_EQ(std::vector<std::string>{"error: network error!"}, g_alerts);
}

TEST_F(GameServiceBindingTest, HandlerArgumentsMustBeFunctions)
{
    // The task text has its separator, which leaves the nil handler as the thing to refuse. The
    // check looks for the function's name in the script error.
    EXPECT_NE(std::string::npos,
              host.run("CNetSystem:getInstance():addDownTask('a|b', nil)").find("addDownTask"));
    EXPECT_NE(std::string::npos,
              host.run("CNetSystem:getInstance():httpGet(nil, 1)").find("httpGet"));
}

} // namespace
