#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CCImage.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

int runClient(const std::string& args)
{
    // The GL driver unloads at exit, taking from the leak checker of a
    // sanitizer build the globals that hold its allocations: the client's
    // own objects are leak-checked by the unit tests instead.
    std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" \"") + TARVEX_CLIENT + "\" " +
                          args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pixel
{
    int r, g, b;
};

Pixel at(CCImage& image, int x, int yFromTop)
{
    const unsigned char* p = image.getData() + ((size_t)yFromTop * image.getWidth() + x) * 4;
    return Pixel{p[0], p[1], p[2]};
}

// A game of our own: main.lua records what reaches it into a file in the
// writable directory (through a module found on the search path), and draws
// a red rectangle on a blue ground with a green square once its scheduled
// function has run.
const char kMain[] = R"LUA(
require "sdata/recorder"
local director = CCDirector:sharedDirector()
record("main frames=" .. director:getTotalFrames())
local root = string.match(package.path, ";([^;]*)/%?%.lua$")
record("search " .. tostring(root and root .. "/?.lua"))

local ticks = 0
local scene = CCScene:create()
local canvas = ScriptCanvas:create()
canvas:registerScriptDrawHandler(function()
    ccDrawSolidRect(ccp(0, 0), ccp(800, 480), ccc4f(0, 0, 0.5, 1))
    ccDrawSolidRect(ccp(50, 50), ccp(250, 200), ccc4f(1, 0, 0, 1))
    if ticks > 0 then
        ccDrawSolidRect(ccp(500, 300), ccp(600, 400), ccc4f(0, 1, 0, 1))
    end
end)
canvas:registerScriptHandler(function(e) record("node " .. e.name) end)
scene:addChild(canvas)
director:getScheduler():scheduleScriptFunc(function() ticks = ticks + 1 end, 0, false)
director:runWithScene(scene)
function __G__APPLICATION_WILL_GAME_OVER()
    record("game over ticks=" .. ticks)
    local ud = CCUserDefault:sharedUserDefault()
    ud:setIntegerForKey("runs", ud:getIntegerForKey("runs", 0) + 1)
end
)LUA";

const char kRecorder[] = R"LUA(
local path = CCFileUtils:sharedFileUtils():getWriteablePath() .. "record.txt"
function record(line)
    local f = assert(io.open(path, "a"))
    f:write(line, "\n")
    f:close()
end
)LUA";

class ClientTest : public ::testing::Test
{
protected:
    ClientTest()
    {
        mkdir(bundle.file("sdata").c_str(), 0755);
        bundle.write("sdata/main.lua", kMain);
        bundle.write("sdata/recorder.lua", kRecorder);
    }

    std::string options(const std::string& more)
    {
        return "--root \"" + bundle.path() + "\" --writable \"" + writable.path() + "\" " + more;
    }

    TempDir bundle;
    TempDir writable;
};

// The client runs main.lua before the first frame with the bundle on the
// search path; the node enters, the scheduled function runs on later
// frames, the end of the run reaches the script and writes the user
// defaults, and the screenshot shows what the script drew.
TEST_F(ClientTest, RunsTheGameFolderHeadless)
{
    const std::string shot = writable.file("shot.png");
    ASSERT_EQ(0, runClient(options("--frames 4 --screenshot \"" + shot + "\"")));

    std::string root = bundle.path() + "/";
    EXPECT_EQ("main frames=0\nsearch " + root + "/?.lua\nnode enter\ngame over ticks=3\nnode exit\n",
              writable.read("record.txt"));
    EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>1</runs>"));
    EXPECT_TRUE(writable.exists("zkplay/mrtb/pfsdata.dat"));

    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    ASSERT_EQ(800, image.getWidth());
    ASSERT_EQ(480, image.getHeight());
    Pixel red = at(image, 150, 480 - 125);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    EXPECT_LT(red.b, 60);
    Pixel green = at(image, 550, 480 - 350);
    EXPECT_GT(green.g, 200);
    EXPECT_LT(green.r, 60);
    Pixel ground = at(image, 400, 480 - 100);
    EXPECT_LT(ground.r, 30);
    EXPECT_GT(ground.b, 100);

    // A second run counts on.
    ASSERT_EQ(0, runClient(options("--frames 1")));
    EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>2</runs>"));
}

// The project's own example game runs too.
TEST_F(ClientTest, RunsTheExampleGame)
{
    const std::string shot = writable.file("example.png");
    ASSERT_EQ(0, runClient("--root \"" + std::string(TARVEX_SOURCE_ROOT) + "\" --writable \"" +
                           writable.path() + "\" --frames 5 --screenshot \"" + shot + "\""));
    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("tarvex.launches"));
}

// SIGTERM and SIGINT end the game as closing the window does: the scripts
// hear of it, the user defaults are written, and the exit status is 0, also
// with an alert up.
TEST_F(ClientTest, TerminationSignalsEndTheGameLikeClosingTheWindow)
{
    for (int sig : {SIGTERM, SIGINT}) {
        writable.write("record.txt", "");
        bundle.write("sdata/main.lua", std::string(kMain) + R"LUA(
CCMessageBox("something went wrong", "Notification")
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()
    local f = io.open(CCFileUtils:sharedFileUtils():getWriteablePath() .. "running", "w")
    if f then f:close() end
end, 0, false)
)LUA");
        const std::string running = writable.file("running");
        unlink(running.c_str());
        unlink(writable.file("UserDefault.xml").c_str());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("ASAN_OPTIONS", (std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                                    ":detect_leaks=0").c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(TARVEX_CLIENT, TARVEX_CLIENT, "--root", bundle.path().c_str(), "--writable",
                  writable.path().c_str(), (char*)NULL);
            _exit(127);
        }
        // Waits for the frames to run (the scheduled function's file).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writable.exists("running") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(writable.exists("running")) << "the client never ran a frame";
        ASSERT_EQ(0, kill(pid, sig));
        int status = 0;
        pid_t done = 0;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "signal " << sig << " did not end the client";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " killed the client";
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_NE(std::string::npos, writable.read("record.txt").find("game over")) << sig;
        EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>")) << sig;
    }
}

// A writable directory that cannot be made (a read-only disk): the user
// defaults live in memory and the example game still runs and draws.
TEST_F(ClientTest, TheExampleGameRunsWithoutAWritableDirectory)
{
    writable.write("plain-file", "not a folder");
    const std::string shot = writable.file("unwritable.png");
    ASSERT_EQ(0, runClient("--root \"" + std::string(TARVEX_SOURCE_ROOT) + "\" --writable \"" +
                           writable.file("plain-file/w") + "\" --frames 5 --screenshot \"" + shot + "\""));
    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    int lit = 0;
    for (int y = 0; y < image.getHeight(); y += 8) {
        for (int x = 0; x < image.getWidth(); x += 8) {
            Pixel p = at(image, x, y);
            if (p.r + p.g + p.b > 60) ++lit;
        }
    }
    EXPECT_GT(lit, 100) << "the game drew nothing";
}

TEST_F(ClientTest, BadOptionsMissingGameAndUnwritableScreenshotsFail)
{
    EXPECT_EQ(2, runClient("--frames 0"));
    EXPECT_EQ(2, runClient("--frames x"));
    EXPECT_EQ(2, runClient("--bogus"));
    EXPECT_EQ(2, runClient("--frames"));
    EXPECT_EQ(1, runClient(options("--frames 1 --screenshot /nonexistent-dir/shot.png")));
    TempDir empty;
    EXPECT_EQ(1, runClient("--root \"" + empty.path() + "\" --writable \"" + writable.path() + "\" --frames 1"));
}

} // namespace
