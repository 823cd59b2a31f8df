#ifndef ENGINE2D_ACTION_EASE_H
#define ENGINE2D_ACTION_EASE_H

// Eases: interval actions that own one inner interval action and run it
// over the same duration with a reshaped progress. The ease alone is
// stepped; it starts the inner action, hands it the eased time on every
// update and stops it. Eased times outside 0..1 (back and elastic curves)
// reach the inner action unchanged.
//
// Copies: a plain CCActionEase keeps its tag; every other ease's copy is a
// new action of its class (tag -1) around its own copy of the inner action.

#include "CCActionInterval.h"

NS_CC_BEGIN

// The members every curve ease declares: its copy (a new ease of its class
// around a copy of the inner action), its reverse, its creator with the
// given parameter list, and its curve.
#define CC_EASE_CURVE_MEMBERS(EaseClass, CreateParams) \
public:                                                \
    virtual CCObject* copyWithZone(CCZone* pZone);     \
    virtual CCActionInterval* reverse(void);           \
    static EaseClass* create CreateParams;             \
                                                       \
protected:                                             \
    virtual float easeTime(float time);

class CC_DLL CCActionEase : public CCActionInterval
{
public:
    CCActionEase(void) : m_pInner(NULL) {}
    virtual ~CCActionEase(void);

    // Asserts an action; takes its duration once, now.
    bool initWithAction(CCActionInterval* pAction);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void startWithTarget(CCNode* pTarget);
    virtual void stop(void);
    // Hands the inner action easeTime(time).
    virtual void update(float time);
    virtual CCActionInterval* reverse(void);

    CCActionInterval* getInnerAction(void) { return m_pInner; }

    static CCActionEase* create(CCActionInterval* pAction);

protected:
    // The curve: the progress unchanged here.
    virtual float easeTime(float time) { return time; }

    CCActionInterval* m_pInner;
};

// An ease with a rate; the progress unchanged.
class CC_DLL CCEaseRateAction : public CCActionEase
{
public:
    CCEaseRateAction(void) : m_fRate(0.0f) {}

    bool initWithAction(CCActionInterval* pAction, float fRate);

    float getRate(void) { return m_fRate; }
    void setRate(float rate) { m_fRate = rate; }

    virtual CCObject* copyWithZone(CCZone* pZone);
    // The inner reverse at the rate 1/rate.
    virtual CCActionInterval* reverse(void);

    static CCEaseRateAction* create(CCActionInterval* pAction, float fRate);

protected:
    float m_fRate;
};

// t to the power rate; its reverse is an ease-in at 1/rate.
class CC_DLL CCEaseIn : public CCEaseRateAction
{
    CC_EASE_CURVE_MEMBERS(CCEaseIn, (CCActionInterval* pAction, float fRate))
};

// t to the power 1/rate; its reverse is an ease-out at 1/rate.
class CC_DLL CCEaseOut : public CCEaseRateAction
{
    CC_EASE_CURVE_MEMBERS(CCEaseOut, (CCActionInterval* pAction, float fRate))
};

// The in curve over the first half, the out curve over the second; its
// reverse keeps the rate.
class CC_DLL CCEaseInOut : public CCEaseRateAction
{
    CC_EASE_CURVE_MEMBERS(CCEaseInOut, (CCActionInterval* pAction, float fRate))
};

// 2^(10(t - 1)) - 0.001: it ends at 0.999, a hair short, as scripts expect.
class CC_DLL CCEaseExponentialIn : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseExponentialIn, (CCActionInterval* pAction))
};

// 1 - 2^(-10t); exactly 1 at the end.
class CC_DLL CCEaseExponentialOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseExponentialOut, (CCActionInterval* pAction))
};

// Both halves; no end cases (2^-11 at 0, 1 - 2^-11 at 1).
class CC_DLL CCEaseExponentialInOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseExponentialInOut, (CCActionInterval* pAction))
};

