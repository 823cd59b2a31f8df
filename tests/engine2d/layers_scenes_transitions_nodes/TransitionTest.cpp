#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sstream>
#include <set>
#include <random>
#include <vector>

#include "CCActionCamera.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCCamera.h"
#include "CCDirector.h"
#include "CCScene.h"
#include "CCTiledGrid3D.h"
#include "CCGrid3D.h"
#include "CCTouchDispatcher.h"
#include "CCTransition.h"
#include "CCTransitionPageTurn.h"
#include "CCTransitionProgress.h"
#include "CCLayerColor.h"
#include "CCProgressTimer.h"
#include "CCSprite.h"
#include "LogCapture.h"
#include "DirectorHarness.h"

using namespace engine2d;

namespace {

typedef std::function<CCTransitionScene*(float, CCScene*)> Maker;

struct Family
{
    const char* name;
    Maker make;
};

std::vector<Family> families()
{
    return {
        {"RotoZoom", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionRotoZoom::create(t, s); }},
        {"JumpZoom", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionJumpZoom::create(t, s); }},
        {"MoveInL", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionMoveInL::create(t, s); }},
        {"MoveInR", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionMoveInR::create(t, s); }},
        {"MoveInT", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionMoveInT::create(t, s); }},
        {"MoveInB", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionMoveInB::create(t, s); }},
        {"SlideInL", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSlideInL::create(t, s); }},
        {"SlideInR", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSlideInR::create(t, s); }},
        {"SlideInT", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSlideInT::create(t, s); }},
        {"SlideInB", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSlideInB::create(t, s); }},
        {"ShrinkGrow", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionShrinkGrow::create(t, s); }},
        {"FlipX", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFlipX::create(t, s); }},
        {"FlipY", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFlipY::create(t, s, kOrientationDownOver); }},
        {"FlipAngular", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFlipAngular::create(t, s); }},
        {"ZoomFlipX", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionZoomFlipX::create(t, s); }},
        {"ZoomFlipY", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionZoomFlipY::create(t, s); }},
        {"ZoomFlipAngular", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionZoomFlipAngular::create(t, s, kOrientationLeftOver); }},
        {"TurnOffTiles", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionTurnOffTiles::create(t, s); }},
        {"SplitCols", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSplitCols::create(t, s); }},
        {"SplitRows", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionSplitRows::create(t, s); }},
        {"FadeTR", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFadeTR::create(t, s); }},
        {"FadeBL", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFadeBL::create(t, s); }},
        {"FadeUp", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFadeUp::create(t, s); }},
        {"FadeDown", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFadeDown::create(t, s); }},
        {"PageTurn", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionPageTurn::create(t, s, false); }},
        {"PageTurnBack", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionPageTurn::create(t, s, true); }},
        {"Fade", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionFade::create(t, s); }},
        {"CrossFade", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionCrossFade::create(t, s); }},
        {"Progress", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgress::create(t, s); }},
        {"RadialCCW", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressRadialCCW::create(t, s); }},
        {"RadialCW", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressRadialCW::create(t, s); }},
        {"Horizontal", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressHorizontal::create(t, s); }},
        {"Vertical", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressVertical::create(t, s); }},
        {"InOut", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressInOut::create(t, s); }},
        {"OutIn", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressOutIn::create(t, s); }},
    };
}

class TransitionTest : public ::testing::Test
{
protected:
    TransitionTest()
    {
        out = CCScene::create();
        out->retain();
        harness.show(out);
        in = CCScene::create();
        in->retain();
    }
    ~TransitionTest() override
    {
        out->release();
        in->release();
    }

    bool dispatching() { return harness.director()->getTouchDispatcher()->isDispatchEvents(); }

    // Runs the transition (retained by the test) until it has switched.
    void runToEnd(CCTransitionScene* t, float d)
    {
        harness.director()->replaceScene(t);
        harness.ticks((int)(d * 60) + 6);
    }

    DirectorHarness harness;
    CCScene* out;
    CCScene* in;
};

