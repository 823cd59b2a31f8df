/*
 * Checks the point, angle, intersection and line-to-polygon helpers against values that can be
 * worked out by hand. Exact comparison is used where the inputs and results are plain floats, and
 * a tolerance where trigonometry or roots round. Many cases sit on edges: reversed bounds,
 * parallel or zero-length lines, opposite vectors and a line of one point. The polygon tests check
 * geometric properties of the vertex pairs instead of fixed coordinates, so either vertex of a
 * pair may come first.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "CCPointExtension.h"
#include "CCVertex.h"
#include "ccUtils.h"

using namespace engine2d;

TEST(PointMaths, InlineOperations)
{
    CCPoint a(1, 2), b(3, -4);
    EXPECT_TRUE(ccpNeg(a).equals(ccp(-1, -2)));
    EXPECT_TRUE(ccpAdd(a, b).equals(ccp(4, -2)));
    EXPECT_TRUE(ccpSub(a, b).equals(ccp(-2, 6)));
    EXPECT_TRUE(ccpMult(a, 3).equals(ccp(3, 6)));
    EXPECT_TRUE(ccpMidpoint(a, b).equals(ccp(2, -1)));
    EXPECT_EQ(-5, ccpDot(a, b));
    EXPECT_EQ(-10, ccpCross(a, b));
    EXPECT_TRUE(ccpPerp(a).equals(ccp(-2, 1)));
    EXPECT_TRUE(ccpRPerp(a).equals(ccp(2, -1)));
    // The projection scales the second vector by dot / length squared: 8 / 16 of (4, 0) is (2, 0).
    EXPECT_TRUE(ccpProject(ccp(2, 2), ccp(4, 0)).equals(ccp(2, 0)));
    // Rotating by (0, 1) turns by 90 degrees; unrotate turns back.
    EXPECT_TRUE(ccpRotate(a, ccp(0, 1)).equals(ccp(-2, 1)));
    EXPECT_TRUE(ccpUnrotate(ccp(-2, 1), ccp(0, 1)).equals(a));
    EXPECT_EQ(5, ccpLengthSQ(a));
    EXPECT_EQ(40, ccpDistanceSQ(a, b));
    EXPECT_EQ(5, ccpLength(ccp(3, 4)));
    EXPECT_EQ(5, ccpDistance(ccp(1, 1), ccp(4, 5)));
    EXPECT_TRUE(ccpNormalize(ccp(0, 7)).equals(ccp(0, 1)));
    EXPECT_TRUE(ccpFromSize(CCSize(3, 4)).equals(ccp(3, 4)));
    EXPECT_TRUE(ccpCompMult(a, b).equals(ccp(3, -8)));
    EXPECT_TRUE(ccpLerp(ccp(0, 0), ccp(10, 20), 0.25f).equals(ccp(2.5f, 5)));
    EXPECT_NEAR(M_PI_2, ccpToAngle(ccp(0, 3)), 1e-6);
    // The float nearest to pi is not pi, so its sine is not quite zero and the comparison needs a
    // tolerance.
    EXPECT_TRUE(ccpFuzzyEqual(ccpForAngle((float)M_PI), ccp(-1, 0), 1e-6f));
}

TEST(PointMaths, ClampSwapsReversedBounds)
{
    struct { float v, lo, hi, expected; } cases[] = {
        {5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {10, 0, 10, 10},
        {5, 10, 0, 5}, {-1, 10, 0, 0}, {11, 10, 0, 10},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.expected, clampf(c.v, c.lo, c.hi)) << c.v << " " << c.lo << " " << c.hi;
    }
    EXPECT_TRUE(ccpClamp(ccp(-5, 50), ccp(0, 0), ccp(10, 10)).equals(ccp(0, 10)));
}

TEST(PointMaths, FuzzyEqualIncludesTheVariance)
{
    // 0.5 is exact in binary, so this tests the boundary itself. One coordinate beyond the
    // variance is enough to fail.
    EXPECT_TRUE(ccpFuzzyEqual(ccp(0, 0), ccp(0.5f, -0.5f), 0.5f));
    EXPECT_FALSE(ccpFuzzyEqual(ccp(0, 0), ccp(0.5f, -0.51f), 0.5f));
}

TEST(PointMaths, AnglesSnapToZeroBelowEpsilon)
{
    EXPECT_EQ(0.0f, ccpAngle(ccp(1, 0), ccp(2, 0)));
    EXPECT_NEAR(M_PI, ccpAngle(ccp(1, 0), ccp(-3, 0)), 1e-6);
    EXPECT_NEAR(M_PI_2, ccpAngleSigned(ccp(1, 0), ccp(0, 5)), 1e-6);
    EXPECT_NEAR(-M_PI_2, ccpAngleSigned(ccp(1, 0), ccp(0, -5)), 1e-6);
    // The real angle is about 1e-9, but exactly 0 is expected.
    EXPECT_EQ(0.0f, ccpAngleSigned(ccp(1, 0), ccp(1, 1e-9f)));
    // Relative to the pivot (1, 1) the point is (1, 0); a quarter turn makes that (0, 1), which
    // gives (1, 2) after adding the pivot back.
    CCPoint r = ccpRotateByAngle(ccp(2, 1), ccp(1, 1), (float)M_PI_2);
    EXPECT_TRUE(ccpFuzzyEqual(r, ccp(1, 2), 1e-6f));
}

// The dot product of two unit vectors can round a step past 1 or -1; the
// arc cosine of that was NaN for these parallel and opposite pairs.
TEST(PointMaths, AngleOfParallelAndOppositeVectorsIsANumber)
{
    struct Case
    {
        CCPoint a, b;
        float angle;
    };
    const Case cases[] = {
        {ccp(1, 4), ccp(1, 4), 0.0f},
        {ccp(1, 7), ccp(2, 14), 0.0f},
        {ccp(2, 3), ccp(2, 3), 0.0f},
        {ccp(1, 11), ccp(3, 33), 0.0f},
        {ccp(1, 4), ccp(-1, -4), (float)M_PI},
        {ccp(2, 3), ccp(-4, -6), (float)M_PI},
        {ccp(1, 11), ccp(-1, -11), (float)M_PI},
        {ccp(1, 4), ccp(-4, 1), (float)M_PI_2},
    };
    for (const Case& c : cases) {
        float angle = ccpAngle(c.a, c.b);
        EXPECT_FALSE(std::isnan(angle)) << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y;
        EXPECT_NEAR(c.angle, angle, 1e-6) << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y;
    }
    // Exact, unlike the loop above: equal vectors must give 0 itself and not merely something
    // close.
    EXPECT_EQ(0.0f, ccpAngle(ccp(1, 4), ccp(1, 4)));
    // A zero vector has no direction; it gives a number, not NaN.
    EXPECT_FALSE(std::isnan(ccpAngle(ccp(0, 0), ccp(1, 0))));
}

TEST(PointMaths, LineIntersection)
{
    struct Case {
        CCPoint A, B, C, D;
        bool hit;
        // s is the position along AB and t the position along CD, with 0 and 1 at the ends. The
        // lines are unbounded, so s = 3 still counts as a hit.
        float s, t;
    };
    const Case cases[] = {
        // crossing at (1, 1)
        {ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0), true, 0.5f, 0.5f},
        // same line: true with s and t 0 (left undivided)
        {ccp(0, 0), ccp(1, 0), ccp(2, 0), ccp(3, 0), true, 0.0f, 0.0f},
        // parallel and distinct
        {ccp(0, 0), ccp(1, 0), ccp(0, 1), ccp(1, 1), false, 0, 0},
        // degenerate lines
        {ccp(1, 1), ccp(1, 1), ccp(0, 1), ccp(1, 1), false, 0, 0},
        {ccp(0, 0), ccp(1, 0), ccp(2, 2), ccp(2, 2), false, 0, 0},
        // beyond the segments
        {ccp(0, 0), ccp(1, 0), ccp(3, -1), ccp(3, 1), true, 3.0f, 0.5f},
    };
    for (const Case& c : cases) {
        // Starting at -99 shows that the same-line case really writes its zeros. After a miss the
        // two values are not checked.
        float s = -99, t = -99;
        bool hit = ccpLineIntersect(c.A, c.B, c.C, c.D, &s, &t);
        EXPECT_EQ(c.hit, hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(c.s, s);
            EXPECT_FLOAT_EQ(c.t, t);
        }
    }
    EXPECT_TRUE(ccpSegmentIntersect(ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0)));
    // The lines do meet, but at s = 3, beyond the end of the first segment.
    EXPECT_FALSE(ccpSegmentIntersect(ccp(0, 0), ccp(1, 0), ccp(3, -1), ccp(3, 1)));
    EXPECT_TRUE(ccpIntersectPoint(ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0)).equals(ccp(1, 1)));
    // Parallel lines give the zero point, so a caller can't tell this result from a crossing at
    // the origin.
    EXPECT_TRUE(ccpIntersectPoint(ccp(0, 0), ccp(1, 0), ccp(0, 1), ccp(1, 1)).equals(CCPointZero));
}

TEST(Utils, NextPowerOfTwo)
{
    struct { unsigned long in, out; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {480, 512}, {512, 512}, {513, 1024},
        {0x80000000ul, 0x80000000ul}, {0x80000001ul, 0},
    };
    // Powers of two map to themselves and 0 stays 0. Above 0x80000000 the next power no longer
    // fits in 32 bits, and the expected result is 0.
    for (auto& c : cases) {
        EXPECT_EQ(c.out, ccNextPOT(c.in)) << c.in;
    }
}

TEST(Vertex, LineIntersectAsFractionOfAB)
{
    float t = -1;
    ASSERT_TRUE(ccVertexLineIntersect(0, 0, 4, 0, 1, -1, 1, 1, &t));
    // The vertical line x = 1 meets AB, which runs from x 0 to 4, after a quarter of its length.
    EXPECT_FLOAT_EQ(0.25f, t);
    EXPECT_FALSE(ccVertexLineIntersect(0, 0, 4, 0, 1, 1, 3, 1, &t));   // parallel
    EXPECT_FALSE(ccVertexLineIntersect(1, 1, 1, 1, 0, 0, 1, 0, &t));   // A == B
    EXPECT_FALSE(ccVertexLineIntersect(0, 0, 1, 0, 2, 2, 2, 2, &t));   // C == D
}

static float dist(const ccVertex2F& v, const CCPoint& p)
{
    return std::hypot(v.x - p.x, v.y - p.y);
}

// Whether segments p1-p2 and p3-p4 cross strictly inside both.
static bool segmentsCross(ccVertex2F p1, ccVertex2F p2, ccVertex2F p3, ccVertex2F p4)
{
    float s, t;
    // s and t are read only after a hit. Segments on the same line report s and t as 0, and so do
    // not count as crossing.
    return ccpLineIntersect(ccp(p1.x, p1.y), ccp(p2.x, p2.y), ccp(p3.x, p3.y), ccp(p4.x, p4.y), &s, &t)
        && s > 0 && s < 1 && t > 0 && t < 1;
}

TEST(Vertex, PolyLinePairsAreSymmetricAtHalfTheStroke)
{
    CCPoint pts[] = {ccp(0, 0), ccp(10, 0), ccp(20, 5), ccp(20, 15), ccp(10, 20)};
    ccVertex2F v[10];
    // Each point yields two vertices, v[2i] and v[2i + 1], so the buffer needs twice the point
    // count. With a stroke of 4 they lie 2 to either side of the point.
    ccVertexLineToPolygon(pts, 4.0f, v, 0, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(2.0f, dist(v[2 * i], pts[i]), 1e-4) << i;
        EXPECT_NEAR(2.0f, dist(v[2 * i + 1], pts[i]), 1e-4) << i;
        EXPECT_NEAR(pts[i].x, (v[2 * i].x + v[2 * i + 1].x) / 2, 1e-4);
        EXPECT_NEAR(pts[i].y, (v[2 * i].y + v[2 * i + 1].y) / 2, 1e-4);
    }
    // After untwisting no quad's long sides cross.
    for (int i = 0; i < 4; ++i) {
        // The quad between points i and i + 1 has its long sides from v[2i] to v[2i + 2] and from
        // v[2i + 1] to v[2i + 3]. If they crossed, the strip would be pinched like a bow tie.
        EXPECT_FALSE(segmentsCross(v[2 * i], v[2 * i + 2], v[2 * i + 1], v[2 * i + 3])) << i;
    }
}

TEST(Vertex, PolyLineJointDirections)
{
    ccVertex2F v[6];
    // U-turn: the middle pair lies across the bisector, i.e. along the chord.
    CCPoint uturn[] = {ccp(0, 0), ccp(10, 0), ccp(0, 1)};
    ccVertexLineToPolygon(uturn, 2.0f, v, 0, 3);
    // Averaging the unit directions from the middle point to its neighbours gives the bisector of
    // the turn. A zero dot product then means that the pair lies across it.
    CCPoint bisector = ccpNormalize(ccpMidpoint(ccpNormalize(ccpSub(uturn[2], uturn[1])),
                                                ccpNormalize(ccpSub(uturn[0], uturn[1]))));
    CCPoint pair = ccp(v[2].x - v[3].x, v[2].y - v[3].y);
    EXPECT_NEAR(0.0f, ccpDot(pair, bisector), 1e-4);

    // Straight line: the pair is perpendicular to the chord between neighbours.
    CCPoint straight[] = {ccp(0, 0), ccp(5, 0), ccp(10, 0)};
    ccVertexLineToPolygon(straight, 2.0f, v, 0, 3);
    EXPECT_NEAR(5.0f, v[2].x, 1e-5);
    EXPECT_NEAR(5.0f, v[3].x, 1e-5);
    // The pair sits at (5, 1) and (5, -1), one stroke width apart; the absolute value leaves open
    // which comes first.
    EXPECT_NEAR(2.0f, std::fabs(v[2].y - v[3].y), 1e-5);

    // A right angle (between 70 and 170 degrees): along the bisector.
    CCPoint corner[] = {ccp(0, 0), ccp(10, 0), ccp(10, 10)};
    ccVertexLineToPolygon(corner, 2.0f, v, 0, 3);
    // The neighbours lie in directions (-1, 0) and (0, 1), so the bisector is a diagonal through
    // (10, 0) and both offsets have equal size.
    EXPECT_NEAR(std::fabs(v[2].x - 10), std::fabs(v[2].y), 1e-5);   // on the diagonal

    // A single point draws nothing.
    ccVertex2F untouched[2] = {{7, 7}, {7, 7}};
    ccVertexLineToPolygon(straight, 2.0f, untouched, 0, 1);
    EXPECT_EQ(7.0f, untouched[0].x);
}
