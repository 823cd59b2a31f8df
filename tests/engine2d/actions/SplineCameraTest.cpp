/*
 * Checks actions that follow a path or feed values over time: cardinal and Catmull-Rom splines
 * with their point arrays, the orbit camera and the tween. Most tests start an action on a fresh
 * node, call update() with a chosen progress and read back the node's position, its camera eye or
 * the values delivered to a delegate. Splines split the progress evenly by the number of points,
 * which explains the progress values picked here. The death tests cover input that stops the
 * program with an assertion.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "CCActionCamera.h"
#include "CCActionCatmullRom.h"
#include "CCActionTween.h"
#include "CCArray.h"
#include "CCCamera.h"
#include "CCNode.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"
#include "CCPointExtension.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTexture2D.h"
#include "GLTestContext.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// The 4 passed to create() is a capacity and not a count: an empty list gives an array of 0
// points, and five points fit as well.
CCPointArray* points(std::initializer_list<CCPoint> list)
{
    CCPointArray* a = CCPointArray::create(4);
    for (const CCPoint& p : list) a->addControlPoint(p);
    return a;
}

void expectAt(CCNode* n, float x, float y, const char* what)
{
    EXPECT_NEAR(x, n->getPosition().x, 1e-4) << what;
    EXPECT_NEAR(y, n->getPosition().y, 1e-4) << what;
}

TEST(PointArray, IndexLookupClampsAndCopiesAreDeep)
{
    CCPointArray* a = points({ccp(1, 1), ccp(2, 2), ccp(3, 3)});
    EXPECT_EQ(3u, a->count());
    EXPECT_FLOAT_EQ(3.0f, a->getControlPointAtIndex(7).x);
    EXPECT_FLOAT_EQ(1.0f, a->getControlPointAtIndex(-1).x);

    CCPointArray* r = a->reverse();
    EXPECT_FLOAT_EQ(3.0f, r->getControlPointAtIndex(0).x);
    EXPECT_FLOAT_EQ(1.0f, a->getControlPointAtIndex(0).x) << "the source is unchanged";
    // A reversed array holds the same point objects in another order, while copy() below makes new
    // ones. Changing a point object in place would therefore show in both the source and its
    // reverse.
    EXPECT_EQ(a->getControlPoints()->objectAtIndex(0), r->getControlPoints()->objectAtIndex(2)) << "shared points";

    CCPointArray* c = (CCPointArray*)a->copy();
    EXPECT_EQ(3u, c->count());
    EXPECT_NE(a->getControlPoints()->objectAtIndex(0), c->getControlPoints()->objectAtIndex(0));
    c->release();

    CCPoint p(9, 9);
    a->insertControlPoint(p, 0);
    // The array took its own copy of the value, so changing p afterwards does not reach it.
    p.x = 100;
    EXPECT_FLOAT_EQ(9.0f, a->getControlPointAtIndex(0).x);
    a->replaceControlPoint(p, 0);
    EXPECT_FLOAT_EQ(100.0f, a->getControlPointAtIndex(0).x);
    a->removeControlPointAtIndex(0);
    EXPECT_EQ(3u, a->count());
}

TEST(PointArray, ReverseInline)
{
    CCPointArray* empty = points({});
    empty->reverseInline();
    EXPECT_EQ(0u, empty->count());
    CCPointArray* one = points({ccp(1, 0)});
    one->reverseInline();
    EXPECT_FLOAT_EQ(1.0f, one->getControlPointAtIndex(0).x);
    CCPointArray* five = points({ccp(0, 0), ccp(1, 0), ccp(2, 0), ccp(3, 0), ccp(4, 0)});
    five->reverseInline();
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ((float)(4 - i), five->getControlPointAtIndex(i).x);
}

TEST(Spline, SegmentWeightsMeetThePoints)
{
    CCPoint p0(0, 0), p1(10, 0), p2(20, 10), p3(30, 10);
    // A segment runs from p1 at 0 to p2 at 1; the outer points p0 and p3 only bend the way between
    // them.
    EXPECT_FLOAT_EQ(10.0f, ccCardinalSplineAt(p0, p1, p2, p3, 0.5f, 0).x);
    EXPECT_FLOAT_EQ(20.0f, ccCardinalSplineAt(p0, p1, p2, p3, 0.5f, 1).x);
    // Tension 1 (s = 0): a straight line between p1 and p2, eased.
    CCPoint mid = ccCardinalSplineAt(p0, p1, p2, p3, 1.0f, 0.5f);
    // With s = 0 the weights of p1 and p2 are both 0.5 half way, hence (10 + 20) / 2 = 15 and (0 +
    // 10) / 2 = 5.
    EXPECT_FLOAT_EQ(15.0f, mid.x);
    EXPECT_FLOAT_EQ(5.0f, mid.y);
}

TEST(Spline, OnePointHoldsTheNodeThere)
{
    CCNode* node = new CCNode();
    CCCardinalSplineTo* a = CCCardinalSplineTo::create(1, points({ccp(5, 6)}), 0.5f);
    a->startWithTarget(node);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        // Index lookups are clamped, so all four points of the segment are the same one. The
        // weights add up to 1, which leaves the node on it.
        a->update(t);
        expectAt(node, 5, 6, "one point");
    }
    node->release();
}

TEST(Spline, TwoPointsReachTheSecondAtHalfThenOvershootAndReturn)
{
    CCNode* node = new CCNode();
    CCCatmullRomTo* a = CCCatmullRomTo::create(1, points({ccp(0, 0), ccp(100, 0)}));
    a->startWithTarget(node);
    a->update(0);
    expectAt(node, 0, 0, "t 0");
    // Two points give two segments of 0.5 each. The first runs from A to B; the second has B at
    // both of its ends, since the index is clamped.
    a->update(0.5f);
    expectAt(node, 100, 0, "t 0.5");
    // Past B by s lt (1 - lt)^2 times (B - A), s = 0.25, lt = 1/3.
    a->update(0.5f + 0.5f / 3);
    // 0.25 * 1/3 * (2/3)^2 is 0.25 * 4/27 = 0.037, so the node stands at about 103.7. It is pulled
    // past B because A still counts as the point before the segment.
    EXPECT_NEAR(100 + 0.25f * 4.0f / 27 * 100, node->getPosition().x, 1e-3);
    a->update(1);
    expectAt(node, 100, 0, "t 1");
    // Past the end (eases) every lookup is the last point; below 0 the
    // first segment is extrapolated backwards.
    a->update(1.3f);
    expectAt(node, 100, 0, "t 1.3");
    a->update(-0.1f);
    // Progress -0.1 is -0.2 of a segment. The weights of the two points at B add up to 0.064 -
    // 0.012 = 0.052, so x is 5.2: before the start the curve also lies on B's side.
    EXPECT_NEAR(5.2f, node->getPosition().x, 1e-3) << "segment 0 at lt -0.2";
    node->release();
}

TEST(Spline, ByIsRelativeAndItsReverseComesBack)
{
    CCNode* node = new CCNode();
    node->setPosition(ccp(50, 50));
    CCPointArray* path = points({ccp(0, 0), ccp(10, 20), ccp(30, 20), ccp(40, 0)});
    CCCardinalSplineBy* by = CCCardinalSplineBy::create(1, path, 0.5f);
    by->startWithTarget(node);
    by->update(0);
    expectAt(node, 50, 50, "starts where the node stands");
    by->update(1);
    expectAt(node, 90, 50, "ends at the last point");
    CCCardinalSplineBy* back = dynamic_cast<CCCardinalSplineBy*>(by->reverse());
    ASSERT_NE(nullptr, back);
    back->startWithTarget(node);
    // Four points make segments of 0.25, so this is exactly the second point of the reversed path:
    // (30, 20) from the original start at (50, 50), which is (80, 70).
    back->update(0.25f);
    expectAt(node, 80, 70, "the second-to-last point");
    back->update(1);
    expectAt(node, 50, 50, "back where it started");
    node->release();
}

TEST(Spline, CopiesAreAbsoluteAndShareThePoints)
{
    CCNode* node = new CCNode();
    node->setPosition(ccp(50, 50));
    CCPointArray* path = points({ccp(0, 0), ccp(10, 0)});
    CCCatmullRomBy* by = CCCatmullRomBy::create(2, path);
    CCCardinalSplineTo* copy = (CCCardinalSplineTo*)by->copy();
    EXPECT_EQ(nullptr, dynamic_cast<CCCardinalSplineBy*>(copy));
    EXPECT_EQ(path, copy->getPoints());
    EXPECT_EQ(2.0f, copy->getDuration());
    copy->startWithTarget(node);
    copy->update(1);
    // A relative run would end at (60, 50), as the node starts at (50, 50).
    expectAt(node, 10, 0, "absolute");
    copy->release();
    node->release();
}

// A running spline whose points are taken away stands still instead of
// reading an empty array.
TEST(Spline, EmptiedPointsMakeTheUpdateDoNothing)
{
    CCNode* node = new CCNode();
    node->setPosition(ccp(1, 2));
    CCPointArray* path = points({ccp(0, 0), ccp(10, 0)});
    CCCardinalSplineTo* a = CCCardinalSplineTo::create(1, path, 0.5f);
    a->startWithTarget(node);
    // The running action holds this same array, so emptying it here takes the points away from
    // under it.
    path->setControlPoints(CCArray::create());
    a->update(0.5f);
    expectAt(node, 1, 2, "empty array");
    a->setPoints(NULL);
    a->update(0.7f);
    expectAt(node, 1, 2, "no array");
    CCCardinalSplineTo* copy = (CCCardinalSplineTo*)a->copy();
    EXPECT_EQ(nullptr, copy->getPoints());
    copy->release();
    node->release();
}

TEST(SplineDeathTest, NeedsAPoint)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is a regular expression matched against the assertion's text, hence the escaped
    // parentheses.
    EXPECT_DEATH(CCCardinalSplineTo::create(1, CCPointArray::create(1), 0.5f), "points->count\\(\\) > 0");
}

// ---- orbit camera

void eyeAngles(CCNode* n, float* zenithDeg, float* radiusZEye)
{
    float x, y, z;
    n->getCamera()->getEyeXYZ(&x, &y, &z);
    float r = sqrtf(x * x + y * y + z * z);
    *radiusZEye = r / CCCamera::getZEye();
    *zenithDeg = acosf(z / r) * 57.29578f;
}

TEST(OrbitCamera, TurnsTheZenithLinearly)
{
    CCNode* node = new CCNode();
    CCOrbitCamera* orbit = CCOrbitCamera::create(1, 1, 0, 0, 90, 0, 0);
    orbit->startWithTarget(node);
    float zenith, radius;
    orbit->update(0.5f);
    eyeAngles(node, &zenith, &radius);
    EXPECT_NEAR(45.0f, zenith, 1e-3);
    EXPECT_NEAR(1.0f, radius, 1e-4);
    orbit->update(1);
    eyeAngles(node, &zenith, &radius);
    EXPECT_NEAR(90.0f, zenith, 1e-3);

    // The reverse plays the same orbit backwards.
    CCActionInterval* back = orbit->reverse();
    back->startWithTarget(node);
    back->update(1);
    eyeAngles(node, &zenith, &radius);
    EXPECT_NEAR(0.0f, zenith, 1e-3);
    node->release();
}

TEST(OrbitCamera, NanStartsAreReadFromTheCamera)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CCNode* node = new CCNode();
    CCOrbitCamera* orbit = CCOrbitCamera::create(1, nan, 0, nan, 0, nan, 0);
    // The start replaces each NaN with the value read from the node's camera. The copy below is
    // made after it and so takes numbers, not NaN.
    orbit->startWithTarget(node);
    float r, zenith, azimuth;
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_NEAR(0.0f, zenith, 1e-6) << "the default eye is on the z axis";
    CCOrbitCamera* copy = (CCOrbitCamera*)orbit->copy();
    copy->startWithTarget(node);
    copy->update(1);
    float x, y, z;
    node->getCamera()->getEyeXYZ(&x, &y, &z);
    EXPECT_FALSE(std::isnan(x) || std::isnan(y) || std::isnan(z)) << "the copy holds the resolved values";
    copy->release();

    node->getCamera()->setEyeXYZ(-1, 1, 0);
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    // The angles come back in radians. An eye at (-1, 1) stands at 135 degrees, while an arcsine
    // alone would give 45.
    EXPECT_GT(azimuth * 57.29578f, 90.0f) << "the eye on the negative x side";
    node->release();
}

// A batch node draws the quads of its sprites (or particles) in one draw,
// without their cameras: an orbit started on one of them says so, naming the
// call; on the batch node itself, or a node drawn alone, it says nothing.
TEST(OrbitCamera, SaysWhenABatchDrawsItsTargetWithoutItsCamera)
{
    GLTestContext::get();
    const unsigned char white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255};
    CCTexture2D* texture = new CCTexture2D();
    texture->autorelease();
    ASSERT_TRUE(texture->initWithData(white, kCCTexture2DPixelFormat_RGBA8888, 2, 2, CCSizeMake(2, 2)));
    CCSpriteBatchNode* sprites = CCSpriteBatchNode::createWithTexture(texture);
    CCSprite* batched = CCSprite::createWithTexture(texture);
    sprites->addChild(batched);
    // This sprite is a grandchild of the batch node. The batch draws it too, so the same message
    // is due.
    CCSprite* below = CCSprite::createWithTexture(texture);
    batched->addChild(below);
    CCParticleBatchNode* particles = CCParticleBatchNode::createWithTexture(texture);
    CCParticleSystemQuad* system = CCParticleSystemQuad::create();
    // The system gets the batch's texture before it is added, as one draw uses one texture.
    system->setTexture(texture);
    particles->addChild(system);

    const char* const sprite = "CCOrbitCamera: runAction on a sprite drawn by a batch node";
    const char* const particle = "CCOrbitCamera: runAction on a particle system drawn by a CCParticleBatchNode";
    struct Case
    {
        CCNode* target;
        // The expected start of the log line, or NULL where the orbit must stay silent.
        const char* says;
    } cases[] = {
        {batched, sprite},
        {below, sprite},
        {system, particle},
        {sprites, NULL},
        {particles, NULL},
        {CCSprite::createWithTexture(texture), NULL},
        {CCParticleSystemQuad::create(), NULL},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Started again and again on the same node (the turns of a
        // CCRepeatForever), one action says so once; another action once
        // more.
        CCOrbitCamera* orbit = CCOrbitCamera::create(1, 1, 0, 0, 180, 0, 0);
        // A hundred starts of one action give one line and the second action gives another, which
        // makes the two lines expected below.
        for (int start = 0; start < 100; start++) {
            orbit->startWithTarget(c.target);
        }
        CCOrbitCamera::create(1, 1, 0, 0, 180, 0, 0)->startWithTarget(c.target);
        if (c.says) {
            ASSERT_EQ(2u, log.lines().size()) << c.says;
            EXPECT_EQ(0u, log.lines()[0].find(c.says)) << log.lines()[0];
            EXPECT_EQ(log.lines()[0], log.lines()[1]);
        } else {
            // The streamed text is evaluated only when the check fails, and then there is at least
            // one line to show.
            EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
        }
    }
}

// ---- tween

class TweenTarget : public CCNode, public CCActionTweenDelegate
{
public:
    // Stores the key as a string of its own, so the record does not depend on the pointer after
    // the call.
    void applyTweenValue(float value, const char* key) override
    {
        values.push_back(value);
        keys.push_back(key);
    }
    std::vector<float> values;
    std::vector<std::string> keys;
};

TEST(Tween, DeliversExactEndsWithTheName)
{
    TweenTarget* t = new TweenTarget();
    CCActionTween* tween = CCActionTween::create(1, "zoomScale", 1, 3);
    tween->startWithTarget(t);
    // The first step delivers the start value 1; the two halves then give 1 + 2 * 0.5 = 2 and the
    // exact end value 3.
    tween->step(0);
    tween->step(0.5f);
    tween->step(0.5f);
    ASSERT_EQ(3u, t->values.size());
    EXPECT_EQ(1.0f, t->values[0]);
    EXPECT_EQ(2.0f, t->values[1]);
    EXPECT_EQ(3.0f, t->values[2]);
    for (const std::string& k : t->keys) EXPECT_EQ("zoomScale", k);

    CCActionTween* back = dynamic_cast<CCActionTween*>(tween->reverse());
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("zoomScale", back->getKey());
    back->startWithTarget(t);
    back->update(1);
    EXPECT_EQ(1.0f, t->values.back());

    CCActionTween* copy = (CCActionTween*)tween->copy();
    EXPECT_STREQ("zoomScale", copy->getKey());
    copy->startWithTarget(t);
    copy->update(1);
    EXPECT_EQ(3.0f, t->values.back());
    copy->release();
    t->release();
}

TEST(TweenDeathTest, NeedsADelegate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCNode* plain = new CCNode();
    // A plain node does not implement CCActionTweenDelegate. The start, not the creation, is what
    // sees the target, and its assertion text contains the cast.
    EXPECT_DEATH(CCActionTween::create(1, "x", 0, 1)->startWithTarget(plain), "dynamic_cast");
    plain->release();
}

} // namespace
