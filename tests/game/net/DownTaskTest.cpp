// Download tasks: queued on the main thread, run by the one worker, and
// delivered to their script handlers by the per-frame pump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CDownTaskQueue.h"
#include "CFileSystem.h"
#include "CCFileUtils.h"
#include "CCDirector.h"
#include "CCScheduler.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CNetSystem.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "LoopbackHttpServer.h"
#include "RecordingScriptEngine.h"
#include "TempDir.h"

namespace {

typedef LoopbackHttpServer::Response Response;

Response body(const std::string& text, int status = 200)
{
    Response r;
    r.status = status;
    r.body = text;
    return r;
}

struct LoadedImage { std::string path; int handler; };
std::vector<LoadedImage> g_loaded;

void recordImageLoad(const char* path, int handler)
{
    g_loaded.push_back(LoadedImage{path, handler});
}

class DownTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        ASSERT_TRUE(net.init());
        g_loaded.clear();
    }
    void TearDown() override
    {
        engine2d::CCFileUtils::setWriteablePath(NULL);
        CNetSystem::setImageTaskLoader(NULL);
    }

    // One simulated frame after the worker has finished everything queued.
    void frameAfterWork()
    {
        ASSERT_TRUE(net.getDownTaskQueue().waitUntilIdle(10000));
        net.updateDownloads();
    }

    ScopedScriptEngine engine;
    LoopbackHttpServer server;
    TempDir dir;
    CNetSystem net;
};

TEST_F(DownTaskTest, ExistingTargetCompletesWithoutNetwork)
{
    dir.write("have.png", "png");
    net.setDownFileRun();
    net.addDownTask((server.url("/have.png") + "|" + dir.file("have.png")).c_str(), 7);
    frameAfterWork();

    EXPECT_EQ(0, server.requestCount());
    ASSERT_EQ(1u, engine->count("executeDownFileCallBackEvent"));
    EXPECT_EQ((std::vector<long long>{7, -1, 0}), engine->last("executeDownFileCallBackEvent").ints);
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(7, engine->last("removeScriptHandler").ints[0]);
    EXPECT_EQ((std::vector<std::string>{"executeDownFileCallBackEvent", "removeScriptHandler"}),
              engine->ops());
}

TEST_F(DownTaskTest, MissingTargetIsDownloadedThroughTdfAndRenamed)
{
    server.route("/m.ogg", body("music bytes"));
    net.setDownFileRun();
    net.addDownTask(kDownTaskMusic, server.url("/m.ogg").c_str(), dir.file("m.ogg").c_str(), 3);
    frameAfterWork();

    EXPECT_EQ("music bytes", dir.read("m.ogg"));
    EXPECT_FALSE(dir.exists("m.ogg.tdf"));
    EXPECT_EQ((std::vector<long long>{3, 1, 0}), engine->last("executeDownFileCallBackEvent").ints);
    EXPECT_EQ(11, net.getDownloadFileLength());

    // The same file again: found, no request.
    int before = server.requestCount();
    net.addDownTask(kDownTaskMusic, server.url("/m.ogg").c_str(), dir.file("m.ogg").c_str(), 4);
    frameAfterWork();
    EXPECT_EQ(before, server.requestCount());
    EXPECT_EQ((std::vector<long long>{4, 1, 0}), engine->last("executeDownFileCallBackEvent").ints);
}

TEST_F(DownTaskTest, TasksWaitForTheWorkerAndFinishInOrder)
{
    server.route("/a", body("A"));
    server.route("/b", body("B"));
    net.addDownTask(kDownTaskScript, server.url("/a").c_str(), dir.file("a").c_str(), 1);
    net.addDownTask(kDownTaskScript, server.url("/b").c_str(), dir.file("b").c_str(), 2);
    net.updateDownloads();
    EXPECT_FALSE(net.isDownTaskFree());
    EXPECT_EQ(0u, engine->calls().size());

    net.setDownFileRun();
    net.setDownFileRun();   // still one worker
    frameAfterWork();
    EXPECT_TRUE(net.isDownTaskFree());
    std::vector<ScriptCall> calls = engine->callsOf("executeDownFileCallBackEvent");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(1, calls[0].ints[0]);
    EXPECT_EQ(2, calls[1].ints[0]);
    EXPECT_EQ("A", dir.read("a"));
    EXPECT_EQ("B", dir.read("b"));
}

