#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CCImage.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

int runClient(const std::string& args, const std::string& output = "/dev/null")
{
    // The GL driver unloads at exit, taking from the leak checker of a
    // sanitizer build the globals that hold its allocations: the client's
    // own objects are leak-checked by the unit tests instead.
    std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" \"") + TARVEX_CLIENT + "\" " +
                          args + " >\"" + output + "\" 2>&1";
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

// A main.lua that does not compile or fails while it runs ends the client at
// once with status 1, its error and traceback in the output; an error in a
// handler after start-up is logged the same way and the game runs on.
TEST_F(ClientTest, ScriptErrorsAreLoggedAndFailedStartUpExitsWithOne)
{
    struct Case
    {
        const char* name;
        const char* main;
        int status;
        const char* message;
        const char* traceback;
    };
    const Case cases[] = {
        {"does not compile", "local x = = 1\n", 1, "main.lua\"]:1: unexpected symbol near '='", ""},
        {"fails while it runs", "local t = nil\nfunction f()\n  return t.x\nend\nf()\n", 1,
         "main.lua\"]:3: attempt to index upvalue 't' (a nil value)", "main.lua\"]:5: in main chunk"},
        {"fails in a scheduled function",
         "CCDirector:sharedDirector():runWithScene(CCScene:create())\n"
         "CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()\n"
         "  error('tick failed')\nend, 0, false)\n",
         0, "main.lua\"]:3: tick failed", "main.lua\"]:3: in function <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundle.write("sdata/main.lua", c.main);
        const std::string out = writable.file("out.txt");
        EXPECT_EQ(c.status, runClient(options("--frames 3"), out));
        const std::string text = writable.read("out.txt");
        const size_t at = text.find(std::string("LUA ERROR: ") + "[string \"");
        ASSERT_NE(std::string::npos, at) << text;
        EXPECT_NE(std::string::npos, text.find(c.message, at)) << text;
        const size_t trace = text.find("stack traceback:", at);
        EXPECT_NE(std::string::npos, trace) << text;
        EXPECT_NE(std::string::npos, text.find(c.traceback, trace)) << text;
        EXPECT_EQ(c.status == 0, text.find("tarvex: 3 frames") != std::string::npos) << text;
    }
}

} // namespace
