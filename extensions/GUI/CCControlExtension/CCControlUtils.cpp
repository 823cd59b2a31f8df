#include "CCControlUtils.h"

#include <algorithm>

NS_CC_EXT_BEGIN

CCRect CCControlUtils::CCRectUnion(const CCRect& src1, const CCRect& src2)
{
    float x1 = std::min(src1.getMinX(), src2.getMinX());
    float y1 = std::min(src1.getMinY(), src2.getMinY());
    float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    return CCRectMake(x1, y1, x2 - x1, y2 - y1);
}

NS_CC_EXT_END
