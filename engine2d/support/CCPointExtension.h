#ifndef ENGINE2D_POINT_EXTENSION_H
#define ENGINE2D_POINT_EXTENSION_H

// Vector maths on CCPoint. Angles are in radians. Nothing here guards
// against a zero vector: normalizing one gives infinities or NaN.

#include <cmath>

#include "CCGeometry.h"

NS_CC_BEGIN

#define ccp(__X__, __Y__) engine2d::CCPoint((float)(__X__), (float)(__Y__))

static inline CCPoint ccpNeg(const CCPoint& v) { return ccp(-v.x, -v.y); }
static inline CCPoint ccpAdd(const CCPoint& v1, const CCPoint& v2) { return ccp(v1.x + v2.x, v1.y + v2.y); }
static inline CCPoint ccpSub(const CCPoint& v1, const CCPoint& v2) { return ccp(v1.x - v2.x, v1.y - v2.y); }
static inline CCPoint ccpMult(const CCPoint& v, const float s) { return ccp(v.x * s, v.y * s); }
static inline CCPoint ccpMidpoint(const CCPoint& v1, const CCPoint& v2)
{
    return ccpMult(ccpAdd(v1, v2), 0.5f);
}
static inline float ccpDot(const CCPoint& v1, const CCPoint& v2) { return v1.x * v2.x + v1.y * v2.y; }
static inline float ccpCross(const CCPoint& v1, const CCPoint& v2) { return v1.x * v2.y - v1.y * v2.x; }
// Rotated by +90 degrees.
static inline CCPoint ccpPerp(const CCPoint& v) { return ccp(-v.y, v.x); }
// Rotated by -90 degrees.
static inline CCPoint ccpRPerp(const CCPoint& v) { return ccp(v.y, -v.x); }
static inline CCPoint ccpProject(const CCPoint& v1, const CCPoint& v2)
{
    return ccpMult(v2, ccpDot(v1, v2) / ccpDot(v2, v2));
}
// Complex multiplication: v1 rotated by the angle of v2 and scaled by its length.
static inline CCPoint ccpRotate(const CCPoint& v1, const CCPoint& v2)
{
    return ccp(v1.x * v2.x - v1.y * v2.y, v1.x * v2.y + v1.y * v2.x);
}
static inline CCPoint ccpUnrotate(const CCPoint& v1, const CCPoint& v2)
{
    return ccp(v1.x * v2.x + v1.y * v2.y, v1.y * v2.x - v1.x * v2.y);
}
static inline float ccpLengthSQ(const CCPoint& v) { return ccpDot(v, v); }
static inline float ccpDistanceSQ(const CCPoint p1, const CCPoint p2) { return ccpLengthSQ(ccpSub(p1, p2)); }

float ccpLength(const CCPoint& v);
float ccpDistance(const CCPoint& v1, const CCPoint& v2);
CCPoint ccpNormalize(const CCPoint& v);
CCPoint ccpForAngle(const float a);
float ccpToAngle(const CCPoint& v);

// Bounds given the wrong way round are swapped first.
float clampf(float value, float min_inclusive, float max_inclusive);
CCPoint ccpClamp(const CCPoint& p, const CCPoint& min_inclusive, const CCPoint& max_inclusive);
CCPoint ccpFromSize(const CCSize& s);
// Applies op to each component.
CCPoint ccpCompOp(const CCPoint& p, float (*opFunc)(float));
CCPoint ccpLerp(const CCPoint& a, const CCPoint& b, float alpha);
bool ccpFuzzyEqual(const CCPoint& a, const CCPoint& b, float variance);
CCPoint ccpCompMult(const CCPoint& a, const CCPoint& b);
// Angles below the float epsilon in magnitude are returned as 0.
float ccpAngleSigned(const CCPoint& a, const CCPoint& b);
float ccpAngle(const CCPoint& a, const CCPoint& b);
CCPoint ccpRotateByAngle(const CCPoint& v, const CCPoint& pivot, float angle);

// Where line AB meets line CD: the hit is A + S*(B-A) = C + T*(D-C).
// False for a degenerate line (A == B or C == D) and for parallel lines.
// Coincident lines give true with S and T left undivided.
bool ccpLineIntersect(const CCPoint& p1, const CCPoint& p2,
                      const CCPoint& p3, const CCPoint& p4,
                      float* s, float* t);
bool ccpSegmentIntersect(const CCPoint& A, const CCPoint& B, const CCPoint& C, const CCPoint& D);
// The zero point when the lines do not meet.
CCPoint ccpIntersectPoint(const CCPoint& A, const CCPoint& B, const CCPoint& C, const CCPoint& D);

NS_CC_END

#endif
