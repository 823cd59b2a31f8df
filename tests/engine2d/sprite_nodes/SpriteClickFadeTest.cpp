/*
 * Checks two sprite features through their visible results: clicks reported to a script handler,
 * and the fading copies a sprite drops behind it. The click tests mostly put sprites on the scene,
 * send a touch begin and end through the harness's view, and read back the calls the script engine
 * recorded. The fade tests reuse that fixture but drive time instead, counting the copies among a
 * node's children after a fixed number of ticks. A click needs touch enabled, a registered handler
 * and a running, visible sprite together, so tests set these separately.
 */
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCLayer.h"
#include "CCMenu.h"
#include "CCPointExtension.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouchDispatcher.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// A running scene on a 128 x 128 window (one pixel per point) and a
// recording script engine. Sprites have no texture: their content size,
// set through the texture rectangle, is what the hit test uses.
class SpriteClickTest : public ::testing::Test
{
protected:
    SpriteClickTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
    }

    CCTouchDispatcher* dispatcher() { return harness.director()->getTouchDispatcher(); }

    // A w x h sprite centred at (x, y) in GL coordinates.
    CCSprite* sprite(float x, float y, float w, float h, CCNode* parent = nullptr)
    {
        CCSprite* s = CCSprite::create();
        s->setTextureRect(CCRect(0, 0, w, h));
        s->setPosition(ccp(x, y));
        (parent ? parent : scene)->addChild(s);
        return s;
    }

    // One finger from (x0, y0) to (x1, y1), in GL coordinates.
    void tap(float x0, float y0, float x1, float y1)
    {
        int ids[1] = {0};
        // The view takes y measured down from the top edge, so GL heights are flipped: on the 128
        // point window, y 40 is sent as 88.
        float xs[1] = {x0}, ys[1] = {GLTestContext::kHeight - y0};
        // Begin and end carry the same finger id, which makes them one touch. No move is sent
        // between them, so the distance is judged from the two ends.
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        xs[0] = x1;
        ys[0] = GLTestContext::kHeight - y1;
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    // Returns the handler number of each recorded click, in call order. The record grows until
    // engine->clear(), so a test with several taps must clear it or expect them all together.
    std::vector<long long> clicks()
    {
        std::vector<long long> out;
        for (const ScriptCall& c : engine->callsOf("executeSpriteClickEvent")) {
            out.push_back(c.ints.at(0));
        }
        return out;
    }

    // Members are built in declaration order and destroyed in reverse, so the script engine exists
    // before the harness and outlives it.
    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
};

