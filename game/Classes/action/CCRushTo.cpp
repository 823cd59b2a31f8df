/*
 * Moves a node along a straight line from rest with growing speed, covering acceleration * t * t
 * after t seconds. initWithDuration derives the duration from the distance and acceleration, and
 * update turns the elapsed fraction back into seconds to place the target.
 */
#include "CCRushTo.h"

#include <cmath>

#include "CCActionCopy.h"
#include "CCCommon.h"
#include "CCNode.h"
#include "CCPointExtension.h"

using namespace engine2d;

CCRushTo* CCRushTo::create(float acceleration, const CCPoint& startPos, const CCPoint& endPos)
{
    CCRushTo* p = new CCRushTo();
    p->initWithDuration(acceleration, startPos, endPos);
    p->autorelease();
    return p;
}

bool CCRushTo::initWithDuration(float acceleration, const CCPoint& startPos, const CCPoint& endPos)
{
    m_delta = ccpSub(endPos, startPos);
    float distance = ccpLength(m_delta);
    float duration;
    if (std::isfinite(acceleration) && acceleration > 0) {
        // Solves distance = acceleration * t * t for t: 100 points at 25 take 2 seconds.
        duration = sqrtf(distance / acceleration);
    } else {
        CCLog("CCRushTo: acceleration %g is not positive; the move ends at once", acceleration);
        duration = 0.0f;
    }
    CCActionInterval::initWithDuration(duration);
    m_startPosition = startPos;
    m_endPosition = endPos;
    m_fAcceleration = acceleration;
    return true;
}

CCObject* CCRushTo::copyWithZone(CCZone* pZone)
{
    // Passes the acceleration, not the duration, because initWithDuration takes that first and
    // derives the duration again.
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCRushTo::initWithDuration, m_fAcceleration,
                                              m_startPosition, m_endPosition);
}

void CCRushTo::startWithTarget(CCNode* pTarget)
{
    // The start point and delta are the given ones.
    CCActionInterval::startWithTarget(pTarget);
}

void CCRushTo::update(float time)
{
    if (!m_pTarget) {
        return;
    }
    CCPoint offset;
    // The end is set exactly, free of rounding, and is reached even when the acceleration was
    // rejected.
    if (time == 1) {
        offset = m_delta;
    } else {
        float distance = ccpLength(m_delta);
        // Guards the division below against a zero distance; with an unusable acceleration the
        // target waits at the start point until time is 1.
        if (distance == 0 || !(m_fAcceleration > 0) || !std::isfinite(m_fAcceleration)) {
            offset = CCPointZero;
        } else {
            // With distance 100 and acceleration 25, time 0.5 is 1 second in, so 25 points or a
            // quarter of the way.
            float tau = time * m_fDuration;
            float travelled = m_fAcceleration * tau * tau;
            offset = ccpMult(m_delta, travelled / distance);
        }
    }
    m_pTarget->setPosition(ccpAdd(m_startPosition, offset));
}
