#include "CCActionInterval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

NS_CC_BEGIN

CCActionInterval* CCActionInterval::create(float d)
{
    CCActionInterval* pAction = new CCActionInterval();
    pAction->initWithDuration(d);
    pAction->autorelease();
    return pAction;
}

bool CCActionInterval::initWithDuration(float d)
{
    m_fDuration = d;
    // Keeps the progress ratio finite: a zero duration would divide by zero.
    if (m_fDuration == 0) {
        m_fDuration = FLT_EPSILON;
    }
    m_elapsed = 0;
    m_bFirstTick = true;
    return true;
}

bool CCActionInterval::isDone(void)
{
    return m_elapsed >= m_fDuration;
}

CCObject* CCActionInterval::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCActionInterval* pCopy = NULL;
    if (pZone && pZone->m_pCopyObject) {
        pCopy = (CCActionInterval*)(pZone->m_pCopyObject);
    } else {
        pCopy = new CCActionInterval();
        pZone = pNewZone = new CCZone(pCopy);
    }

    CCFiniteTimeAction::copyWithZone(pZone);
    pCopy->initWithDuration(m_fDuration);

    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCActionInterval::step(float dt)
{
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_elapsed = 0;
    } else {
        m_elapsed += dt;
    }

    float ratio = m_elapsed / std::max(FLT_EPSILON, m_fDuration);
    float t;
    if (ratio >= 1.0f || std::isnan(ratio)) {
        t = 1.0f;
    } else if (ratio <= 0.0f) {
        t = 0.0f;
    } else {
        t = ratio;
    }
    this->update(t);
}

void CCActionInterval::startWithTarget(CCNode* pTarget)
{
    CCFiniteTimeAction::startWithTarget(pTarget);
    m_elapsed = 0.0f;
    m_bFirstTick = true;
}

CCActionInterval* CCActionInterval::reverse(void)
{
    CCAssert(false, "CCIntervalAction: reverse not implemented.");
    return NULL;
}

void CCActionInterval::setAmplitudeRate(float amp)
{
    CC_UNUSED_PARAM(amp);
    CCAssert(0, "");
}

float CCActionInterval::getAmplitudeRate(void)
{
    CCAssert(0, "");
    return 0;
}

NS_CC_END
