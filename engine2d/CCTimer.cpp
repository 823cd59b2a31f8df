#include "CCTimer.h"

#include "CCDirector.h"
#include "CCScheduler.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

CCTimer::CCTimer()
: m_pfnSelector(NULL)
, m_fInterval(0.0f)
, m_pTarget(NULL)
, m_fElapsed(-1.0f)
, m_bRunForever(false)
, m_bUseDelay(false)
, m_uTimesExecuted(0)
, m_uRepeat(0)
, m_fDelay(0.0f)
, m_nScriptHandler(0)
, m_bOwnsScriptHandler(false)
, m_pScheduler(NULL)
{
}

CCTimer::~CCTimer()
{
    // A scheduler's script entry keeps its own timer's id and releases it.
    if (m_bOwnsScriptHandler && m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nScriptHandler);
        }
    }
}

CCTimer* CCTimer::timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector)
{
    return timerWithTarget(pTarget, pfnSelector, 0.0f);
}

CCTimer* CCTimer::timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds)
{
    CCTimer* pTimer = new CCTimer();
    pTimer->initWithTarget(pTarget, pfnSelector, fSeconds, kCCRepeatForever, 0.0f);
    pTimer->autorelease();
    return pTimer;
}

CCTimer* CCTimer::timerWithScriptHandler(int nHandler, float fSeconds)
{
    CCTimer* pTimer = new CCTimer();
    pTimer->initWithScriptHandler(nHandler, fSeconds);
    pTimer->m_bOwnsScriptHandler = true;
    pTimer->autorelease();
    return pTimer;
}

bool CCTimer::initWithScriptHandler(int nHandler, float fSeconds)
{
    m_nScriptHandler = nHandler;
    m_fElapsed = -1.0f;
    m_fInterval = fSeconds;
    return true;
}

bool CCTimer::initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector)
{
    return initWithTarget(pTarget, pfnSelector, 0.0f, kCCRepeatForever, 0.0f);
}

bool CCTimer::initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds,
                             unsigned int nRepeat, float fDelay)
{
    m_pTarget = pTarget;
    m_pfnSelector = pfnSelector;
    m_fElapsed = -1.0f;
    m_fInterval = fSeconds;
    m_fDelay = fDelay;
    m_bUseDelay = (fDelay > 0.0f);
    m_uRepeat = nRepeat;
    m_bRunForever = (nRepeat == kCCRepeatForever);
    return true;
}

// Calls the member function, then the script handler, with the time
// accumulated since the last firing.
void CCTimer::fire()
{
    if (m_pTarget && m_pfnSelector) {
        (m_pTarget->*m_pfnSelector)(m_fElapsed);
    }
    if (m_nScriptHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeSchedule(this, m_fElapsed);
        }
    }
}

void CCTimer::update(float dt)
{
    // A script handler may let go of the timer's last reference (a script's
    // own timer, updated by the script): it lives until the step is done.
    struct Hold
    {
        explicit Hold(CCObject* o) : object(o) { object->retain(); }
        ~Hold() { object->release(); }
        CCObject* object;
    } hold(this);

    if (m_fElapsed == -1.0f) {
        // The frame on which the timer is first seen is never counted.
        m_fElapsed = 0.0f;
        m_uTimesExecuted = 0;
        return;
    }

    if (m_bRunForever && !m_bUseDelay) {
        m_fElapsed += dt;
        if (m_fElapsed >= m_fInterval) {
            fire();
            m_fElapsed = 0.0f; // the overshoot is dropped
        }
        return;
    }

    m_fElapsed += dt;
    if (m_bUseDelay) {
        if (m_fElapsed >= m_fDelay) {
            fire();
            m_fElapsed = m_fElapsed - m_fDelay; // the overshoot is carried
            m_uTimesExecuted += 1;
            m_bUseDelay = false;
        }
    } else if (m_fElapsed >= m_fInterval) {
        fire();
        m_fElapsed = 0.0f;
        m_uTimesExecuted += 1;
    }

    // A member timer with repeat n fires n + 1 times. A script timer has no
    // selector to drop; its owner removes it.
    if (m_uTimesExecuted > m_uRepeat && m_pTarget && m_pfnSelector) {
        CCScheduler* pScheduler = m_pScheduler ? m_pScheduler
                                               : CCDirector::sharedDirector()->getScheduler();
        pScheduler->unscheduleSelector(m_pfnSelector, m_pTarget);
    }
}

NS_CC_END
