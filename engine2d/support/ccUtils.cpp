/*
 * Small integer helpers: rounding up to a power of two and a saturating float-to-int conversion.
 */
#include "ccUtils.h"

#include <climits>
#include <cmath>
#include <cstdint>

NS_CC_BEGIN

unsigned long ccNextPOT(unsigned long x)
{
    uint32_t v = (uint32_t)x;
    // For 5, 4 (binary 100) is smeared to 111 and the final increment gives 8; subtracting first
    // keeps 8 at 8.
    v = v - 1;
    v = v | (v >> 1);
    v = v | (v >> 2);
    v = v | (v >> 4);
    v = v | (v >> 8);
    v = v | (v >> 16);
    return (unsigned long)(uint32_t)(v + 1);
}

int ccTruncToInt(float v)
{
    if (std::isnan(v)) {
        return 0;
    }
    // As a float INT_MAX rounds up to 2^31, hence >= rather than >.
    if (v >= (float)INT_MAX) {
        return INT_MAX;
    }
    if (v <= (float)INT_MIN) {
        return INT_MIN;
    }
    return (int)v;
}

NS_CC_END
