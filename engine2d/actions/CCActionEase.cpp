/*
 * Reshapes the progress of a retained inner action: CCActionEase::update passes the time through
 * the virtual easeTime and drives the inner action with the result. The subclasses supply curves
 * and, where needed, a rate or period, while starting, stopping and updating stay in the base.
 * Starting, stopping, updating and copying use m_pInner without a null check, so a successful init
 * must come first. Reversing wraps the inner action's reverse in a matching curve, and copying
 * wraps a copy of the inner action, so two eases do not share one.
 */
#include "CCActionEase.h"

#include <cmath>

#include "CCActionCopy.h"
#include "CCCreate.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

// Single-precision constants of the curves.
static const float kPi = 3.1415927f;
static const float kHalfPi = 1.5707964f;
static const float kTwoPi = kPi * 2;

// ---- CCActionEase

CCActionEase::~CCActionEase(void)
{
    CC_SAFE_RELEASE(m_pInner);
}

CCActionEase* CCActionEase::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCActionEase>(&CCActionEase::initWithAction, pAction);
}

bool CCActionEase::initWithAction(CCActionInterval* pAction)
{
    CCAssert(pAction != NULL, "pAction != __null");
    if (!CCActionInterval::initWithDuration(pAction->getDuration())) {
        return false;
    }
    nestAround(pAction);
    // Reached only once the interval init has succeeded, so a failed call leaves the previous
    // inner action in place.
    ccSetRetained(m_pInner, pAction);
    return true;
}

CCObject* CCActionEase::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCActionEase* pCopy = ccActionCopyTarget<CCActionEase>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    // The autorelease balances the reference that copy() returns; the retain in initWithAction is
    // what keeps the new inner action alive. It has to be a copy because an inner action carries
    // the state of its own run.
    pCopy->initWithAction((CCActionInterval*)(m_pInner->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCActionEase::startWithTarget(CCNode* pTarget)
{
    // The base goes first because it sets m_pTarget, which the next line reads.
    CCActionInterval::startWithTarget(pTarget);
    m_pInner->startWithTarget(m_pTarget);
}

void CCActionEase::stop(void)
{
    m_pInner->stop();
    CCActionInterval::stop();
}

void CCActionEase::update(float time)
{
    // The inner action is not stepped by itself: the eased value is the progress it sees, even
    // when the curve leaves 0..1.
    m_pInner->update(easeTime(time));
}

CCActionInterval* CCActionEase::reverse(void)
{
    return CCActionEase::create(m_pInner->reverse());
}

// ---- CCEaseRateAction

CCEaseRateAction* CCEaseRateAction::create(CCActionInterval* pAction, float fRate)
{
    return ccCreateWith<CCEaseRateAction>(&CCEaseRateAction::initWithAction, pAction, fRate);
}

bool CCEaseRateAction::initWithAction(CCActionInterval* pAction, float fRate)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    if (CCActionEase::initWithAction(pAction)) {
        // Stored after the base init has succeeded, so a failed call keeps the old rate.
        m_fRate = fRate;
        return true;
    }
    return false;
}

// The copies of every ease but the plain one skip the interval copy: they
// are new actions (tag -1) around a copy of the inner action.
template <class T>
static T* copyRateEase(T* pSource, CCActionInterval* pInner, float fRate, CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    T* pCopy = ccActionCopyTarget<T>(pZone, pNewZone);
    (void)pSource;
    // T selects the two-argument init, so fRate is whatever number that class stores: the rate for
    // the rate eases, the period for the elastic ones.
    pCopy->initWithAction((CCActionInterval*)(pInner->copy()->autorelease()), fRate);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

// For eases with no state beyond the inner action; one with a number of its own goes through
// copyRateEase, or the number would be lost.
template <class T>
static T* copyCurveEase(CCActionInterval* pInner, CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    T* pCopy = ccActionCopyTarget<T>(pZone, pNewZone);
    pCopy->initWithAction((CCActionInterval*)(pInner->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

CCObject* CCEaseRateAction::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseRateAction>(this, m_pInner, m_fRate, pZone);
}

CCActionInterval* CCEaseRateAction::reverse(void)
{
    return CCEaseRateAction::create(m_pInner->reverse(), 1 / m_fRate);
}

// ---- CCEaseIn

CCEaseIn* CCEaseIn::create(CCActionInterval* pAction, float fRate)
{
    return ccCreateWith<CCEaseIn>(&CCEaseIn::initWithAction, pAction, fRate);
}

CCObject* CCEaseIn::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseIn>(this, m_pInner, m_fRate, pZone);
}

float CCEaseIn::easeTime(float time)
{
    // A rate above 1 starts slowly: at rate 2, time 0.5 gives 0.25. A rate of 1 leaves the
    // progress as it is.
    return powf(time, m_fRate);
}

CCActionInterval* CCEaseIn::reverse(void)
{
    // The reciprocal rate gives the inverse curve: rate 2 turns 0.5 into 0.25, and rate 0.5 turns
    // 0.25 back into 0.5.
    return CCEaseIn::create(m_pInner->reverse(), 1 / m_fRate);
}

// ---- CCEaseOut

CCEaseOut* CCEaseOut::create(CCActionInterval* pAction, float fRate)
{
    return ccCreateWith<CCEaseOut>(&CCEaseOut::initWithAction, pAction, fRate);
}

CCObject* CCEaseOut::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseOut>(this, m_pInner, m_fRate, pZone);
}

float CCEaseOut::easeTime(float time)
{
    // The inverse of the ease-in at the same rate, so a rate above 1 starts fast: at rate 2, time
    // 0.25 gives 0.5.
    return powf(time, 1 / m_fRate);
}

CCActionInterval* CCEaseOut::reverse(void)
{
    return CCEaseOut::create(m_pInner->reverse(), 1 / m_fRate);
}

// ---- CCEaseInOut

CCEaseInOut* CCEaseInOut::create(CCActionInterval* pAction, float fRate)
{
    return ccCreateWith<CCEaseInOut>(&CCEaseInOut::initWithAction, pAction, fRate);
}

CCObject* CCEaseInOut::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseInOut>(this, m_pInner, m_fRate, pZone);
}

float CCEaseInOut::easeTime(float time)
{
    // Doubling lets each half use a full power curve at half height. At rate 2, time 0.25 gives
    // 0.5 * 0.25 = 0.125 and time 0.75 gives 1 - 0.125 = 0.875; both halves meet at 0.5.
    time *= 2;
    if (time < 1) {
        return 0.5f * powf(time, m_fRate);
    }
    return 1.0f - 0.5f * powf(2 - time, m_fRate);
}

CCActionInterval* CCEaseInOut::reverse(void)
{
    // The curve is symmetric about its midpoint, so played backwards it is the same curve and the
    // rate is not inverted.
    return CCEaseInOut::create(m_pInner->reverse(), m_fRate);
}

// ---- CCEaseExponentialIn

CCEaseExponentialIn* CCEaseExponentialIn::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseExponentialIn>(&CCEaseExponentialIn::initWithAction, pAction);
}

