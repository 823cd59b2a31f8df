#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CCEGLView.h"
#include "CCIMEDispatcher.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LuaTestRunner.h"

using namespace engine2d;

namespace {

// Touch handlers written in Lua that change what the dispatch is walking:
// layers, menus and items that an earlier handler of the same touch removes,
// replaces or brings back. Touches go in through the GL view, handlers run
// through the real host.
class TouchReentryLuaTest : public ::testing::Test
{
protected:
    TouchReentryLuaTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        harness.show(CCScene::create());
        EXPECT_EQ(0, runner.run(R"(
            events = {}
            scene = CCDirector:sharedDirector():getRunningScene()
            function note(s) events[#events + 1] = s end
            -- A layer whose single-touch handler notes "<name><phase>" and
            -- then runs act(phase); it claims the touches it begins, and
            -- lets them through to the handlers after it.
            function layer(name, priority, act, multi)
                local l = CCLayer:create()
                l:registerScriptTouchHandler(function(phase)
                    note(name .. phase)
                    if act then act(phase) end
                    return true
                end, multi or false, priority, false)
                l:setTouchEnabled(true)
                scene:addChild(l)
                return l
            end
            -- A menu item of 20 x 20 points at the window centre (64, 64).
            function item(name, act)
                local i = CCMenuItemSprite:create(CCNode:create(), nil)
                i:getNormalImage():setContentSize(CCSizeMake(20, 20))
                i:setContentSize(CCSizeMake(20, 20))
                i:registerScriptTapHandler(function()
                    note(name)
                    if act then act() end
                end)
                return i
            end
        )")) << runner.errorText();
    }

    // A tap at the window centre, or a drag from there 16 points up.
    void gesture(bool drag)
    {
        int ids[1] = {0};
        float xs[1] = {64}, ys[1] = {64};
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        if (drag) {
            ys[0] -= 16;
            harness.view()->handleTouchesMove(1, ids, xs, ys);
        }
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    void collectGarbage() { EXPECT_EQ(0, runner.run("collectgarbage('collect')")); }

    std::string events()
    {
        std::string e = runner.eval("table.concat(events, ' ')");
        EXPECT_EQ(0, runner.run("events = {}"));
        return e;
    }

    LuaTestRunner runner;
    DirectorHarness harness;
};

struct TouchCase
{
    const char* name;
    const char* setup;       // Lua run before the first tap
    const char* firstTap;    // events of the first tap
    const char* secondTap;   // events of a second tap (after a frame)
    bool drag = false;       // drags instead of tapping
};

// Phases: 0 began, 2 ended, 3 cancelled. Multi-touch layers of equal
// priority are served newest first. A layer removed by an earlier handler
// still hears the rest of that phase (its script decides what to do off the
// stage), then the cancel of the touches it holds, and nothing after it;
// menus, buttons and scroll views off the stage claim nothing.
const TouchCase kTouchCases[] = {
    {"a handler removes a layer served after it in the same touch",
     R"(a = layer("A", -10, function(p) if p == 0 then scene:removeChild(b, true) end end)
        b = layer("B", 0))",
     "A0 B0 B3 A2", "A0 A2"},
    {"a handler removes a multi-touch layer served after it",
     R"(b = layer("B", 0, nil, true)
        a = layer("A", 0, function(p) if p == 0 then scene:removeChild(b, true) end end, true))",
     "A0 B0 B3 A2", "A0 A2"},
    {"a handler removes its own layer and the one after it",
     R"(a = layer("A", -10, function(p) scene:removeAllChildrenWithCleanup(true) end)
        b = layer("B", 0))",
     "A0 B0 A3 B3", ""},
    {"a handler removes a layer and adds it back: it keeps its handler",
     R"(a = layer("A", -10, function(p)
            if p == 0 then b:retain() scene:removeChild(b, false) scene:addChild(b) b:release() end
        end)
        b = layer("B", 0))",
     "A0 B0 A2 B2", "A0 B0 A2 B2"},
    {"a handler that removes a menu before its turn: the menu works when it comes back",
     R"(menu = CCMenu:createWithItem(item("tap"))
        menu:retain()
        scene:addChild(menu)
        once = true
        a = layer("A", -200, function(p)
            if p == 0 and once then once = false scene:removeChild(menu, true) end
        end)
        back = function() scene:addChild(menu) menu:release() end)",
     "A0 A2", "A0 A2 tap"},
    {"an item's handler removes the item and puts a new one in its place",
     R"(menu = CCMenu:create()
        local function replace()
            local old = menu:getChildren():objectAtIndex(0)
            menu:removeChild(tolua.cast(old, "CCNode"), true)
            menu:addChild(item("new"))
        end
        menu:addChild(item("old", replace))
        scene:addChild(menu))",
     "old", "new"},
    {"an item's handler disables itself and removes the other items",
     R"(menu = CCMenu:create()
        local first
        first = item("first", function()
            first:setEnabled(false)
            menu:removeChild(second, true)
        end)
        second = item("second")
        menu:addChild(first) menu:addChild(second)
        scene:addChild(menu))",
     "first", ""},
    {"an item's handler runs another menu's item, which removes the first menu",
     R"(local other = CCMenu:create()
        local remote = item("remote", function() scene:removeChild(menu, true) end)
        other:addChild(remote)
        other:setPosition(-1000, -1000)
        scene:addChild(other)
        menu = CCMenu:createWithItem(item("local", function() remote:activate() end))
        scene:addChild(menu))",
     "local remote", ""},
    {"a handler that removes a button before its turn: the button hears nothing of that touch",
     R"(button = CCControlButton:create("OK", "Helvetica", 12)
        button:setPosition(64, 64)
        button:retain()
        button:registerScriptTapHandler(function(e) note(e == CCControlEventTouchDown and "down" or "up") end,
                                        CCControlEventTouchDown + CCControlEventTouchUpInside)
        scene:addChild(button)
        once = true
        a = layer("A", -200, function(p)
            if p == 0 and once then once = false scene:removeChild(button, true) end
        end)
        back = function() scene:addChild(button) button:release() end)",
     "A0 A2", "A0 down A2 up"},
    {"a scroll handler that removes its view during a drag: the view scrolls when it comes back",
     R"(view = CCScrollView:create(CCSizeMake(128, 128))
        view:setContentSize(CCSizeMake(128, 400))
        view:setBounceable(false)
        view:retain()
        once = true
        view:registerScriptHandler(function()
            note("scroll")
            if once then once = false scene:removeChild(view, true) end
        end)
        scene:addChild(view)
        back = function() scene:addChild(view) view:release() end)",
     "scroll", "scroll", true},
};