// Every family ends with the incoming scene running, touches dispatched, the
// outgoing scene reset and visible, no actions or grids left, and the
// transition gone.
TEST_F(TransitionTest, EveryFamilyEndsInTheSameState)
{
    for (const Family& f : families()) {
        CCScene* from = CCScene::create();
        harness.show(from);
        CCScene* to = CCScene::create();
        CCTransitionScene* t = f.make(0.5f, to);
        ASSERT_NE(nullptr, t) << f.name;
        t->retain();
        EXPECT_FALSE(dispatching()) << f.name;
        runToEnd(t, 0.5f);
        EXPECT_EQ(to, harness.director()->getRunningScene()) << f.name;
        EXPECT_TRUE(dispatching()) << f.name;
        EXPECT_TRUE(to->isVisible()) << f.name;
        EXPECT_TRUE(from->isVisible()) << f.name;
        EXPECT_FLOAT_EQ(0, from->getPosition().x) << f.name;
        EXPECT_FLOAT_EQ(0, to->getPosition().x) << f.name;
        EXPECT_FLOAT_EQ(1, from->getScaleX()) << f.name;
        EXPECT_FLOAT_EQ(1, to->getScaleY()) << f.name;
        EXPECT_FLOAT_EQ(0, from->getRotation()) << f.name;
        EXPECT_FALSE(to->getCamera()->isDirty()) << f.name;
        EXPECT_FALSE(from->getGrid() && from->getGrid()->isActive()) << f.name;
        EXPECT_FALSE(to->getGrid() && to->getGrid()->isActive()) << f.name;
        EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(to)) << f.name;
        EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(from)) << f.name;
        EXPECT_EQ(1u, t->retainCount()) << f.name << ": only the test holds it";
        EXPECT_EQ(0, CCTransitionScene::transitionsHoldingTouches()) << f.name;
        t->release();
    }
}

TEST(TransitionNoSceneTest, WithoutARunningSceneAnEmptyOutgoingSceneIsUsed)
{
    DirectorHarness harness;
    if (harness.director()->getRunningScene()) {
        GTEST_SKIP() << "needs a process of its own (ctest runs each test so)";
    }
    CCScene* in = CCScene::create();
    CCTransitionScene* t = CCTransitionMoveInR::create(0.2f, in);
    ASSERT_NE(nullptr, t->getOutScene());
    EXPECT_NE(in, t->getOutScene());
    harness.director()->runWithScene(t);
    harness.ticks(20);
    EXPECT_EQ(in, harness.director()->getRunningScene());
}

TEST_F(TransitionTest, SlideInLeftOverlapsByHalfAPoint)
{
    CCTransitionSlideInL* t = CCTransitionSlideInL::create(1, in);
    EXPECT_FALSE(t->isInSceneOnTop());
    harness.director()->replaceScene(t);
    harness.tick();
    EXPECT_FLOAT_EQ(-799.5f, in->getPosition().x);
    harness.ticks(70);
    EXPECT_EQ(in, harness.director()->getRunningScene());
    // Both moved by 799.5 before the reset.
    EXPECT_FLOAT_EQ(0, in->getPosition().x);

    CCTransitionSlideInR* r = CCTransitionSlideInR::create(1, out);
    EXPECT_TRUE(r->isInSceneOnTop());
}

TEST_F(TransitionTest, FlipYWithOrientationOneTurnsFromNinety)
{
    auto eyeAfterStart = [&](tOrientation o) {
        CCScene* from = CCScene::create();
        harness.show(from);
        CCScene* to = CCScene::create();
        harness.director()->replaceScene(CCTransitionFlipY::create(1, to, o));
        harness.tick();
        // The incoming orbit starts half-way.
        harness.ticks(33);
        float x, y, z;
        to->getCamera()->getEyeXYZ(&x, &y, &z);
        harness.ticks(40);
        return y;
    };
    float down = eyeAfterStart(kOrientationDownOver);
    float up = eyeAfterStart(kOrientationUpOver);
    EXPECT_GT(down * up, -1e9f);
    EXPECT_LT(down * up, 0) << "the two orientations start on opposite sides";

    // Orientation 1 starts like an orbit from angle Z 90 turning by -90.
    CCNode* probe = CCNode::create();
    CCOrbitCamera* orbit = CCOrbitCamera::create(0.5f, 1, 0, 90, -90, 90, 0);
    orbit->startWithTarget(probe);
    orbit->update(0.05f);
    float x, y, z;
    probe->getCamera()->getEyeXYZ(&x, &y, &z);
    EXPECT_GT(y * down, 0);
}

TEST_F(TransitionTest, TouchesAreOffFromCreationToTheSwitch)
{
    CCTransitionScene* t = CCTransitionMoveInL::create(0.2f, in);
    EXPECT_FALSE(dispatching());
    harness.director()->replaceScene(t);
    harness.ticks(10);
    EXPECT_FALSE(dispatching());
    harness.ticks(10);
    EXPECT_TRUE(dispatching());
}