TEST_F(DownTaskTest, FailedDownloadsNeverBecomeTargets)
{
    Response cut = body(std::string(5000, 'x'));
    cut.cutAfterBytes = 1000;
    server.route("/cut", cut);
    server.route("/err", body("<html>error page</html>", 500));
    net.setDownFileRun();
    net.addDownTask(kDownTaskScript, server.url("/err").c_str(), dir.file("err").c_str(), 1);
    net.addDownTask(kDownTaskScript, server.url("/cut").c_str(), dir.file("cut").c_str(), 2);
    frameAfterWork();

    std::vector<ScriptCall> calls = engine->callsOf("executeDownFileCallBackEvent");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((std::vector<long long>{1, -1, -1}), calls[0].ints);
    EXPECT_EQ((std::vector<long long>{2, -1, -1}), calls[1].ints);
    EXPECT_FALSE(dir.exists("err"));
    EXPECT_FALSE(dir.exists("err.tdf"));
    EXPECT_FALSE(dir.exists("cut"));
    // The received prefix stays for the next attempt, which resumes it.
    EXPECT_EQ(std::string(1000, 'x'), dir.read("cut.tdf"));

    server.route("/cut", body(std::string(5000, 'x')));
    net.addDownTask(kDownTaskScript, server.url("/cut").c_str(), dir.file("cut").c_str(), 3);
    frameAfterWork();
    EXPECT_EQ(std::string(5000, 'x'), dir.read("cut"));
    EXPECT_EQ("bytes=1000-", server.requests().back().headers["range"]);
    EXPECT_EQ((std::vector<long long>{3, -1, 0}), engine->last("executeDownFileCallBackEvent").ints);
}

TEST_F(DownTaskTest, FailedRenameIsAFailure)
{
    server.route("/f", body("data"));
    std::string target = dir.file("f");
    // Between the size probe and the rename something takes the target's
    // name (a folder here, which no rename can replace with a file).
    TDownTask task(kDownTaskScript, server.url("/f"), target, 0);
    int result = CDownTaskQueue::runTask(task, NULL, [&](long long) { mkdir(target.c_str(), 0777); });
    EXPECT_EQ(-1, result);
    EXPECT_EQ("data", dir.read("f.tdf"));
}

TEST_F(DownTaskTest, SpecWithoutSeparatorQueuesNothingAndReleasesTheHandler)
{
    net.setDownFileRun();
    net.addDownTask("a", 9);
    EXPECT_TRUE(net.isDownTaskFree());
    frameAfterWork();
    EXPECT_EQ(0u, engine->count("executeDownFileCallBackEvent"));
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(9, engine->last("removeScriptHandler").ints[0]);
}

// A task without a local path would write ".tdf" into the process's
// current folder, outside the writable directory: it fails with a line and
// reaches no server.
TEST_F(DownTaskTest, TaskWithoutALocalPathIsRefused)
{
    server.route("/x", body("X"));
    unlink(".tdf");
    testing::internal::CaptureStdout();
    net.setDownFileRun();
    net.addDownTask((server.url("/x") + "|").c_str(), 4);
    frameAfterWork();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("downFileRun: no local path for [" + server.url("/x") + "]; nothing downloaded")) << out;
    EXPECT_EQ(0, server.requestCount());
    EXPECT_NE(0, access(".tdf", F_OK));
    EXPECT_EQ((std::vector<long long>{4, -1, -1}), engine->last("executeDownFileCallBackEvent").ints);
}

TEST_F(DownTaskTest, SpecSplitsAtTheFirstSeparator)
{
    server.route("/x", body("X"));
    net.setDownFileRun();
    net.addDownTask((server.url("/x") + "|" + dir.file("x|y")).c_str(), 5);
    frameAfterWork();
    EXPECT_EQ("X", dir.read("x|y"));
}

TEST_F(DownTaskTest, ImageTasks)
{
    server.route("/ok.png", body("png"));
    net.setDownFileRun();

    // Failure: the image handler hears of no texture, once, and is released.
    net.addDownTask(kDownTaskImage, server.url("/missing.png").c_str(), dir.file("m.png").c_str(), 11);
    frameAfterWork();
    ASSERT_EQ(1u, engine->count("executeImageAsyncCallBackEvent"));
    EXPECT_EQ(11, engine->last("executeImageAsyncCallBackEvent").ints[0]);
    EXPECT_EQ(nullptr, engine->last("executeImageAsyncCallBackEvent").objects[0]);
    EXPECT_EQ(11, engine->last("removeScriptHandler").ints[0]);

    // Success goes to the texture cache, which owns the handler from then on.
    CNetSystem::setImageTaskLoader(&recordImageLoad);
    engine->clear();
    net.addDownTask(kDownTaskImage, server.url("/ok.png").c_str(), dir.file("ok.png").c_str(), 12);
    frameAfterWork();
    ASSERT_EQ(1u, g_loaded.size());
    EXPECT_EQ(dir.file("ok.png"), g_loaded[0].path);
    EXPECT_EQ(12, g_loaded[0].handler);
    EXPECT_EQ(0u, engine->calls().size());
}

