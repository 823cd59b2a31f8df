#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CCFileOpen.h"
#include "CCImage.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "SourceFiles.h"
#include "TempDir.h"
#include "TestFonts.h"

using namespace engine2d;

namespace {

// The client's environment: leak checking with the GL driver's blocks named.
std::string clientEnvironment()
{
    return "LSAN_OPTIONS=\"" + clientLeakOptions() + "\" ";
}

int runClient(const std::string& args, const std::string& output = "/dev/null")
{
    std::string command = clientEnvironment() + "\"" + TARVEX_CLIENT + "\" " + args + " >\"" + output + "\" 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the client with its standard output and error kept in *output,
// with more variables (NAME="VALUE" ...) in its environment when given.
int runClientCapturing(const std::string& args, std::string* output, const std::string& variables = "")
{
    std::string command = clientEnvironment() + variables + "\"" + TARVEX_CLIENT + "\" " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return -1;
    }
    output->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
        output->append(buf, n);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pixel
{
    int r, g, b;
};

// How many pixels of the box (left, top, right, bottom; rows from the top)
// pass the test.
int countPixels(CCImage& image, int left, int top, int right, int bottom, const std::function<bool(Pixel)>& test)
{
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const unsigned char* p = image.getData() + ((size_t)y * image.getWidth() + x) * 4;
            if (test(Pixel{p[0], p[1], p[2]})) {
                ++n;
            }
        }
    }
    return n;
}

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

// The project's own example game runs and shows what it is made of: text in
// the system font (a line of Chinese), in the bitmap font and in the
// character-map font, sprites (gems and the walker) and the fountain's
// particles, each a region of its own colour on the darker ground.
TEST_F(ClientTest, RunsTheExampleGame)
{
    const std::string shot = writable.file("example.png");
    std::string log;
    ASSERT_EQ(0, runClientCapturing("--root \"" + std::string(TARVEX_SOURCE_ROOT) + "\" --writable \"" +
                                        writable.path() + "\" --frames 90 --screenshot \"" + shot + "\"",
                                    &log))
        << log;
    EXPECT_EQ(std::string::npos, log.find("LUA ERROR")) << log;
    // Run from outside its root, the game's modules load through the search
    // path: nothing failed, so nothing says so.
    EXPECT_EQ(std::string::npos, log.find("can not get file data")) << log;
    // The audio engine is shut down before the process ends.
    EXPECT_EQ(std::string::npos, log.find("device not closed")) << log;
    EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<tarvex.launches>1</tarvex.launches>"));

    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    ASSERT_EQ(800, image.getWidth());
    ASSERT_EQ(480, image.getHeight());
    auto yellow = [](Pixel p) { return p.r > 200 && p.g > 170 && p.b < 120; };
    auto gold = [](Pixel p) { return p.r > 200 && p.g > 120 && p.b < 110; };
    auto white = [](Pixel p) { return p.r > 235 && p.g > 235 && p.b > 235; };
    auto paleBlue = [](Pixel p) { return p.b > 235 && p.r > 130 && p.r < 210 && p.g > 170; };
    auto magenta = [](Pixel p) { return p.r > 170 && p.g < 130 && p.b > 150; };
    auto orange = [](Pixel p) { return p.r > 230 && p.g >= 110 && p.g <= 200 && p.b < 120; };
    auto water = [](Pixel p) { return p.b > 200 && p.g > 170 && p.r < 200; };
    struct Region
    {
        const char* what;
        int left, top, right, bottom;
        std::function<bool(Pixel)> test;
        int atLeast;
    } regions[] = {
        {"the Chinese greeting (system font)", 600, 75, 772, 105, yellow, 150},
        {"the title (bitmap font)", 18, 10, 130, 38, gold, 150},
        {"the gem counter (character map)", 660, 195, 720, 217, white, 30},
        {"the launch count (system font)", 200, 12, 360, 36, paleBlue, 50},
        {"a gem sprite, bottom left", 58, 346, 86, 374, magenta, 60},
        {"a gem sprite, bottom right", 498, 346, 526, 374, magenta, 60},
        {"the walker sprite, on the map", 12, 60, 572, 460, orange, 100},
        {"the fountain's particles", 296, 290, 368, 400, water, 80},
        // and none of these colours where there is only ground and walls
        // (a drop flung far by a slow frame may stray there: a few pixels)
        {"no water left of the fountain", 12, 60, 270, 460, water, -1},
        {"no gold in the panel", 590, 230, 780, 460, gold, -1},
    };
    for (const Region& r : regions) {
        int n = countPixels(image, r.left, r.top, r.right, r.bottom, r.test);
        if (r.atLeast < 0) {
            EXPECT_LE(n, 12) << r.what;
        } else {
            EXPECT_GE(n, r.atLeast) << r.what;
        }
    }

    // A second launch is counted on.
    ASSERT_EQ(0, runClient("--root \"" + std::string(TARVEX_SOURCE_ROOT) + "\" --writable \"" + writable.path() +
                           "\" --frames 1"));
    EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<tarvex.launches>2</tarvex.launches>"));
}