TEST_F(TouchReentryLuaTest, HandlersThatChangeWhatTheTouchWalks)
{
    for (const TouchCase& c : kTouchCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, runner.run("scene:removeAllChildrenWithCleanup(true) events = {} back = nil"));
        harness.tick();
        ASSERT_EQ(0, runner.run(c.setup)) << runner.errorText();
        harness.tick();
        gesture(c.drag);
        EXPECT_EQ(c.firstTap, events());
        harness.tick();
        ASSERT_EQ(0, runner.run("if back then back() end")) << runner.errorText();
        gesture(c.drag);
        EXPECT_EQ(c.secondTap, events());
        harness.tick();
    }
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// A scroll handler that removes its view while the view glides on after a
// drag: the glide stops there, and the view, held by nothing, goes.
TEST_F(TouchReentryLuaTest, AScrollHandlerThatRemovesItsGlidingView)
{
    ASSERT_EQ(0, runner.run(R"(
        view = CCScrollView:create(CCSizeMake(128, 128))
        view:setContentSize(CCSizeMake(128, 400))
        view:setContentOffset(CCPointMake(0, 0))
        armed = false
        view:registerScriptHandler(function()
            if armed then
                armed = false
                note("removed")
                scene:removeChild(view, true)
            end
        end)
        scene:addChild(view)
    )")) << runner.errorText();
    harness.tick();
    gesture(true);   // past the end: the view glides back
    ASSERT_EQ(0, runner.run("armed = true"));
    for (int i = 0; i < 5; ++i) {
        harness.tick();
    }
    collectGarbage();
    EXPECT_EQ("removed", events());
    EXPECT_EQ("false", runner.eval("tostring((pcall(view.getContentSize, view)))")) << "the view is gone";
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// The edit box's handler hears begin 0, end 1, changed 2 and return 3.
struct EditCase
{
    const char* name;
    const char* act;           // Lua run by the handler, once, on `event`
    int event;
    const char* first;         // events of a tap, "a" and a return
    bool keyboardAfterFirst;
    const char* second;        // events of "b" and a return
    const char* text;          // the box's text at the end
};

const EditCase kEditCases[] = {
    // a script that checks the text and asks for more: the box goes on
    // editing, as a new editing
    {"a return handler that opens the keyboard again", "box:touchDownAction(box, 32)", 3, "0 2 1 3 0", true,
     "2 1 3", "ab"},
    // a tap that opens something else instead: the keyboard never comes up
    {"a begin handler that takes the box off the stage", "scene:removeChild(box, false)", 0, "0 1 3", false, "",
     ""},
};

TEST_F(TouchReentryLuaTest, EditBoxHandlersThatChangeTheEditingBox)
{
    auto type = [](const char* text) {
        CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(text, (int)strlen(text));
    };
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, runner.run("scene:removeAllChildrenWithCleanup(true) events = {}"));
        harness.tick();
        ASSERT_EQ(0, runner.run(std::string(R"(
            box = MyCCEditBox:create(CCSizeMake(100, 30), CCScale9Sprite:create(), CCScale9Sprite:create())
            box:retain()
            box:setPosition(CCPointMake(64, 64))
            once = true
            box:registerScriptHandler(function(e)
                note(e)
                if e == )") + std::to_string(c.event) + R"( and once then
                    once = false
                    )" + c.act + R"(
                end
            end)
            scene:addChild(box)
        )")) << runner.errorText();
        harness.tick();
        gesture(false);
        type("a");
        type("\n");
        EXPECT_EQ(c.first, events());
        EXPECT_EQ(c.keyboardAfterFirst, harness.view()->isKeyboardShown());
        type("b");
        type("\n");
        EXPECT_EQ(c.second, events());
        EXPECT_FALSE(harness.view()->isKeyboardShown());
        EXPECT_EQ(c.text, runner.eval("box:getText()"));
        ASSERT_EQ(0, runner.run("box:release() box = nil"));
        harness.tick();
    }
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

} // namespace
