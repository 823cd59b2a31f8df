/*
 * Moves a progress timer's percentage in a straight line. Each step writes start + (end - start) *
 * time, so nothing adds up from frame to frame and a skipped frame does no harm. One action reads
 * its start from the timer in startWithTarget, which therefore has to run before update; the other
 * keeps the start it was given and so can be reversed.
 */
#include "CCActionProgressTimer.h"

#include "CCActionCopy.h"
#include "CCProgressTimer.h"

NS_CC_BEGIN

// ---- CCProgressTo

CCProgressTo* CCProgressTo::create(float duration, float fPercent)
{
    CCProgressTo* pProgressTo = new CCProgressTo();
    pProgressTo->initWithDuration(duration, fPercent);
    pProgressTo->autorelease();
    return pProgressTo;
}

bool CCProgressTo::initWithDuration(float duration, float fPercent)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_fTo = fPercent;
        return true;
    }
    return false;
}

CCObject* CCProgressTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCProgressTo::initWithDuration, m_fDuration, m_fTo);
}

void CCProgressTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    CCProgressTimer* pTimer = dynamic_cast<CCProgressTimer*>(pTarget);
    // Read once, because update overwrites the very percentage it started from.
    m_fFrom = pTimer ? pTimer->getPercentage() : 0.0f;
    // A full timer starts again from empty.
    if (m_fFrom == 100) {
        // A full timer sent to 50 runs from 0 up to 50, not from 100 down. The test is exact: a
        // timer at 99.9 carries on from 99.9.
        m_fFrom = 0;
    }
}

void CCProgressTo::update(float time)
{
    if (CCProgressTimer* pTimer = dynamic_cast<CCProgressTimer*>(m_pTarget)) {
        pTimer->setPercentage(m_fFrom + (m_fTo - m_fFrom) * time);
    }
}

// ---- CCProgressFromTo

CCProgressFromTo* CCProgressFromTo::create(float duration, float fFromPercentage, float fToPercentage)
{
    CCProgressFromTo* pProgressFromTo = new CCProgressFromTo();
    pProgressFromTo->initWithDuration(duration, fFromPercentage, fToPercentage);
    pProgressFromTo->autorelease();
    return pProgressFromTo;
}

bool CCProgressFromTo::initWithDuration(float duration, float fFromPercentage, float fToPercentage)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_fTo = fToPercentage;
        m_fFrom = fFromPercentage;
        return true;
    }
    return false;
}

CCObject* CCProgressFromTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCProgressFromTo::initWithDuration, m_fDuration, m_fFrom,
                                              m_fTo);
}

CCActionInterval* CCProgressFromTo::reverse(void)
{
    return CCProgressFromTo::create(m_fDuration, m_fTo, m_fFrom);
}

void CCProgressFromTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
}

void CCProgressFromTo::update(float time)
{
    if (CCProgressTimer* pTimer = dynamic_cast<CCProgressTimer*>(m_pTarget)) {
        // From 20 to 80, time 0.5 gives 20 + 60 * 0.5 = 50.
        pTimer->setPercentage(m_fFrom + (m_fTo - m_fFrom) * time);
    }
}

NS_CC_END