// 1 - cos(t pi/2).
class CC_DLL CCEaseSineIn : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseSineIn, (CCActionInterval* pAction))
};

// sin(t pi/2).
class CC_DLL CCEaseSineOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseSineOut, (CCActionInterval* pAction))
};

// -(cos(pi t) - 1) / 2.
class CC_DLL CCEaseSineInOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseSineInOut, (CCActionInterval* pAction))
};

// Base of the elastic eases: a period, and the progress unchanged. It has no
// reverse of its own.
class CC_DLL CCEaseElastic : public CCActionEase
{
public:
    CCEaseElastic(void) : m_fPeriod(0.3f) {}

    bool initWithAction(CCActionInterval* pAction, float fPeriod = 0.3f);

    float getPeriod(void) { return m_fPeriod; }
    // Takes effect at the next update.
    void setPeriod(float fPeriod) { m_fPeriod = fPeriod; }

    virtual CCObject* copyWithZone(CCZone* pZone);
    // Asserts: only the three variants have a reverse.
    virtual CCActionInterval* reverse(void);

    static CCEaseElastic* create(CCActionInterval* pAction, float fPeriod = 0.3f);

protected:
    // The period the in and out curves divide by: a period of 0 would give
    // no number at all, so it is used as 0.3.
    float usablePeriod(void) { return m_fPeriod != 0 ? m_fPeriod : 0.3f; }

    float m_fPeriod;
};

// Elastic in; its reverse is an elastic out of the same period.
class CC_DLL CCEaseElasticIn : public CCEaseElastic
{
    CC_EASE_CURVE_MEMBERS(CCEaseElasticIn, (CCActionInterval* pAction, float fPeriod = 0.3f))
};

// Elastic out; its reverse is an elastic in of the same period.
class CC_DLL CCEaseElasticOut : public CCEaseElastic
{
    CC_EASE_CURVE_MEMBERS(CCEaseElasticOut, (CCActionInterval* pAction, float fPeriod = 0.3f))
};

// Elastic in and out. A period of 0 is replaced, and stored, by 0.45 at
// the first update strictly inside the progress.
class CC_DLL CCEaseElasticInOut : public CCEaseElastic
{
    CC_EASE_CURVE_MEMBERS(CCEaseElasticInOut, (CCActionInterval* pAction, float fPeriod = 0.3f))
};

// Base of the bounce eases: the bounce function, and the progress unchanged.
class CC_DLL CCEaseBounce : public CCActionEase
{
public:
    // Four parabolas meeting 1 at t = 1.
    float bounceTime(float time);

    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual CCActionInterval* reverse(void);

    static CCEaseBounce* create(CCActionInterval* pAction);
};

// 1 - bounceTime(1 - t).
class CC_DLL CCEaseBounceIn : public CCEaseBounce
{
    CC_EASE_CURVE_MEMBERS(CCEaseBounceIn, (CCActionInterval* pAction))
};

// bounceTime(t).
class CC_DLL CCEaseBounceOut : public CCEaseBounce
{
    CC_EASE_CURVE_MEMBERS(CCEaseBounceOut, (CCActionInterval* pAction))
};

// Bounce in over the first half, out over the second.
class CC_DLL CCEaseBounceInOut : public CCEaseBounce
{
    CC_EASE_CURVE_MEMBERS(CCEaseBounceInOut, (CCActionInterval* pAction))
};

// Dips below 0 before rising (overshoot 1.70158).
class CC_DLL CCEaseBackIn : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseBackIn, (CCActionInterval* pAction))
};

// Rises above 1 before settling.
class CC_DLL CCEaseBackOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseBackOut, (CCActionInterval* pAction))
};

// Both, with the overshoot 1.70158 x 1.525.
class CC_DLL CCEaseBackInOut : public CCActionEase
{
    CC_EASE_CURVE_MEMBERS(CCEaseBackInOut, (CCActionInterval* pAction))
};

NS_CC_END

#endif
