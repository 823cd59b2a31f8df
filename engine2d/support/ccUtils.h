#ifndef ENGINE2D_UTILS_H
#define ENGINE2D_UTILS_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// The smallest power of two >= x, in 32-bit arithmetic: 0 gives 0, 1 gives 1,
// and anything above 2^31 wraps to 0.
unsigned long ccNextPOT(unsigned long x);

// Truncation toward zero into an int, held at the int range's ends past it
// (infinities too) and 0 for NaN: a cast as it stands is undefined there and
// wraps large values round to INT_MIN.
int ccTruncToInt(float v);

NS_CC_END

#endif
