#ifndef KAZMATH_UTILITY_H
#define KAZMATH_UTILITY_H

// Scalar helpers of the engine's matrix maths.

typedef float kmScalar;
typedef unsigned char kmBool;
typedef unsigned int kmEnum;

#define kmPI 3.141592f
// Deliberately a hair below pi/180: rotations are pinned to this factor.
#define kmPIOver180 0.017453f
#define kmPIUnder180 57.295779f
#define kmEpsilon (1.0f / 64.0f)

kmScalar kmSQR(kmScalar s);
kmScalar kmDegreesToRadians(kmScalar degrees);
kmScalar kmRadiansToDegrees(kmScalar radians);

#endif