// A transition made and dropped, or one that never finishes and is
// replaced, used to leave touch input off for good.
TEST_F(TransitionTest, DroppedOrReplacedTransitionsGiveTouchesBack)
{
    CCTransitionFadeTR::create(1, in);
    EXPECT_FALSE(dispatching());
    harness.tick(); // drains the pool
    EXPECT_TRUE(dispatching());

    CCTransitionScene* never = CCTransitionScene::create(1, in);
    harness.director()->replaceScene(never);
    harness.ticks(5);
    EXPECT_FALSE(dispatching());
    CCScene* next = CCScene::create();
    harness.director()->replaceScene(next);
    harness.ticks(2);
    EXPECT_EQ(next, harness.director()->getRunningScene());
    EXPECT_TRUE(dispatching());

    // While a second transition holds them, dropping the first does not.
    CCTransitionScene* held = CCTransitionScene::create(1, in);
    held->retain();
    CCTransitionSceneOriented::create(1, in, kOrientationUpOver);
    harness.tick();
    EXPECT_FALSE(dispatching());
    held->release();
    EXPECT_TRUE(dispatching());
}

// Replaced while running, the transition cleans up the outgoing scene by
// the director's rule (the flag was read before it was ever written).
TEST_F(TransitionTest, ReplacedWhileRunningCleansUpTheOutgoingScene)
{
    out->runAction(CCRepeatForever::create(CCRotateBy::create(1, 10)));
    harness.director()->replaceScene(CCTransitionMoveInL::create(2, in));
    harness.ticks(5);
    EXPECT_EQ(1u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(out));
    harness.director()->replaceScene(CCScene::create());
    harness.ticks(2);
    EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(out));
    // The incoming scene left with the transition, and with it the actions
    // that kept the transition (and its hold on touches) alive.
    EXPECT_FALSE(in->isRunning());
    EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(in));
    EXPECT_TRUE(dispatching());
}

// Replaced by a plain scene a quarter of the way in, a transition of any
// family leaves nothing behind: touches are dispatched again, no hold is
// counted, and no paused action of a child (the fade's colour layer, the
// cross-fade's images, the progress node) keeps the transition or either
// scene alive.
TEST_F(TransitionTest, EveryFamilyReplacedMidRunIsFreedAndGivesTouchesBack)
{
    for (const Family& f : families()) {
        if (std::string(f.name) == "Progress") {
            continue; // switches at once: never caught mid-run
        }
        CCScene* from = CCScene::create();
        from->retain();
        harness.show(from);
        CCScene* to = CCScene::create();
        to->retain();
        CCTransitionScene* t = f.make(1, to);
        ASSERT_NE(nullptr, t) << f.name;
        t->retain();
        harness.director()->replaceScene(t);
        harness.tick(0);
        harness.tick(0.25);
        ASSERT_EQ(t, harness.director()->getRunningScene()) << f.name;

        CCScene* next = CCScene::create();
        harness.director()->replaceScene(next);
        harness.ticks(30, 0.1);
        EXPECT_EQ(next, harness.director()->getRunningScene()) << f.name;
        EXPECT_TRUE(next->isRunning()) << f.name << ": the scene that replaced it entered";
        EXPECT_EQ(1u, t->retainCount()) << f.name << ": only the test holds it";
        EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(to)) << f.name;
        t->release();
        EXPECT_TRUE(dispatching()) << f.name;
        EXPECT_EQ(0, CCTransitionScene::transitionsHoldingTouches()) << f.name;
        EXPECT_EQ(1u, to->retainCount()) << f.name;
        EXPECT_EQ(1u, from->retainCount()) << f.name;
        to->release();
        from->release();
    }

    // A later transition still gives touches back when it is done.
    CCTransitionScene* after = CCTransitionMoveInL::create(0.2f, in);
    runToEnd(after, 0.2f);
    EXPECT_EQ(in, harness.director()->getRunningScene());
    EXPECT_TRUE(dispatching());
}

