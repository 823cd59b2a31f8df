#ifndef ENGINE2D_TOUCH_DELEGATE_PROTOCOL_H
#define ENGINE2D_TOUCH_DELEGATE_PROTOCOL_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCTouch;
class CCSet;

// Passed along with every touch operation; carries nothing (the GL view
// passes NULL).
class CC_DLL CCEvent
{
};

// A receiver of touches registered with the touch dispatcher. Every touch
// delegate is also a CCObject: the dispatcher's handlers retain it through
// that base while it is registered.
//
// A targeted registration gets the single-touch operations: ccTouchBegan
// returns true to claim the touch, and only claimed touches reach the other
// three. A standard registration gets the set operations with every touch of
// the phase that no swallowing handler took.
class CC_DLL CCTouchDelegate
{
public:
    CCTouchDelegate() {}
    virtual ~CCTouchDelegate() {}

    virtual bool ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent) = 0;
    virtual void ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent) = 0;
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent) = 0;
    virtual void ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent) = 0;

    virtual void ccTouchesBegan(CCSet* pTouches, CCEvent* pEvent) { CC_UNUSED_PARAM(pTouches); CC_UNUSED_PARAM(pEvent); }
    virtual void ccTouchesMoved(CCSet* pTouches, CCEvent* pEvent) { CC_UNUSED_PARAM(pTouches); CC_UNUSED_PARAM(pEvent); }
    virtual void ccTouchesEnded(CCSet* pTouches, CCEvent* pEvent) { CC_UNUSED_PARAM(pTouches); CC_UNUSED_PARAM(pEvent); }
    virtual void ccTouchesCancelled(CCSet* pTouches, CCEvent* pEvent) { CC_UNUSED_PARAM(pTouches); CC_UNUSED_PARAM(pEvent); }
};

NS_CC_END

#endif
