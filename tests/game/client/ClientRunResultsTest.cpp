// What a run leaves behind, --screenshot and --frame-times, however the game
// ends: --frames, SIGTERM or SIGINT, the scripts ending it (endToLua, popping
// the last scene, a menu item's handler, os.exit). The screenshot is the last
// frame drawn, the frame times have a line for each frame drawn after the
// first; a run that drew no frame, or a file that cannot be written, ends
// with status 1 and a line saying why (after the game's own end). And a run
// of a set number of frames is the same run every time: every frame's delta
// is the frame period, and two runs of a particle scene give the same bytes.
// os.exit ends the game as closing the window does, from wherever a script
// calls it. Each case runs on the client built on LuaJIT and, when it is
// built, on the same client built on Lua 5.1.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CCImage.h"
#include "ClientEndCommon.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "TempDir.h"

namespace client_results {

using namespace client_end;

// The game: each frame drawn paints the whole design area in a red that
// tells the frame's number (40 levels apart from one frame to the next) and
// records the number. A scheduled function, which runs before the frame's
// drawing, ends the game as HOW says just before frame AT is drawn.
const char kGame[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local function record(line)
    local f = assert(io.open(W .. "record.txt", "a"))
    f:write(line, "\n")
    f:close()
end
function __G__APPLICATION_WILL_GAME_OVER()
    record("game over")
    CCUserDefault:sharedUserDefault():setIntegerForKey("runs", 1)
end
local how, at = @HOW@, @AT@
local director = CCDirector:sharedDirector()
local drawn = 0
local scene = CCScene:create()
local canvas = ScriptCanvas:create()
canvas:registerScriptDrawHandler(function()
    drawn = drawn + 1
    ccDrawSolidRect(ccp(-400, -400), ccp(1200, 880), ccc4f((drawn * 40) % 256 / 255, 0.5, 0.25, 1))
    record("drawn " .. drawn)
end)
scene:addChild(canvas)
local quit = CCMenuItemFont:create("Quit")
quit:registerScriptTapHandler(function() director:endToLua() end)
local menu = CCMenu:createWithItem(quit)
menu:setPosition(ccp(-1000, -1000))
scene:addChild(menu)
director:getScheduler():scheduleScriptFunc(function()
    if drawn + 1 ~= at then return end
    if how == "endToLua" then director:endToLua()
    elseif how == "popScene" then director:popScene()
    elseif how == "menu" then quit:activate()
    elseif how == "os.exit" then os.exit(0)
    end
end, 0, false)
director:runWithScene(scene)
if how == "main" then director:endToLua() end
if how == "main os.exit" then os.exit(0) end
)LUA";

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Ending
{
    const char* how;      // what the scripts do (or "none")
    int at;               // the frame before whose drawing they do it
    const char* frames;   // --frames
    int signal;           // sent once frame 5 was drawn (0: none)
    int lastDrawn;        // the last frame drawn (-1: whatever the signal left)
};

struct ClientRun
{
    int status = -1;
    std::string output;
    std::string record;
};

class ClientRunResultsTest : public ::testing::Test
{
protected:
    ClientRunResultsTest() { mkdir(bundle.file("sdata").c_str(), 0755); }

    // Runs one client on the game with the given options; with a signal,
    // sends it once the record shows frame 5 drawn.
    ClientRun run(const Client& client, const TempDir& writable, const std::vector<std::string>& options, int sig = 0,
                  client_spawn::Variables variables = {})
    {
        ClientRun result;
        const std::string output = writable.file("output.txt");
        std::vector<std::string> args = {client.path, "--root", bundle.path(), "--writable", writable.path()};
        args.insert(args.end(), options.begin(), options.end());
        int error = 0;
        // Every run is leak-checked in the sanitizer build, one that os.exit
        // ends from inside a scheduled function too.
        variables.push_back({"LSAN_OPTIONS", clientLeakOptions()});
        pid_t pid = client_spawn::spawnClient(args, variables, output, &error);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << client.path << ": " << strerror(error);
            return result;
        }
        int status = 0;
        if (sig) {
            const auto deadline = std::chrono::steady_clock::now() + kStartBound;
            bool early = false;
            while (!writable.exists("record.txt") ||
                   writable.read("record.txt").find("drawn 5\n") == std::string::npos) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    early = true;
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    early = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (early) {
                ADD_FAILURE() << "the client ended before the signal:\n" << writable.read("output.txt");
                return result;
            }
            kill(pid, sig);
        }
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = writable.read("output.txt");
        result.record = writable.exists("record.txt") ? writable.read("record.txt") : "";
        return result;
    }

