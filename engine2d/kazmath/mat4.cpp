/*
 * Builds and combines 4x4 column-major matrices, where row i of column j is mat[j * 4 + i]. The
 * builders fill in a whole matrix, many starting from the identity and then overwriting the
 * entries that differ. The view matrix is the one composed from two parts, through the general
 * multiply.
 */
#include "mat4.h"

#include <cmath>
#include <cstring>

#include "CCPlatformMacros.h"

kmMat4* kmMat4Identity(kmMat4* pOut)
{
    memset(pOut->mat, 0, sizeof(pOut->mat));
    pOut->mat[0] = pOut->mat[5] = pOut->mat[10] = pOut->mat[15] = 1.0f;
    return pOut;
}

kmMat4* kmMat4Assign(kmMat4* pOut, const kmMat4* pIn)
{
    // memcpy needs source and destination that do not overlap.
    CCAssert(pOut != pIn, "You have tried to self-assign!!");
    memcpy(pOut->mat, pIn->mat, sizeof(pOut->mat));
    return pOut;
}

kmMat4* kmMat4Multiply(kmMat4* pOut, const kmMat4* pM1, const kmMat4* pM2)
{
    // Column j of the product is the sum of the columns of M1 weighted by
    // the entries of column j of M2: four-wide multiply-accumulates that the
    // compiler turns into vector instructions.
    const kmScalar* a = pM1->mat;
    const kmScalar* b = pM2->mat;
    // The product is gathered in a local array because pOut may be pM1 or pM2, whose entries are
    // still read until the last column is done.
    kmScalar r[16];
    for (int j = 0; j < 4; ++j) {
        const kmScalar b0 = b[j * 4 + 0], b1 = b[j * 4 + 1], b2 = b[j * 4 + 2], b3 = b[j * 4 + 3];
        for (int i = 0; i < 4; ++i) {
            r[j * 4 + i] = a[i] * b0 + a[4 + i] * b1 + a[8 + i] * b2 + a[12 + i] * b3;
        }
    }
    memcpy(pOut->mat, r, sizeof(r));
    return pOut;
}

kmMat4* kmMat4Translation(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    kmMat4Identity(pOut);
    pOut->mat[12] = x;
    pOut->mat[13] = y;
    pOut->mat[14] = z;
    return pOut;
}

kmMat4* kmMat4Scaling(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    memset(pOut->mat, 0, sizeof(pOut->mat));
    pOut->mat[0] = x;
    pOut->mat[5] = y;
    pOut->mat[10] = z;
    pOut->mat[15] = 1.0f;
    return pOut;
}

// Expands the axis-angle formula with t = 1 - cos. For a quarter turn about z, c is about 0 and s
// about 1, so m[1] is about 1 and m[4] about -1: the x axis turns onto the y axis.
kmMat4* kmMat4RotationAxisAngle(kmMat4* pOut, const kmVec3* axis, kmScalar radians)
{
    const kmScalar c = cosf(radians);
    const kmScalar s = sinf(radians);
    const kmScalar t = 1.0f - c;
    kmVec3 n;
    // The formula holds only for a unit axis. A zero axis has no direction and fills the rotation
    // part with NaN.
    kmVec3Normalize(&n, axis);

    kmScalar* m = pOut->mat;
    m[0] = c + t * n.x * n.x;
    m[1] = t * n.x * n.y + n.z * s;
    m[2] = t * n.x * n.z - n.y * s;
    m[3] = 0.0f;

    m[4] = t * n.x * n.y - n.z * s;
    m[5] = c + t * n.y * n.y;
    m[6] = t * n.y * n.z + n.x * s;
    m[7] = 0.0f;

    m[8] = t * n.x * n.z + n.y * s;
    m[9] = t * n.y * n.z - n.x * s;
    m[10] = c + t * n.z * n.z;
    m[11] = 0.0f;

    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return pOut;
}

// Maps each range linearly onto -1 to 1, so the two ends of a range must differ. With left 0 and
// right 480, mat[0] is 2/480 and tx is -1: x = 0 lands on -1 and x = 480 on 1.
kmMat4* kmMat4OrthographicProjection(kmMat4* pOut, kmScalar left, kmScalar right,
                                     kmScalar bottom, kmScalar top,
                                     kmScalar nearVal, kmScalar farVal)
{
    kmScalar tx = -((right + left) / (right - left));
    kmScalar ty = -((top + bottom) / (top - bottom));
    kmScalar tz = -((farVal + nearVal) / (farVal - nearVal));

    kmMat4Identity(pOut);
    pOut->mat[0] = 2 / (right - left);
    pOut->mat[5] = 2 / (top - bottom);
    pOut->mat[10] = -2 / (farVal - nearVal);
    pOut->mat[12] = tx;
    pOut->mat[13] = ty;
    pOut->mat[14] = tz;
    return pOut;
}

kmMat4* kmMat4PerspectiveProjection(kmMat4* pOut, kmScalar fovY, kmScalar aspect,
                                    kmScalar zNear, kmScalar zFar)
{
    kmScalar r = kmDegreesToRadians(fovY / 2);
    kmScalar deltaZ = zFar - zNear;
    kmScalar s = sinf(r);
    // These three values are used as divisors below, so they are tested before pOut is written.
    if (deltaZ == 0 || s == 0 || aspect == 0) {
        return NULL;
    }
    kmScalar cotangent = (kmScalar)(cos((double)r) / (double)s);

    kmMat4Identity(pOut);
    pOut->mat[0] = cotangent / aspect;
    pOut->mat[5] = cotangent;
    pOut->mat[10] = -(zFar + zNear) / deltaZ;
    // With mat[11] at -1 and mat[15] at 0, w becomes -z, the distance in front of the eye. After
    // the division by w, a point at z = -zNear gets depth -1 and one at z = -zFar gets 1.
    pOut->mat[11] = -1;
    pOut->mat[14] = -2 * zNear * zFar / deltaZ;
    pOut->mat[15] = 0;
    return pOut;
}

// Builds an orthonormal basis: f looks from eye to center, s points right and u is the up vector
// made perpendicular to both. pUp must not be parallel to the view direction and eye must differ
// from center, or a zero vector gets normalized.
kmMat4* kmMat4LookAt(kmMat4* pOut, const kmVec3* pEye, const kmVec3* pCenter, const kmVec3* pUp)
{
    kmVec3 f, up, s, u;
    kmVec3Subtract(&f, pCenter, pEye);
    kmVec3Normalize(&f, &f);
    kmVec3Assign(&up, pUp);
    kmVec3Normalize(&up, &up);
    kmVec3Cross(&s, &f, &up);
    kmVec3Normalize(&s, &s);
    kmVec3Cross(&u, &s, &f);

    kmMat4Identity(pOut);
    // The basis vectors go into the rows, which is the inverse of the camera's rotation. The third
    // row is -f because the view looks down negative z.
    pOut->mat[0] = s.x;
    pOut->mat[4] = s.y;
    pOut->mat[8] = s.z;

    pOut->mat[1] = u.x;
    pOut->mat[5] = u.y;
    pOut->mat[9] = u.z;

    pOut->mat[2] = -f.x;
    pOut->mat[6] = -f.y;
    pOut->mat[10] = -f.z;

    kmMat4 translate;
    kmMat4Translation(&translate, -pEye->x, -pEye->y, -pEye->z);
    // The translation is on the right, so points are moved relative to the eye before they are
    // rotated.
    kmMat4Multiply(pOut, pOut, &translate);
    return pOut;
}
