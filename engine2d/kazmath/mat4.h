#ifndef KAZMATH_MAT4_H
#define KAZMATH_MAT4_H

#include "vec3.h"

// A 4x4 matrix, column-major: mat[12..14] hold the translation and a column
// vector v is transformed as M*v.
struct kmMat4
{
    kmScalar mat[16];
};

kmMat4* kmMat4Identity(kmMat4* pOut);
// Asserts that pOut and pIn differ.
kmMat4* kmMat4Assign(kmMat4* pOut, const kmMat4* pIn);
// pOut = pM1 * pM2 (pM2 applied to a vector first); pOut may alias either.
kmMat4* kmMat4Multiply(kmMat4* pOut, const kmMat4* pM1, const kmMat4* pM2);
kmMat4* kmMat4Translation(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z);
kmMat4* kmMat4Scaling(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z);
// Right-handed rotation about the (normalized) axis.
kmMat4* kmMat4RotationAxisAngle(kmMat4* pOut, const kmVec3* axis, kmScalar radians);
kmMat4* kmMat4OrthographicProjection(kmMat4* pOut, kmScalar left, kmScalar right,
                                     kmScalar bottom, kmScalar top,
                                     kmScalar nearVal, kmScalar farVal);
// fovY in degrees. A degenerate request (near == far, zero aspect, zero
// angle) leaves pOut untouched and returns NULL.
kmMat4* kmMat4PerspectiveProjection(kmMat4* pOut, kmScalar fovY, kmScalar aspect,
                                    kmScalar zNear, kmScalar zFar);
kmMat4* kmMat4LookAt(kmMat4* pOut, const kmVec3* pEye, const kmVec3* pCenter, const kmVec3* pUp);

#endif
