/*
 * Keeps a touch's last two points in view coordinates and converts them on request through one
 * function pointer shared by every touch.
 */
#include "CCTouch.h"

NS_CC_BEGIN

namespace {
CCTouch::ConvertToGL s_pfnConvertToGL = NULL;

CCPoint toGL(const CCPoint& point)
{
    return s_pfnConvertToGL ? s_pfnConvertToGL(point) : point;
}
} // namespace

CCTouch::CCTouch()
    : m_nId(0)
    , m_point(0, 0)
    , m_prevPoint(0, 0)
{
}

void CCTouch::setTouchInfo(int nId, float x, float y)
{
    m_nId = nId;
    // Saved before the overwrite; after a new touch's first call it is still (0, 0).
    m_prevPoint = m_point;
    m_point.x = x;
    m_point.y = y;
}

CCPoint CCTouch::getLocationInView() const
{
    return m_point;
}

CCPoint CCTouch::getPreviousLocationInView() const
{
    return m_prevPoint;
}

CCPoint CCTouch::getLocation() const
{
    return toGL(m_point);
}

CCPoint CCTouch::getPreviousLocation() const
{
    return toGL(m_prevPoint);
}

CCPoint CCTouch::getDelta() const
{
    // Both points are converted before subtracting: if the conversion flips y, moving from 100 to
    // 130 gives -30.
    CCPoint now = getLocation();
    CCPoint before = getPreviousLocation();
    return CCPoint(now.x - before.x, now.y - before.y);
}

void CCTouch::setConvertToGL(ConvertToGL pfnConvert)
{
    s_pfnConvertToGL = pfnConvert;
}

CCTouch::ConvertToGL CCTouch::getConvertToGL()
{
    return s_pfnConvertToGL;
}

NS_CC_END
