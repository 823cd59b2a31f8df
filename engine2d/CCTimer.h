#ifndef ENGINE2D_TIMER_H
#define ENGINE2D_TIMER_H

// One interval callback of the scheduler: a member function of a target, a
// script handler, or both.

#include "CCObject.h"

NS_CC_BEGIN

class CCScheduler;

// Repeat count meaning "fire until unscheduled".
#define kCCRepeatForever (0xffffffffu - 1)

class CC_DLL CCTimer : public CCObject
{
public:
    CCTimer(void);
    // A timer made by timerWithScriptHandler releases its handler id.
    virtual ~CCTimer(void);

    float getInterval(void) const { return m_fInterval; }
    void setInterval(float fInterval) { m_fInterval = fInterval; }

    SEL_SCHEDULE getSelector(void) const { return m_pfnSelector; }
    CCObject* getTarget(void) const { return m_pTarget; }
    int getScriptHandler(void) const { return m_nScriptHandler; }

    // A member timer that fires every fSeconds, forever.
    bool initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector);
    bool initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds,
                        unsigned int nRepeat, float fDelay);
    // A script timer: no target, repeat 0 (it fires every interval until its
    // owner drops it), no delay.
    bool initWithScriptHandler(int nHandler, float fSeconds);

    // One step of dt seconds. The first call only starts counting.
    virtual void update(float dt);

    static CCTimer* timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector);
    static CCTimer* timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds);
    // The timer takes the handler id over: it is released with the timer
    // (the scripts' own timers; nothing else holds their ids).
    static CCTimer* timerWithScriptHandler(int nHandler, float fSeconds);

    // The scheduler that a timer with a repeat limit asks to drop it once the
    // limit is passed; the director's scheduler when none was set.
    void setScheduler(CCScheduler* pScheduler) { m_pScheduler = pScheduler; }

protected:
    void fire(void);

    SEL_SCHEDULE m_pfnSelector;
    float m_fInterval;
    CCObject* m_pTarget;      // not retained: the scheduler retains it
    float m_fElapsed;         // -1 until the first update
    bool m_bRunForever;
    bool m_bUseDelay;         // the first delay is still pending
    unsigned int m_uTimesExecuted;
    unsigned int m_uRepeat;   // firings allowed after the first
    float m_fDelay;
    int m_nScriptHandler;
    bool m_bOwnsScriptHandler; // released by the destructor
    CCScheduler* m_pScheduler; // not retained: it owns this timer
};

NS_CC_END

#endif
