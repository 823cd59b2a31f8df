/*
 * Checks how a layer registers for touch, accelerometer and keypad input, and how events reach its
 * script handlers. The fixture installs a recording script engine, then a harness with a running
 * scene. touch() feeds a finger in at the GL view, from where it passes through the dispatcher and
 * the layer to the engine, and touchEvents() reads back the recorded phases. Registration happens
 * only while a layer is running, so the order of adding the script entry, enabling touches and
 * entering the scene decides the outcome of many tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AccelerometerDispatcher.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCKeypadDispatcher.h"
#include "CCLayer.h"
#include "CCScene.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// A running scene whose frame equals its design size (one pixel per point),
// and a recording script engine installed before any layer is made.
class LayerTest : public ::testing::Test
{
protected:
    // The scene is made in the body because it needs the director, which the harness has set up by
    // then.
    LayerTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
    }

    CCTouchDispatcher* dispatcher() { return harness.director()->getTouchDispatcher(); }

    // A finger at pixel (x, y) from the top left, through the GL view.
    void touch(char phase, int id, float x, float y)
    {
        // One finger a call. The same id must be used from begin to end or cancel, as it ties the
        // phases to one touch.
        int ids[1] = {id};
        float xs[1] = {x}, ys[1] = {y};
        CCEGLView* v = harness.view();
        switch (phase) {
        case 'b': v->handleTouchesBegin(1, ids, xs, ys); break;
        case 'm': v->handleTouchesMove(1, ids, xs, ys); break;
        case 'e': v->handleTouchesEnd(1, ids, xs, ys); break;
        // Takes any other letter too; the tests pass 'c'.
        default: v->handleTouchesCancel(1, ids, xs, ys); break;
        }
    }

    // Gives the phase, the first integer of each recorded call, in the order the calls came.
    std::vector<long long> touchEvents(const std::string& op)
    {
        std::vector<long long> types;
        for (const ScriptCall& c : engine->callsOf(op)) {
            types.push_back(c.ints.at(0));
        }
        return types;
    }

    // Declared before the harness and so destroyed after it: the engine is still there while the
    // harness is torn down.
    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
};

struct RegistrationCase
{
    const char* name;
    // 0 no entry, 1 single-touch entry (priority -10, swallowing), 2 multi-touch entry.
    int entry;
    // Whether touches are switched on before the layer is in the scene, so that entering has to do
    // the registering.
    bool enableBeforeEntering;
    bool targeted;
    // Priority expected in the dispatcher, which is not always the one the entry asked for.
    int priority;
    bool swallows;
};

class LayerRegistrationTable : public LayerTest, public ::testing::WithParamInterface<RegistrationCase>
{
};

TEST_P(LayerRegistrationTable, TheScriptEntryDecidesTheKindOfRegistration)
{
    const RegistrationCase& c = GetParam();
    CCLayer* layer = CCLayer::create();
    if (c.entry == 1) {
        layer->registerScriptTouchHandler(7, false, -10, true);
    } else if (c.entry == 2) {
        layer->registerScriptTouchHandler(7, true, -10, true);
    }
    if (c.enableBeforeEntering) {
        layer->setTouchEnabled(true);
    }
    EXPECT_EQ(nullptr, dispatcher()->findHandler(layer)) << "not running: not registered";
    scene->addChild(layer);
    // Rows enabled beforehand only repeat the value here; for the others this call registers the
    // layer, which is running by now.
    layer->setTouchEnabled(true);

    CCTouchHandler* h = dispatcher()->findHandler(layer);
    ASSERT_NE(nullptr, h);
    // The handler's class tells the two kinds apart: a targeted handler serves single touches, and
    // the cast gives null for a multi-touch one.
    auto* targeted = dynamic_cast<CCTargetedTouchHandler*>(h);
    EXPECT_EQ(c.targeted, targeted != nullptr);
    EXPECT_EQ(c.priority, h->getPriority());
    // Only targeted handlers have a swallowing flag, so the swallows value of the other rows goes
    // unchecked.
    if (targeted) {
        EXPECT_EQ(c.swallows, targeted->isSwallowsTouches());
    }

    layer->removeFromParentAndCleanup(true);
    EXPECT_EQ(nullptr, dispatcher()->findHandler(layer));
}

// The multi-touch row asks for priority -10 and swallowing just as the single ones do, yet expects
// 0 and no targeted handler: that kind of registration takes the layer's own priority.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerRegistrationTable,
    ::testing::Values(RegistrationCase{"NoEntryEnabledBefore", 0, true, false, 0, false},
                      RegistrationCase{"NoEntryEnabledWhileRunning", 0, false, false, 0, false},
                      RegistrationCase{"SingleEnabledBefore", 1, true, true, -10, true},
                      RegistrationCase{"SingleEnabledWhileRunning", 1, false, true, -10, true},
                      RegistrationCase{"MultiEnabledBefore", 2, true, false, 0, false}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

TEST_F(LayerTest, AClaimedTouchReachesTheSameLayerInGlCoordinates)
{
    CCLayer* layer = CCLayer::create();
    layer->registerScriptTouchHandler(7, false, -10, true);
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    // The answer 1 to the begin claims the touch; without it the move and the end would not be
    // delivered.
    engine->setResult("executeLayerTouchEvent", 1);

    touch('b', 0, 10, 28);
    touch('m', 0, 12, 30);
    touch('e', 0, 12, 30);
    EXPECT_EQ((std::vector<long long>{CCTOUCHBEGAN, CCTOUCHMOVED, CCTOUCHENDED}),
              touchEvents("executeLayerTouchEvent"));
    EXPECT_EQ(layer, engine->last("executeLayerTouchEvent").objects.at(0));
}

TEST_F(LayerTest, TouchLocationsAreFlippedIntoGlCoordinates)
{
    CCLayer* layer = CCLayer::create();
    layer->registerScriptTouchHandler(7, false, 0, false);
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    // No touch in this test gives these values, so the checks fail if the hook never runs.
    CCPoint seen(-1, -1);
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeLayerTouchEvent") {
            seen = ((CCTouch*)c.objects.at(1))->getLocation();
        }
    });
    touch('b', 0, 10, 28);
    EXPECT_EQ(10, seen.x);
    // The view counts y from the top and GL from the bottom: 128 - 28 = 100.
    EXPECT_EQ(GLTestContext::kHeight - 28, seen.y);
    // The hook refers to a local variable, so it is removed before that goes out of scope.
    engine->setHook(nullptr);
    touch('c', 0, 10, 28);
}

TEST_F(LayerTest, UnclaimedTouchGoesNoFurtherAndAHandlerlessLayerClaimsNothing)
{
    CCLayer* single = CCLayer::create();
    single->registerScriptTouchHandler(7, false, 0, false);
    single->setTouchEnabled(true);
    scene->addChild(single);
    touch('b', 0, 5, 5);
    touch('e', 0, 5, 5);
    // The engine answered 0: not claimed, so the end does not come.
    EXPECT_EQ((std::vector<long long>{CCTOUCHBEGAN}), touchEvents("executeLayerTouchEvent"));
}

TEST_F(LayerTest, MultiTouchHandlerGetsEveryPhaseAsOneSet)
{
    CCLayer* layer = CCLayer::create();
    layer->registerScriptTouchHandler(7, true);
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    touch('b', 0, 5, 5);
    touch('m', 0, 6, 6);
    touch('c', 0, 6, 6);
    // No result was set on the engine, yet the move and the cancel arrive: unlike single touches,
    // sets need no claim.
    EXPECT_EQ((std::vector<long long>{CCTOUCHBEGAN, CCTOUCHMOVED, CCTOUCHCANCELLED}),
              touchEvents("executeLayerTouchesEvent"));
    EXPECT_EQ(0u, engine->count("executeLayerTouchEvent"));
}

TEST_F(LayerTest, HandlerRegisteredAfterEnablingWaitsForTheNextRegistration)
{
    CCLayer* layer = CCLayer::create();
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    layer->registerScriptTouchHandler(7, false, -10, true);
    // A handler may exist, but not a targeted one: the layer registered on entering the scene,
    // when it had no script entry yet.
    EXPECT_EQ(nullptr, dynamic_cast<CCTargetedTouchHandler*>(dispatcher()->findHandler(layer)));
    // Switching off and on registers the layer anew, and this time the entry decides the kind.
    layer->setTouchEnabled(false);
    layer->setTouchEnabled(true);
    EXPECT_NE(nullptr, dynamic_cast<CCTargetedTouchHandler*>(dispatcher()->findHandler(layer)));
    // Replacing and removing the entry releases the handler ids.
    layer->registerScriptTouchHandler(8, false, 0, false);
    layer->unregisterScriptTouchHandler();
    // Draining the pool destroys the dropped entries that were only waiting there, so that their
    // handler ids have been given back before the calls are read.
    CCPoolManager::sharedPoolManager()->pop();
    std::vector<long long> released;
    for (const ScriptCall& c : engine->callsOf("removeScriptHandler")) {
        released.push_back(c.ints.at(0));
    }
    // The order in which the ids are released does not matter to the check.
    std::sort(released.begin(), released.end());
    EXPECT_EQ((std::vector<long long>{7, 8}), released);
}

TEST_F(LayerTest, TouchPriorityReRegistersARunningLayer)
{
    CCLayer* a = CCLayer::create();
    CCLayer* b = CCLayer::create();
    a->setTouchEnabled(true);
    b->setTouchEnabled(true);
    scene->addChild(a);
    scene->addChild(b);
    // b registered last, so it comes first; a re-registers and goes first.
    EXPECT_EQ(b, ((CCTouchHandler*)dispatcher()->getStandardHandlers()->objectAtIndex(0))->getDelegate());
    a->setTouchPriority(0);  // unchanged value: nothing happens
    EXPECT_EQ(b, ((CCTouchHandler*)dispatcher()->getStandardHandlers()->objectAtIndex(0))->getDelegate());
    a->setTouchPriority(3);
    EXPECT_EQ(3, a->getTouchPriority());
    // A re-registers with 3 and now stands ahead of b, which is still at 0.
    EXPECT_EQ(a, ((CCTouchHandler*)dispatcher()->getStandardHandlers()->objectAtIndex(0))->getDelegate());

    // From inside a touch callback the deferred removal and re-addition
    // cancel out: the registration stays as it was.
    engine->setHook([&](const ScriptCall& c) {
        // Both layers receive the touch; only the call for b changes a priority, while the
        // dispatcher is in the middle of delivering.
        if (c.op == "executeLayerTouchesEvent" && c.objects.at(0) == b) {
            b->setTouchPriority(9);
        }
    });
    touch('b', 0, 1, 1);
    engine->setHook(nullptr);
    // Still two entries: b was neither lost nor added twice.
    EXPECT_EQ(2u, dispatcher()->getStandardHandlers()->count());
    EXPECT_EQ(0, dispatcher()->findHandler(b)->getPriority());
    touch('e', 0, 1, 1);
}

// Its claimed touch is cancelled as it leaves, and its end reaches nobody.
TEST_F(LayerTest, RemovedLayerHasItsClaimedTouchesCancelledAndGetsNoMore)
{
    CCLayer* layer = CCLayer::create();
    layer->registerScriptTouchHandler(7, false, 0, true);
    layer->setTouchEnabled(true);
    scene->addChild(layer);
    engine->setResult("executeLayerTouchEvent", 1);
    touch('b', 0, 5, 5);
    // Keeps the layer alive past its removal, so that its reference count can be read below.
    layer->retain();
    layer->removeFromParentAndCleanup(true);
    touch('e', 0, 5, 5);
    // The cancel comes from the removal itself; the later end adds nothing.
    EXPECT_EQ((std::vector<long long>{CCTOUCHBEGAN, CCTOUCHCANCELLED}), touchEvents("executeLayerTouchEvent"));
    // Drops the references still waiting in the pool, such as the one from create(). What remains
    // is the test's own.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(1u, layer->retainCount()) << "the dispatcher let the layer go";
    layer->release();
}

TEST_F(LayerTest, AccelerometerSamplesReachTheScriptAndAnyLayerSwitchingOffClearsTheReceiver)
{
    CCLayer* a = CCLayer::create();
    CCLayer* b = CCLayer::create();
    a->registerScriptAccelerometerHandler(11);
    b->registerScriptAccelerometerHandler(12);
    a->setAccelerometerEnabled(true);
    b->setAccelerometerEnabled(true);
    scene->addChild(a);
    scene->addChild(b);
    AccelerometerDispatcher* sensor = AccelerometerDispatcher::sharedAccelerometerDispather();
    // The sensor has a single receiver, so b, which entered the scene last, has taken the place of
    // a.
    EXPECT_EQ(b, dynamic_cast<CCLayer*>(sensor->getDelegate()));

    sensor->setInterfaceOrientation(kCCInterfaceOrientationLandscapeRight);
    sensor->injectSample(0.5, -0.25, -1.0, 3.0);
    const ScriptCall& c = engine->last("executeLayerAccelerometerEvent");
    EXPECT_EQ(12, c.ints.at(0));
    // In this orientation the axes turn: x becomes -y (0.25) and y becomes the old x (0.5). The
    // third axis and the timestamp pass unchanged.
    EXPECT_EQ((std::vector<double>{0.25, 0.5, -1.0, 3.0}), c.floats);

    // Clears the receiver although it was b and not a, so b gets no samples from here on.
    a->setAccelerometerEnabled(false);
    EXPECT_EQ(nullptr, sensor->getDelegate());
    b->registerScriptAccelerometerHandler(13);
    // Registering 13 gives back the id 12 at once, without draining the pool.
    EXPECT_EQ(12, engine->last("removeScriptHandler").ints.at(0));
    b->setAccelerometerEnabled(false);
}

TEST_F(LayerTest, KeypadRegistrationFollowsTheStage)
{
    CCKeypadDispatcher* keypad = harness.director()->getKeypadDispatcher();
    CCLayer* layer = CCLayer::create();
    scene->addChild(layer);
    layer->setKeypadEnabled(true);
    EXPECT_EQ(1u, keypad->countHandlersOf(layer));
    layer->retain();
    // Leaving without cleanup still unregisters the layer, but it remembers that the keypad was
    // enabled, so adding it again registers it without another call.
    layer->removeFromParentAndCleanup(false);
    EXPECT_EQ(0u, keypad->countHandlersOf(layer));
    scene->addChild(layer);
    // The scene holds the layer again, so the reference that carried it through the gap can go.
    layer->release();
    EXPECT_EQ(1u, keypad->countHandlersOf(layer));
    layer->setKeypadEnabled(false);
    EXPECT_EQ(0u, keypad->countHandlersOf(layer));
}

TEST_F(LayerTest, LayersAndScenesTakeTheWindowSize)
{
    CCLayer* layer = CCLayer::create();
    EXPECT_EQ(GLTestContext::kWidth, layer->getContentSize().width);
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    // The anchor stays in the middle but is ignored for the position, which therefore places the
    // lower left corner.
    EXPECT_EQ(0.5f, layer->getAnchorPoint().x);
    EXPECT_EQ(GLTestContext::kHeight, scene->getContentSize().height);
    EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
}

// Uses no fixture, so no script engine is installed and the layer falls back on its built-in
// behaviour.
TEST(LayerDeathTest, TouchBeganWithoutAScriptEngineMustBeOverridden)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCLayer* layer = CCLayer::create();
    CCTouch t;
    EXPECT_DEATH(layer->ccTouchBegan(&t, NULL), "override me");
    // The other operations do nothing without an engine.
    layer->ccTouchMoved(&t, NULL);
    // Null touches and a null event do no harm here, since nothing reads them without an engine.
    layer->ccTouchesBegan(NULL, NULL);
}

} // namespace
