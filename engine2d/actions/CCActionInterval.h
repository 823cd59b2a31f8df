#ifndef ENGINE2D_ACTION_INTERVAL_H
#define ENGINE2D_ACTION_INTERVAL_H

// An action that runs over a duration: turns the time stepped since its
// start into a progress t in [0, 1] and applies it through update(t).

#include "CCFiniteTimeAction.h"

NS_CC_BEGIN

class CC_DLL CCActionInterval : public CCFiniteTimeAction
{
public:
    CCActionInterval() : m_elapsed(0.0f), m_bFirstTick(true) {}
    virtual ~CCActionInterval() {}

    // A plain interval action: it only takes time. Autoreleased.
    static CCActionInterval* create(float d);

    // A duration of 0 is stored as FLT_EPSILON, so every interval action
    // takes at least one step after its first.
    bool initWithDuration(float d);

    float getElapsed(void) { return m_elapsed; }

    virtual bool isDone(void);
    virtual CCObject* copyWithZone(CCZone* pZone);
    // The first step after a start calls update(0) and ignores dt.
    virtual void step(float dt);
    virtual void startWithTarget(CCNode* pTarget);
    // No reverse for the base class: asserts.
    virtual CCActionInterval* reverse(void);

    // Only grid effects with an amplitude have these; the base asserts.
    virtual void setAmplitudeRate(float amp);
    virtual float getAmplitudeRate(void);

protected:
    float m_elapsed;    // seconds since the first step
    bool m_bFirstTick;
};

NS_CC_END

#endif
