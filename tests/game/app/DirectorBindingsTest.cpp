#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "AppFixture.h"
#include "CCDirector.h"
#include "CCDrawingPrimitives.h"
#include "CCEGLView.h"
#include "CCLuaEngine.h"
#include "CCUserDefault.h"
#include "GLTestContext.h"
#include "ScriptCanvas.h"

using namespace engine2d;

namespace {

// The director, user-default, notification-centre and GL-view bindings with
// the whole application running (the director needs it for its frame
// interval and its end).
class DirectorBindingsTest : public AppFixture
{
protected:
    void SetUp() override
    {
        ScriptCanvas::registerForScripts(CCLuaEngine::defaultEngine()->getLuaState());
        launch("director = CCDirector:sharedDirector()\n"
               "scene = CCScene:create()\n"
               "director:runWithScene(scene)\n"
               "function __G__APPLICATION_WILL_GAME_OVER() overs = (overs or 0) + 1 end\n");
        tick();
    }
};

TEST_F(DirectorBindingsTest, PauseResumeAndFrameState)
{
    run("director:pause()");
    EXPECT_EQ("0.25", eval("director:getAnimationInterval()"));
    EXPECT_EQ("true", eval("director:isPaused()"));
    run("director:resume()");
    EXPECT_NEAR(1.0 / 60, runner.number("director:getAnimationInterval()"), 1e-12);
    EXPECT_EQ("false", eval("director:isPaused()"));
    run("director:setProjection(5)");
    EXPECT_EQ("5", eval("director:getProjection()"));
    run("director:setProjection(kCCDirectorProjection2D)");
    EXPECT_EQ("800 480", eval("director:getWinSize().width .. ' ' .. director:getWinSize().height"));
    EXPECT_EQ("800 480", eval("director:getWinSizeInPixels().width .. ' ' .. director:getWinSizeInPixels().height"));
    EXPECT_EQ("470", eval("director:convertToGL(ccp(5, 10)).y"));
    EXPECT_EQ("true", eval("director:getRunningScene() == scene"));
    EXPECT_EQ("1", eval("director:getContentScaleFactor()"));
    EXPECT_NEAR(480 / 1.1566, runner.number("director:getZEye()"), 1e-3);
    EXPECT_EQ("1", eval("director:getTotalFrames()"));
    run("director:setNotificationNode(CCNode:create()) director:setNotificationNode(nil)");
    EXPECT_EQ("nil", eval("director:getNotificationNode()"));
    EXPECT_EQ("true", eval("director:getOpenGLView() ~= nil"));
    EXPECT_EQ("false", eval("pcall(director.runWithScene, director, CCScene:create())"));
}

// endToLua calls the game-over global before it returns; a nil self names
// the operation "end".
TEST_F(DirectorBindingsTest, EndToLuaCallsTheGlobalAtOnce)
{
    EXPECT_EQ("invalid 'self' in function 'end'",
              eval("select(2, pcall(director.endToLua, nil)):match(\"invalid 'self' in function 'end'\")"));
    run("director:endToLua() afterEnd = overs");
    EXPECT_EQ("1", eval("afterEnd"));
}

// The game ends once: the game-over global runs for the first request only,
// whether two handlers of one frame end the game or the game-over handler
// ends it again itself (a no-op there, not a nested run).
TEST_F(DirectorBindingsTest, TheGameEndsOnce)
{
    struct Case
    {
        const char* name;
        const char* setUp;
        int ticks; // a scheduled function first runs on the second frame
    };
    const Case cases[] = {
        {"two handlers of one frame",
         "director:getScheduler():scheduleScriptFunc(function() director:endToLua() end, 0, false)\n"
         "director:getScheduler():scheduleScriptFunc(function() director:endToLua() end, 0, false)\n",
         2},
        {"the handler ends the game again",
         "function __G__APPLICATION_WILL_GAME_OVER()\n"
         "    overs = (overs or 0) + 1\n"
         "    again = {pcall(director.endToLua, director)}\n"
         "end\n"
         "director:endToLua()\n",
         0},
        {"popping the last scene, then endToLua",
         "director:popScene() director:endToLua() director:endToLua()\n", 0},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a child process (the end, once asked for, stays),
        // whose exit status tells how often the global ran (at most 99),
        // plus 100 when a script error was reported: 1 is right.
        EXPECT_EXIT(
            {
                run(c.setUp);
                ticks(c.ticks);
                const int overs = std::min(99, std::atoi(eval("overs or 0").c_str()));
                const bool again = eval("again == nil or (again[1] == true and again[2] == nil)") == "true";
                _exit(overs + (runner.errors().empty() && again ? 0 : 100));
            },
            ::testing::ExitedWithCode(1), "");
    }
}

TEST_F(DirectorBindingsTest, PoppingTheLastSceneEndsTheGame)
{
    run("director:popScene() afterPop = overs");
    EXPECT_EQ("1", eval("afterPop"));
}

// Once the last scene was popped the game is ending and its scene still runs
// until the next frame: each scene operation a script may try then is a no-op
// or a Lua error, never an abort, and the game still ends once.
TEST_F(DirectorBindingsTest, SceneCallsAfterTheLastSceneWasPopped)
{
    struct Case
    {
        const char* call;
        bool succeeds;
    };
    const Case cases[] = {
        {"director:popScene()", true},
        {"director:popScene() director:popScene()", true},
        {"director:pushScene(CCScene:create()) director:popScene() director:popScene()", true},
        {"director:replaceScene(CCScene:create()) director:popScene() director:popScene()", true},
        {"director:pushScene(CCScene:create())", true},
        {"director:replaceScene(CCScene:create())", true},
        {"director:endToLua()", true},
        {"director:runWithScene(CCScene:create())", false},
        {"director:runWithScene(nil)", false},
        {"director:pushScene(nil)", false},
        {"director:replaceScene(nil)", false},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // In a child process (the end, once asked for, stays): status 1 when
        // the call did as expected and the game-over global ran once.
        EXPECT_EXIT(
            {
                run("director:popScene()");
                run(std::string("ok = pcall(function() ") + c.call + " end)");
                const bool asExpected = eval("ok") == (c.succeeds ? "true" : "false");
                _exit(asExpected && eval("overs") == "1" && runner.errors().empty() ? 1 : 2);
            },
            ::testing::ExitedWithCode(1), "");
    }
}

TEST_F(DirectorBindingsTest, UserDefaultsRoundTrips)
{
    EXPECT_EQ("", eval("CCUserDefault:getXMLFilePath()"));
    run(R"(
        ud = CCUserDefault:sharedUserDefault()
        a = ud:getBoolForKey("flag", true)
        ud:setBoolForKey("flag", false)
        b = ud:getBoolForKey("flag", true)
        ud:flush()
        c = ud:getBoolForKey("flag", true)
        ud:setIntegerForKey("i", 7.9) i1 = ud:getIntegerForKey("i", 0)
        ud:setIntegerForKey("i", -7.9) i2 = ud:getIntegerForKey("i", 0)
        ud:setDoubleForKey("d", 0.1234567) d = ud:getDoubleForKey("d", 0)
        ud:setStringForKey("s", "<a&b>") s = ud:getStringForKey("s", "")
        ud:flush()
        CCUserDefault:purgeSharedUserDefault()
        s2 = CCUserDefault:sharedUserDefault():getStringForKey("s", "")
    )");
    EXPECT_EQ("true false false", eval("tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(c)"));
    EXPECT_EQ("7 -7", eval("i1 .. ' ' .. i2"));
    EXPECT_EQ("0.1234567", eval("d"));
    EXPECT_EQ("<a&b> <a&b>", eval("s .. ' ' .. s2"));
    EXPECT_EQ(writable.file("UserDefault.xml"), eval("CCUserDefault:getXMLFilePath()"));
    EXPECT_EQ("false", eval("pcall(ud.getBoolForKey, CCUserDefault:sharedUserDefault(), nil, true)"));
}

// String values are bytes: every byte comes back, in the launch and after a
// relaunch; keys and values beyond the limits are refused with an error.
TEST_F(DirectorBindingsTest, UserDefaultStringsAreBytesWithinLimits)
{
    run(R"(
        ud = CCUserDefault:sharedUserDefault()
        local t = {}
        for b = 0, 255 do t[#t + 1] = string.char(b) end
        all = table.concat(t) .. "\0tail"
        ud:setStringForKey("all", all)
        inLaunch = ud:getStringForKey("all", "") == all
        ud:flush()
        CCUserDefault:purgeSharedUserDefault()
        ud = CCUserDefault:sharedUserDefault()
        back = ud:getStringForKey("all", "")
        defaultBack = ud:getStringForKey("absent", "a\0b")
        longestKey = pcall(ud.setStringForKey, ud, string.rep("k", 65536), "v")
        local function refused(f, ...)
            local ok, err = pcall(f, ud, ...)
            return tostring(ok) .. " " .. tostring(err):match("%(([^()]*)%)$")
        end
        keyError = refused(ud.setStringForKey, string.rep("k", 65537), "v")
        intKeyError = refused(ud.setIntegerForKey, string.rep("k", 65537), 1)
        valueError = refused(ud.setStringForKey, "v", string.rep("x", 32 * 1024 * 1024 + 1))
    )");
    EXPECT_EQ("true", eval("tostring(inLaunch)"));
    EXPECT_EQ("261 true", eval("#back .. ' ' .. tostring(back == all)"));
    EXPECT_EQ("3", eval("#defaultBack"));
    EXPECT_EQ("true", eval("tostring(longestKey)"));
    EXPECT_EQ("false a key holds at most 65536 bytes", eval("keyError"));
    EXPECT_EQ("false a key holds at most 65536 bytes", eval("intKeyError"));
    EXPECT_EQ("false a value holds at most 33554432 bytes", eval("valueError"));
    EXPECT_EQ("", eval("ud:getStringForKey('v', '')"));
}

// Numbers stored from scripts read back as the same numbers (the settings
// keep them as text); a float reads back as the same float. The file read
// again: UserDefaultTest.
TEST_F(DirectorBindingsTest, StoredNumbersReadBackExactly)
{
    run(R"(
        ud = CCUserDefault:sharedUserDefault()
        values = {1e-7, 123.456789012, 0.1, 1 / 3, -2.5e-300, 2 ^ 53 + 2, 0.5, -1e300, 5e-324}
        for i, v in ipairs(values) do ud:setDoubleForKey("d" .. i, v) end
        ud:setFloatForKey("f1", 1e-7)
        ud:setFloatForKey("f2", 123.456789012)
        ud:setFloatForKey("f3", 0.5)
        same = {}
        for i, v in ipairs(values) do same[#same + 1] = tostring(ud:getDoubleForKey("d" .. i, 0) == v) end
        same = table.concat(same, " ")
    )");
    EXPECT_EQ("true true true true true true true true true", eval("same"));
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(1e-7f, ud->getFloatForKey("f1", 0));
    EXPECT_EQ(123.456789012f, ud->getFloatForKey("f2", 0));
    EXPECT_EQ(0.5f, ud->getFloatForKey("f3", 0));
    // Values that six decimals hold exactly keep the text they always had.
    EXPECT_EQ("0.500000", eval("ud:getStringForKey('d7', '')"));
    // Text written the old way still reads.
    run("ud:setStringForKey('old', '123.456789')");
    EXPECT_EQ(123.456789, ud->getDoubleForKey("old", 0));
}

// One script observer: a second registration releases the first function,
// and every post calls the observer with the name.
TEST_F(DirectorBindingsTest, NotificationCentreScriptObserver)
{
    run("nc = CCNotificationCenter:sharedNotificationCenter() got = {}"
        " nc:registerScriptObserver(function(n) got[#got + 1] = 'first:' .. n end)");
    const int count = runner.functionCount();
    run("nc:registerScriptObserver(function(n) got[#got + 1] = n end)"
        " nc:postNotification('hello') nc:postNotification('again')");
    EXPECT_EQ(count, runner.functionCount());
    EXPECT_EQ("hello again", eval("table.concat(got, ' ')"));
    run("nc:unregisterScriptObserver() nc:postNotification('silent')");
    EXPECT_EQ("2", eval("#got"));
    EXPECT_EQ(count - 1, runner.functionCount());
}

// The view's sizes and scales under show all and no border, for a 1136 x 640
// frame; handles from the size getters show later changes.
TEST_F(DirectorBindingsTest, GLViewDesignResolution)
{
    run("view = director:getOpenGLView() design = view:getDesignResolutionSize()"
        " view:setFrameSize(1136, 640) view:setDesignResolutionSize(800, 480, kResolutionShowAll)");
    EXPECT_EQ("1.3333333730698 1.3333333730698", eval("string.format('%.14g %.14g', view:getScaleX(), view:getScaleY())"));
    // The exact values: 34.6666259765625 is a tie at 14 digits, which C's
    // printf and LuaJIT's formatter round apart.
    EXPECT_EQ("34.6666259765625 0 1066.666748046875 640",
              eval("string.format('%.17g %.17g %.17g %.17g', view:getViewPortRect().origin.x, "
                   "view:getViewPortRect().origin.y, view:getViewPortRect().size.width, view:getViewPortRect().size.height)"));
    EXPECT_EQ("800 480 0 0", eval("view:getVisibleSize().width .. ' ' .. view:getVisibleSize().height .. ' ' .. "
                                  "view:getVisibleOrigin().x .. ' ' .. view:getVisibleOrigin().y"));
    run("view:setDesignResolutionSize(800, 480, kResolutionNoBorder)");
    EXPECT_EQ("1.4199999570847", eval("string.format('%.14g', view:getScaleX())"));
    EXPECT_EQ("450.70425415039 14.647872924805",
              eval("string.format('%.14g %.14g', view:getVisibleSize().height, view:getVisibleOrigin().y)"));
    run("view:setDesignResolutionSize(0, 100, kResolutionShowAll) view:setDesignResolutionSize(640, 400, kResolutionShowAll)");
    EXPECT_EQ("640 400", eval("design.width .. ' ' .. design.height"));
    EXPECT_EQ("false", eval("pcall(view.setDesignResolutionSize, view, 800, 480, 3)"));
    // A frame that is negative or not a number, and a design size without
    // end, are refused: the viewport computed from them had a negative or
    // undefined size (an engine assertion).
    run("view:setFrameSize(65535, -1000) view:setFrameSize(0/0, 10) view:setFrameSize(1/0, 10)"
        " view:setDesignResolutionSize(1000, 1, kResolutionShowAll)"
        " view:setDesignResolutionSize(1/0, 480, kResolutionShowAll)");
    EXPECT_EQ("1136 640", eval("view:getFrameSize().width .. ' ' .. view:getFrameSize().height"));
    EXPECT_EQ("1000 1", eval("view:getDesignResolutionSize().width .. ' ' .. view:getDesignResolutionSize().height"));
    EXPECT_EQ("1136 1.136", eval("string.format('%.6g %.6g', view:getViewPortRect().size.width, "
                                 "view:getViewPortRect().size.height)"));
    run("view:setFrameSize(1136, 640) view:setDesignResolutionSize(640, 400, kResolutionShowAll)");
    run("view:setTouchDelegate(nil)");
}

TEST_F(DirectorBindingsTest, DrawingColourAndPointSize)
{
    run("ccDrawColor4F(1, 0.5, 0, 1)");
    ccColor4F c = ccDrawGetColor();
    EXPECT_EQ(1.0f, c.r);
    EXPECT_EQ(0.5f, c.g);
    EXPECT_EQ(0.0f, c.b);
    run("ccDrawColor4B(255, 128, 0, 255) ccPointSize(3)");
    c = ccDrawGetColor();
    EXPECT_EQ(128 / 255.0f, c.g);
    EXPECT_EQ(3.0f, ccDrawGetPointSize());
}

// A script canvas draws inside the frame: what its handler draws is on the
// screen after the frame.
TEST_F(DirectorBindingsTest, ScriptCanvasDrawsIntoTheFrame)
{
    run("canvas = ScriptCanvas:create() draws = 0"
        " canvas:registerScriptDrawHandler(function()"
        "   draws = draws + 1"
        "   ccDrawSolidRect(ccp(0, 0), ccp(800, 480), ccc4f(0, 1, 0, 1))"
        " end)"
        " scene:addChild(canvas)");
    tick();
    EXPECT_EQ("1", eval("draws"));
    EXPECT_TRUE(colorNear(GLTestContext::get().readPixel(GLTestContext::kWidth / 2, GLTestContext::kHeight / 2),
                          GLTestContext::Rgba{0, 255, 0, 255}));
    const int count = runner.functionCount();
    run("canvas:unregisterScriptDrawHandler()");
    EXPECT_EQ(count - 1, runner.functionCount());
}

// The canvas, registered by the client after the interface, has the handle
// rules of every class: a field on a canvas in the scene lasts through
// collections, a method added to its class table is found from its handles.
TEST_F(DirectorBindingsTest, ScriptCanvasHandlesKeepTheirFields)
{
    run("local canvas = ScriptCanvas:create()"
        " scene:addChild(canvas, 0, 77)"
        " canvas.hp = 2"
        " function ScriptCanvas:describe() return 'canvas ' .. self.hp end");
    run("collectgarbage('collect') collectgarbage('collect')");
    EXPECT_EQ("2", eval("scene:getChildByTag(77).hp"));
    EXPECT_EQ("canvas 2", eval("scene:getChildByTag(77):describe()"));
    EXPECT_EQ("true", eval("rawget(ScriptCanvas, 'describe') ~= nil"));
    EXPECT_EQ("nil", eval("rawget(CCNode, 'describe')"));
}

// A draw handler that removes the canvas's parent frees the canvas and its
// parent while their visits are on the stack: they stay alive to the frame's
// end, and the next frame draws without them.
TEST_F(DirectorBindingsTest, ScriptCanvasMayRemoveItsOwnBranchWhileDrawing)
{
    run("holder = CCNode:create() scene:addChild(holder)"
        " canvas = ScriptCanvas:create() holder:addChild(canvas)"
        " canvas:addChild(CCNode:create()) canvas:addChild(CCNode:create(), 1)"
        " branchDraws = 0");
    tick(); // the frame's end drains the pool: only the scene holds the branch
    run("canvas:registerScriptDrawHandler(function()"
        "   branchDraws = branchDraws + 1"
        "   scene:removeChild(holder, true) holder = nil canvas = nil"
        " end)");
    tick();
    tick();
    EXPECT_EQ("1", eval("branchDraws"));
    EXPECT_EQ("0", eval("scene:getChildrenCount()"));
}

} // namespace
