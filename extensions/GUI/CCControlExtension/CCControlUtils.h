#ifndef ENGINE2D_EXT_CONTROL_UTILS_H
#define ENGINE2D_EXT_CONTROL_UTILS_H

// Small helpers of the controls: a boxed colour for the per-state colour
// tables, and the union of two rectangles.

#include "CCGeometry.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_EXT_BEGIN

// A colour held by an object, so that a dictionary can keep it.
class CC_DLL CCColor3bObject : public CCObject
{
public:
    explicit CCColor3bObject(ccColor3B s_value) : value(s_value) {}
    ccColor3B value;
};

class CC_DLL CCControlUtils
{
public:
    // The smallest rectangle holding both: origin (min x, min y), size up to
    // the larger right and top edges.
    static CCRect CCRectUnion(const CCRect& src1, const CCRect& src2);
};

NS_CC_EXT_END

#endif
