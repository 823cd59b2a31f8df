#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../textures/TextureTestFixture.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCActionProgressTimer.h"
#include "CCAnimation.h"
#include "CCProgressTimer.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"

using namespace engine2d;

namespace {

// Sprite frames of one 64 x 8 texture: frame i is the 8 x 8 square at x = 8i,
// so the frame a sprite shows is read back from its texture rectangle.
class AnimateTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        writeSolidPng("strip.png", 64, 8, 255, 255, 255);
        texture = CCTextureCache::sharedTextureCache()->addImage("strip.png");
        ASSERT_NE(nullptr, texture);
        manager = new CCActionManager();
        sprite = CCSprite::createWithTexture(texture, CCRect(56, 0, 8, 8));
        sprite->retain();
    }
    void TearDown() override
    {
        manager->release();
        sprite->release();
        TextureTest::TearDown();
    }
    CCSpriteFrame* frame(int i) { return CCSpriteFrame::createWithTexture(texture, CCRect(8.0f * i, 0, 8, 8)); }
    // An animation of frames 0.. with the given delay units each.
    CCAnimation* animation(const std::vector<float>& units, float delayPerUnit, unsigned loops = 1)
    {
        CCArray* frames = CCArray::create();
        for (size_t i = 0; i < units.size(); i++) {
            CCAnimationFrame* f = new CCAnimationFrame();
            f->initWithSpriteFrame(frame((int)i), units[i], NULL);
            frames->addObject(f);
            f->release();
        }
        return CCAnimation::create(frames, delayPerUnit, loops);
    }
    int shown() { return (int)(sprite->getTextureRect().origin.x / 8); }

    CCTexture2D* texture = nullptr;
    CCActionManager* manager = nullptr;
    CCSprite* sprite = nullptr;
};

TEST_F(AnimateTest, SplitTimesFollowTheDelayUnits)
{
    struct Case
    {
        std::vector<float> units;
        std::vector<float> splits;
        bool reversed;
    } cases[] = {
        {{1, 1, 1, 1}, {0, 0.25f, 0.5f, 0.75f}, false},
        {{2, 1, 1}, {0, 0.5f, 0.75f}, false},
        // Reversed, the units travel with their frames: 1, 1, 2.
        {{2, 1, 1}, {0, 0.25f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        CCAnimate* a = CCAnimate::create(animation(c.units, 0.1f));
        if (c.reversed) {
            a = (CCAnimate*)a->reverse();
        }
        ASSERT_EQ(c.splits.size(), a->getSplitTimes().size());
        for (size_t i = 0; i < c.splits.size(); i++) {
            EXPECT_NEAR(c.splits[i], a->getSplitTimes()[i], 1e-6) << i;
        }
    }
    EXPECT_NEAR(0.4f, CCAnimate::create(animation({1, 1, 1, 1}, 0.1f))->getDuration(), 1e-6);
    EXPECT_NEAR(1.2f, CCAnimate::create(animation({1, 1, 1, 1}, 0.1f, 3))->getDuration(), 1e-6);
}

TEST_F(AnimateTest, OneFramePerUpdateAndLoopsStartAgain)
{
    CCAnimate* a = CCAnimate::create(animation({1, 1, 1, 1}, 0.1f, 3));
    a->startWithTarget(sprite);
    a->update(0);
    EXPECT_EQ(0, shown());
    // A jump from the first to the last quarter of a loop shows one frame
    // per update.
    a->update(0.9f / 3);
    EXPECT_EQ(1, shown());
    a->update(0.9f / 3);
    EXPECT_EQ(2, shown());
    a->update(0.95f / 3);
    EXPECT_EQ(3, shown());
    // The second loop begins with frame 0 again.
    a->update(1.05f / 3);
    EXPECT_EQ(0, shown());
    a->update(1.3f / 3);
    EXPECT_EQ(1, shown());
}

TEST_F(AnimateTest, TheOriginalFrameComesBackOnlyWhenAsked)
{
    for (bool restore : {true, false}) {
        sprite->setDisplayFrame(frame(7));
        CCAnimation* anim = animation({1, 1}, 0.1f);
        anim->setRestoreOriginalFrame(restore);
        manager->addAction(CCAnimate::create(anim), sprite, false);
        manager->update(0);
        manager->update(0.15f);
        EXPECT_EQ(1, shown());
        // Removed before its end: it is stopped.
        manager->removeAllActionsFromTarget(sprite);
        EXPECT_EQ(restore ? 7 : 1, shown()) << restore;
    }
    // Run to its end.
    sprite->setDisplayFrame(frame(7));
    CCAnimation* anim = animation({1, 1}, 0.1f);
    anim->setRestoreOriginalFrame(true);
    manager->addAction(CCAnimate::create(anim), sprite, false);
    for (int i = 0; i < 5; i++) {
        manager->update(0.06f);
    }
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(sprite));
    EXPECT_EQ(7, shown());
}

TEST_F(AnimateTest, ReadyFlagAndCopies)
{
    CCAnimate* a = CCAnimate::create(animation({1, 1}, 0.1f));
    EXPECT_TRUE(a->getReady());
    a->setReady(false);
    CCAnimate* c = (CCAnimate*)a->copy()->autorelease();
    EXPECT_TRUE(c->getReady());
    EXPECT_FALSE(a->getReady());
    EXPECT_NE(a->getAnimation(), c->getAnimation());
    EXPECT_EQ(2u, c->getAnimation()->getFrames()->count());
    EXPECT_FLOAT_EQ(a->getDuration(), c->getDuration());
    // Without an animation there is nothing to play, reverse or copy.
    CCAnimate* empty = new CCAnimate();
    EXPECT_EQ(nullptr, empty->reverse());
    empty->startWithTarget(sprite);
    empty->update(0.5f);
    empty->release();
}

// A shorter animation set after init keeps the longer one's split times:
// only frames both have are shown (an index past the new frames would be
// read otherwise).
TEST_F(AnimateTest, ASetAnimationWithFewerFramesIsSafe)
{
    CCAnimate* a = CCAnimate::create(animation({1, 1, 1, 1}, 0.1f));
    a->setAnimation(animation({1, 1}, 0.1f));
    a->startWithTarget(sprite);
    for (float t : {0.0f, 0.3f, 0.6f, 0.9f, 1.0f}) {
        a->update(t);
    }
    EXPECT_EQ(1, shown());
    a->setAnimation(NULL);
    a->update(0.5f);
}

// An animation without length has no time to divide: every frame is due at
// once (not at a NaN time that never comes).
TEST_F(AnimateTest, AnAnimationWithoutLengthShowsItsFramesAtOnce)
{
    CCAnimate* a = CCAnimate::create(animation({0, 0}, 0.1f));
    for (float s : a->getSplitTimes()) {
        EXPECT_EQ(0.0f, s);
    }
    a->startWithTarget(sprite);
    a->update(0);
    a->update(1);
    EXPECT_EQ(1, shown());
}

// Frame, flip and progress actions act on sprites and progress timers only:
// on a plain node they run through and change nothing of it.
TEST_F(AnimateTest, NonSpriteTargetsAreLeftAlone)
{
    CCNode* node = CCNode::create();
    node->setPosition(CCPoint(3, 4));
    node->setContentSize(CCSize(20, 10));
    node->setRotation(15);
    node->setScaleX(2);
    node->addChild(CCNode::create());
    auto state = [](CCNode* n) {
        char text[256];
        snprintf(text, sizeof text, "pos %g,%g size %g,%g rot %g scale %g,%g anchor %g,%g visible %d children %u",
                 n->getPosition().x, n->getPosition().y, n->getContentSize().width, n->getContentSize().height,
                 n->getRotation(), n->getScaleX(), n->getScaleY(), n->getAnchorPoint().x, n->getAnchorPoint().y,
                 (int)n->isVisible(), n->getChildrenCount());
        return std::string(text);
    };
    const std::string before = state(node);
    const unsigned int retains = node->retainCount();

    CCAnimate* a = CCAnimate::create(animation({1, 1}, 0.1f));
    a->getAnimation()->setRestoreOriginalFrame(true);
    a->startWithTarget(node);
    a->update(0.7f);
    a->update(1);
    a->stop();
    CCFlipX* fx = CCFlipX::create(true);
    fx->startWithTarget(node);
    fx->update(1);
    CCFlipY* fy = CCFlipY::create(true);
    fy->startWithTarget(node);
    fy->update(1);
    CCProgressTo* p = CCProgressTo::create(1, 50);
    p->startWithTarget(node);
    p->update(0.5f);
    p->update(1);

    EXPECT_EQ(before, state(node));
    EXPECT_EQ(retains, node->retainCount()) << "no action keeps a hold on it";
}

TEST_F(AnimateTest, NullAnimationIsAStoppingPrecondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CCAnimate::create(NULL), "pAnimation!=__null");
}