// A transition that takes over from one still running shows it as its
// outgoing scene: the first runs on (so the actions the second runs on it
// finish) but can no longer switch the director away from the second, which
// ends on its own scene; the first leaves with it, with its scenes.
TEST_F(TransitionTest, ReplacedByAnotherTransitionTheFirstRunsOnWithoutSwitching)
{
    CCTransitionScene* first = CCTransitionMoveInL::create(1, in);
    first->retain();
    harness.director()->replaceScene(first);
    harness.tick(0);
    harness.tick(0.25);
    ASSERT_EQ(first, harness.director()->getRunningScene());

    CCScene* last = CCScene::create();
    last->retain();
    CCTransitionScene* second = CCTransitionFade::create(2, last);
    second->retain();
    ASSERT_EQ(first, second->getOutScene());
    harness.director()->replaceScene(second);
    harness.tick(0);
    EXPECT_TRUE(first->isRunning());
    EXPECT_TRUE(in->isRunning());
    EXPECT_TRUE(out->isRunning());
    // Well past the end of the first: the second still runs.
    harness.ticks(10, 0.1);
    EXPECT_EQ(second, harness.director()->getRunningScene());
    EXPECT_FALSE(dispatching());
    harness.ticks(20, 0.1);
    EXPECT_EQ(last, harness.director()->getRunningScene());
    EXPECT_TRUE(last->isRunning());
    EXPECT_FALSE(in->isRunning());
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(dispatching());
    EXPECT_EQ(0u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(in));
    EXPECT_EQ(1u, second->retainCount()) << "only the test holds it";
    second->release();
    EXPECT_EQ(1u, first->retainCount()) << "only the test holds it";
    first->release();
    EXPECT_EQ(0, CCTransitionScene::transitionsHoldingTouches());
    last->release();
}

// A transition to the scene a running one leads to, dropped in the same frame
// for another change that takes over the running one, leaves the running
// one's actions alone: it never entered, and the scene still moves on.
TEST_F(TransitionTest, DroppedBeforeEnteringLeavesTheRunningTransitionsActions)
{
    CCTransitionScene* first = CCTransitionMoveInL::create(1, in);
    harness.director()->replaceScene(first);
    harness.tick(0);
    harness.tick(0.25);
    ASSERT_EQ(first, harness.director()->getRunningScene());
    ASSERT_EQ(1u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(in));

    harness.director()->replaceScene(CCTransitionFade::create(1, in));
    CCScene* last = CCScene::create();
    harness.director()->replaceScene(CCTransitionFade::create(1, last));
    EXPECT_EQ(1u, harness.director()->getActionManager()->numberOfRunningActionsInTarget(in));
    const float x = in->getPositionX();
    harness.tick(0.1);
    EXPECT_TRUE(in->isRunning());
    EXPECT_NE(x, in->getPositionX()) << "the first transition's move goes on";
    harness.ticks(30, 0.1);
    EXPECT_EQ(last, harness.director()->getRunningScene());
    EXPECT_FALSE(in->isRunning());
    EXPECT_EQ(0, CCTransitionScene::liveTransitions());
}

// A game that stops every action of a scene, or of the running transition,
// while a transition runs does not freeze it: every family still ends on its
// incoming scene, with touches back and no transition left alive. The same
// holds for a transition that starts from another one still running (some
// classes run all their actions on that one, their finish included) when
// the game stops that one's actions (the transition it holds from its own
// replaceScene), or both transitions'.
TEST_F(TransitionTest, StoppingAllActionsMidRunStillEndsEveryFamily)
{
    typedef std::function<void(CCTransitionScene*, CCScene*, CCScene*)> Stop;
    struct Row
    {
        const char* what;
        // Whether it starts from a fade still running.
        bool fromTransition;
        Stop stop;
    };
    const std::vector<Row> rows = {
        {"incoming scene", false, [](CCTransitionScene*, CCScene* to, CCScene*) { to->stopAllActions(); }},
        {"outgoing scene", false, [](CCTransitionScene*, CCScene*, CCScene* from) { from->stopAllActions(); }},
        {"transition", false, [](CCTransitionScene* t, CCScene*, CCScene*) { t->stopAllActions(); }},
        {"transition it starts from", true, [](CCTransitionScene*, CCScene*, CCScene* from) { from->stopAllActions(); }},
        {"both transitions", true,
         [](CCTransitionScene* t, CCScene*, CCScene* from) {
             from->stopAllActions();
             t->stopAllActions();
         }},
    };
    for (const Row& row : rows) {
        for (const Family& f : families()) {
            CCScene* from;
            if (row.fromTransition) {
                harness.show(CCScene::create());
                from = CCTransitionFade::create(2, CCScene::create());
                harness.director()->replaceScene(from);
                harness.ticks(5);
            } else {
                from = CCScene::create();
                harness.show(from);
            }
            CCScene* to = CCScene::create();
            CCTransitionScene* t = f.make(0.5f, to);
            harness.director()->replaceScene(t);
            harness.ticks(10);
            if (harness.director()->getRunningScene() != t) {
                // The base progress class has nothing to animate: it has ended.
                EXPECT_STREQ("Progress", f.name);
                continue;
            }
            ASSERT_EQ(from, t->getOutScene()) << f.name;
            row.stop(t, to, from);
            harness.ticks(60);
            EXPECT_EQ(to, harness.director()->getRunningScene()) << f.name << ", stopped on the " << row.what;
            EXPECT_TRUE(dispatching()) << f.name << ", stopped on the " << row.what;
            EXPECT_EQ(0, CCTransitionScene::liveTransitions()) << f.name << ", stopped on the " << row.what;
        }
    }
}

