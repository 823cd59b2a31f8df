#ifndef KAZMATH_VEC3_H
#define KAZMATH_VEC3_H

#include "utility.h"

struct kmVec3
{
    kmScalar x;
    kmScalar y;
    kmScalar z;
};

// Every function writes its result to pOut and returns pOut; pOut may be one
// of the inputs.
kmVec3* kmVec3Fill(kmVec3* pOut, kmScalar x, kmScalar y, kmScalar z);
kmScalar kmVec3Length(const kmVec3* pIn);
// No guard for the zero vector: it gives infinities or NaN.
kmVec3* kmVec3Normalize(kmVec3* pOut, const kmVec3* pIn);
kmVec3* kmVec3Cross(kmVec3* pOut, const kmVec3* pV1, const kmVec3* pV2);
kmScalar kmVec3Dot(const kmVec3* pV1, const kmVec3* pV2);
kmVec3* kmVec3Subtract(kmVec3* pOut, const kmVec3* pV1, const kmVec3* pV2);
// Nothing happens when both are the same vector.
kmVec3* kmVec3Assign(kmVec3* pOut, const kmVec3* pIn);

#endif