    void writeGame(const std::string& how, int at)
    {
        bundle.write("sdata/main.lua",
                     replaceAll(replaceAll(kGame, "@HOW@", "\"" + how + "\""), "@AT@", std::to_string(at)));
    }

    TempDir bundle;
};

// The number of the last "drawn N" line; 0 when there is none.
int lastDrawn(const std::string& record)
{
    int last = 0;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 6, "drawn ") == 0) last = std::atoi(line.c_str() + 6);
    }
    return last;
}

int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST_F(ClientRunResultsTest, ScreenshotAndFrameTimesAreWrittenHoweverTheGameEnds)
{
    const Ending endings[] = {
        {"none", 0, "7", 0, 7},
        {"endToLua", 6, "100000", 0, 6},
        {"popScene", 4, "100000", 0, 4},
        {"menu", 5, "100000", 0, 5},
        // The process ends inside the scheduled function, before frame 3 is
        // drawn.
        {"os.exit", 3, "100000", 0, 2},
        {"none", 0, "100000", SIGTERM, -1},
        {"none", 0, "100000", SIGINT, -1},
        // With --frames the frame that ends the game is still the last one.
        {"endToLua", 4, "4", 0, 4},
    };
    for (const Client& client : clients()) {
        for (size_t i = 0; i < sizeof(endings) / sizeof(endings[0]); ++i) {
            const Ending& e = endings[i];
            // Every other run names its screenshot without ".png".
            {
                const char* shotName = i % 2 ? "last frame" : "shot.png";
                SCOPED_TRACE(std::string(client.name) + ", " + e.how + " at " + std::to_string(e.at) + ", --frames " +
                             e.frames + ", signal " + std::to_string(e.signal) + ", " + shotName);
                TempDir writable;
                writeGame(e.how, e.at);
                const std::string shot = writable.file(shotName);
                const std::string times = writable.file("times.txt");
                ClientRun r = run(client, writable,
                            {"--frames", e.frames, "--screenshot", shot, "--frame-times", times},
                            e.signal);
                ASSERT_EQ(0, r.status) << r.output;
                EXPECT_EQ(std::string::npos, r.output.find("Sanitizer")) << r.output;
                const int last = lastDrawn(r.record);
                if (e.lastDrawn >= 0) {
                    EXPECT_EQ(e.lastDrawn, last) << r.record;
                } else {
                    EXPECT_GE(last, 5) << r.record;
                }
                EXPECT_NE(std::string::npos, r.record.find("game over")) << r.record;
                EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>1</runs>"));
                // One interval between the ends of successive frames drawn.
                ASSERT_TRUE(writable.exists("times.txt")) << r.output;
                EXPECT_EQ(last - 1, lineCount(writable.read("times.txt")));
                // The screenshot is a PNG whatever its name, of the last frame.
                ASSERT_TRUE(writable.exists(shotName)) << r.output;
                std::string png = writable.read(shotName);
                ASSERT_EQ(0u, png.compare(0, 4, "\x89PNG")) << shotName;
                engine2d::CCImage image;
                ASSERT_TRUE(image.initWithImageData(&png[0], (int)png.size(), engine2d::CCImage::kFmtPng));
                const unsigned char* p =
                    image.getData() + ((size_t)(image.getHeight() / 2) * image.getWidth() + image.getWidth() / 2) *
                                          4;
                EXPECT_NEAR((last * 40) % 256, p[0], 2) << "frame " << last;
                EXPECT_NEAR(128, p[1], 2);
            }
        }
    }
}

