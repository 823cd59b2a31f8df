/*
 * Builds, combines and inverts 2D transforms and maps points, sizes and rects through them. Each
 * function works from its arguments alone and returns a new value, so no call depends on an
 * earlier one. Translate, Scale and Rotate give what Concat would with the new operation as t1,
 * written out without the terms that are 0 or 1. A rect goes through the point mapping corner by
 * corner.
 */
#include "CCAffineTransform.h"

#include <algorithm>
#include <cmath>

NS_CC_BEGIN

const CCAffineTransform CCAffineTransformIdentity = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

CCAffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    CCAffineTransform t = {a, b, c, d, tx, ty};
    return t;
}

CCPoint __CCPointApplyAffineTransform(const CCPoint& point, const CCAffineTransform& t)
{
    double x = (double)t.a * point.x + (double)t.c * point.y + t.tx;
    double y = (double)t.b * point.x + (double)t.d * point.y + t.ty;
    return CCPoint((float)x, (float)y);
}

CCSize __CCSizeApplyAffineTransform(const CCSize& size, const CCAffineTransform& t)
{
    // Either result can be negative: under a quarter turn (a 0, b 1, c -1, d 0) a size of 2 by 3
    // becomes -3 by 2.
    double w = (double)t.a * size.width + (double)t.c * size.height;
    double h = (double)t.b * size.width + (double)t.d * size.height;
    return CCSize((float)w, (float)h);
}

CCAffineTransform CCAffineTransformMakeIdentity()
{
    return __CCAffineTransformMake(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

CCRect CCRectApplyAffineTransform(const CCRect& rect, const CCAffineTransform& anAffineTransform)
{
    float top = rect.getMinY();
    float left = rect.getMinX();
    float right = rect.getMaxX();
    float bottom = rect.getMaxY();

    // All four corners are mapped because a turn or a mirror changes which of them is outermost:
    // with a = -1, x from 1 to 3 becomes -1 to -3, so the box starts at -3 and is 2 wide.
    CCPoint topLeft = CCPointApplyAffineTransform(CCPoint(left, top), anAffineTransform);
    CCPoint topRight = CCPointApplyAffineTransform(CCPoint(right, top), anAffineTransform);
    CCPoint bottomLeft = CCPointApplyAffineTransform(CCPoint(left, bottom), anAffineTransform);
    CCPoint bottomRight = CCPointApplyAffineTransform(CCPoint(right, bottom), anAffineTransform);

    float minX = std::min(std::min(topLeft.x, topRight.x), std::min(bottomLeft.x, bottomRight.x));
    float maxX = std::max(std::max(topLeft.x, topRight.x), std::max(bottomLeft.x, bottomRight.x));
    float minY = std::min(std::min(topLeft.y, topRight.y), std::min(bottomLeft.y, bottomRight.y));
    float maxY = std::max(std::max(topLeft.y, topRight.y), std::max(bottomLeft.y, bottomRight.y));

    // A NaN in the rect or the transform (a script's 0/0 scale, say) makes
    // the extent NaN: the result carries it rather than stopping on the
    // rect constructor's check for negative sizes.
    CCRect result;
    result.origin.x = minX;
    result.origin.y = minY;
    result.size.width = maxX - minX;
    result.size.height = maxY - minY;
    return result;
}

CCAffineTransform CCAffineTransformTranslate(const CCAffineTransform& t, float tx, float ty)
{
    // The offset goes through the matrix before it is added: with a = 2 and tx = 5, moving by 3
    // gives a tx of 11, not 8.
    return __CCAffineTransformMake(t.a, t.b, t.c, t.d,
                                   t.tx + t.a * tx + t.c * ty,
                                   t.ty + t.b * tx + t.d * ty);
}

CCAffineTransform CCAffineTransformScale(const CCAffineTransform& t, float sx, float sy)
{
    return __CCAffineTransformMake(t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty);
}

CCAffineTransform CCAffineTransformRotate(const CCAffineTransform& t, float anAngle)
{
    // The angle is in radians; a positive one turns the x axis towards the y axis, so a quarter
    // turn of the identity takes (1, 0) to (0, 1).
    double s = sin((double)anAngle);
    double c = cos((double)anAngle);
    return __CCAffineTransformMake((float)(t.a * c + t.c * s),
                                   (float)(t.b * c + t.d * s),
                                   (float)(t.c * c - t.a * s),
                                   (float)(t.d * c - t.b * s),
                                   t.tx, t.ty);
}

CCAffineTransform CCAffineTransformConcat(const CCAffineTransform& t1, const CCAffineTransform& t2)
{
    // The order matters: a move by 3 and then a doubling gives tx = 6, the doubling and then the
    // move tx = 3.
    return __CCAffineTransformMake(t1.a * t2.a + t1.b * t2.c,
                                   t1.a * t2.b + t1.b * t2.d,
                                   t1.c * t2.a + t1.d * t2.c,
                                   t1.c * t2.b + t1.d * t2.d,
                                   t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                                   t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

bool CCAffineTransformEqualToTransform(const CCAffineTransform& t1, const CCAffineTransform& t2)
{
    // An exact comparison without tolerance: results that differ by rounding are unequal, and a
    // transform with a NaN is unequal even to itself.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d
        && t1.tx == t2.tx && t1.ty == t2.ty;
}

CCAffineTransform CCAffineTransformInvert(const CCAffineTransform& t)
{
    // This holds the reciprocal of the determinant. For a doubling with tx = 6 it is 0.25, which
    // gives a = 0.5 and tx = -3: x = 1 maps to 8 and back to 1.
    float determinant = 1 / (t.a * t.d - t.b * t.c);
    return __CCAffineTransformMake(determinant * t.d, -determinant * t.b,
                                   -determinant * t.c, determinant * t.a,
                                   determinant * (t.c * t.ty - t.d * t.tx),
                                   determinant * (t.b * t.tx - t.a * t.ty));
}

NS_CC_END
