/*
 * Plays keyframed timelines on live nodes under a fixed 10 ms clock and compares the properties
 * with values worked out by hand. A test builds layout bytes in memory, and show reads them, puts
 * the root in a running scene and fills manager, so it has to come before runAnimations. Time
 * moves only through seconds, which makes the moments of tweens, delays and completions
 * repeatable. The easing test needs no scene and asks a manager of its own.
 */
#include <gtest/gtest.h>

#include "CCActionEase.h"
#include "CCBTestSupport.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

class Finished : public CCBAnimationManagerDelegate
{
public:
    void onCCBSequenceFinished(const char* name) override { names.push_back(name); }
    std::vector<std::string> names;
};

// A test calls show at most once: a second call would overwrite manager and lose the retain taken
// on the first. The destructor body runs before harness is destroyed, and manager stays NULL where
// show is not used.
class TimelineTest : public ::testing::Test
{
protected:
    // Reads the file, shows its root and keeps its manager.
    CCNode* show(const LayoutFileBuilder& b)
    {
        CCNode* root = readLayout(b.bytes(), CCSizeMake(480, 320), NULL, &manager);
        EXPECT_NE((CCNode*)NULL, root);
        manager->retain();
        CCScene* scene = CCScene::create();
        scene->addChild(root);
        harness.show(scene);
        return root;
    }
    ~TimelineTest() override { CC_SAFE_RELEASE(manager); }
    // Whole 1/100 s ticks.
    void seconds(double s) { harness.ticks((int)(s * 100 + 0.5), 0.01); }

    DirectorHarness harness;
    CCBAnimationManager* manager = NULL;
};

// From 350 to 10 the node turns by -340 degrees, not by the short +20 through 360. Halfway is 350
// - 170 = 180, and one tick is 3.4 degrees, hence the tolerance of 3.5.
TEST_F(TimelineTest, RotationTurnsByThePlainDifference)
{
    LayoutFileBuilder b;
    b.sequences(1).sequence(1, "r", 0).autoPlay(-1);
    b.node("CCNode", 0, "", 1).animSeq(0, 1).animProp("rotation", 5, 2).keyframe(0).flt(350).keyframe(1).flt(10);
    b.props(1).degrees("rotation", 0).children(0);
    CCNode* n = show(b);
    manager->runAnimations("r", 0);
    EXPECT_EQ(350.0f, n->getRotation());
    seconds(0.5);
    EXPECT_NEAR(180.0f, n->getRotation(), 3.5f);  // within one 10 ms tick
    seconds(0.6);
    EXPECT_NEAR(10.0f, n->getRotation(), 0.01f);
}

// The tween of 0.25 s reaches 10 first; the value then holds until 0.25 + 0.5 = 0.75 s. The checks
// fall at 0.27, 0.73 and 1.25 s, the last one halfway through the one-second turn from 10 to 20.
TEST_F(TimelineTest, DelayBeforeTheFirstKeyframeIncludesTheTween)
{
    LayoutFileBuilder b;
    b.sequences(1).sequence(2, "m", 0).autoPlay(-1);
    b.node("CCNode", 0, "", 1).animSeq(0, 1).animProp("rotation", 5, 2).keyframe(0.5f).flt(10).keyframe(1.5f).flt(20);
    b.props(1).degrees("rotation", 0).children(0);
    CCNode* n = show(b);
    manager->runAnimations("m", 0.25f);
    seconds(0.27);
    EXPECT_NEAR(10.0f, n->getRotation(), 0.01f);  // tweened to the first value
    seconds(0.46);
    EXPECT_NEAR(10.0f, n->getRotation(), 0.01f);  // still in the 0.75 s delay
    seconds(0.52);
    EXPECT_NEAR(15.0f, n->getRotation(), 0.3f);
}

