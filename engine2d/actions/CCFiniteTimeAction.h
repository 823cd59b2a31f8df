#ifndef ENGINE2D_FINITE_TIME_ACTION_H
#define ENGINE2D_FINITE_TIME_ACTION_H

#include "CCAction.h"

NS_CC_BEGIN

// An action with a duration: the base of interval and instant actions.
class CC_DLL CCFiniteTimeAction : public CCAction
{
public:
    CCFiniteTimeAction() : m_fDuration(0.0f) {}
    virtual ~CCFiniteTimeAction() {}

    float getDuration(void) { return m_fDuration; }
    // Stores the value as given (only init turns 0 into the float epsilon).
    void setDuration(float duration) { m_fDuration = duration; }

    // A new autoreleased action that plays this one backwards.
    virtual CCFiniteTimeAction* reverse(void);

protected:
    float m_fDuration; // seconds
};

NS_CC_END

#endif