// A run that drew no frame has no screenshot, and a file that cannot be
// written fails the run: status 1 and a line saying why, after the game's
// own end (its exit handler ran, the user defaults were written).
TEST_F(ClientRunResultsTest, NoFrameOrAFileThatCannotBeWrittenFailsTheRunAfterItsEnd)
{
    struct Case
    {
        const char* how;
        int at;
        bool shotWritable;
        bool timesWritable;
        const char* line;
    };
    const Case cases[] = {
        {"main", 0, true, true, "tarvex: no frame was drawn, so there is no screenshot"},
        {"endToLua", 3, false, true, "tarvex: cannot write the screenshot"},
        {"endToLua", 3, true, false, "tarvex: cannot write the frame times"},
        {"none", 0, false, true, "tarvex: cannot write the screenshot"},
        {"os.exit", 3, false, true, "tarvex: cannot write the screenshot"},
        {"main os.exit", 0, true, true, "tarvex: no frame was drawn, so there is no screenshot"},
    };
    for (const Client& client : clients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ", " + c.how + " at " + std::to_string(c.at));
            TempDir writable;
            writeGame(c.how, c.at);
            const std::string shot = c.shotWritable ? writable.file("shot.png") : writable.file("no-dir/shot.png");
            const std::string times = c.timesWritable ? writable.file("times.txt") : writable.file("no-dir/t.txt");
            ClientRun r = run(client, writable, {"--frames", "5", "--screenshot", shot, "--frame-times", times});
            EXPECT_EQ(1, r.status) << r.output;
            EXPECT_NE(std::string::npos, r.output.find(c.line)) << r.output;
            EXPECT_EQ(std::string::npos, r.output.find("Sanitizer")) << r.output;
            EXPECT_NE(std::string::npos, r.record.find("game over")) << r.record;
            EXPECT_NE(std::string::npos, writable.read("UserDefault.xml").find("<runs>1</runs>"));
            if (c.timesWritable) {
                EXPECT_TRUE(writable.exists("times.txt"));
            }
        }
    }
}

// os.exit ends the game as closing the window does: the game-over handler
// runs, the scene's exit handler runs, a key set just before is written, the
// code after the call does not run, and the process ends with the status the
// script gave, whether it was called from a scheduled function, main.lua, the
// game-over handler or a scene's exit handler (which goes on: the end is
// under way, and only the status changes). A finalizer that calls it as the
// Lua state closes at the very end changes nothing. The status is read as
// each interpreter's own os.exit reads it.
TEST_F(ClientRunResultsTest, OsExitEndsTheGameAsClosingTheWindowDoes)
{
    bundle.write("sdata/main.lua", R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local how = os.getenv("HOW")
local function record(line)
    local f = assert(io.open(W .. "record.txt", "a"))
    f:write(line, "\n")
    f:close()
end
local function exit(...)
    CCUserDefault:sharedUserDefault():setStringForKey("last", "set just before os.exit")
    os.exit(...)
    record("after os.exit")
end
function __G__APPLICATION_WILL_GAME_OVER()
    record("game over")
    CCUserDefault:sharedUserDefault():setIntegerForKey("runs", 1)
    if how == "game over" then exit(5) end
end
local director = CCDirector:sharedDirector()
local scene = CCScene:create()
scene:registerScriptHandler(function(event)
    local name = type(event) == "table" and (event.name or event[1]) or event
    if name == "exit" then
        record("scene exit")
        if how == "scene exit" then exit(6) end
    end
end)
director:runWithScene(scene)
if how == "finalizer" then
    kept = newproxy(true)
    getmetatable(kept).__gc = function() exit(9) end
end
if how == "main" then exit(4) end
director:getScheduler():scheduleScriptFunc(function()
    if how == "scheduled" then exit(7)
    elseif how == "no status" then exit()
    elseif how == "true" then exit(true)
    elseif how == "false" then exit(false)
    elseif how ~= "none" then director:endToLua()
    end
end, 0, false)
)LUA");
    struct Case
    {
        const char* how;
        int status[2];       // LuaJIT, Lua 5.1
        bool after;          // the code after os.exit runs (the end is under way)
        bool lastWritten;    // the key set just before os.exit is in the file
    };
    const Case cases[] = {
        {"scheduled", {7, 7}, false, true},
        {"main", {4, 4}, false, true},
        {"game over", {5, 5}, false, true},
        {"scene exit", {6, 6}, true, true},
        {"no status", {0, 0}, false, true},
        // Lua 5.1 takes only a number: "bad argument #1 to 'exit'", and the
        // game goes on until --frames ends it.
        {"true", {0, 0}, false, true},
        {"false", {1, 0}, false, true},
        // The user defaults were written before the Lua state closes.
        {"finalizer", {0, 0}, true, false},
    };
    for (const Client& client : clients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ", os.exit from " + c.how);
            const std::string how = c.how;
            TempDir writable;
            ClientRun r = run(client, writable, {"--frames", "20"}, 0, {{"HOW", how}});
            EXPECT_EQ(c.status[client.luajit ? 0 : 1], r.status) << r.output;
            EXPECT_NE(std::string::npos, r.record.find("game over")) << r.record;
            if (how != "main") {
                EXPECT_NE(std::string::npos, r.record.find("scene exit")) << r.record;
            }
            EXPECT_EQ(c.after, r.record.find("after os.exit") != std::string::npos) << r.record;
            const std::string defaults = writable.read("UserDefault.xml");
            EXPECT_NE(std::string::npos, defaults.find("<runs>1</runs>")) << defaults;
            EXPECT_EQ(c.lastWritten, defaults.find("<last>set just before os.exit</last>") != std::string::npos)
                << defaults;
            if (!client.luajit && (how == "true" || how == "false")) {
                EXPECT_NE(std::string::npos, r.output.find("bad argument #1 to 'exit' (number expected, got boolean)"))
                    << r.output;
            }
            EXPECT_EQ(std::string::npos, r.output.find("Sanitizer")) << r.output;
        }
    }
}