TEST_F(SpriteClickTest, ClicksNeedAShortMoveEndingInside)
{
    // The tolerance is 20 and applies to each axis by itself: 40,40 to 59.9,59.9 moves 19.9 on
    // both axes, about 28.1 in a straight line, and still clicks. A move of exactly 20 on one axis
    // does not.
    struct Case
    {
        float x0, y0, x1, y1;
        bool click;
    } cases[] = {
        {40, 40, 59.9f, 59.9f, true},
        {40, 40, 60, 40, false},   // exactly the tolerance
        {40, 40, 40, 20, false},
        {108, 64, 118, 64, false}, // ends outside, however short
        {10, 64, 12, 64, false},   // begins outside
    };
    CCSprite* s = sprite(64, 64, 100, 100);  // 14 .. 114
    s->registerScriptClickHandler(5);
    s->setTouchEnabled(true);
    for (const Case& c : cases) {
        engine->clear();
        tap(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(c.click ? 1u : 0u, clicks().size()) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
    // A wider tolerance lets the longer move click.
    s->setTouchSA(30);
    engine->clear();
    // A move of 25 fails the default tolerance of 20 but passes 30.
    tap(40, 40, 65, 40);
    EXPECT_EQ(std::vector<long long>({5}), clicks());
}

TEST_F(SpriteClickTest, RegistrationFollowsTouchAndRunning)
{
    CCSprite* s = CCSprite::create();
    EXPECT_FALSE(s->isTouchEnabled());
    EXPECT_EQ(20.0f, s->getTouchSA());
    EXPECT_EQ(10, s->getTouchPriority());
    s->setTouchEnabled(true);
    EXPECT_EQ(nullptr, dispatcher()->findHandler(s)) << "not running";
    scene->addChild(s);
    CCTouchHandler* h = dispatcher()->findHandler(s);
    ASSERT_NE(nullptr, h);
    auto* targeted = dynamic_cast<CCTargetedTouchHandler*>(h);
    ASSERT_NE(nullptr, targeted);
    // Not swallowing lets a touch go on to other sprites below the same point, which the overlap
    // test relies on.
    EXPECT_FALSE(targeted->isSwallowsTouches());
    EXPECT_EQ(10, h->getPriority());
    s->setTouchPriority(-3);
    // Looked up afresh instead of through h, so the check holds even if a priority change replaces
    // the handler object.
    ASSERT_NE(nullptr, dispatcher()->findHandler(s));
    EXPECT_EQ(-3, dispatcher()->findHandler(s)->getPriority());
    s->setTouchEnabled(false);
    EXPECT_EQ(nullptr, dispatcher()->findHandler(s));
    s->setTouchEnabled(true);
    // Leaving the scene drops the registration though touch is still enabled. The sprite itself
    // stays valid here, because no tick has yet drained the autorelease pool that holds it.
    s->removeFromParentAndCleanup(true);
    EXPECT_EQ(nullptr, dispatcher()->findHandler(s));
}

TEST_F(SpriteClickTest, NoClaimWhenHiddenOrWithoutHandler)
{
    CCLayer* parent = CCLayer::create();
    scene->addChild(parent);
    CCSprite* s = sprite(64, 64, 40, 40, parent);
    s->setTouchEnabled(true);
    tap(64, 64, 64, 64);
    EXPECT_TRUE(clicks().empty()) << "touch enabled alone does nothing";
    s->registerScriptClickHandler(9);
    parent->setVisible(false);
    tap(64, 64, 64, 64);
    EXPECT_TRUE(clicks().empty()) << "an invisible parent";
    parent->setVisible(true);
    s->setVisible(false);
    tap(64, 64, 64, 64);
    EXPECT_TRUE(clicks().empty());
    s->setVisible(true);
    tap(64, 64, 64, 64);
    // The record was not cleared in this test, so exactly one 9 also proves that the earlier taps
    // added nothing.
    EXPECT_EQ(std::vector<long long>({9}), clicks());
}

TEST_F(SpriteClickTest, OverlappingSpritesBothClickLowerPriorityFirst)
{
    CCSprite* a = sprite(64, 64, 40, 40);
    CCSprite* b = sprite(64, 64, 40, 40);
    a->registerScriptClickHandler(1);
    b->registerScriptClickHandler(2);
    // The priorities run against the order of adding: a was added first, but b's 5 comes before
    // a's 20. Raising b to 30 later turns the order round.
    a->setTouchPriority(20);
    b->setTouchPriority(5);
    a->setTouchEnabled(true);
    b->setTouchEnabled(true);
    tap(64, 64, 66, 66);
    EXPECT_EQ(std::vector<long long>({2, 1}), clicks());
    // A new priority applies to the next touch.
    b->setTouchPriority(30);
    engine->clear();
    tap(64, 64, 66, 66);
    EXPECT_EQ(std::vector<long long>({1, 2}), clicks());
}

TEST_F(SpriteClickTest, AHandlerMayRemoveItsSprite)
{
    CCSprite* s = sprite(64, 64, 40, 40);
    s->registerScriptClickHandler(4);
    s->setTouchEnabled(true);
    harness.tick();  // the scene is the sprite's only owner now
    // Removal inside the callback drops the last reference while the touch end is still being
    // handled, so the sprite has to survive until that call returns.
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeSpriteClickEvent") {
            s->removeFromParentAndCleanup(true);
        }
    });
    tap(64, 64, 64, 64);
    engine->setHook(nullptr);
    EXPECT_EQ(1u, clicks().size());
}

TEST_F(SpriteClickTest, HandlersAreReleasedOnReplacementAndUnregister)
{
    CCSprite* s = CCSprite::create();
    // With no handler registered there is nothing to release, so the engine must see no call.
    // Registering 4 over 3 then releases 3.
    s->unregisterScriptClickHandler();
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    s->registerScriptClickHandler(3);
    s->registerScriptClickHandler(4);
    EXPECT_EQ(3, engine->last("removeScriptHandler").ints.at(0));
    EXPECT_EQ(0, CCSprite::create()->executeScriptClickHandler());
}

// ---- fade channel

class SpriteFadeTest : public SpriteClickTest
{
protected:
    // Copies are told from the source by pointer alone, so the source must be passed as except
    // when it lives under the same parent. Children that are not sprites are skipped.
    unsigned fadeCopies(CCNode* parent, CCSprite* except)
    {
        unsigned n = 0;
        CCObject* o = NULL;
        CCARRAY_FOREACH(parent->getChildren(), o)
        {
            if (o != except && dynamic_cast<CCSprite*>(o)) {
                n++;
            }
        }
        return n;
    }
    CCSprite* firstCopy(CCNode* parent, CCSprite* except)
    {
        CCObject* o = NULL;
        CCARRAY_FOREACH(parent->getChildren(), o)
        {
            if (o != except && dynamic_cast<CCSprite*>(o)) {
                return (CCSprite*)o;
            }
        }
        return nullptr;
    }
};