CCObject* CCEaseExponentialIn::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseExponentialIn>(m_pInner, pZone);
}

float CCEaseExponentialIn::easeTime(float time)
{
    // The start is a case of its own because the formula would give 2^-10 - 0.001, slightly below
    // 0.
    return time == 0 ? 0 : powf(2, 10 * (time / 1 - 1)) - 1 * 0.001f;
}

CCActionInterval* CCEaseExponentialIn::reverse(void)
{
    return CCEaseExponentialOut::create(m_pInner->reverse());
}

// ---- CCEaseExponentialOut

CCEaseExponentialOut* CCEaseExponentialOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseExponentialOut>(&CCEaseExponentialOut::initWithAction, pAction);
}

CCObject* CCEaseExponentialOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseExponentialOut>(m_pInner, pZone);
}

float CCEaseExponentialOut::easeTime(float time)
{
    // Without the case for 1 the curve would stop at 1 - 2^-10, about 0.999, and leave the inner
    // action short of its end. At 0 the formula already gives exactly 0.
    return time == 1 ? 1 : (-powf(2, -10 * time / 1) + 1);
}

CCActionInterval* CCEaseExponentialOut::reverse(void)
{
    return CCEaseExponentialIn::create(m_pInner->reverse());
}

// ---- CCEaseExponentialInOut

CCEaseExponentialInOut* CCEaseExponentialInOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseExponentialInOut>(&CCEaseExponentialInOut::initWithAction, pAction);
}

CCObject* CCEaseExponentialInOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseExponentialInOut>(m_pInner, pZone);
}

