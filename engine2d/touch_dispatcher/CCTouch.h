#ifndef ENGINE2D_TOUCH_H
#define ENGINE2D_TOUCH_H

#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

// One finger: the touch slot it holds and its current and previous points in
// view coordinates (design units, y down from the top of the design space),
// as the GL view stores them.
class CC_DLL CCTouch : public CCObject
{
public:
    CCTouch();

    // id := nId; previous point := current point; current point := (x, y).
    void setTouchInfo(int nId, float x, float y);
    int getID() const { return m_nId; }

    CCPoint getLocationInView() const;
    CCPoint getPreviousLocationInView() const;
    // The points in GL coordinates (y up), converted by the director.
    CCPoint getLocation() const;
    CCPoint getPreviousLocation() const;
    // getLocation() - getPreviousLocation().
    CCPoint getDelta() const;

    // The conversion from view to GL coordinates (the director's
    // convertToGL). Until the director installs it, points are unchanged.
    typedef CCPoint (*ConvertToGL)(const CCPoint& point);
    static void setConvertToGL(ConvertToGL pfnConvert);
    static ConvertToGL getConvertToGL();

private:
    int m_nId;
    CCPoint m_point;
    CCPoint m_prevPoint;
};

NS_CC_END

#endif
