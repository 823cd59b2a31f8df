/*
 * Steps two node actions by hand and checks where they put the node. The shake tests run either
 * through an action manager, which also covers finishing and early removal, or by calling
 * startWithTarget() and update() directly, where the argument is the fraction of the duration and
 * not seconds. The rush tests need no manager and check the path, the duration and the handling of
 * unusable accelerations.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "CCActionEase.h"
#include "CCActionManager.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCRushTo.h"
#include "CCShake.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class ShakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed makes the random jolts repeat from run to run, so the checks that the node
        // moved do not depend on luck.
        srand(7);
        manager = new CCActionManager();
        node = new CCNode();
        node->setPosition(ccp(100, 100));
    }
    void TearDown() override
    {
        manager->release();
        node->release();
    }
    CCActionManager* manager;
    CCNode* node;
};

TEST_F(ShakeTest, JoltsWithinTheStrengthAndEndsOnTheStart)
{
    manager->addAction(CCShake::create(0.5f, 10), node, false);
    bool moved = false;
    // 40 frames of 1/60 s are about 0.67 s, enough for the 0.5 s shake. The bound also lets a
    // shake that never finishes fail at the count below instead of looping forever.
    for (int i = 0; i < 40 && manager->numberOfRunningActionsInTarget(node) > 0; ++i) {
        manager->update(1.0f / 60);
        if (manager->numberOfRunningActionsInTarget(node) == 0) break;
        CCPoint p = node->getPosition();
        // The offset range is half open: 100 - 10 can occur, 100 + 10 cannot.
        EXPECT_GE(p.x, 90.0f);
        EXPECT_LT(p.x, 110.0f);
        EXPECT_GE(p.y, 90.0f);
        EXPECT_LT(p.y, 110.0f);
        if (i == 0) moved = p.x != 100 || p.y != 100;
    }
    EXPECT_TRUE(moved) << "interval 1: the first frame already moves the node";
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().x);
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().y);
}

TEST_F(ShakeTest, EveryNthUpdateAndOnlyAlongAStrongAxis)
{
    CCShake* shake = CCShake::createWithStrength(1, 10, 0, 3);
    shake->startWithTarget(node);
    for (int i = 1; i <= 9; ++i) {
        // Putting the node back each time makes the check show this update alone. With an interval
        // of 3, updates 3, 6 and 9 jolt; the others leave the node untouched.
        node->setPosition(ccp(100, 100));
        shake->update(0);
        bool still = node->getPosition().x == 100;
        if (i % 3 == 0) {
            EXPECT_FALSE(still) << "update " << i;
        } else {
            EXPECT_TRUE(still) << "update " << i;
        }
        EXPECT_FLOAT_EQ(100.0f, node->getPosition().y);
    }
}

// An interval of 0 would take a remainder by zero: it jolts on every update.
TEST_F(ShakeTest, IntervalZeroJoltsOnEveryUpdate)
{
    CCShake* shake = CCShake::createWithStrength(1, 10, 10, 0);
    shake->startWithTarget(node);
    shake->update(0);
    EXPECT_NE(100.0f, node->getPosition().x);
}

TEST_F(ShakeTest, RemovedEarlyOrOverwrittenItReturnsToItsStart)
{
    CCShake* shake = CCShake::create(5, 10);
    manager->addAction(shake, node, false);
    manager->addAction(CCMoveBy::create(5, ccp(300, 0)), node, false);
    for (int i = 0; i < 5; ++i) manager->update(0.1f);
    // The move has been running beside the shake for several steps, yet removal sets the node back
    // to where the shake began, not to where the move had brought it.
    manager->removeAction(shake);
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().x);
}

TEST_F(ShakeTest, CopyShakesAlike)
{
    CCShake* shake = CCShake::createWithStrength(2, 5, 0, 1);
    CCShake* copy = dynamic_cast<CCShake*>(shake->copy());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2.0f, copy->getDuration());
    copy->startWithTarget(node);
    copy->update(0);
    EXPECT_NE(100.0f, node->getPosition().x);
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().y);
    copy->release();
}

// The duration is the square root of distance over acceleration: the segment is 500 long, 500 /
// 100 = 5. Progress is the square of the time fraction, so 0.5 gives 0.25 of (300, 400), which is
// (75, 100).
TEST(RushTo, AcceleratesFromTheGivenStart)
{
    CCNode* node = new CCNode();
    node->setPosition(ccp(1000, 1000));
    CCRushTo* rush = CCRushTo::create(100, ccp(0, 0), ccp(300, 400));
    EXPECT_FLOAT_EQ(sqrtf(5.0f), rush->getDuration());
    rush->startWithTarget(node);
    rush->update(0);
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().x) << "the node's own position is not read";
    rush->update(0.5f);
    EXPECT_NEAR(75.0f, node->getPosition().x, 1e-3) << "a quarter of the way at half the time";
    EXPECT_NEAR(100.0f, node->getPosition().y, 1e-3);
    // The end is compared exactly, unlike the halfway point: the last update has to land on the
    // end point without rounding error.
    rush->update(1);
    EXPECT_EQ(300.0f, node->getPosition().x);
    EXPECT_EQ(400.0f, node->getPosition().y);

    CCRushTo* copy = (CCRushTo*)rush->copy();
    EXPECT_FLOAT_EQ(sqrtf(5.0f), copy->getDuration());
    copy->startWithTarget(node);
    copy->update(0);
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().x);
    copy->release();

    // Under an ease the exact end holds whenever the eased time is 1.
    CCEaseSineInOut* eased = CCEaseSineInOut::create(CCRushTo::create(100, ccp(0, 0), ccp(3, 4)));
    eased->startWithTarget(node);
    eased->update(1);
    EXPECT_EQ(3.0f, node->getPosition().x);
    node->release();
}

TEST(RushTo, SamePointsAndBadAccelerations)
{
    CCNode* node = new CCNode();
    CCRushTo* still = CCRushTo::create(100, ccp(5, 5), ccp(5, 5));
    // A distance of 0 would give a duration of 0, so the smallest usable one stands in for it.
    EXPECT_EQ(FLT_EPSILON, still->getDuration());
    still->startWithTarget(node);
    still->update(0.5f);
    EXPECT_EQ(5.0f, node->getPosition().x);

    // No finite positive duration exists: logged, and the move ends at once
    // on the end point without leaving the segment.
    LogCapture log;
    // 0 would divide by zero and -3 would take the root of a negative number. Both get the tiny
    // duration, stay on the start at half time and reach the end at 1.
    for (float a : {0.0f, -3.0f}) {
        CCRushTo* bad = CCRushTo::create(a, ccp(0, 0), ccp(10, 0));
        EXPECT_EQ(FLT_EPSILON, bad->getDuration());
        bad->startWithTarget(node);
        bad->update(0.5f);
        EXPECT_EQ(0.0f, node->getPosition().x);
        bad->update(1);
        EXPECT_EQ(10.0f, node->getPosition().x);
    }
    // One line for each of the two bad accelerations; updating them logs nothing more.
    EXPECT_EQ(2u, log.lines().size());
    node->release();
}

} // namespace