float CCEaseExponentialInOut::easeTime(float time)
{
    // Progress now runs over 0..2. Both branches approach 0.5 at the value 1, so there is no jump
    // in the middle.
    time /= 0.5f;
    if (time < 1) {
        return 0.5f * powf(2, 10 * (time - 1));
    }
    return 0.5f * (-powf(2, -10 * (time - 1)) + 2);
}

CCActionInterval* CCEaseExponentialInOut::reverse(void)
{
    return CCEaseExponentialInOut::create(m_pInner->reverse());
}

// ---- CCEaseSineIn

CCEaseSineIn* CCEaseSineIn::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseSineIn>(&CCEaseSineIn::initWithAction, pAction);
}

CCObject* CCEaseSineIn::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseSineIn>(m_pInner, pZone);
}

float CCEaseSineIn::easeTime(float time)
{
    // Starts flat and speeds up: time 0.5 gives 1 - cos(pi/4), about 0.293.
    return -1 * cosf(time * kHalfPi) + 1;
}

CCActionInterval* CCEaseSineIn::reverse(void)
{
    // Sine out is this curve turned about the midpoint (0.293 here against 0.707 there at time
    // 0.5), which is why the two reverse into each other.
    return CCEaseSineOut::create(m_pInner->reverse());
}

// ---- CCEaseSineOut

CCEaseSineOut* CCEaseSineOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseSineOut>(&CCEaseSineOut::initWithAction, pAction);
}

CCObject* CCEaseSineOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseSineOut>(m_pInner, pZone);
}

float CCEaseSineOut::easeTime(float time)
{
    return sinf(time * kHalfPi);
}

CCActionInterval* CCEaseSineOut::reverse(void)
{
    return CCEaseSineIn::create(m_pInner->reverse());
}

// ---- CCEaseSineInOut

CCEaseSineInOut* CCEaseSineInOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseSineInOut>(&CCEaseSineInOut::initWithAction, pAction);
}

CCObject* CCEaseSineInOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseSineInOut>(m_pInner, pZone);
}

float CCEaseSineInOut::easeTime(float time)
{
    // Half a cosine wave, flat at both ends: time 0.25 gives about 0.146 and time 0.75 about
    // 0.854. That symmetry lets it reverse into its own class.
    return -0.5f * (cosf(kPi * time) - 1);
}

CCActionInterval* CCEaseSineInOut::reverse(void)
{
    return CCEaseSineInOut::create(m_pInner->reverse());
}

// ---- CCEaseElastic

CCEaseElastic* CCEaseElastic::create(CCActionInterval* pAction, float fPeriod)
{
    return ccCreateWith<CCEaseElastic>(&CCEaseElastic::initWithAction, pAction, fPeriod);
}

bool CCEaseElastic::initWithAction(CCActionInterval* pAction, float fPeriod)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    if (CCActionEase::initWithAction(pAction)) {
        m_fPeriod = fPeriod;
        return true;
    }
    return false;
}

CCObject* CCEaseElastic::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseElastic>(this, m_pInner, m_fPeriod, pZone);
}

CCActionInterval* CCEaseElastic::reverse(void)
{
    CCAssert(0, "0");
    // Where CCAssert compiles to nothing, the caller receives NULL and has to expect it.
    return NULL;
}

// ---- CCEaseElasticIn

CCEaseElasticIn* CCEaseElasticIn::create(CCActionInterval* pAction, float fPeriod)
{
    return ccCreateWith<CCEaseElasticIn>(&CCEaseElasticIn::initWithAction, pAction, fPeriod);
}

CCObject* CCEaseElasticIn::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseElasticIn>(this, m_pInner, m_fPeriod, pZone);
}

float CCEaseElasticIn::easeTime(float time)
{
    // The ends are returned exactly: at 0 the formula can leave a remainder of up to 2^-10, which
    // would shift the inner action at its start.
    if (time == 0 || time == 1) {
        return time;
    }
    const float period = usablePeriod();
    // A quarter period of shift puts the sine at -1 when the shifted time is 0, so the curve
    // arrives at 1 whatever the period is.
    float s = period / 4;
    time = time - 1;
    // The power is the size of the swing around 0. It grows towards the end: 2^-5, about 0.031, at
    // time 0.5, and 1 at the end.
    return -powf(2, 10 * time) * sinf((time - s) * kTwoPi / period);
}

CCActionInterval* CCEaseElasticIn::reverse(void)
{
    return CCEaseElasticOut::create(m_pInner->reverse(), m_fPeriod);
}