TEST_F(TimelineTest, CompletionTellsTheDelegateThenChains)
{
    LayoutFileBuilder b;
    b.sequences(2).sequence(2, "first", 0, 1).sequence(1, "second", 1).autoPlay(-1);
    b.node("CCNode").props(0).children(0);
    show(b);
    Finished finished;
    manager->setDelegate(&finished);
    manager->runAnimations("first", 0.5f);
    seconds(2.4);
    EXPECT_TRUE(finished.names.empty());
    seconds(0.2);
    ASSERT_EQ(1u, finished.names.size());
    EXPECT_EQ("first", finished.names[0]);
    EXPECT_STREQ("second", manager->getRunningSequence()->getName());
    seconds(1.1);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), finished.names);
    EXPECT_EQ(NULL, manager->getRunningSequence());
    // finished is a local that dies before the manager does, so the pointer to it is taken back
    // here.
    manager->setDelegate(NULL);
}

TEST_F(TimelineTest, VisibleKeyframes)
{
    LayoutFileBuilder b;
    b.sequences(1).sequence(2, "v", 0).autoPlay(-1);
    b.node("CCNode", 0, "", 1).animSeq(0, 1).animProp("visible", 9, 2).keyframe(0).boolean(false).keyframe(1).boolean(true);
    b.props(1).check("visible", true).children(0);
    CCNode* n = show(b);
    LogCapture log;
    // Without a tween the start only logs the property as unsupported, so the node is hidden by
    // hand to let the keyframe at 1 s show a change. With the 0.5 s tween below, the first
    // keyframe does hide it.
    n->setVisible(false);
    manager->runAnimations("v", 0);
    EXPECT_TRUE(log.contains("unsupported property name is visible"));
    seconds(1.05);
    EXPECT_TRUE(n->isVisible());

    manager->runAnimations("v", 0.5f);
    seconds(0.55);
    EXPECT_FALSE(n->isVisible());
    seconds(1.0);
    EXPECT_TRUE(n->isVisible());
}

// Sequence "b" has no rotation keyframes, so starting it puts back 30, the value from the node's
// property block, in place of the 45 left by "a".
TEST_F(TimelineTest, UnanimatedPropertiesReturnToBaseValues)
{
    LayoutFileBuilder b;
    b.sequences(2).sequence(1, "a", 0).sequence(1, "b", 1).autoPlay(-1);
    b.node("CCNode", 0, "", 1).animSeq(0, 1).animProp("rotation", 5, 1).keyframe(0).flt(45);
    b.props(1).degrees("rotation", 30).children(0);
    CCNode* n = show(b);
    manager->runAnimations("a", 0);
    EXPECT_EQ(45.0f, n->getRotation());
    manager->runAnimations("b", 0);
    EXPECT_EQ(30.0f, n->getRotation());
    // An unknown name (id -1) restores the same way and completes nothing.
    n->setRotation(1);
    manager->runAnimations("nothing", 0);
    EXPECT_EQ(30.0f, n->getRotation());
    EXPECT_EQ(NULL, manager->getRunningSequence());
}

TEST_F(TimelineTest, EasingTypes)
{
    CCBAnimationManager* m = new CCBAnimationManager();
    CCActionInterval* a = CCDelayTime::create(1);
    EXPECT_EQ(a, m->getEaseAction(a, 1, 0));
    CCEaseElasticIn* e = dynamic_cast<CCEaseElasticIn*>(m->getEaseAction(a, 5, 0.3f));
    ASSERT_NE((CCEaseElasticIn*)NULL, e);
    EXPECT_FLOAT_EQ(0.3f, e->getPeriod());
    EXPECT_NE((CCEaseBounceIn*)NULL, dynamic_cast<CCEaseBounceIn*>(m->getEaseAction(a, 8, 0)));
    EXPECT_NE((CCEaseBackInOut*)NULL, dynamic_cast<CCEaseBackInOut*>(m->getEaseAction(a, 13, 0)));
    LogCapture log;
    // A type past the known ones is logged and gives back the action unwrapped, the same result as
    // type 1.
    EXPECT_EQ(a, m->getEaseAction(a, 14, 0));
    EXPECT_TRUE(log.contains("CCBReader: Unkown easing type 14"));
    m->release();
}

} // namespace