TEST_F(AnimateTest, FlipsSetTheSpriteAndReverseToTheOppositeValue)
{
    CCFlipX* fx = CCFlipX::create(true);
    fx->startWithTarget(sprite);
    fx->update(1);
    EXPECT_TRUE(sprite->isFlipX());
    CCFiniteTimeAction* back = fx->reverse();
    back->startWithTarget(sprite);
    back->update(1);
    EXPECT_FALSE(sprite->isFlipX());

    CCFlipY* fy = (CCFlipY*)CCFlipY::create(true)->copy()->autorelease();
    fy->startWithTarget(sprite);
    fy->update(1);
    EXPECT_TRUE(sprite->isFlipY());
    back = fy->reverse();
    back->startWithTarget(sprite);
    back->update(1);
    EXPECT_FALSE(sprite->isFlipY());
}

// ---- progress actions

TEST_F(AnimateTest, ProgressActionsMoveTheTimer)
{
    CCProgressTimer* timer = CCProgressTimer::create(sprite);
    struct Case
    {
        float start;
        CCActionInterval* action;
        std::vector<float> atHalfAndEnd;
    } cases[] = {
        // A full timer starts again from empty.
        {100, CCProgressTo::create(1, 100), {50, 100}},
        {40, CCProgressTo::create(1, 0), {20, 0}},
        {0, CCProgressFromTo::create(2, 0, 100)->reverse(), {50, 0}},
        {0, (CCActionInterval*)CCProgressTo::create(1, 80)->copy()->autorelease(), {40, 80}},
    };
    for (const Case& c : cases) {
        timer->setPercentage(c.start);
        c.action->startWithTarget(timer);
        c.action->update(0.5f);
        EXPECT_FLOAT_EQ(c.atHalfAndEnd[0], timer->getPercentage());
        c.action->update(1);
        EXPECT_FLOAT_EQ(c.atHalfAndEnd[1], timer->getPercentage());
    }
    EXPECT_FLOAT_EQ(2.0f, CCProgressFromTo::create(2, 0, 100)->reverse()->getDuration());
}

} // namespace