// ---- CCEaseElasticOut

CCEaseElasticOut* CCEaseElasticOut::create(CCActionInterval* pAction, float fPeriod)
{
    return ccCreateWith<CCEaseElasticOut>(&CCEaseElasticOut::initWithAction, pAction, fPeriod);
}

CCObject* CCEaseElasticOut::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseElasticOut>(this, m_pInner, m_fPeriod, pZone);
}

float CCEaseElasticOut::easeTime(float time)
{
    if (time == 0 || time == 1) {
        return time;
    }
    const float period = usablePeriod();
    float s = period / 4;
    // The same swing, fading around 1 instead of growing around 0. At time 0 the sine is -1, so
    // the sum is 0; at time 0.5 the curve is within 2^-5 of 1.
    return powf(2, -10 * time) * sinf((time - s) * kTwoPi / period) + 1;
}

CCActionInterval* CCEaseElasticOut::reverse(void)
{
    return CCEaseElasticIn::create(m_pInner->reverse(), m_fPeriod);
}

// ---- CCEaseElasticInOut

CCEaseElasticInOut* CCEaseElasticInOut::create(CCActionInterval* pAction, float fPeriod)
{
    return ccCreateWith<CCEaseElasticInOut>(&CCEaseElasticInOut::initWithAction, pAction, fPeriod);
}

CCObject* CCEaseElasticInOut::copyWithZone(CCZone* pZone)
{
    return copyRateEase<CCEaseElasticInOut>(this, m_pInner, m_fPeriod, pZone);
}

float CCEaseElasticInOut::easeTime(float time)
{
    if (time == 0 || time == 1) {
        return time;
    }
    if (!m_fPeriod) {
        // Stored: from now on the period reads 0.45.
        m_fPeriod = 0.3f * 1.5f;
    }
    // Reads m_fPeriod directly, since the step above has made sure that it is not 0.
    float s = m_fPeriod / 4;
    // Maps the progress to -1..1, with the midpoint at 0. There the second branch gives 1 * -1 *
    // 0.5 + 1 = 0.5, the value the first one approaches.
    time = time * 2 - 1;
    if (time < 0) {
        return -0.5f * powf(2, 10 * time) * sinf((time - s) * kTwoPi / m_fPeriod);
    }
    return powf(2, -10 * time) * sinf((time - s) * kTwoPi / m_fPeriod) * 0.5f + 1;
}

CCActionInterval* CCEaseElasticInOut::reverse(void)
{
    // Passes the period as it stands: a stored 0 goes along as 0 if no update has replaced it yet.
    return CCEaseElasticInOut::create(m_pInner->reverse(), m_fPeriod);
}

// ---- CCEaseBounce

CCEaseBounce* CCEaseBounce::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBounce>(&CCEaseBounce::initWithAction, pAction);
}

float CCEaseBounce::bounceTime(float time)
{
    // Breakpoints compared in double precision, offsets in single.
    if (time < 1 / 2.75) {
        // 7.5625 is 2.75 squared, so this first parabola climbs from 0 to 1 exactly at 1/2.75.
        return 7.5625f * time * time;
    } else if (time < 2 / 2.75) {
        // Moves the origin to the middle of this stretch, where the curve dips to 0.75; at both
        // edges the square adds 0.25 and brings it back to 1. Time 0.5 gives 0.015625 + 0.75 =
        // 0.765625.
        time -= 1.5f / 2.75f;
        return 7.5625f * time * time + 0.75f;
    } else if (time < 2.5 / 2.75) {
        time -= 2.25f / 2.75f;
        return 7.5625f * time * time + 0.9375f;
    }
    // Each dip is shallower than the one before: 0.75, 0.9375, then 0.984375. Offset and height
    // belong together; changing one alone makes the curve jump at a breakpoint.
    time -= 2.625f / 2.75f;
    return 7.5625f * time * time + 0.984375f;
}

CCObject* CCEaseBounce::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBounce>(m_pInner, pZone);
}

CCActionInterval* CCEaseBounce::reverse(void)
{
    return CCEaseBounce::create(m_pInner->reverse());
}

// ---- CCEaseBounceIn

CCEaseBounceIn* CCEaseBounceIn::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBounceIn>(&CCEaseBounceIn::initWithAction, pAction);
}

CCObject* CCEaseBounceIn::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBounceIn>(m_pInner, pZone);
}