// A transition never goes below a node that one of its scenes holds, however
// many nodes lie between: drawing, entering and leaving would follow the
// loop until the stack ran out.
TEST_F(TransitionTest, NeverBelowANodeOfItsScenes)
{
    CCTransitionScene* t = CCTransitionFade::create(1, in);
    CCNode* holder = CCNode::create();
    CCNode* between = CCNode::create();
    holder->addChild(between);
    between->addChild(t);
    out->addChild(holder);
    EXPECT_EQ(nullptr, holder->getParent());
    CCNode* inside = CCNode::create();
    in->addChild(inside);
    inside->addChild(holder);
    EXPECT_EQ(nullptr, holder->getParent());
    // A plain tree beside it is unaffected.
    CCNode* leaf = CCNode::create();
    inside->addChild(leaf);
    EXPECT_EQ(inside, leaf->getParent());
    harness.tick();
}

// The loop check, differential: random forests of nodes, scenes and live
// transitions (each showing one of the scenes), changed by random moves; each
// addChild is refused exactly when a walk forwards from the child (through
// children and the scenes each transition shows) reaches the new parent or a
// node above it, as the check once walked.
namespace {
bool reachesForwards(CCNode* from, CCNode* target)
{
    auto selfOrAbove = [&](CCNode* n) {
        for (CCNode* up = target; up; up = up->getHolder()) {
            if (up == n) {
                return true;
            }
        }
        return false;
    };
    std::vector<CCNode*> pending(1, from);
    std::set<CCNode*> seen(pending.begin(), pending.end());
    while (!pending.empty()) {
        CCNode* n = pending.back();
        pending.pop_back();
        if (selfOrAbove(n)) {
            return true;
        }
        std::vector<CCNode*> next;
        if (CCTransitionScene* t = dynamic_cast<CCTransitionScene*>(n)) {
            next.push_back(t->getInScene());
            next.push_back(t->getOutScene());
        }
        for (unsigned int i = 0; n->getChildren() && i < n->getChildren()->count(); i++) {
            next.push_back((CCNode*)n->getChildren()->objectAtIndex(i));
        }
        for (CCNode* m : next) {
            if (m && seen.insert(m).second) {
                pending.push_back(m);
            }
        }
    }
    return false;
}
} // namespace

TEST_F(TransitionTest, LoopRefusalMatchesAForwardWalkOverRandomMoves)
{
    LogCapture log;
    const unsigned int seeds[] = {3, 58, 101, 2026, 777};
    for (unsigned int seed : seeds) {
        std::mt19937 random(seed);
        std::vector<CCNode*> pool;
        std::vector<CCScene*> scenes;
        for (int i = 0; i < 4; i++) {
            scenes.push_back(CCScene::create());
            pool.push_back(scenes.back());
        }
        for (int i = 0; i < 3; i++) {
            pool.push_back(CCTransitionFade::create(1, scenes[random() % scenes.size()]));
        }
        for (int i = 0; i < 14; i++) {
            pool.push_back(CCNode::create());
        }
        for (CCNode* n : pool) {
            n->retain();
        }
        std::ostringstream schedule;
        for (int step = 0; step < 400; step++) {
            const unsigned int pi = random() % pool.size(), ci = random() % pool.size();
            CCNode* parent = pool[pi];
            CCNode* child = pool[ci];
            if (random() % 5 == 0) {
                schedule << " rm(" << ci << ")";
                child->removeFromParentAndCleanup(false);
                continue;
            }
            schedule << " add(" << pi << "," << ci << ")";
            SCOPED_TRACE("seed " + std::to_string(seed) + ", schedule:" + schedule.str());
            if (child->getParent()) {
                child->removeFromParentAndCleanup(false);
            }
            const bool loop = reachesForwards(child, parent);
            parent->addChild(child);
            ASSERT_EQ(!loop, child->getParent() == parent);
        }
        for (CCNode* n : pool) {
            n->removeFromParentAndCleanup(false);
        }
        for (CCNode* n : pool) {
            n->release();
        }
    }
    harness.tick();
}