// Both files replace what was there through a temporary name of the writer's
// own: a file that the path named before (here kept under a second name)
// is never written into, two runs writing the same paths at once each leave
// a whole file, and no temporary file stays behind.
TEST_F(ClientRunResultsTest, TheFilesReplaceTheOldOnesWholeEvenWithTwoRunsAtOnce)
{
    writeGame("none", 0);
    const std::string old(4000, 'x');
    for (const Client& client : clients()) {
        SCOPED_TRACE(client.name);
        TempDir out;
        TempDir writable[2];
        out.write("times.txt", old);
        out.write("shot.png", old);
        ASSERT_EQ(0, link(out.file("times.txt").c_str(), out.file("times.kept").c_str()));
        ASSERT_EQ(0, link(out.file("shot.png").c_str(), out.file("shot.kept").c_str()));
        std::string command;
        const char* frames[2] = {"3", "6"};
        for (int i = 0; i < 2; ++i) {
            command += "(LSAN_OPTIONS=\"" + clientLeakOptions() + "\" \"" + client.path + "\" --root \"" +
                       bundle.path() + "\" --writable \"" + writable[i].path() + "\" --frames " + frames[i] +
                       " --screenshot \"" + out.file("shot.png") + "\" --frame-times \"" + out.file("times.txt") +
                       "\" >\"" + writable[i].file("output.txt") + "\" 2>&1; echo $? >\"" +
                       writable[i].file("status") + "\") & ";
        }
        command += "wait";
        ASSERT_EQ(0, std::system(command.c_str()));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ("0\n", writable[i].read("status")) << writable[i].read("output.txt");
        }
        EXPECT_TRUE(out.read("times.kept") == old) << "the old frame times were written into";
        EXPECT_TRUE(out.read("shot.kept") == old) << "the old screenshot was written into";
        const std::string times = out.read("times.txt");
        EXPECT_TRUE(lineCount(times) == 2 || lineCount(times) == 5) << times;
        std::istringstream lines(times);
        for (std::string line; std::getline(lines, line);) {
            char* end = NULL;
            std::strtod(line.c_str(), &end);
            EXPECT_TRUE(!line.empty() && *end == '\0') << line;
        }
        EXPECT_EQ(0u, out.read("shot.png").compare(0, 4, "\x89PNG"));
        // times.txt, times.kept, shot.png, shot.kept and nothing else.
        EXPECT_EQ(0, std::system(("test \"$(ls -A \"" + out.path() + "\" | wc -l)\" = 4").c_str()));
    }
}