// A run of a set number of frames moves the game's clock by one frame period
// per frame, also past a frame that took far longer to make: the scheduler
// hands every function the same delta, so a run (and its screenshot) is the
// same on a loaded machine. Unpaced runs (frames one after the other, no
// waiting) see the same clock; --frame-times writes one interval between
// frame ends for each frame after the first.
TEST_F(ClientTest, FramesRunsStepTheGameClockByOneFramePeriod)
{
    bundle.write("sdata/main.lua", R"LUA(
require "sdata/recorder"
local n = 0
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function(dt)
    n = n + 1
    record(string.format("%.6f", dt))
    if n == 2 then
        -- a frame that takes a third of a second of work
        local t = os.clock()
        while os.clock() - t < 0.35 do end
    end
end, 0, false)
CCDirector:sharedDirector():runWithScene(CCScene:create())
)LUA");
    const std::string times = writable.file("frame-times.txt");
    const std::string cases[] = {"", " --unpaced", " --frame-times \"" + times + "\"",
                                 " --unpaced --frame-times \"" + times + "\""};
    for (const std::string& more : cases) {
        SCOPED_TRACE(more);
        unlink(writable.file("record.txt").c_str());
        unlink(times.c_str());
        ASSERT_EQ(0, runClient(options("--frames 7" + more)));
        std::istringstream lines(writable.read("record.txt"));
        std::vector<double> deltas;
        for (std::string line; std::getline(lines, line);) {
            deltas.push_back(std::atof(line.c_str()));
        }
        // The first frame has no frame before it.
        ASSERT_EQ(6u, deltas.size());
        for (size_t i = 0; i < deltas.size(); ++i) {
            EXPECT_NEAR(1.0 / 60, deltas[i], 1e-5) << "frame " << i + 2;
        }
        if (more.find("--frame-times") == std::string::npos) {
            EXPECT_FALSE(writable.exists("frame-times.txt"));
            continue;
        }
        // Six intervals between seven frame ends, in milliseconds; one holds
        // the frame that worked for 0.35 s of the process's processor time
        // (the client's other threads take a little of that, so the frame
        // may have lasted a bit less: half of it is a safe bound).
        std::istringstream intervals(writable.read("frame-times.txt"));
        std::vector<double> ms;
        for (std::string line; std::getline(intervals, line);) {
            char* end = NULL;
            ms.push_back(std::strtod(line.c_str(), &end));
            EXPECT_TRUE(end && *end == '\0' && end != line.c_str()) << line;
        }
        ASSERT_EQ(6u, ms.size());
        for (double t : ms) {
            EXPECT_GE(t, 0.0);
        }
        EXPECT_GE(*std::max_element(ms.begin(), ms.end()), 175.0);
    }
}

// The first game of the README runs as it stands there: its label and its
// sprite are on screen.
TEST_F(ClientTest, RunsTheReadmesFirstGame)
{
    const std::string game = readmeFirstGame();
    ASSERT_FALSE(game.empty());
    bundle.write("sdata/main.lua", game);
    const std::string hero = sourceFile("sdata/art/hero.png");
    ASSERT_FALSE(hero.empty());
    bundle.write("sdata/hero.png", hero);

    const std::string shot = writable.file("first.png");
    std::string log;
    ASSERT_EQ(0, runClientCapturing(options("--frames 3 --screenshot \"" + shot + "\""), &log)) << log;
    EXPECT_EQ(std::string::npos, log.find("LUA ERROR")) << log;
    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(shot.c_str(), CCImage::kFmtPng));
    // "Hello, tarvex!" in white around (400, 400), the walker at (400, 240).
    EXPECT_GE(countPixels(image, 280, 60, 520, 100, [](Pixel p) { return p.r > 235 && p.g > 235 && p.b > 235; }),
              200);
    EXPECT_GE(countPixels(image, 380, 220, 420, 260,
                          [](Pixel p) { return p.r > 230 && p.g >= 110 && p.g <= 200 && p.b < 120; }),
              200);
}

