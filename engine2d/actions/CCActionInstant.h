#ifndef ENGINE2D_ACTION_INSTANT_H
#define ENGINE2D_ACTION_INSTANT_H

// An action that does its work in one step: update(1), then it is done.

#include "CCFiniteTimeAction.h"

NS_CC_BEGIN

class CC_DLL CCActionInstant : public CCFiniteTimeAction
{
public:
    CCActionInstant() {}
    virtual ~CCActionInstant() {}

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual bool isDone(void);
    virtual void step(float dt);
    // Each instant class does its work here.
    virtual void update(float time);
    // An autoreleased copy; classes with a direction override it.
    virtual CCFiniteTimeAction* reverse(void);
};

NS_CC_END

#endif