// The same with transitions made and destroyed during the schedule, each
// showing a scene or another transition; the running scene (the outgoing
// scene of them all) is in the pool, so incoming scenes land below its nodes
// and its nodes below them.
TEST_F(TransitionTest, LoopRefusalMatchesAForwardWalkWhileTransitionsComeAndGo)
{
    LogCapture log;
    const unsigned int seeds[] = {1, 7, 58, 404, 9001};
    int throughTransitions = 0;   // refusals that only a transition's scene explains
    for (unsigned int seed : seeds) {
        std::mt19937 random(seed);
        std::vector<CCNode*> pool;
        std::vector<CCScene*> shown;   // what a new transition may show
        pool.push_back(out);
        for (int i = 0; i < 3; i++) {
            shown.push_back(CCScene::create());
            pool.push_back(shown.back());
        }
        for (int i = 0; i < 10; i++) {
            pool.push_back(CCNode::create());
        }
        for (CCNode* n : pool) {
            n->retain();
        }
        std::ostringstream schedule;
        for (int step = 0; step < 400; step++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", schedule:" + schedule.str());
            const unsigned int what = random() % 8;
            if (what == 0) {
                // A transition over a scene or over another transition.
                const unsigned int si = random() % shown.size();
                CCTransitionScene* t = CCTransitionFade::create(1, shown[si]);
                t->retain();
                pool.push_back(t);
                shown.push_back(t);
                schedule << " t(" << si << ")=" << pool.size() - 1;
                continue;
            }
            if (what == 1) {
                // The last reference to a transition goes: out of the pool
                // and out of the trees.
                std::vector<size_t> ts;
                for (size_t i = 0; i < pool.size(); i++) {
                    if (dynamic_cast<CCTransitionScene*>(pool[i])) ts.push_back(i);
                }
                if (ts.empty()) continue;
                const size_t k = ts[random() % ts.size()];
                CCNode* t = pool[k];
                schedule << " drop(" << k << ")";
                t->removeFromParentAndCleanup(false);
                t->removeAllChildrenWithCleanup(false);
                pool.erase(pool.begin() + (long)k);
                shown.erase(std::find(shown.begin(), shown.end(), (CCScene*)t));
                t->release();
                harness.tick();
                continue;
            }
            const unsigned int pi = random() % pool.size(), ci = random() % pool.size();
            CCNode* parent = pool[pi];
            CCNode* child = pool[ci];
            if (what == 2) {
                schedule << " rm(" << ci << ")";
                child->removeFromParentAndCleanup(false);
                continue;
            }
            if (child == out) continue;   // the running scene stays a root
            schedule << " add(" << pi << "," << ci << ")";
            if (child->getParent()) {
                child->removeFromParentAndCleanup(false);
            }
            const bool loop = reachesForwards(child, parent);
            throughTransitions += loop && !parent->isSelfOrBelow(child) ? 1 : 0;
            parent->addChild(child);
            ASSERT_EQ(!loop, child->getParent() == parent) << "step " << step;
        }
        for (CCNode* n : pool) {
            n->removeFromParentAndCleanup(false);
        }
        for (CCNode* n : pool) {
            n->removeAllChildrenWithCleanup(false);
        }
        for (CCNode* n : pool) {
            n->release();
        }
        harness.tick();
    }
    EXPECT_GT(throughTransitions, 0);
}

TEST_F(TransitionTest, PageTurnGridAndOrder)
{
    CCTransitionPageTurn* fwd = CCTransitionPageTurn::create(1, in, false);
    EXPECT_FALSE(fwd->isInSceneOnTop());
    harness.director()->replaceScene(fwd);
    harness.ticks(10);
    CCGrid3D* g = dynamic_cast<CCGrid3D*>(out->getGrid());
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(16, g->getGridSize().x);
    EXPECT_EQ(12, g->getGridSize().y);
    EXPECT_TRUE(in->isVisible()) << "underneath from the start";
    harness.ticks(70);

    CCScene* next = CCScene::create();
    CCTransitionPageTurn* back = CCTransitionPageTurn::create(1, next, true);
    EXPECT_TRUE(back->isInSceneOnTop());
    harness.director()->replaceScene(back);
    harness.tick();
    EXPECT_FALSE(next->isVisible()) << "hidden at set-up";
    harness.tick();
    EXPECT_TRUE(next->isVisible()) << "shown by the first step of its sequence";
    ASSERT_NE(nullptr, dynamic_cast<CCGrid3D*>(next->getGrid()));
    harness.ticks(70);
    EXPECT_EQ(next, harness.director()->getRunningScene());
}

