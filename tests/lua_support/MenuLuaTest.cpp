/*
 * Drives script-built menus with simulated touches and checks what their tap handlers did. The
 * fixture shows an empty scene and then defines the Lua globals that the test scripts share, so
 * the scene must be running before that script asks for it. Each test adds a menu to the scene,
 * taps at GL points, and lets the handlers append to the global list taps, which is read back as
 * one string. The order of entries in that string is therefore the order of the calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCEGLView.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LuaTestRunner.h"

using namespace engine2d;

namespace {

// Menus built by scripts through the bindings, tapped through the GL view:
// the tap handler is called through the real host with the item's tag.
class MenuLuaTest : public ::testing::Test
{
protected:
    // The checks here use EXPECT because a constructor cannot return early through ASSERT.
    MenuLuaTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        harness.show(CCScene::create());
        EXPECT_EQ(0, runner.run(R"(
            taps = {}
            scene = CCDirector:sharedDirector():getRunningScene()
            -- An item of 20 x 20 points at the window centre (64, 64).
            function item()
                local i = CCMenuItemSprite:create(CCNode:create(), nil)
                i:getNormalImage():setContentSize(CCSizeMake(20, 20))
                i:setContentSize(CCSizeMake(20, 20))
                return i
            end
        )")) << runner.errorText();
    }

    // A tap at the GL point (x, y).
    void tap(float x, float y)
    {
        // Begin and end carry the same touch id and the same point, so together they make one
        // complete tap. The view counts y from the top, hence the flip: with a height of 128, GL y
        // 10 is sent as 118.
        int ids[1] = {0};
        float xs[1] = {x}, ys[1] = {GLTestContext::kHeight - y};
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    // Entries are joined by spaces, numbers included, so handlers that added -1 and then 7 read as
    // "-1 7".
    std::string taps() { return runner.eval("table.concat(taps, ' ')"); }

    // Declared before the harness and so destroyed after it: items that die with the harness still
    // find a live Lua state for their handlers.
    LuaTestRunner runner;
    DirectorHarness harness;
};

TEST_F(MenuLuaTest, ATapCallsTheHandlerWithTheItemsTag)
{
    // Had the first registration survived the second, "first-1" would show up in the list.
    ASSERT_EQ(0, runner.run(R"(
        local a = item()
        a:registerScriptTapHandler(function(tag) taps[#taps + 1] = "first" .. tag end)
        a:registerScriptTapHandler(function(tag) taps[#taps + 1] = tag end)
        menu = CCMenu:createWithItem(a)
        scene:addChild(menu)
        itemA = a
    )")) << runner.errorText();
    tap(64, 64);
    EXPECT_EQ("-1", taps()) << "only the second handler, with the default tag";
    // The handler is not registered again, so the 7 shows that the tag is read at the tap, not at
    // registration.
    ASSERT_EQ(0, runner.run("itemA:setTag(7)"));
    tap(64, 64);
    tap(10, 10);   // beside the item
    EXPECT_EQ("-1 7", taps());
    // Activating the item directly bypasses the touch handling, so this checks the item itself as
    // well as the tap that follows.
    ASSERT_EQ(0, runner.run("itemA:unregisterScriptTapHandler() itemA:activate()"));
    tap(64, 64);
    EXPECT_EQ("-1 7", taps());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// Items tagged before they join the menu, the usual way of telling them
// apart: addChild without a tag keeps the item's own, an explicit tag wins.
TEST_F(MenuLuaTest, ItemsTaggedBeforeAddChildKeepTheirTagsInTheHandler)
{
    // With the menu at the origin, item positions are GL points. The items are 20 wide and centred
    // at 16, 48 and 80, so they do not overlap and each tap hits one.
    ASSERT_EQ(0, runner.run(R"(
        menu = CCMenu:create()
        menu:setPosition(0, 0)
        local function add(tag, x, ...)
            local i = item()
            i:setTag(tag)
            i:setPosition(x, 64)
            i:registerScriptTapHandler(function(t) taps[#taps + 1] = t end)
            menu:addChild(i, ...)
            return i
        end
        add(5, 16)              -- addChild(item)
        add(6, 48, 3)           -- addChild(item, z)
        add(7, 80, 1, 9)        -- addChild(item, z, tag)
        scene:addChild(menu)
    )")) << runner.errorText();
    tap(16, 64);
    tap(48, 64);
    tap(80, 64);
    EXPECT_EQ("5 6 9", taps());
    EXPECT_EQ("3 1", runner.eval("menu:getChildByTag(6):getZOrder() .. ' ' .. menu:getChildByTag(9):getZOrder()"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

TEST_F(MenuLuaTest, AToggleHandlerSeesTheNewIndex)
{
    // Three sub-items starting at index 0: the index moves on before the handler runs, so three
    // taps report 1, 2 and then 0 after wrapping round.
    ASSERT_EQ(0, runner.run(R"(
        local t = CCMenuItemToggle:create(item())
        t:addSubItem(item())
        t:addSubItem(item())
        t:setTag(3)
        t:registerScriptTapHandler(function(tag) taps[#taps + 1] = tag .. ":" .. t:getSelectedIndex() end)
        scene:addChild(CCMenu:createWithItem(t))
    )")) << runner.errorText();
    tap(64, 64);
    tap(64, 64);
    tap(64, 64);
    EXPECT_EQ("3:1 3:2 3:0", taps());
}

TEST_F(MenuLuaTest, AHandlerMayRemoveItsMenuAndTheHandlerGoesWithTheItem)
{
    // Taken before the handler is registered, so the count must rise by one and later fall back to
    // exactly this.
    int before = runner.functionCount();
    // The handler drops the last script reference to its own menu and forces a collection while
    // its tap is still being delivered. The entry is appended only afterwards, so "gone" proves
    // that the function ran on to its end.
    ASSERT_EQ(0, runner.run(R"(
        local a = item()
        a:registerScriptTapHandler(function(tag)
            menu:removeFromParentAndCleanup(true)
            menu = nil
            collectgarbage()
            taps[#taps + 1] = "gone"
        end)
        menu = CCMenu:createWithItem(a)
        scene:addChild(menu)
    )")) << runner.errorText();
    EXPECT_EQ(before + 1, runner.functionCount());
    tap(64, 64);
    EXPECT_EQ("gone", taps());
    harness.tick();   // drains the pool that still held the menu
    EXPECT_EQ(before, runner.functionCount()) << "the destroyed item released its handler";
    tap(64, 64);
    EXPECT_EQ("gone", taps());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

TEST_F(MenuLuaTest, AFailingHandlerReachesTheTraceback)
{
    // The script puts its own traceback function in place of the runner's, so the failure shows up
    // in taps and not in the runner's error list.
    ASSERT_EQ(0, runner.run(R"(
        __G__TRACKBACK__ = function(msg) taps[#taps + 1] = "traced" end
        local a = item()
        a:registerScriptTapHandler(function(tag) error("tap failed") end)
        scene:addChild(CCMenu:createWithItem(a))
    )")) << runner.errorText();
    tap(64, 64);
    EXPECT_EQ("traced", taps());
}

} // namespace
