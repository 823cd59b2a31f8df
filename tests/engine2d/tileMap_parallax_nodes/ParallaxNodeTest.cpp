/*
 * Checks that a parallax node places its children by ratio and offset from its absolute position.
 * A child is added with both values, and visit then moves it against the node's own movement:
 * position = -absolute + absolute * ratio + offset. The tests move the node or its parent, call
 * visit and compare the child's position. They also follow the array of ratios, which must gain
 * and lose entries together with the children.
 */
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "CCParallaxNode.h"
#include "CCPointExtension.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class ParallaxNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = new CCNode();
        // The root holds the node once it is added, so releasing the root in TearDown is enough,
        // and purging the pool drops what create() left there.
        parallax = CCParallaxNode::create();
        root->addChild(parallax);
    }
    void TearDown() override
    {
        root->release();
        CCPoolManager::purgePoolManager();
    }
    static void expectAt(CCNode* n, float x, float y)
    {
        EXPECT_FLOAT_EQ(x, n->getPosition().x);
        EXPECT_FLOAT_EQ(y, n->getPosition().y);
    }
    CCNode* root = nullptr;
    CCParallaxNode* parallax = nullptr;
};

TEST_F(ParallaxNodeTest, ChildrenMoveByTheirRatio)
{
    CCNode* half = CCNode::create();
    half->setTag(7);
    CCNode* fixed = CCNode::create();
    parallax->addChild(half, 1, ccp(0.5f, 0), ccp(10, 20));
    parallax->addChild(fixed, 2, ccp(0, 0), ccp(0, 0));
    EXPECT_EQ(half, parallax->getChildByTag(7)) << "added with its own tag";
    EXPECT_EQ(1, half->getZOrder());
    expectAt(half, 10, 20);
    EXPECT_EQ(2u, parallax->getParallaxArray()->num);

    parallax->setPosition(ccp(100, 50));
    parallax->visit();
    // x is -100 + 100 * 0.5 + 10 = -40, and y is -50 + 50 * 0 + 20 = -30.
    expectAt(half, -40, -30);
    expectAt(fixed, -100, -50);

    // An ancestor's move counts as the node's own.
    root->setPosition(ccp(-100, -50));
    parallax->visit();
    // The parent's -100, -50 cancels the node's 100, 50. The absolute position is 0, 0 and only
    // the offset is left.
    expectAt(half, 10, 20);

    // An unchanged absolute position leaves positions set by others alone.
    half->setPosition(ccp(1, 2));
    parallax->visit();
    expectAt(half, 1, 2);
}

TEST_F(ParallaxNodeTest, TheFirstVisitPlacesTheChildrenEvenAtTheOrigin)
{
    parallax->setPosition(ccp(40, 0));
    CCNode* child = CCNode::create();
    parallax->addChild(child, 0, ccp(0.5f, 1), ccp(10, 0));
    // Placed already when added, before any visit: -40 + 40 * 0.5 + 10 = 30.
    expectAt(child, 30, 0);
    parallax->setPosition(ccp(0, 0));
    child->setPosition(ccp(5, 5));
    // The node is back at 0, 0 before it was ever visited. The first visit must not take that for
    // an unchanged position, or the child would stay at 5, 5.
    parallax->visit();
    expectAt(child, 10, 0);
}

TEST_F(ParallaxNodeTest, RemovingDropsTheRatio)
{
    CCNode* a = CCNode::create();
    CCNode* b = CCNode::create();
    parallax->addChild(a, 0, ccp(1, 1), ccp(0, 0));
    parallax->addChild(b, 0, ccp(2, 2), ccp(0, 0));
    a->removeFromParentAndCleanup(true);
    EXPECT_EQ(1u, parallax->getParallaxArray()->num);
    EXPECT_EQ(nullptr, a->getParent());
    // The autorelease pool still holds the removed child, so it can be added again, now with a new
    // offset.
    parallax->addChild(a, 0, ccp(1, 1), ccp(3, 3));
    EXPECT_EQ(2u, parallax->getParallaxArray()->num);
    parallax->setPosition(ccp(10, 0));
    parallax->visit();
    // With ratio 1 the movement cancels out: -10 + 10 + 3 = 3. With ratio 2 the other child runs
    // ahead: -10 + 20 = 10.
    expectAt(a, 3, 3);
    expectAt(b, 10, 0);
    parallax->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(0u, parallax->getParallaxArray()->num);
    EXPECT_EQ(0u, parallax->getChildrenCount());
    parallax->setPosition(ccp(20, 0));
    // The position has changed, so this visit goes through the children's placing with an empty
    // array and has to cope with it.
    parallax->visit();
}

TEST_F(ParallaxNodeTest, APlainChildIsRefused)
{
    LogCapture log;
    CCNode* child = CCNode::create();
    // These arguments pick the form that has no ratio and no offset, without which the node could
    // not place the child.
    parallax->addChild(child, 0u, 5);
    EXPECT_EQ(0u, parallax->getChildrenCount());
    EXPECT_EQ(0u, parallax->getParallaxArray()->num);
    EXPECT_TRUE(log.contains("CCParallaxNode"));
}

TEST_F(ParallaxNodeTest, ANullChildIsAStoppingPrecondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(parallax->addChild(NULL, 0, ccp(1, 1), ccp(0, 0)), "Argument must be non-nil");
}

} // namespace