TEST(TransitionPortraitTest, PageTurnOnATallWindowUsesTwelveByTwelve)
{
    DirectorHarness harness(480, 800);
    harness.show(CCScene::create());
    CCScene* in = CCScene::create();
    CCTransitionPageTurn* t = CCTransitionPageTurn::create(1, in, false);
    CCScene* out = t->getOutScene();
    harness.director()->replaceScene(t);
    harness.ticks(3);
    ASSERT_NE(nullptr, out->getGrid());
    EXPECT_EQ(12, out->getGrid()->getGridSize().x);
    EXPECT_EQ(16, out->getGrid()->getGridSize().y);
}

TEST(TransitionGridSizeTest, TileGridFollowsTheAspectRatio)
{
    {
        DirectorHarness harness(800, 480);
        EXPECT_EQ(20, ccTransitionTileGridSize().x);
        EXPECT_EQ(12, ccTransitionTileGridSize().y);
    }
    DirectorHarness harness(1136, 640);
    EXPECT_EQ(21, ccTransitionTileGridSize().x);
}

TEST_F(TransitionTest, TurnOffTilesRunsTheSameOrderTwice)
{
    auto offPattern = [&](int ticks) {
        CCScene* from = CCScene::create();
        harness.show(from);
        harness.director()->replaceScene(CCTransitionTurnOffTiles::create(1, CCScene::create()));
        harness.ticks(ticks);
        std::string pattern;
        CCTiledGrid3D* g = dynamic_cast<CCTiledGrid3D*>(from->getGrid());
        if (!g) return pattern;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 12; ++j) pattern += g->tile(ccg(i, j)).tr.x == 0 ? '0' : '1';
        harness.ticks(70);
        return pattern;
    };
    std::string a = offPattern(25);
    std::string b = offPattern(25);
    ASSERT_EQ(240u, a.size());
    EXPECT_NE(std::string::npos, a.find('0'));
    EXPECT_NE(std::string::npos, a.find('1'));
    // The same order: one run's switched-off tiles contain the other's.
    int offA = 0, offB = 0, mismatches = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        offA += a[k] == '0';
        offB += b[k] == '0';
        mismatches += a[k] != b[k];
    }
    EXPECT_EQ(std::abs(offA - offB), mismatches);
    EXPECT_LE(mismatches, 1);
}

TEST_F(TransitionTest, SplitShowsTheIncomingSceneOnlyOnceOpen)
{
    CCTransitionSplitCols* t = CCTransitionSplitCols::create(1, in);
    harness.director()->replaceScene(t);
    harness.ticks(20);
    EXPECT_FALSE(in->isVisible());
    EXPECT_TRUE(out->isVisible());
    ASSERT_NE(nullptr, t->getGrid()) << "the transition itself is split";
    harness.ticks(20);
    EXPECT_TRUE(in->isVisible());
    EXPECT_FALSE(out->isVisible());
    harness.ticks(30);
    EXPECT_EQ(in, harness.director()->getRunningScene());
}

TEST_F(TransitionTest, FadeThroughAColour)
{
    CCTransitionFade* black = CCTransitionFade::create(1, CCScene::create());
    EXPECT_EQ(0, black->getColor().r);
    EXPECT_EQ(0, black->getColor().a);

    CCScene* next = in;
    CCScene* in = out;
    CCTransitionFade* white = CCTransitionFade::create(1, next, ccc3(255, 255, 255));
    white->retain();
    harness.director()->replaceScene(white);
    harness.ticks(2);
    CCLayerColor* layer = dynamic_cast<CCLayerColor*>(white->getChildByTag(kSceneFade));
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(255, layer->getColor().r);
    EXPECT_LT(layer->getOpacity(), 20);
    EXPECT_FALSE(next->isVisible());
    harness.ticks(29);
    EXPECT_GT(layer->getOpacity(), 240) << "full white at half time";
    harness.ticks(3);
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(in->isVisible());
    harness.ticks(40);
    EXPECT_EQ(next, harness.director()->getRunningScene());
    EXPECT_EQ(nullptr, white->getChildByTag(kSceneFade));
    white->release();
}

