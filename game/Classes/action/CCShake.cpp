/*
 * Moves a node to random points around its rest position. startWithTarget() records that position,
 * update() counts ticks and sets a new random point on those that the interval selects, and stop()
 * puts the node back. Offsets are added to the recorded position, not the current one, so jolts
 * never add up to a drift.
 */
#include "CCShake.h"

#include <climits>
#include <cstdlib>

#include "CCActionCopy.h"
#include "CCNode.h"
#include "CCPointExtension.h"

using namespace engine2d;

// A random offset in [-strength, +strength).
static float randomOffset(float strength)
{
    // Scales rand() to a fraction of the range, then shifts it down: with strength 5, a rand() of
    // 0 gives -5 and one of 1073741824 gives 0.
    return (float)rand() * (1.0f / 2147483648.0f) * (strength + strength) - strength;
}

CCShake::CCShake(void)
: m_initialX(0.0f), m_initialY(0.0f)
, m_strength_x(0.0f), m_strength_y(0.0f)
, m_interval(1), m_counter(0)
{
}

CCShake* CCShake::create(float d, float strength)
{
    return createWithStrength(d, strength, strength, 1);
}

CCShake* CCShake::createWithStrength(float d, float strengthX, float strengthY, int interval)
{
    CCShake* p = new CCShake();
    // The object is handed over autoreleased, so a caller that keeps it must retain it.
    if (p->initWithDuration(d, strengthX, strengthY, interval)) {
        p->autorelease();
        return p;
    }
    CC_SAFE_DELETE(p);
    return NULL;
}

bool CCShake::initWithDuration(float d, float strengthX, float strengthY, int interval)
{
    if (!CCActionInterval::initWithDuration(d)) {
        return false;
    }
    m_strength_x = strengthX;
    m_strength_y = strengthY;
    // A remainder by 0 would end the process; INT_MIN has no absolute value.
    if (interval == 0) {
        interval = 1;
    } else if (interval == INT_MIN) {
        interval = INT_MAX;
    }
    m_interval = interval < 0 ? -interval : interval;
    return true;
}

CCObject* CCShake::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCShake::initWithDuration, m_fDuration, m_strength_x,
                                              m_strength_y, m_interval);
}

void CCShake::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_initialX = pTarget->getPosition().x;
    m_initialY = pTarget->getPosition().y;
}

void CCShake::update(float time)
{
    CC_UNUSED_PARAM(time);
    // Counting comes before the test, so a fresh action with interval 3 jolts on updates 3, 6 and
    // 9. Going back to 0 avoids signed overflow.
    m_counter = m_counter == INT_MAX ? 0 : m_counter + 1;
    if (m_counter % m_interval != 0 || !m_pTarget) {
        return;
    }
    float dx = randomOffset(m_strength_x);
    float dy = randomOffset(m_strength_y);
    m_pTarget->setPosition(ccp(m_initialX + dx, m_initialY + dy));
}

void CCShake::stop(void)
{
    // The restore needs m_pTarget, so it runs before the base class ends the action.
    if (m_pTarget) {
        m_pTarget->setPosition(ccp(m_initialX, m_initialY));
    }
    CCActionInterval::stop();
}
