/*
 * Checks that an action's copy() gives an independent action which acts as its source does. A
 * table of factories builds one action at a time; each is copied before it has run, then original
 * and copy are driven through the same steps, each on its own freshly prepared node. After each
 * step the node is read back into a plain record, and the two lists of records must be equal. The
 * test sees just what is read back, so an action that writes some other property would pass
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include "CCActionCamera.h"
#include "CCActionCatmullRom.h"
#include "CCActionEase.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCCamera.h"
#include "CCPointArray.h"
#include "CCPointExtension.h"
#include "ColorNode.h"

using namespace engine2d;

namespace {

// What the node-level actions write, read back after each step.
struct NodeState
{
    // The fields have no initial values, so one that stateOf leaves unset would be compared as
    // garbage. A new field must be added there and in operator== as well.
    float x, y, rotation, scaleX, scaleY, skewX, skewY;
    bool visible;
    int opacity, r, g, b;
    float eyeX, eyeY, eyeZ;

    // Floats are compared exactly, with no tolerance: both runs do the same arithmetic from the
    // same start, so even a last-digit difference means the copy holds other numbers.
    bool operator==(const NodeState& o) const
    {
        return x == o.x && y == o.y && rotation == o.rotation && scaleX == o.scaleX && scaleY == o.scaleY
            && skewX == o.skewX && skewY == o.skewY && visible == o.visible && opacity == o.opacity && r == o.r
            && g == o.g && b == o.b && eyeX == o.eyeX && eyeY == o.eyeY && eyeZ == o.eyeZ;
    }
};

// The camera eye is part of the record because an orbit moves the camera and leaves position,
// rotation and scale alone; without it that row would compare equal whatever the copy did.
NodeState stateOf(ColorNode* n)
{
    NodeState s;
    s.x = n->getPosition().x;
    s.y = n->getPosition().y;
    s.rotation = n->getRotation();
    s.scaleX = n->getScaleX();
    s.scaleY = n->getScaleY();
    s.skewX = n->getSkewX();
    s.skewY = n->getSkewY();
    s.visible = n->isVisible();
    s.opacity = n->getOpacity();
    s.r = n->getColor().r;
    s.g = n->getColor().g;
    s.b = n->getColor().b;
    n->getCamera()->getEyeXYZ(&s.eyeX, &s.eyeY, &s.eyeZ);
    return s;
}

// The states after a start and three steps (the first step of an interval
// action only starts its clock).
std::vector<NodeState> run(CCFiniteTimeAction* pAction)
{
    // The action is not stopped at the end and keeps this node as its target, so the node is
    // autoreleased to outlive the call.
    ColorNode* node = new ColorNode();
    node->autorelease();
    // The start values differ from a new node's defaults, so actions that work from the current
    // state have something to start from. A move to (70, -40) from (10, 20) stands at (28, 2)
    // after 0.3 s.
    node->setPosition(ccp(10, 20));
    node->setRotation(30);
    node->setScale(1.5f);
    node->setSkewX(5);
    node->setOpacity(200);
    node->setColor(ccc3(100, 150, 200));

    std::vector<NodeState> states;
    pAction->startWithTarget(node);
    // For a one-second action these steps show progress 0, 0.3 and 0.75, as the times after the
    // first add up. It is never finished, so a wrong start, end or rate shows.
    for (float dt : {0.0f, 0.3f, 0.45f}) {
        pAction->step(dt);
        states.push_back(stateOf(node));
    }
    return states;
}

CCPointArray* path()
{
    CCPointArray* points = CCPointArray::create(4);
    points->addControlPoint(ccp(0, 0));
    points->addControlPoint(ccp(40, 10));
    points->addControlPoint(ccp(60, 70));
    points->addControlPoint(ccp(5, 90));
    return points;
}

// Every action whose copy re-runs its initialisation with its creation
// arguments: the copy is of the same class and moves a fresh node exactly as
// the original does. Arguments are chosen so that any two swapped or
// dropped would move it differently. (The skew-by and the spline subclasses
// copy as a skew-to and a spline-to by design, and are left out.)
TEST(ActionCopyTest, EveryCopyActsLikeTheOriginal)
{
    ccBezierConfig bezier = {ccp(30, -20), ccp(5, 40), ccp(-15, 25)};
    // Factories, so that each action is built in its own turn of the loop. The compound rows are
    // timed to show their parts: the sequence (0.4 s, then 0.6 s) is in its first part at 0.3 and
    // in its second at 0.75.
    std::vector<std::function<CCFiniteTimeAction*()>> makers = {
        [] { return CCRotateTo::create(1, 250); },
        [] { return CCRotateBy::create(1, -75); },
        [] { return CCMoveTo::create(1, ccp(70, -40)); },
        [] { return CCMoveBy::create(1, ccp(-25, 35)); },
        [] { return CCSkewTo::create(1, 40, -30); },
        [] { return CCJumpBy::create(1, ccp(60, 10), 30, 3); },
        [] { return CCJumpTo::create(1, ccp(-20, 45), 25, 2); },
        [bezier] { return CCBezierBy::create(1, bezier); },
        [bezier] { return CCBezierTo::create(1, bezier); },
        [] { return CCScaleTo::create(1, 0.5f, 2.5f); },
        [] { return CCScaleBy::create(1, 3, 0.25f); },
        [] { return CCBlink::create(1, 5); },
        [] { return CCFadeIn::create(1); },
        [] { return CCFadeOut::create(1); },
        [] { return CCFadeTo::create(1, 40); },
        [] { return CCTintTo::create(1, 10, 220, 90); },
        [] { return CCTintBy::create(1, -60, 30, -90); },
        [] { return CCDelayTime::create(1); },
        [] { return CCOrbitCamera::create(1, 2, 1, 30, 120, 15, 60); },
        [] { return CCCardinalSplineTo::create(1, path(), 0.3f); },
        [] { return CCEaseIn::create(CCMoveBy::create(1, ccp(50, 20)), 2.5f); },
        [] { return CCEaseElasticOut::create(CCRotateBy::create(1, 90), 0.45f); },
        [] { return CCEaseBounceInOut::create(CCScaleTo::create(1, 2, 3)); },
        [] { return CCSequence::create(CCMoveBy::create(0.4f, ccp(20, 0)), CCRotateBy::create(0.6f, 45), NULL); },
        [] { return CCSpawn::create(CCMoveBy::create(0.5f, ccp(0, 20)), CCFadeTo::create(1, 10), NULL); },
        [] { return CCRepeat::create(CCMoveBy::create(0.25f, ccp(8, 4)), 4); },
        [] { return CCReverseTime::create(CCMoveBy::create(1, ccp(30, 30))); },
        [] { return CCShow::create(); },
        [] { return CCHide::create(); },
        [] { return CCToggleVisibility::create(); },
        [] { return CCPlace::create(ccp(-7, 13)); },
    };
    for (size_t i = 0; i < makers.size(); ++i) {
        CCFiniteTimeAction* original = makers[i]();
        ASSERT_NE(nullptr, original);
        // Puts the class name into any failure below, since the loop index alone would not tell
        // which row broke.
        SCOPED_TRACE(typeid(*original).name());
        // Copied before the original is started, so no run state is there to be carried over.
        CCFiniteTimeAction* copy = dynamic_cast<CCFiniteTimeAction*>(original->copy());
        ASSERT_NE(nullptr, copy);
        // The cast above would also accept a copy made as a base class; comparing the dynamic
        // types does not.
        EXPECT_EQ(typeid(*original), typeid(*copy));
        EXPECT_FLOAT_EQ(original->getDuration(), copy->getDuration());
        std::vector<NodeState> expected = run(original);
        EXPECT_TRUE(expected == run(copy));
        // The copy comes with a reference that belongs to the caller, while the original from
        // create() is autoreleased and must not be released here.
        copy->release();
    }
}

} // namespace