// Every delta a scheduled function sees in a run of a set number of frames
// is the frame period, the same value in every frame and every run, and a
// particle scene (whose particles draw from rand(), as math.random does on
// both interpreters) leaves the same bytes in two runs, paced or not.
TEST_F(ClientRunResultsTest, FramesRunsAreTheSameRunEveryTime)
{
    bundle.write("sdata/main.lua", R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local deltas = {}
local director = CCDirector:sharedDirector()
local scene = CCScene:create()
local layer = CCLayerColor:create(ccc4(10, 20, 40, 255))
scene:addChild(layer)
local systems = {}
for i, make in ipairs({CCParticleFountain, CCParticleFire, CCParticleGalaxy}) do
    local p = make:create()
    p:setPosition(ccp(200 * i, 200))
    scene:addChild(p)
end
local marker = CCLayerColor:create(ccc4(255, 255, 0, 255), 16, 16)
scene:addChild(marker)
director:getScheduler():scheduleScriptFunc(function(dt)
    deltas[#deltas + 1] = string.format("%.9g", dt)
    -- the game's own randomness, on the same generator
    layer:setPosition(ccp(math.random(-3, 3), 0))
end, 0, false)
-- and the game's clock: the same milliseconds in every run
local clock = {}
director:getScheduler():scheduleScriptFunc(function()
    local ms = CCTime:getNowMSTime()
    clock[#clock + 1] = tostring(ms)
    marker:setPosition(ccp(ms % 797, 300))
end, 0.1, false)
director:runWithScene(scene)
function __G__APPLICATION_WILL_GAME_OVER()
    local f = assert(io.open(W .. "deltas.txt", "w"))
    f:write(table.concat(deltas, "\n"), "\n")
    f:close()
    f = assert(io.open(W .. "clock.txt", "w"))
    f:write(table.concat(clock, "\n"), "\n")
    f:close()
end
)LUA");
    for (const Client& client : clients()) {
        std::string first;
        std::string firstClock;
        for (const char* pace : {"", "--unpaced", "--unpaced"}) {
            SCOPED_TRACE(std::string(client.name) + " " + pace);
            TempDir writable;
            std::vector<std::string> options = {"--frames", "50", "--screenshot", writable.file("shot.png")};
            if (*pace) options.push_back(pace);
            ClientRun r = run(client, writable, options);
            ASSERT_EQ(0, r.status) << r.output;
            std::istringstream lines(writable.read("deltas.txt"));
            std::set<std::string> distinct;
            int n = 0;
            for (std::string line; std::getline(lines, line); ++n) distinct.insert(line);
            // The first frame has no frame before it; every later one sees
            // the frame period of 1/60 s, as a float.
            EXPECT_EQ(49, n);
            EXPECT_EQ(std::set<std::string>{"0.0166666675"}, distinct);
            const std::string shot = writable.read("shot.png");
            const std::string clock = writable.read("clock.txt");
            EXPECT_GE(lineCount(clock), 7) << clock;
            if (first.empty()) {
                first = shot;
                firstClock = clock;
            } else {
                EXPECT_EQ(firstClock, clock) << "the game's clock differs";
                EXPECT_TRUE(shot == first) << "the screenshots differ";
            }
        }
    }
}

// The example game's fountain, run twice for the frames of two seconds,
// leaves the same picture.
TEST_F(ClientRunResultsTest, TheExampleGameLeavesTheSamePictureInTwoRuns)
{
    std::string first;
    for (int i = 0; i < 2; ++i) {
        TempDir writable;
        const std::string shot = writable.file("shot.png");
        const std::string command = "LSAN_OPTIONS=\"" + clientLeakOptions() + "\" \"" + TARVEX_CLIENT + "\" --root \"" +
                                    TARVEX_SOURCE_ROOT + "\" --writable \"" + writable.path() +
                                    "\" --frames 120 --unpaced --screenshot \"" + shot + "\" >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str()));
        const std::string bytes = writable.read("shot.png");
        if (i == 0) {
            first = bytes;
        } else {
            EXPECT_TRUE(bytes == first) << "the screenshots differ";
        }
    }
}

} // namespace client_results