TEST_F(SpriteFadeTest, AfterImagesAppearInTheParentAndFadeAway)
{
    CCLayer* parent = CCLayer::create();
    parent->setPosition(ccp(5, 6));
    scene->addChild(parent);
    CCSprite* s = sprite(30, 40, 16, 16, parent);
    // Values that differ from a new sprite's defaults, so a property that was not copied shows up
    // in the checks below.
    s->setFlipX(true);
    s->setFlipY(true);
    s->setRotation(30);
    s->setScaleX(2);
    s->setAnchorPoint(ccp(0, 1));
    s->openFadeChannel(0.25f, 0.5f, NULL);
    // The timer's first tick only starts its clock.
    harness.ticks(3, 0.125);
    // Three ticks give 2 x 0.125 = 0.25 seconds of counted time, just enough for one copy at an
    // interval of 0.25.
    ASSERT_EQ(1u, fadeCopies(parent, s));
    CCSprite* c = firstCopy(parent, s);
    EXPECT_TRUE(ccp(30, 40).equals(c->getPosition()));
    EXPECT_TRUE(c->isFlipX());
    EXPECT_FALSE(c->isFlipY()) << "flip Y is not copied";
    EXPECT_FLOAT_EQ(30, c->getRotation());
    EXPECT_FLOAT_EQ(2, c->getScaleX());
    EXPECT_TRUE(ccp(0, 1).equals(c->getAnchorPoint()));
    EXPECT_TRUE(CCSize(16, 16).equals(c->getContentSize()));
    harness.ticks(2, 0.125);
    EXPECT_EQ(2u, fadeCopies(parent, s));
    EXPECT_LT(c->getOpacity(), 255);

    // Closed: no new copies; those made finish their fade and leave.
    s->closeFadeChannel();
    // Eight ticks make one second, twice the half second fade, so both copies are gone and the
    // source is left.
    harness.ticks(8, 0.125);
    EXPECT_EQ(0u, fadeCopies(parent, s));
    EXPECT_EQ(s, parent->getChildren()->objectAtIndex(0));
}

TEST_F(SpriteFadeTest, WithAFadeNodeCopiesStandAtTheParentsPosition)
{
    CCLayer* parent = CCLayer::create();
    parent->setPosition(ccp(50, 60));
    scene->addChild(parent);
    CCLayer* trail = CCLayer::create();
    scene->addChild(trail);
    CCSprite* s = sprite(3, 4, 16, 16, parent);
    s->openFadeChannel(0.25f, 1.0f, trail);
    EXPECT_EQ(trail, s->getFadeNode());
    harness.ticks(3, 0.125);
    ASSERT_EQ(1u, fadeCopies(trail, s));
    // The copy takes the parent's 50,60 and not the sprite's own 3,4 or the sum 53,64.
    EXPECT_TRUE(ccp(50, 60).equals(firstCopy(trail, s)->getPosition()));
    EXPECT_EQ(0u, fadeCopies(parent, s));
    s->closeFadeChannel();
    EXPECT_EQ(nullptr, s->getFadeNode());
}

// A fade node that takes only children of its own kind (a menu takes menu
// items) keeps no copy, and the program goes on.
TEST_F(SpriteFadeTest, AFadeNodeThatRefusesTheCopyGetsNone)
{
    CCLayer* parent = CCLayer::create();
    scene->addChild(parent);
    CCMenu* menu = CCMenu::create();
    scene->addChild(menu);
    CCSprite* s = sprite(3, 4, 16, 16, parent);
    LogCapture log;
    s->openFadeChannel(0.25f, 1.0f, menu);
    harness.ticks(5, 0.125);
    // Two copies fell due in these ticks. The menu took neither, and they did not go to the
    // sprite's parent instead.
    EXPECT_EQ(0u, menu->getChildrenCount());
    EXPECT_EQ(0u, fadeCopies(parent, s));
    EXPECT_TRUE(log.contains("the fade channel's node refuses the copy"));
    s->closeFadeChannel();
}

TEST_F(SpriteFadeTest, ASpriteThatIsNotRunningDropsNothing)
{
    CCNode* parent = CCNode::create();
    // The parent is in no scene, so this reference is what keeps it and the sprite alive while the
    // ticks drain the autorelease pool.
    parent->retain();
    CCSprite* s = sprite(3, 4, 16, 16, parent);
    s->openFadeChannel(0.125f, 1.0f, NULL);
    harness.ticks(4, 0.125);
    EXPECT_EQ(0u, fadeCopies(parent, s));
    parent->release();
}

// The fade node is held while the channel is open: a script that lets go
// of it first does not leave the sprite pointing at freed memory.
TEST_F(SpriteFadeTest, TheFadeNodeOutlivesTheScriptsHold)
{
    CCLayer* parent = CCLayer::create();
    scene->addChild(parent);
    CCNode* trail = new CCNode();
    CCSprite* s = sprite(3, 4, 16, 16, parent);
    s->openFadeChannel(0.25f, 1.0f, trail);
    // Gives up the reference from new. The trail is in no scene either, so from here the open
    // channel is what keeps it alive.
    trail->release();
    harness.ticks(5, 0.125);
    EXPECT_EQ(2u, fadeCopies(trail, s));
    // Cleanup lets go of it (the fade node may hold the sprite's tree).
    parent->removeFromParentAndCleanup(true);
    EXPECT_EQ(nullptr, s->getFadeNode());
}

} // namespace
