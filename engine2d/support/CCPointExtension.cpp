/*
 * Measures, blends, rotates and intersects 2D points, building on the inline helpers of the
 * header. Everything works on its arguments alone and shares no state. The two angle functions
 * normalize their inputs first, and the segment and point intersections both read the S and T that
 * ccpLineIntersect writes.
 */
#include "CCPointExtension.h"

#include <cfloat>

NS_CC_BEGIN

float ccpLength(const CCPoint& v)
{
    return sqrtf(ccpLengthSQ(v));
}

float ccpDistance(const CCPoint& v1, const CCPoint& v2)
{
    return ccpLength(ccpSub(v1, v2));
}

CCPoint ccpNormalize(const CCPoint& v)
{
    return ccpMult(v, 1.0f / ccpLength(v));
}

CCPoint ccpForAngle(const float a)
{
    return ccp(cosf(a), sinf(a));
}

float ccpToAngle(const CCPoint& v)
{
    return atan2f(v.y, v.x);
}

float clampf(float value, float min_inclusive, float max_inclusive)
{
    if (min_inclusive > max_inclusive) {
        float tmp = min_inclusive;
        min_inclusive = max_inclusive;
        max_inclusive = tmp;
    }
    // A NaN value fails both comparisons and comes out as the upper bound.
    return value < min_inclusive ? min_inclusive : value < max_inclusive ? value : max_inclusive;
}

CCPoint ccpClamp(const CCPoint& p, const CCPoint& min_inclusive, const CCPoint& max_inclusive)
{
    return ccp(clampf(p.x, min_inclusive.x, max_inclusive.x),
               clampf(p.y, min_inclusive.y, max_inclusive.y));
}

CCPoint ccpFromSize(const CCSize& s)
{
    return ccp(s.width, s.height);
}

CCPoint ccpCompOp(const CCPoint& p, float (*opFunc)(float))
{
    return ccp(opFunc(p.x), opFunc(p.y));
}

CCPoint ccpLerp(const CCPoint& a, const CCPoint& b, float alpha)
{
    // Alpha is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate along
    // the line.
    return ccpAdd(ccpMult(a, 1.0f - alpha), ccpMult(b, alpha));
}

bool ccpFuzzyEqual(const CCPoint& a, const CCPoint& b, float variance)
{
    return a.x - variance <= b.x && b.x <= a.x + variance
        && a.y - variance <= b.y && b.y <= a.y + variance;
}

CCPoint ccpCompMult(const CCPoint& a, const CCPoint& b)
{
    return ccp(a.x * b.x, a.y * b.y);
}

float ccpAngleSigned(const CCPoint& a, const CCPoint& b)
{
    CCPoint a2 = ccpNormalize(a);
    CCPoint b2 = ccpNormalize(b);
    // The cross product carries the sign: from (1, 0) to (0, 1) it is atan2f(1, 0), a positive
    // quarter turn, and the reverse order gives the negative.
    float angle = atan2f(a2.x * b2.y - a2.y * b2.x, ccpDot(a2, b2));
    if (fabs((double)angle) < FLT_EPSILON) {
        return 0.0f;
    }
    return angle;
}

float ccpAngle(const CCPoint& a, const CCPoint& b)
{
    // Two unit vectors can give a dot product a rounding step past 1 or -1,
    // where the arc cosine is NaN.
    float angle = acosf(clampf(ccpDot(ccpNormalize(a), ccpNormalize(b)), -1.0f, 1.0f));
    if (fabs((double)angle) < FLT_EPSILON) {
        return 0.0f;
    }
    return angle;
}

CCPoint ccpRotateByAngle(const CCPoint& v, const CCPoint& pivot, float angle)
{
    CCPoint r = ccpSub(v, pivot);
    float cosa = cosf(angle), sina = sinf(angle);
    // Keeps the old x, since r.x is overwritten before r.y is worked out from it.
    float t = r.x;
    r.x = t * cosa - r.y * sina + pivot.x;
    r.y = t * sina + r.y * cosa + pivot.y;
    return r;
}

bool ccpLineIntersect(const CCPoint& A, const CCPoint& B,
                      const CCPoint& C, const CCPoint& D,
                      float* S, float* T)
{
    // Returns before S and T are written, so callers may read them only after a true result.
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) {
        return false;
    }
    const float BAx = B.x - A.x;
    const float BAy = B.y - A.y;
    const float DCx = D.x - C.x;
    const float DCy = D.y - C.y;
    const float ACx = A.x - C.x;
    const float ACy = A.y - C.y;

    // Cross product of the two directions, zero when they are parallel. For A(0,0), B(2,0),
    // C(1,-1), D(1,3) it is 8; the numerators 4 and 2 give S = 0.5 and T = 0.25, both meaning the
    // point (1,0).
    const float denom = DCy * BAx - DCx * BAy;
    *S = DCx * ACy - DCy * ACx;
    *T = BAx * ACy - BAy * ACx;

    if (denom == 0) {
        // Coincident lines share every point; parallel ones none.
        return *S == 0 || *T == 0;
    }
    *S = *S / denom;
    *T = *T / denom;
    return true;
}

bool ccpSegmentIntersect(const CCPoint& A, const CCPoint& B, const CCPoint& C, const CCPoint& D)
{
    float S, T;
    return ccpLineIntersect(A, B, C, D, &S, &T)
        && S >= 0.0f && S <= 1.0f && T >= 0.0f && T <= 1.0f;
}

CCPoint ccpIntersectPoint(const CCPoint& A, const CCPoint& B, const CCPoint& C, const CCPoint& D)
{
    float S, T;
    if (ccpLineIntersect(A, B, C, D, &S, &T)) {
        return ccp(A.x + S * (B.x - A.x), A.y + S * (B.y - A.y));
    }
    // A real hit at the origin returns the same value, so a caller that must tell them apart needs
    // ccpLineIntersect.
    return CCPointZero;
}

NS_CC_END
