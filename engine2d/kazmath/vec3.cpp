/*
 * Does the vector arithmetic behind the rotation and view matrices. Results that depend on several
 * input components are built in a local vector and stored at the end, so the output may be one of
 * the inputs.
 */
#include "vec3.h"

#include <cmath>

kmVec3* kmVec3Fill(kmVec3* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    pOut->x = x;
    pOut->y = y;
    pOut->z = z;
    return pOut;
}

kmScalar kmVec3Length(const kmVec3* pIn)
{
    return sqrtf(kmSQR(pIn->x) + kmSQR(pIn->y) + kmSQR(pIn->z));
}

kmVec3* kmVec3Normalize(kmVec3* pOut, const kmVec3* pIn)
{
    // One division, then three multiplications: (3, 0, 4) has length 5 and becomes about (0.6, 0,
    // 0.8).
    kmScalar l = 1.0f / kmVec3Length(pIn);
    kmVec3 v;
    v.x = pIn->x * l;
    v.y = pIn->y * l;
    v.z = pIn->z * l;
    *pOut = v;
    return pOut;
}

// Order matters: x cross y gives (0, 0, 1), and swapping the inputs flips the sign. Parallel
// inputs give the zero vector.
kmVec3* kmVec3Cross(kmVec3* pOut, const kmVec3* pV1, const kmVec3* pV2)
{
    kmVec3 v;
    v.x = pV1->y * pV2->z - pV1->z * pV2->y;
    v.y = pV1->z * pV2->x - pV1->x * pV2->z;
    v.z = pV1->x * pV2->y - pV1->y * pV2->x;
    *pOut = v;
    return pOut;
}

kmScalar kmVec3Dot(const kmVec3* pV1, const kmVec3* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

kmVec3* kmVec3Subtract(kmVec3* pOut, const kmVec3* pV1, const kmVec3* pV2)
{
    kmVec3 v;
    v.x = pV1->x - pV2->x;
    v.y = pV1->y - pV2->y;
    v.z = pV1->z - pV2->z;
    *pOut = v;
    return pOut;
}

kmVec3* kmVec3Assign(kmVec3* pOut, const kmVec3* pIn)
{
    if (pOut != pIn) {
        *pOut = *pIn;
    }
    return pOut;
}