// The end of the game frees what the game left running, whatever holds it
// there: actions and schedules of nodes outside the running scene (they hold
// the action manager and the scheduler that hold them) and work that exit
// handlers start while the game ends. Under the address sanitizer the client
// checks its own leaks as it ends, so what stayed alive fails the run. Edit
// boxes that name each other as delegates end with the game as well (the
// keyboard's receiver list still points at every box, which hides them from
// the leak check: the binding tests check that such boxes are freed).
TEST_F(ClientTest, TheEndFreesWhatTheGameLeftRunning)
{
    struct Case
    {
        const char* name;
        const char* game;
    };
    const Case cases[] = {
        {"a node never added runs an action",
         "CCNode:create():runAction(CCRepeatForever:create(CCDelayTime:create(0)))\n"
         "local s = CCSprite:create()\n"
         "s:runAction(CCSequence:createWithTwoActions(CCMoveBy:create(5, ccp(10, 0)), CCCallFunc:create(function() end)))\n"},
        {"a node never added is scheduled",
         "local n = CCNode:create()\n"
         "n:scheduleUpdate()\n"},
        {"a scene below the running one runs actions",
         "local child = CCNode:create()\n"
         "below:addChild(child)\n"
         "child:runAction(CCRepeatForever:create(CCRotateBy:create(1, 90)))\n"},
        {"the notification node runs an action",
         "local n = CCNode:create()\n"
         "director:setNotificationNode(n)\n"
         "n:runAction(CCRepeatForever:create(CCDelayTime:create(1)))\n"},
        {"an exit handler starts actions and schedules as the game ends",
         "top:registerScriptHandler(function(e)\n"
         "    if e.name == 'exit' then\n"
         "        local n = CCNode:create()\n"
         "        n:runAction(CCRepeatForever:create(CCDelayTime:create(0)))\n"
         "        n:scheduleUpdate()\n"
         "        record('the end exits the top scene')\n"
         "    end\n"
         "end)\n"},
        {"two edit boxes are each other's delegate",
         "local function box() return MyCCEditBox:create(CCSizeMake(100, 30), CCScale9Sprite:create()) end\n"
         "local a, b = box(), box()\n"
         "a:setDelegate(b.__CCEditBoxDelegate__)\n"
         "b:setDelegate(a.__CCEditBoxDelegate__)\n"
         "below:addChild(a)\n"
         "local c, d = box(), box()\n"
         "c:setDelegate(d.__CCEditBoxDelegate__)\n"
         "d:setDelegate(c.__CCEditBoxDelegate__)\n"},
        {"an edit box sits in the box that is its delegate",
         "local function box() return MyCCEditBox:create(CCSizeMake(100, 30), CCScale9Sprite:create()) end\n"
         "local outer, inner = box(), box()\n"
         "inner:setDelegate(outer.__CCEditBoxDelegate__)\n"
         "outer:addChild(inner)\n"
         "top:addChild(outer)\n"},
    };
    // One game builds every shape (a run of the client is the slow part); a
    // leak report names the blocks and where they were made. The game runs
    // the scene below and, on its first frame, pushes the scene on top,
    // which runs until the end.
    std::string game = "require \"sdata/recorder\"\n"
                       "local director = CCDirector:sharedDirector()\n"
                       "local below, top = CCScene:create(), CCScene:create()\n"
                       "top:retain()\n"
                       "director:runWithScene(below)\n"
                       "local frames = 0\n"
                       "director:getScheduler():scheduleScriptFunc(function()\n"
                       "    frames = frames + 1\n"
                       "    if frames == 1 then director:pushScene(top); top:release() end\n"
                       "end, 0, false)\n";
    std::string built;
    for (const Case& c : cases) {
        game += std::string("do\n") + c.game + "record(\"" + c.name + "\")\nend\n";
        built += std::string(c.name) + "\n";
    }
    bundle.write("sdata/main.lua", game);
    std::string log;
    EXPECT_EQ(0, runClientCapturing(options("--frames 3"), &log)) << log;
    EXPECT_EQ(std::string::npos, log.find("LUA ERROR")) << log;
    EXPECT_EQ(std::string::npos, log.find("Sanitizer")) << log;
    EXPECT_EQ(built + "the end exits the top scene\n", writable.read("record.txt"));
}