float CCEaseBounceIn::easeTime(float time)
{
    // The bounce turned about the midpoint, so the small hops come first: time 0.5 gives 1 -
    // 0.765625 = 0.234375.
    return 1 - bounceTime(1 - time);
}

CCActionInterval* CCEaseBounceIn::reverse(void)
{
    return CCEaseBounceOut::create(m_pInner->reverse());
}

// ---- CCEaseBounceOut

CCEaseBounceOut* CCEaseBounceOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBounceOut>(&CCEaseBounceOut::initWithAction, pAction);
}

CCObject* CCEaseBounceOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBounceOut>(m_pInner, pZone);
}

float CCEaseBounceOut::easeTime(float time)
{
    return bounceTime(time);
}

CCActionInterval* CCEaseBounceOut::reverse(void)
{
    return CCEaseBounceIn::create(m_pInner->reverse());
}

// ---- CCEaseBounceInOut

CCEaseBounceInOut* CCEaseBounceInOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBounceInOut>(&CCEaseBounceInOut::initWithAction, pAction);
}

CCObject* CCEaseBounceInOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBounceInOut>(m_pInner, pZone);
}

float CCEaseBounceInOut::easeTime(float time)
{
    if (time < 0.5f) {
        // Each half stretches its part of the progress to 0..1 and halves the result. Time 0.25
        // gives 0.234375 * 0.5, about 0.117, and time 0.75 gives 0.765625 * 0.5 + 0.5, about
        // 0.883.
        time = time * 2;
        return (1 - bounceTime(1 - time)) * 0.5f;
    }
    return bounceTime(time * 2 - 1) * 0.5f + 0.5f;
}

CCActionInterval* CCEaseBounceInOut::reverse(void)
{
    return CCEaseBounceInOut::create(m_pInner->reverse());
}

// ---- CCEaseBackIn

CCEaseBackIn* CCEaseBackIn::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBackIn>(&CCEaseBackIn::initWithAction, pAction);
}

CCObject* CCEaseBackIn::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBackIn>(m_pInner, pZone);
}

float CCEaseBackIn::easeTime(float time)
{
    const float overshoot = 1.70158f;
    // Negative until time reaches overshoot / (overshoot + 1), about 0.63: time 0.5 gives about
    // -0.088. The two factors differ by 1, which makes the curve end at 1.
    return time * time * ((overshoot + 1) * time - overshoot);
}

CCActionInterval* CCEaseBackIn::reverse(void)
{
    return CCEaseBackOut::create(m_pInner->reverse());
}

// ---- CCEaseBackOut

CCEaseBackOut* CCEaseBackOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBackOut>(&CCEaseBackOut::initWithAction, pAction);
}

CCObject* CCEaseBackOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBackOut>(m_pInner, pZone);
}

float CCEaseBackOut::easeTime(float time)
{
    const float overshoot = 1.70158f;
    // Shifted to -1..0, so the cubic comes to rest at the end. Time 0.5 gives about 1.088, as far
    // above 1 as the in curve is below 0 at that time.
    time = time - 1;
    return time * time * ((overshoot + 1) * time + overshoot) + 1;
}

CCActionInterval* CCEaseBackOut::reverse(void)
{
    return CCEaseBackIn::create(m_pInner->reverse());
}

// ---- CCEaseBackInOut

CCEaseBackInOut* CCEaseBackInOut::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCEaseBackInOut>(&CCEaseBackInOut::initWithAction, pAction);
}

CCObject* CCEaseBackInOut::copyWithZone(CCZone* pZone)
{
    return copyCurveEase<CCEaseBackInOut>(m_pInner, pZone);
}

float CCEaseBackInOut::easeTime(float time)
{
    // The halves are drawn at half height, which would also halve the swing; the larger factor
    // makes up for it. Time 0.25 gives about -0.1 and time 0.75 about 1.1.
    const float overshoot = 1.70158f * 1.525f;
    time = time * 2;
    if (time < 1) {
        return (time * time * ((overshoot + 1) * time - overshoot)) / 2;
    }
    // The second half also runs from -1 to 0. At the midpoint it gives -1 / 2 + 1 = 0.5, where the
    // first half ends.
    time = time - 2;
    return (time * time * ((overshoot + 1) * time + overshoot)) / 2 + 1;
}

CCActionInterval* CCEaseBackInOut::reverse(void)
{
    return CCEaseBackInOut::create(m_pInner->reverse());
}

NS_CC_END