TEST_F(DownTaskTest, DownloadedImagesReachTheTextureCache)
{
    // A real PNG through the worker, then the texture cache's loader: the
    // handler gets a texture of the image's size, once, and is released.
    GLTestContext::get();
    engine2d::CCTextureCache::purgeSharedTextureCache(); // no requests of earlier tests
    PngFixture png;
    png.width = 3;
    png.height = 2;
    png.rows.assign(3 * 2 * 3, 200);
    server.route("/img.png", body(makePng(png)));
    net.setDownFileRun();
    net.addDownTask(kDownTaskImage, server.url("/img.png").c_str(), dir.file("img.png").c_str(), 21);
    frameAfterWork();
    ASSERT_TRUE(dir.exists("img.png"));

    auto callsFor21 = [&] {
        std::vector<ScriptCall> out;
        for (const ScriptCall& c : engine->callsOf("executeImageAsyncCallBackEvent")) {
            if (!c.ints.empty() && c.ints[0] == 21) out.push_back(c);
        }
        return out;
    };
    // The cache's loader decodes on its own thread; frames run until it
    // hands the texture over (a hang ends after two minutes).
    engine2d::CCScheduler* scheduler = engine2d::CCDirector::sharedDirector()->getScheduler();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (callsFor21().empty() && std::chrono::steady_clock::now() < deadline) {
        scheduler->update(0.016f);
        std::this_thread::yield();
    }
    std::vector<ScriptCall> calls = callsFor21();
    ASSERT_EQ(1u, calls.size());
    ASSERT_NE(nullptr, calls[0].objects[0]);
    const engine2d::CCTexture2D* tex = static_cast<const engine2d::CCTexture2D*>(calls[0].objects[0]);
    EXPECT_EQ(3u, const_cast<engine2d::CCTexture2D*>(tex)->getPixelsWide());
    EXPECT_EQ(21, engine->last("removeScriptHandler").ints[0]);
    engine2d::CCTextureCache::purgeSharedTextureCache();
}

TEST_F(DownTaskTest, TaskWithoutHandlerCallsNothing)
{
    dir.write("z", "");
    net.setDownFileRun();
    net.addDownTask(kDownTaskScript, server.url("/z").c_str(), dir.file("z").c_str(), 0);
    frameAfterWork();
    EXPECT_EQ(0u, engine->calls().size());
}

TEST_F(DownTaskTest, DestroyingTheServiceStopsAWaitingWorker)
{
    // A slow answer keeps the worker in its transfer; the owner's
    // destructor aborts it and joins the thread, and the aborted task
    // leaves no target.
    Response slow = body(std::string(100, 's'));
    slow.delayMs = 500;
    server.route("/slow", slow);
    {
        CNetSystem other;
        other.init();
        other.setDownFileRun();
        other.addDownTask(kDownTaskScript, server.url("/slow").c_str(), dir.file("slow").c_str(), 0);
        while (server.requestCount() < 2) std::this_thread::yield();   // the probe, then the transfer
    }
    EXPECT_FALSE(dir.exists("slow"));
}

TEST(DownTaskHook, FileUtilitiesQueueOnTheNetworkServiceThroughTheGameFileSystem)
{
    // The network service takes the writable path when it is first made: in
    // a process of its own, where this test makes it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                TempDir dir;
                engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
                engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(CFileSystem::getInstance());
                const bool freeBefore = CNetSystem::getInstance()->isDownTaskFree();
                engine2d::CCFileUtils::sharedFileUtils()->addDownTask(kDownTaskMusic, "http://127.0.0.1:1/m.ogg",
                                                                      dir.file("m.ogg").c_str(), 0);
                ok = freeBefore && !CNetSystem::getInstance()->isDownTaskFree()
                     && dir.path() + "/" == CNetSystem::getInstance()->getWritablePath();
                engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
                engine2d::CCFileUtils::setWriteablePath(NULL);
            }
            // Without running static destructors under the service's thread.
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