// scripts/run on a client that is built already says in one line what it
// starts, and starts it.
TEST_F(ClientTest, ScriptsRunWithNothingToBuildSaysOneLine)
{
    const std::string client = TARVEX_CLIENT;
    const std::string build = client.substr(0, client.rfind("/game/"));
    // scripts/run has the build brought up to date, which writes its log in
    // the build folder even when there is nothing to build: a build of
    // another user's cannot be run so.
    if (access(build.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "scripts/run needs a build folder this user can write; " << build << " is not";
    }
    const std::string command = "cd \"" + writable.path() + "\" && BUILD_DIR=\"" + build +
                                "\" SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " + clientEnvironment() + "\"" +
                                TARVEX_SOURCE_ROOT + "/scripts/run\" --writable \"" + writable.path() + "\" --frames 2 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
        out.append(buf, n);
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    std::vector<std::string> said;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 12, "scripts/run:") == 0) {
            said.push_back(line);
        }
    }
    const std::vector<std::string> expected = {"scripts/run: starting the game: " + build + "/game/tarvex --root " +
                                               TARVEX_SOURCE_ROOT + " --writable " + writable.path() +
                                               " --frames 2"};
    EXPECT_EQ(expected, said) << out;
    EXPECT_EQ(std::string::npos, out.find("ninja")) << out;
    EXPECT_NE(std::string::npos, out.find("tarvex: 2 frames")) << out;
}

// One label, in a font name the installed look-alikes stand for (with the
// tests' fonts, DejaVu Sans: see TestFonts.h).
std::string labelGame(const std::string& font = "Arial")
{
    return "local scene = CCScene:create()\n"
           "local label = CCLabelTTF:create(\"Hello\", \"" + font + "\", 24)\n"
           "label:setPosition(400, 240)\n"
           "scene:addChild(label)\n"
           "CCDirector:sharedDirector():runWithScene(scene)\n";
}

// Where the index entry of a normalised font name starts and ends (the
// file's string), or npos.
std::pair<size_t, size_t> entryAt(const std::string& index, const std::string& name)
{
    const std::string key = std::to_string(name.size()) + ":" + name + "\n";
    const size_t at = index.find(key);
    if (at == std::string::npos) {
        return {std::string::npos, std::string::npos};
    }
    const size_t value = at + key.size();
    return {value, index.find('\n', index.find(':', value)) + 1};
}

// The file an index entry names ("" when there is none).
std::string entryOf(const std::string& index, const std::string& name)
{
    const std::pair<size_t, size_t> at = entryAt(index, name);
    if (at.first == std::string::npos) {
        return "";
    }
    const size_t colon = index.find(':', at.first);
    return index.substr(colon + 1, at.second - 2 - colon);
}

// The index with an entry pointed at another file.
std::string withEntry(const std::string& index, const std::string& name, const std::string& file)
{
    const std::pair<size_t, size_t> at = entryAt(index, name);
    if (at.first == std::string::npos) {
        ADD_FAILURE() << "no entry " << name << " in\n" << index;
        return index;
    }
    return index.substr(0, at.first) + std::to_string(file.size()) + ":" + file + "\n" + index.substr(at.second);
}

