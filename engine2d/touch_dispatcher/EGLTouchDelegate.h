#ifndef ENGINE2D_EGL_TOUCH_DELEGATE_H
#define ENGINE2D_EGL_TOUCH_DELEGATE_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCSet;
class CCEvent;

// Receives the GL view's touch sets, one call per phase (the touch
// dispatcher). The event is always NULL.
class CC_DLL EGLTouchDelegate
{
public:
    virtual void touchesBegan(CCSet* touches, CCEvent* pEvent) = 0;
    virtual void touchesMoved(CCSet* touches, CCEvent* pEvent) = 0;
    virtual void touchesEnded(CCSet* touches, CCEvent* pEvent) = 0;
    virtual void touchesCancelled(CCSet* touches, CCEvent* pEvent) = 0;

    virtual ~EGLTouchDelegate() {}
};

NS_CC_END

#endif
