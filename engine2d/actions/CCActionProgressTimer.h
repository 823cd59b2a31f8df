#ifndef ENGINE2D_ACTION_PROGRESS_TIMER_H
#define ENGINE2D_ACTION_PROGRESS_TIMER_H

// Interval actions that move a progress timer's percentage. A target that is
// not a CCProgressTimer is left alone (scripts can run them on any node).

#include "CCActionInterval.h"

NS_CC_BEGIN

// From the timer's percentage at start (a full timer counts as empty) to a
// given one. No reverse.
class CC_DLL CCProgressTo : public CCActionInterval
{
public:
    CCProgressTo() : m_fTo(0.0f), m_fFrom(0.0f) {}
    bool initWithDuration(float duration, float fPercent);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCProgressTo* create(float duration, float fPercent);

protected:
    float m_fTo;
    float m_fFrom;
};

// Between two given percentages; the reverse swaps them.
class CC_DLL CCProgressFromTo : public CCActionInterval
{
public:
    CCProgressFromTo() : m_fTo(0.0f), m_fFrom(0.0f) {}
    bool initWithDuration(float duration, float fFromPercentage, float fToPercentage);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual CCActionInterval* reverse(void);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void update(float time);

    static CCProgressFromTo* create(float duration, float fFromPercentage, float fToPercentage);

protected:
    float m_fTo;
    float m_fFrom;
};

NS_CC_END

#endif
