#include "CCControlUtils.h"

#include <algorithm>
#include <cmath>

NS_CC_EXT_BEGIN

namespace {

bool isFiniteRect(const CCRect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

} // namespace

CCRect CCControlUtils::CCRectUnion(const CCRect& src1, const CCRect& src2)
{
    // A part placed or scaled by NaN or infinity (scripts may set any
    // number) has no bounds to join: it is left out, instead of making a
    // rect of NaN size that stops the program on the rect's assertion.
    if (!isFiniteRect(src1)) {
        return isFiniteRect(src2) ? src2 : CCRectZero;
    }
    if (!isFiniteRect(src2)) {
        return src1;
    }
    float x1 = std::min(src1.getMinX(), src2.getMinX());
    float y1 = std::min(src1.getMinY(), src2.getMinY());
    float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    return CCRectMake(x1, y1, x2 - x1, y2 - y1);
}

NS_CC_EXT_END
