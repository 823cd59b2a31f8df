/*
 * Sends touches through the director's GL view into a layer in the shown scene and on to a Lua
 * function. Each Lua handler appends a text record such as "0@10,100" to the global `events`
 * table, and the tests compare the joined records. The scene must be shown, and the layer
 * registered, touch-enabled and added to it, before the first touch is injected.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCEGLView.h"
#include "CCLayer.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LuaTestRunner.h"

using namespace engine2d;

namespace {

// Touches injected through the GL view reach a layer's Lua touch handler
// through the real host: event type and GL coordinates as arguments, the
// handler's result claiming the began touch.
class LayerTouchLuaTest : public ::testing::Test
{
protected:
    LayerTouchLuaTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow. `broken` records its call before raising, so a failed call still shows in
        // `events`.
        EXPECT_EQ(0, runner.run(R"(
            events = {}
            function onTouch(eventType, x, y)
                events[#events + 1] = eventType .. "@" .. x .. "," .. y
                return eventType == 0
            end
            function onTouches(eventType, points)
                events[#events + 1] = eventType .. "[" .. table.concat(points, ",") .. "]"
            end
            function broken(eventType)
                events[#events + 1] = "broken" .. eventType
                error("handler failed")
            end
        )")) << runner.errorText();
    }

    void touch(char phase, int id, float x, float y)
    {
        int ids[1] = {id};
        float xs[1] = {x}, ys[1] = {y};
        CCEGLView* v = harness.view();
        // Any phase letter other than 'b' or 'm' ends the touch.
        switch (phase) {
        case 'b': v->handleTouchesBegin(1, ids, xs, ys); break;
        case 'm': v->handleTouchesMove(1, ids, xs, ys); break;
        default: v->handleTouchesEnd(1, ids, xs, ys); break;
        }
    }

    CCLayer* layerWith(const char* function, bool multi)
    {
        CCLayer* layer = CCLayer::create();
        layer->registerScriptTouchHandler(runner.refGlobal(function), multi, 0, true);
        layer->setTouchEnabled(true);
        scene->addChild(layer);
        return layer;
    }

    std::string events() { return runner.eval("table.concat(events, ' ')"); }

    // Declared before the harness, so the Lua state is built first and destroyed last.
    LuaTestRunner runner;
    DirectorHarness harness;
    CCScene* scene;
};

TEST_F(LayerTouchLuaTest, SingleTouchHandlerClaimsAndFollowsItsTouch)
{
    layerWith("onTouch", false);
    touch('b', 0, 10, 28);
    touch('m', 0, 12, 30);
    touch('e', 0, 12, 30);
    // y flips against the 128-point window height.
    EXPECT_EQ("0@10,100 1@12,98 2@12,98", events());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

TEST_F(LayerTouchLuaTest, MultiTouchHandlerGetsAFlatTableOfPoints)
{
    layerWith("onTouches", true);
    int ids[2] = {0, 1};
    // With the flip, (10, 28) becomes 10,100 and (30, 88) becomes 30,40.
    float xs[2] = {10, 30}, ys[2] = {28, 88};
    harness.view()->handleTouchesBegin(2, ids, xs, ys);
    std::string e = events();
    // The set's order decides which point comes first.
    EXPECT_TRUE(e == "0[10,100,30,40]" || e == "0[30,40,10,100]") << e;
    // The string was copied before this, so the record of the end does not enter the comparison.
    harness.view()->handleTouchesEnd(2, ids, xs, ys);
}

TEST_F(LayerTouchLuaTest, FailingHandlerClaimsNothingAndIsReported)
{
    layerWith("broken", false);
    touch('b', 0, 1, 1);
    // The failed began claimed nothing, so the end makes no second record and no second error.
    touch('e', 0, 1, 1);
    EXPECT_EQ("broken0", events());
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("handler failed"));
}

TEST_F(LayerTouchLuaTest, LayerWithoutEntryMakesNoScriptCall)
{
    CCLayer* layer = CCLayer::create();
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    touch('b', 0, 1, 1);
    touch('e', 0, 1, 1);
    // Joining an empty table gives an empty string, so this holds only if no handler ran.
    EXPECT_EQ("", events());
}

} // namespace