TEST_F(TransitionTest, ProgressTransitionsCaptureAndWipe)
{
    CCTransitionProgressInOut* inOut = CCTransitionProgressInOut::create(1, in);
    EXPECT_FALSE(inOut->isInSceneOnTop());
    harness.director()->replaceScene(inOut);
    harness.tick();
    CCProgressTimer* node = dynamic_cast<CCProgressTimer*>(inOut->getChildByTag(kCCSceneRadial));
    ASSERT_NE(nullptr, node);
    EXPECT_FLOAT_EQ(0, node->getPercentage()) << "covers nothing at first";
    EXPECT_TRUE(out->isVisible()) << "both scenes drawn";
    harness.ticks(80);
    EXPECT_EQ(in, harness.director()->getRunningScene());

    CCScene* next = CCScene::create();
    CCTransitionProgressRadialCW* cw = CCTransitionProgressRadialCW::create(1, next);
    harness.director()->replaceScene(cw);
    harness.tick();
    EXPECT_FALSE(in->isVisible()) << "the captured outgoing scene is hidden";
    node = dynamic_cast<CCProgressTimer*>(cw->getChildByTag(kCCSceneRadial));
    ASSERT_NE(nullptr, node);
    EXPECT_TRUE(node->isReverseDirection());
    EXPECT_TRUE(node->getSprite()->isFlipY());
    harness.ticks(80);
}

// Each wipe's timer: its type, direction, bar geometry and the percentage it
// starts from, read on the first frame.
TEST_F(TransitionTest, EveryProgressWipeSetsUpItsTimer)
{
    struct Wipe
    {
        const char* name;
        std::function<CCTransitionScene*(float, CCScene*)> make;
        CCProgressTimerType type;
        bool reverse;
        CCPoint midpoint, rate; // bars only
        float percentage;
    };
    const Wipe wipes[] = {
        {"RadialCCW", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressRadialCCW::create(t, s); },
         kCCProgressTimerTypeRadial, false, CCPoint(), CCPoint(), 100},
        {"RadialCW", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressRadialCW::create(t, s); },
         kCCProgressTimerTypeRadial, true, CCPoint(), CCPoint(), 100},
        {"Horizontal",
         [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressHorizontal::create(t, s); },
         kCCProgressTimerTypeBar, false, CCPoint(1, 0), CCPoint(1, 0), 100},
        {"Vertical", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressVertical::create(t, s); },
         kCCProgressTimerTypeBar, false, CCPoint(0, 0), CCPoint(0, 1), 100},
        {"InOut", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressInOut::create(t, s); },
         kCCProgressTimerTypeBar, false, CCPoint(0.5f, 0.5f), CCPoint(1, 1), 0},
        {"OutIn", [](float t, CCScene* s) { return (CCTransitionScene*)CCTransitionProgressOutIn::create(t, s); },
         kCCProgressTimerTypeBar, false, CCPoint(0.5f, 0.5f), CCPoint(1, 1), 100},
    };
    for (const Wipe& w : wipes) {
        SCOPED_TRACE(w.name);
        CCTransitionScene* t = w.make(1, CCScene::create());
        harness.director()->replaceScene(t);
        harness.tick();
        CCProgressTimer* node = dynamic_cast<CCProgressTimer*>(t->getChildByTag(kCCSceneRadial));
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(w.type, node->getType());
        EXPECT_EQ(w.reverse, node->isReverseDirection());
        if (w.type == kCCProgressTimerTypeBar) {
            EXPECT_TRUE(node->getMidpoint().equals(w.midpoint));
            EXPECT_TRUE(node->getBarChangeRate().equals(w.rate));
        }
        EXPECT_FLOAT_EQ(w.percentage, node->getPercentage());
        harness.ticks(80);
    }
}

// The base progress transition stopped the program when run (scripts can
// make one): it switches at once now.
TEST_F(TransitionTest, BaseProgressTransitionSwitchesAtOnce)
{
    LogCapture log;
    harness.director()->replaceScene(CCTransitionProgress::create(5, in));
    harness.ticks(4);
    EXPECT_EQ(in, harness.director()->getRunningScene());
    EXPECT_TRUE(log.contains("no progress node"));
}

TEST(TransitionDeathTest, SceneMustBeGivenAndNotTheRunningOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DirectorHarness harness;
    CCScene* running = CCScene::create();
    harness.show(running);
    EXPECT_DEATH(CCTransitionFadeTR::create(1, NULL), "scene != __null");
    EXPECT_DEATH(CCTransitionFadeTR::create(1, running), "m_pInScene != m_pOutScene");
}

} // namespace
