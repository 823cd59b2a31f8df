/*
 * Checks interval actions by calling startWithTarget() and then update(t) directly, so that t is
 * the share of the action done and no clock is needed. Two tables hold the plain cases: a PropCase
 * row reads one transform property after a list of updates, a ColorCase row reads opacity or
 * colour after a single one. Separate tests cover a node moved between updates, a second start,
 * copies, and actions stepped by an action manager. Start values are captured by
 * startWithTarget(), so a node has to be set up before that call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CCActionEase.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "ColorNode.h"

using namespace engine2d;

namespace {

enum Prop { kRotation, kX, kY, kSkewX, kSkewY, kScaleX, kScaleY };

float read(CCNode* n, Prop p)
{
    switch (p) {
    case kRotation: return n->getRotation();
    case kX: return n->getPosition().x;
    case kY: return n->getPosition().y;
    case kSkewX: return n->getSkewX();
    case kSkewY: return n->getSkewY();
    case kScaleX: return n->getScaleX();
    case kScaleY: return n->getScaleY();
    }
    return 0;
}

// One table row. setup may be null, for a node left at its defaults. make is a function and not a
// ready action, so the action is created when its test runs and not while the table is built. ts
// and expected must be equally long: the loop runs over ts and reads expected at the same index
// without a check.
struct PropCase
{
    const char* name;
    std::function<void(CCNode*)> setup;
    std::function<CCActionInterval*()> make;
    Prop prop;
    std::vector<float> ts;
    std::vector<float> expected; // the property after each update(t)
};

// Found by googletest through the namespace of PropCase, so a failing row is shown by its name and
// not as raw bytes.
void PrintTo(const PropCase& c, std::ostream* os) { *os << c.name; }

class Transforms : public ::testing::TestWithParam<PropCase> {};

TEST_P(Transforms, UpdatesWriteTheProperty)
{
    const PropCase& c = GetParam();
    CCNode* node = new CCNode();
    if (c.setup) c.setup(node);
    CCActionInterval* a = c.make();
    a->startWithTarget(node);
    for (size_t i = 0; i < c.ts.size(); ++i) {
        a->update(c.ts[i]);
        EXPECT_NEAR(c.expected[i], read(node, c.prop), 1e-4) << "at t = " << c.ts[i];
    }
    node->release();
}

// How some rows reach their numbers: skewToReducesY goes from 200 to 0, a difference of -200 that
// wraps to 160, so it ends at 360. jumpPeak at the middle is 25 for the line plus 30 for the jump.
// jumpByReverse starts at 50 and is at 50 - 25 + 30 = 55 halfway. A row's name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, Transforms, ::testing::Values(
    // The start stays 350, -340 wraps to 20: the node ends at 370.
    PropCase{"rotateToWrapsTheDifference", [](CCNode* n) { n->setRotation(350); },
             [] { return CCRotateTo::create(1, 10); }, kRotation, {0, 1}, {350, 370}},
    // 720 reduces to 0 at the first update.
    PropCase{"rotateToReducesTheStart", [](CCNode* n) { n->setRotation(720); },
             [] { return CCRotateTo::create(1, 90); }, kRotation, {0, 0.5f, 1}, {0, 45, 90}},
    // -190 keeps its sign; a difference of 360 wraps to 0: no turn.
    PropCase{"rotateToFullTurnIsNone", [](CCNode* n) { n->setRotation(-190); },
             [] { return CCRotateTo::create(1, 170); }, kRotation, {0, 1}, {-190, -190}},
    PropCase{"rotateToExactly180", nullptr, [] { return CCRotateTo::create(1, 180); }, kRotation, {1}, {180}},
    PropCase{"rotateToExactlyMinus180", nullptr, [] { return CCRotateTo::create(1, -180); }, kRotation, {1}, {-180}},
    PropCase{"rotateByIsNotReduced", [](CCNode* n) { n->setRotation(350); },
             [] { return CCRotateBy::create(1, 30); }, kRotation, {0.5f, 1}, {365, 380}},
    // Skew x modulo 180, skew y modulo 360.
    PropCase{"skewToReducesX", [](CCNode* n) { n->setSkewX(200); n->setSkewY(200); },
             [] { return CCSkewTo::create(1, 0, 0); }, kSkewX, {0}, {20}},
    PropCase{"skewToReducesY", [](CCNode* n) { n->setSkewX(200); n->setSkewY(200); },
             [] { return CCSkewTo::create(1, 0, 0); }, kSkewY, {0, 1}, {200, 360}},
    PropCase{"skewByFromTheReducedStart", [](CCNode* n) { n->setSkewX(190); },
             [] { return CCSkewBy::create(1, 10, 10); }, kSkewX, {0, 1}, {10, 20}},
    PropCase{"moveTo", [](CCNode* n) { n->setPosition(ccp(10, 20)); },
             [] { return CCMoveTo::create(1, ccp(110, 0)); }, kX, {0, 0.25f, 1}, {10, 35, 110}},
    PropCase{"moveBy", [](CCNode* n) { n->setPosition(ccp(10, 20)); },
             [] { return CCMoveBy::create(1, ccp(0, -40)); }, kY, {0.5f, 1}, {0, -20}},
    // No jumps: a straight line.
    PropCase{"jumpWithoutJumps", nullptr, [] { return CCJumpBy::create(1, ccp(100, 50), 30, 0); },
             kY, {0.5f, 1}, {25, 50}},
    // One jump of height 30: 30 above the line at the middle, on the end at 1.
    PropCase{"jumpPeak", nullptr, [] { return CCJumpBy::create(1, ccp(100, 50), 30, 1); },
             kY, {0.5f, 1}, {55, 50}},
    PropCase{"jumpTo", [](CCNode* n) { n->setPosition(ccp(10, 10)); },
             [] { return CCJumpTo::create(1, ccp(110, 10), 30, 2); }, kX, {0.5f, 1}, {60, 110}},
    PropCase{"bezierBy", [](CCNode* n) { n->setPosition(ccp(10, 10)); },
             [] {
                 // For a by-action the points are offsets from the start. At 0.5 the two control
                 // points weigh 3/8 each, so y is 10 + 37.5 + 37.5 = 85.
                 ccBezierConfig c;
                 c.endPosition = ccp(100, 0);
                 c.controlPoint_1 = ccp(0, 100);
                 c.controlPoint_2 = ccp(100, 100);
                 return CCBezierBy::create(1, c);
             },
             kY, {0, 0.5f, 1}, {10, 85, 10}},
    PropCase{"bezierTo", [](CCNode* n) { n->setPosition(ccp(10, 10)); },
             [] {
                 // The same curve in absolute points: each is the offset used by bezierBy plus the
                 // start (10, 10). At 0.5, x is 10 + 3/8 * 100 + 1/8 * 100 = 60.
                 ccBezierConfig c;
                 c.endPosition = ccp(110, 10);
                 c.controlPoint_1 = ccp(10, 110);
                 c.controlPoint_2 = ccp(110, 110);
                 return CCBezierTo::create(1, c);
             },
             kX, {0, 0.5f, 1}, {10, 60, 110}},
    PropCase{"scaleToTwoScales", nullptr, [] { return CCScaleTo::create(1, 2, 3); }, kScaleY, {0.5f, 1}, {2, 3}},
    PropCase{"scaleBy", [](CCNode* n) { n->setScale(1.5f); }, [] { return CCScaleBy::create(1, 2); },
             kScaleX, {1}, {3}},
    PropCase{"scaleByReverse", [](CCNode* n) { n->setScale(3); },
             [] { return CCScaleBy::create(1, 2)->reverse(); }, kScaleX, {1}, {1.5f}},
    // A factor of 0 cannot be undone: its reverse leaves the scale alone
    // instead of making it infinite.
    PropCase{"scaleByZeroReverse", [](CCNode* n) { n->setScale(0.5f); },
             [] { return CCScaleBy::create(1, 0)->reverse(); }, kScaleX, {1}, {0.5f}},
    PropCase{"rotateByReverse", [](CCNode* n) { n->setRotation(30); },
             [] { return CCRotateBy::create(1, 30)->reverse(); }, kRotation, {1}, {0}},
    PropCase{"skewByReverse", [](CCNode* n) { n->setSkewX(20); },
             [] { return CCSkewBy::create(1, 10, 10)->reverse(); }, kSkewX, {1}, {10}},
    PropCase{"jumpByReverse", [](CCNode* n) { n->setPosition(ccp(100, 50)); },
             [] { return CCJumpBy::create(1, ccp(100, 50), 30, 1)->reverse(); }, kY, {0.5f, 1}, {55, 0}},
    PropCase{"bezierByReverseRetraces", [](CCNode* n) { n->setPosition(ccp(110, 10)); },
             [] {
                 // The node starts where bezierBy ended, at (110, 10), and the same curve run
                 // backwards must pass through y = 85 at the middle again.
                 ccBezierConfig c;
                 c.endPosition = ccp(100, 0);
                 c.controlPoint_1 = ccp(0, 100);
                 c.controlPoint_2 = ccp(100, 100);
                 return CCBezierBy::create(1, c)->reverse();
             },
             kY, {0.5f, 1}, {85, 10}}
), [](const ::testing::TestParamInfo<PropCase>& i) { return std::string(i.param.name); });

TEST(Transform, MoveToOverwritesOtherMovesFromItsCapturedStart)
{
    CCNode* node = new CCNode();
    CCMoveTo* a = CCMoveTo::create(1, ccp(100, 0));
    a->startWithTarget(node);
    a->update(0.5f);
    // A foreign move between two updates. The next update writes 0 + 0.75 * 100 = 75 from the
    // captured start (0, 0), so the move is lost and not added.
    node->setPosition(ccp(-500, 300));
    a->update(0.75f);
    EXPECT_FLOAT_EQ(75.0f, node->getPosition().x);
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().y);
    node->release();
}

TEST(Transform, ToActionsRecomputeTheirOffsetsAtEveryStart)
{
    CCNode* node = new CCNode();
    CCJumpTo* jump = CCJumpTo::create(1, ccp(100, 0), 20, 1);
    jump->startWithTarget(node);
    jump->update(1);
    // Run again from the target: it jumps in place.
    jump->startWithTarget(node);
    // With the offset of the first run, x would be 100 + 25 = 125 here.
    jump->update(0.25f);
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().x);

    ccBezierConfig c;
    c.endPosition = ccp(50, 50);
    c.controlPoint_1 = ccp(0, 50);
    c.controlPoint_2 = ccp(50, 0);
    CCBezierTo* bezier = CCBezierTo::create(1, c);
    node->setPosition(ccp(0, 0));
    bezier->startWithTarget(node);
    bezier->update(1);
    // From here the offset to the end point is (100, 100). The (50, 50) of the first run would end
    // at (0, 0).
    node->setPosition(ccp(-50, -50));
    bezier->startWithTarget(node);
    bezier->update(1);
    EXPECT_FLOAT_EQ(50.0f, node->getPosition().x) << "every run ends on the given end point";
    node->release();
}

TEST(Transform, CopiesAreUnstartedAndCarryTheCreationArguments)
{
    CCNode* node = new CCNode();
    CCMoveTo* move = CCMoveTo::create(2, ccp(100, 0));
    move->setTag(5);
    move->startWithTarget(node);
    move->update(0.5f);
    // Copied halfway through: tag and duration come along, the target and the captured start do
    // not. With the captured start of 0, the copy would reach 50 below instead of 75.
    CCMoveTo* copy = (CCMoveTo*)move->copy();
    EXPECT_EQ(5, copy->getTag());
    EXPECT_EQ(2.0f, copy->getDuration());
    EXPECT_EQ(nullptr, copy->getTarget());
    CCNode* other = new CCNode();
    other->setPosition(ccp(50, 0));
    copy->startWithTarget(other);
    copy->update(0.5f);
    EXPECT_FLOAT_EQ(75.0f, other->getPosition().x) << "fresh from its own target";
    copy->release();

    // A skew-by copies as a skew-to: to the deltas before it starts, to
    // start + delta afterwards.
    CCSkewBy* skew = CCSkewBy::create(1, 10, 10);
    CCSkewTo* unstarted = (CCSkewTo*)skew->copy();
    EXPECT_EQ(nullptr, dynamic_cast<CCSkewBy*>(unstarted));
    node->setSkewX(0);
    unstarted->startWithTarget(node);
    unstarted->update(1);
    EXPECT_FLOAT_EQ(10.0f, node->getSkewX());
    unstarted->release();
    // Starting at 5, the delta of 10 leads to 15, and that is the value the copy takes as its
    // goal. The node is set back to 0 before the copy starts: a skew-by would then end at 10, so
    // 15 shows a skew-to.
    node->setSkewX(5);
    node->setSkewY(5);
    skew->startWithTarget(node);
    CCSkewTo* started = (CCSkewTo*)skew->copy();
    node->setSkewX(0);
    started->startWithTarget(node);
    started->update(1);
    EXPECT_FLOAT_EQ(15.0f, node->getSkewX());
    started->release();
    other->release();
    node->release();
}

// ---- appearance

struct ColorCase
{
    const char* name;
    std::function<void(ColorNode*)> setup;
    std::function<CCActionInterval*()> make;
    float t;
    int opacity;            // -1: not checked
    std::vector<int> color; // empty: not checked
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class Appearance : public ::testing::TestWithParam<ColorCase> {};

TEST_P(Appearance, WritesTruncatedValuesWithinRange)
{
    const ColorCase& c = GetParam();
    ColorNode* node = new ColorNode();
    if (c.setup) c.setup(node);
    CCActionInterval* a = c.make();
    a->startWithTarget(node);
    a->update(c.t);
    if (c.opacity >= 0) {
        EXPECT_EQ(c.opacity, node->getOpacity());
    }
    // color is read at 0, 1 and 2 once it is not empty, so a row gives either three channels or
    // none.
    if (!c.color.empty()) {
        EXPECT_EQ(c.color[0], node->getColor().r);
        EXPECT_EQ(c.color[1], node->getColor().g);
        EXPECT_EQ(c.color[2], node->getColor().b);
    }
    node->release();
}

// Fractions are cut, not rounded: 255 * 0.5 = 127.5 gives 127, and the reversed fade-in at 0.25 is
// 255 * 0.75 = 191.25, so 191. fadeTo goes from 200 towards 100 and is at 175 after a quarter. A
// fade-in ignores the opacity it finds, which is why two of its rows begin at 128 and still expect
// 0 and 127.
INSTANTIATE_TEST_SUITE_P(Actions, Appearance, ::testing::Values(
    ColorCase{"fadeInStartsAtZero", [](ColorNode* n) { n->setOpacity(128); }, [] { return CCFadeIn::create(1); }, 0, 0, {}},
    ColorCase{"fadeInTruncates", [](ColorNode* n) { n->setOpacity(128); }, [] { return CCFadeIn::create(1); }, 0.5f, 127, {}},
    ColorCase{"fadeInEnds", nullptr, [] { return CCFadeIn::create(1); }, 1, 255, {}},
    ColorCase{"fadeOutEnds", nullptr, [] { return CCFadeOut::create(1); }, 1, 0, {}},
    ColorCase{"fadeOutNearTheEnd", nullptr, [] { return CCFadeOut::create(1); }, 0.999f, 0, {}},
    ColorCase{"fadeTo", [](ColorNode* n) { n->setOpacity(200); }, [] { return CCFadeTo::create(1, 100); }, 0.25f, 175, {}},
    ColorCase{"tintTo", [](ColorNode* n) { n->setColor(ccc3(255, 0, 0)); },
              [] { return CCTintTo::create(1, 0, 0, 255); }, 0.5f, -1, {127, 0, 127}},
    ColorCase{"tintBy", [](ColorNode* n) { n->setColor(ccc3(100, 100, 100)); },
              [] { return CCTintBy::create(1, -50, 0, 50); }, 1, -1, {50, 100, 150}},
    ColorCase{"tintByReverse", [](ColorNode* n) { n->setColor(ccc3(50, 100, 150)); },
              [] { return CCTintBy::create(1, -50, 0, 50)->reverse(); }, 1, -1, {100, 100, 100}},
    // Past the ends the channels stay at 0 and 255 instead of wrapping
    // (230 + 50 would wrap to 24).
    ColorCase{"tintByClampsHigh", [](ColorNode* n) { n->setColor(ccc3(230, 10, 0)); },
              [] { return CCTintBy::create(1, 50, -20, 0); }, 1, -1, {255, 0, 0}},
    // A back ease drives a fade below 0: opacity 0, not a flash to 231.
    ColorCase{"easedFadeBelowZero", nullptr,
              [] { return (CCActionInterval*)CCEaseBackIn::create(CCFadeIn::create(1)); }, 0.3f, 0, {}},
    ColorCase{"fadeInReverseIsFadeOut", nullptr, [] { return CCFadeIn::create(1)->reverse(); }, 0.25f, 191, {}}
), [](const ::testing::TestParamInfo<ColorCase>& i) { return std::string(i.param.name); });

TEST(Appearance, ActionsOnANodeWithoutColourChangeNothing)
{
    CCActionManager* manager = new CCActionManager();
    CCNode* node = new CCNode();
    for (CCActionInterval* a : {(CCActionInterval*)CCFadeIn::create(0.1f), (CCActionInterval*)CCFadeTo::create(0.1f, 3),
                                (CCActionInterval*)CCTintTo::create(0.1f, 1, 2, 3), (CCActionInterval*)CCTintBy::create(0.1f, 1, 2, 3)}) {
        manager->addAction(a, node, false);
    }
    // Ten steps of 0.05 are five times the length of an action, so they also cover a first step
    // that only starts its clock.
    for (int i = 0; i < 10; ++i) manager->update(0.05f);
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node)) << "they ran their course";
    manager->release();
    node->release();
}

TEST(Appearance, BlinkPattern)
{
    CCNode* node = new CCNode();
    CCBlink* blink = CCBlink::create(1, 2);
    blink->startWithTarget(node);
    // Two blinks make slots of 0.5, each hidden in its first half and shown in its second: 0.2 is
    // hidden, 0.3 shown, and 0.7 lies 0.2 into the second slot and is hidden again.
    struct { float t; bool visible; } steps[] = {{0, false}, {0.2f, false}, {0.3f, true}, {0.5f, false},
                                                 {0.7f, false}, {0.8f, true}};
    for (auto& s : steps) {
        blink->update(s.t);
        EXPECT_EQ(s.visible, node->isVisible()) << "t = " << s.t;
    }
    CCBlink* never = CCBlink::create(1, 0);
    node->setVisible(true);
    never->startWithTarget(node);
    for (float t : {0.0f, 0.5f, 0.99f}) {
        never->update(t);
        EXPECT_FALSE(node->isVisible()) << t;
    }
    node->release();
}

TEST(Appearance, BlinkEndsShownWhenSteppedAndHiddenInsideASequence)
{
    CCActionManager* manager = new CCActionManager();
    CCNode* node = new CCNode();
    manager->addAction(CCBlink::create(1, 2), node, false);
    // The first step of 0 starts the action's clock; 0.8 and 0.2 then fill its one second. At 0.8
    // the node is shown, 0.3 into the second slot, and the last step leaves it so.
    for (float dt : {0.0f, 0.8f, 0.2f}) manager->update(dt);
    EXPECT_TRUE(node->isVisible()) << "the final update finds the blink done and changes nothing";

    CCNode* other = new CCNode();
    // The short delay makes the sequence outlast the blink, so the sequence itself brings the
    // blink to its end value of 1. In the pattern that is the start of a new slot, hence hidden.
    // The steps sum to 1.1, past the total of 1.001.
    manager->addAction(CCSequence::create(CCBlink::create(1, 2), CCDelayTime::create(0.001f), NULL), other, false);
    for (float dt : {0.0f, 0.8f, 0.2f, 0.1f}) manager->update(dt);
    EXPECT_FALSE(other->isVisible());
    manager->release();
    node->release();
    other->release();
}

TEST(Appearance, CopiesAndReverses)
{
    // copy() hands over a reference, which is released below; the objects from create() and
    // reverse() are autoreleased.
    CCBlink* b = (CCBlink*)CCBlink::create(2, 3)->copy();
    EXPECT_EQ(2.0f, b->getDuration());
    EXPECT_NE(nullptr, dynamic_cast<CCBlink*>(b->reverse()));
    b->release();
    EXPECT_NE(nullptr, dynamic_cast<CCFadeIn*>(CCFadeOut::create(1)->reverse()));
    ColorNode* node = new ColorNode();
    // Starting from 0, an end at 90 can only come from the goal carried by the copy.
    node->setOpacity(0);
    CCFadeTo* f = (CCFadeTo*)CCFadeTo::create(1, 90)->copy();
    f->startWithTarget(node);
    f->update(1);
    EXPECT_EQ(90, node->getOpacity());
    f->release();
    node->release();
}

} // namespace