// The index of the installed fonts by name is written at the first start
// and believed by the next ones while what fontconfig built it from is as it
// was: a changed entry shows in the picture. The environment that places
// fontconfig's files changed, one of its places made, or the file damaged
// (which is said), the index is built again and the picture is the first.
TEST_F(ClientTest, TheFontIndexIsBelievedWhileWhatItWasBuiltFromHolds)
{
    bundle.write("sdata/main.lua", labelGame());
    TempDir home; // the runs' HOME, whose fontconfig places are watched
    const std::string dejavu = TARVEX_DEJAVU_FOLDER;
    int shots = 0;
    std::string out;
    auto picture = [&](const std::string& variables) {
        const std::string shot = "shot" + std::to_string(++shots) + ".png";
        EXPECT_EQ(0, runClientCapturing(options("--frames 1 --screenshot \"" + writable.file(shot) + "\""), &out,
                                        "HOME=\"" + home.path() + "\" " + variables))
            << out;
        return writable.read(shot);
    };
    const std::string plain = picture("");
    const std::string index = writable.read(".tarvex-fonts");
    ASSERT_EQ(dejavu + "DejaVuSans.ttf", entryOf(index, "dejavusans")) << index;
    const std::string forged = withEntry(index, "dejavusans", dejavu + "DejaVuSans-Bold.ttf");

    writable.write(".tarvex-fonts", forged);
    EXPECT_NE(plain, picture("")) << "the index was not read";
    EXPECT_EQ(forged, writable.read(".tarvex-fonts"));
    EXPECT_EQ(dejavu + "DejaVuSans-Bold.ttf", entryOf(forged, "dejavusans"));

    struct Case
    {
        const char* what;
        std::string variables;
        std::function<void()> change;
        std::string written; // what the index file holds before the run
    } cases[] = {
        {"another XDG_DATA_HOME", "XDG_DATA_HOME=\"" + home.file("data") + "\" ", [] {}, forged},
        {"a user configuration folder made", "", [&] { mkdir(home.file(".fonts.conf.d").c_str(), 0755); }, forged},
        {"a damaged file", "", [] {}, forged.substr(0, forged.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writable.write(".tarvex-fonts", c.written);
        c.change();
        EXPECT_EQ(plain, picture(c.variables));
        EXPECT_EQ(dejavu + "DejaVuSans.ttf", entryOf(writable.read(".tarvex-fonts"), "dejavusans"));
    }
    EXPECT_NE(std::string::npos, out.find("text: the font index " + writable.file(".tarvex-fonts") +
                                          " is damaged; it is built again"))
        << out;
}

// Feeds a named pipe whoever opens it for reading: until stop(), tries to
// open it for writing (never waiting), and when a reader has it, writes the
// bytes and closes it. stop() says whether anyone read it.
class PipeFeeder
{
public:
    PipeFeeder(const std::string& path, const std::string& bytes)
    : m_thread([this, path, bytes] {
        while (!m_stop) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st;
            if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
                // A file renamed over the pipe: not this one's to write.
                close(fd);
            } else if (fd >= 0) {
                m_opened = true;
                if (write(fd, bytes.data(), bytes.size()) < 0) {
                    // The reader went: nothing to give it.
                }
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    })
    {
    }
    ~PipeFeeder() { stop(); }
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_opened;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// What a hostile or odd writable folder holds at the font index's names is
// never waited on, believed or written through: a named pipe at the index
// or named by one of its entries is not opened (the picture is the plain
// one, said in a line), a file larger than any index is not read whole, a
// link at what was the temporary name is not written through, a folder
// there does not keep the index from being written; no temporary is left.
TEST_F(ClientTest, TheFontIndexIsReadAndWrittenOnlyAsAFileOfItsOwn)
{
    bundle.write("sdata/main.lua", labelGame());
    TempDir home;
    const std::string dejavu = TARVEX_DEJAVU_FOLDER;
    const std::string index = writable.file(".tarvex-fonts");
    int shots = 0;
    std::string out;
    auto picture = [&] {
        const std::string shot = "shot" + std::to_string(++shots) + ".png";
        EXPECT_EQ(0, runClientCapturing(options("--frames 1 --screenshot \"" + writable.file(shot) + "\""), &out,
                                        "HOME=\"" + home.path() + "\" "))
            << out;
        const std::string bytes = writable.read(shot);
        unlink(writable.file(shot).c_str());
        return bytes;
    };
    const std::string plain = picture();
    const std::string built = writable.read(".tarvex-fonts");
    ASSERT_EQ(dejavu + "DejaVuSans.ttf", entryOf(built, "dejavusans")) << built;
    const std::string forged = withEntry(built, "dejavusans", dejavu + "DejaVuSans-Bold.ttf");
    const std::string pipe = home.file("font.ttf");

    struct Case
    {
        const char* what;
        std::string pipe; // a named pipe made there and fed forged, when given
        std::function<void()> make;
        std::string said; // a line the run says, when given
    } cases[] = {
        {"a named pipe at the index", index, [&] { unlink(index.c_str()); }, "text: cannot read the font index " + index},
        {"an entry naming a named pipe", pipe,
         [&] { writable.write(".tarvex-fonts", withEntry(built, "dejavusans", pipe)); },
         "text: font file " + pipe + " is no regular file"},
        {"an index larger than any (a hole)", "",
         [&] { ASSERT_EQ(0, truncate(index.c_str(), 64 * 1024 * 1024 + 1)); },
         "text: cannot read the font index " + index + ": larger than an index can be; it is built again"},
        {"a link at the old temporary name", "",
         [&] {
             unlink(index.c_str());
             symlink(writable.file("victim").c_str(), writable.file(".tarvex-fonts.new").c_str());
         },
         ""},
        {"a folder at the old temporary name", "",
         [&] {
             unlink(index.c_str());
             mkdir(writable.file(".tarvex-fonts.new").c_str(), 0755);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writable.write("victim", "kept");
        c.make();
        std::unique_ptr<PipeFeeder> feeder;
        if (!c.pipe.empty()) {
            ASSERT_EQ(0, mkfifo(c.pipe.c_str(), 0644));
            feeder.reset(new PipeFeeder(c.pipe, forged));
        }
        EXPECT_TRUE(plain == picture()) << "not the picture of the installed fonts";
        if (feeder) {
            EXPECT_FALSE(feeder->stop()) << "the named pipe was opened";
        }
        if (!c.said.empty()) {
            EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        }
        struct stat st;
        const bool file = lstat(index.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_TRUE(file) << "the index is no file of its own";
        if (file) {
            EXPECT_EQ(c.pipe == pipe ? pipe : dejavu + "DejaVuSans.ttf",
                      entryOf(writable.read(".tarvex-fonts"), "dejavusans"));
        } else {
            unlink(index.c_str());
        }
        EXPECT_EQ("kept", writable.read("victim"));
        for (const auto& e : std::filesystem::directory_iterator(writable.path())) {
            EXPECT_FALSE(ccIsUniqueFileName(e.path().filename().string())) << e.path();
        }
        unlink(pipe.c_str());
        std::filesystem::remove_all(writable.file(".tarvex-fonts.new"));
    }
}

// The platform's font names stand for the first installed look-alike, as
// a player's machine has them: with the system's fonts, "Arial" draws as
// Liberation Sans, not as DejaVu Sans; with the tests' fonts, as DejaVu Sans.
TEST_F(ClientTest, APlatformFontNameDrawsInTheFirstInstalledLookAlike)
{
    TempDir home; // no fonts or fontconfig settings of the user's
    int shots = 0;
    auto picture = [&](const std::string& font, bool systemFonts) {
        bundle.write("sdata/main.lua", labelGame(font));
        const std::string shot = "shot" + std::to_string(++shots) + ".png";
        std::string out;
        EXPECT_EQ(0, runClientCapturing(options("--frames 1 --screenshot \"" + writable.file(shot) + "\""), &out,
                                        "HOME=\"" + home.path() + "\" " +
                                            (systemFonts ? TARVEX_SYSTEM_FONTS_COMMAND : "")))
            << out;
        return writable.read(shot);
    };
    const std::string dejavu = picture("DejaVu Sans", false);
    EXPECT_TRUE(picture("Arial", false) == dejavu) << "with the tests' fonts, Arial is not drawn in DejaVu Sans";

    const std::string arial = picture("Arial", true);
    // The index that run wrote names every font the system has.
    const std::string installed = writable.read(".tarvex-fonts");
    if (entryOf(installed, "liberationsans").empty()) {
        GTEST_SKIP() << "needs the system font Liberation Sans (Debian: fonts-liberation2), which is not "
                        "installed here";
    }
    if (!entryOf(installed, "arial").empty()) {
        GTEST_SKIP() << "needs a system without a font named Arial (here one is installed, and the name is its "
                        "own): " << entryOf(installed, "arial");
    }
    EXPECT_TRUE(arial == picture("Liberation Sans", true)) << "Arial is not drawn in Liberation Sans";
    EXPECT_FALSE(arial == picture("DejaVu Sans", true))
        << "Arial is drawn in DejaVu Sans though Liberation Sans is installed";
}

TEST_F(ClientTest, HelpPrintsTheUsageAndExitsZero)
{
    std::string out;
    for (const char* help : {"--help", "-h"}) {
        ASSERT_EQ(0, runClientCapturing(help, &out)) << help;
        EXPECT_EQ(0u, out.find("usage: tarvex")) << out;
        for (const char* option : {"--root DIR", "--writable DIR", "--frames N", "--screenshot FILE", "--help"}) {
            EXPECT_NE(std::string::npos, out.find(option)) << option;
        }
    }
    // A bad option still fails, naming itself.
    ASSERT_EQ(2, runClientCapturing("--bogus", &out));
    EXPECT_NE(std::string::npos, out.find("--bogus")) << out;
    EXPECT_NE(std::string::npos, out.find("usage: tarvex")) << out;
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
        int error = 0;
        pid_t pid = client_spawn::spawnClient(
            {TARVEX_CLIENT, "--root", bundle.path(), "--writable", writable.path()},
            {{"LSAN_OPTIONS", clientLeakOptions()}}, "/dev/null", &error);
        ASSERT_GE(pid, 0) << "cannot start " << TARVEX_CLIENT << ": " << strerror(error);
        // Waits for the frames to run (the scheduled function's file), however
        // long a loaded machine or a sanitizer takes: only the client ending
        // first fails here. A client that never gets there, or that the
        // signal does not end, is stopped by the test's own time limit.
        int status = 0;
        while (!writable.exists("running")) {
            pid_t early = waitpid(pid, &status, WNOHANG);
            ASSERT_NE(pid, early) << "the client ended before it ran a frame";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(0, kill(pid, sig));
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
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
    // Without a set number of frames there is no pace to leave and no end to
    // write the frame times at.
    EXPECT_EQ(2, runClient(options("--unpaced")));
    EXPECT_EQ(2, runClient(options("--frame-times \"" + writable.file("t.txt") + "\"")));
    EXPECT_EQ(2, runClient(options("--frames 1 --frame-times")));
    EXPECT_EQ(1, runClient(options("--frames 2 --frame-times /nonexistent-dir/times.txt")));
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
        {"does not compile", "local x = = 1\n", 1, "sdata/main.lua:1: unexpected symbol near '='", ""},
        {"fails while it runs", "local t = nil\nfunction f()\n  return t.x\nend\nf()\n", 1,
         "sdata/main.lua:3: attempt to index upvalue 't' (a nil value)", "sdata/main.lua:5: in main chunk"},
        {"fails in a scheduled function",
         "CCDirector:sharedDirector():runWithScene(CCScene:create())\n"
         "CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()\n"
         "  error('tick failed')\nend, 0, false)\n",
         0, "sdata/main.lua:3: tick failed", "sdata/main.lua:3: in function <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundle.write("sdata/main.lua", c.main);
        const std::string out = writable.file("out.txt");
        EXPECT_EQ(c.status, runClient(options("--frames 3"), out));
        const std::string text = writable.read("out.txt");
        const size_t at = text.find("LUA ERROR: ");
        ASSERT_NE(std::string::npos, at) << text;
        EXPECT_NE(std::string::npos, text.find(c.message, at)) << text;
        const size_t trace = text.find("stack traceback:", at);
        EXPECT_NE(std::string::npos, trace) << text;
        EXPECT_NE(std::string::npos, text.find(c.traceback, trace)) << text;
        EXPECT_EQ(c.status == 0, text.find("tarvex: 3 frames") != std::string::npos) << text;
    }
}

// The scripts' print and the engine's lines reach a file or a pipe line by
// line, in the order they were written: each line is out before the next
// thing happens, so a process that is ended outright (here by SIGKILL, which
// runs no exit handler and flushes nothing) has written every line so far.
TEST_F(ClientTest, PrintedLinesReachAFileOrPipeInOrderAsTheyAreWritten)
{
    bundle.write("sdata/main.lua", "print('game: one')\n"
                                   "CCLuaLog('engine: two')\n"
                                   "print('game: three')\n"
                                   "os.execute('kill -KILL $PPID')\n"
                                   "print('game: not reached')\n");
    const std::string expected = "game: one\nEngine2d: engine: two\ngame: three\n";
    struct Case
    {
        const char* what;
        bool pipe;
    };
    const Case cases[] = {{"standard output is a file", false}, {"standard output is a pipe", true}};
    for (const Case& c : cases) {
        std::string out;
        if (c.pipe) {
            runClientCapturing(options("--frames 3"), &out);
        } else {
            const std::string file = writable.file("out.txt");
            runClient(options("--frames 3"), file);
            out = writable.read("out.txt");
        }
        const size_t at = out.find("game: one");
        ASSERT_NE(std::string::npos, at) << c.what << "\n" << out;
        // (The shell that ran the client may add its own word on the kill.)
        EXPECT_EQ(expected, out.substr(at, expected.size())) << c.what << "\n" << out;
        EXPECT_EQ(std::string::npos, out.find("not reached")) << c.what;
    }
}

} // namespace

// A launch finishes what a killed update left below the writable directory
// before the game runs: here the old file comes back from its set-aside
// folder, the new one goes, and the journal and both folders are removed.
TEST_F(ClientTest, ALaunchPutsBackAnUpdateThatAKillCutShort)
{
    const std::string token = "0a1b2c3d4e5f6a7b";
    writable.write("pack/game/kept.txt", "kept");
    writable.write("pack/game/f.txt", "new");
    writable.write("pack/game/g.txt", "new");
    writable.write("pack/game.previous-" + token + "/f.txt", "old");
    writable.write("pack/game.unpacking-" + token + "/h.txt", "new");
    writable.write(".tarvex-update/" + token + ".journal",
                   "tarvex update journal 1\ntoken " + token +
                       "\ntarget pack/game\nphase moving\nreplace f.txt\nnew g.txt\nnew h.txt\nend\n");
    std::string output;
    ASSERT_EQ(0, runClientCapturing(options("--frames 1"), &output)) << output;
    EXPECT_EQ("old", writable.read("pack/game/f.txt"));
    EXPECT_EQ("kept", writable.read("pack/game/kept.txt"));
    EXPECT_FALSE(writable.exists("pack/game/g.txt"));
    EXPECT_FALSE(writable.exists("pack/game/h.txt"));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(writable.file("pack"))) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(std::set<std::string>{"game"}, names);
    EXPECT_TRUE(std::filesystem::is_empty(writable.file(".tarvex-update")));
    EXPECT_NE(std::string::npos, output.find("putting its old files back")) << output;
}

// Update journals that cannot be read at start-up (here every look below
// their folder fails with EIO) are tried again; when they stay unreadable no
// script runs, and the client ends with its own status and a line saying
// why, leaving the journal and the files it describes as they are. One that
// reads on a later try is repaired and the game runs.
TEST_F(ClientTest, UpdateJournalsThatCannotBeReadStopTheStartBeforeAnyScript)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    struct Case
    {
        const char* what;
        int failedLook;   // the look below the journals' folder that fails (-1: every one)
        int status;
    };
    const Case cases[] = {
        {"every look fails", -1, 4},
        {"the first try's second look fails", 2, 0},
    };
    const std::string token = "7a6b5c4d3e2f1a0b";
    for (const Case& c : cases) {
        std::filesystem::remove_all(writable.file("pack"));
        std::filesystem::remove_all(writable.file(".tarvex-update"));
        std::filesystem::remove(writable.file("record.txt"));
        writable.write("pack/game/f.txt", "new");
        writable.write("pack/game.previous-" + token + "/f.txt", "old");
        const std::string journal = ".tarvex-update/" + token + ".journal";
        writable.write(journal, "tarvex update journal 1\ntoken " + token +
                                    "\ntarget pack/game\nphase moving\nreplace f.txt\nend\n");
        const std::string arm = "LD_PRELOAD=\"" + std::string(TARVEX_INTERPOSER_PRELOAD) +
                                "\" TARVEX_FAULT_ARM=\"stat " + std::to_string(c.failedLook) + " " +
                                std::to_string(EIO) + " " + writable.file(".tarvex-update") + "\" ";
        std::string output;
        const int status = runClientCapturing(options("--frames 1"), &output, arm);
        EXPECT_EQ(c.status, status) << c.what << "\n" << output;
        if (c.status == 4) {
            EXPECT_NE(std::string::npos, output.find("the update journals in " + writable.path()))
                << c.what << "\n" << output;
            EXPECT_NE(std::string::npos, output.find("no script was run")) << c.what << "\n" << output;
            EXPECT_FALSE(writable.exists("record.txt")) << c.what;
            EXPECT_TRUE(writable.exists(journal)) << c.what;
            EXPECT_EQ("new", writable.read("pack/game/f.txt")) << c.what;
            EXPECT_EQ("old", writable.read("pack/game.previous-" + token + "/f.txt")) << c.what;
        } else {
            EXPECT_TRUE(writable.exists("record.txt")) << c.what;
            EXPECT_FALSE(writable.exists(journal)) << c.what;
            EXPECT_EQ("old", writable.read("pack/game/f.txt")) << c.what;
        }
    }
#endif
}
