/*
 * Interpolates a float linearly over the action's duration and hands each value to the target.
 * Initialisation stores the end points and the name, starting derives their difference, and each
 * update works back from the end value, so startWithTarget must run before update. Reversing and
 * copying build new tweens from the stored settings, not from current progress.
 */
#include "CCActionTween.h"

#include "CCActionCopy.h"
#include "CCNode.h"

NS_CC_BEGIN

CCActionTween* CCActionTween::create(float aDuration, const char* key, float from, float to)
{
    CCActionTween* pRet = new CCActionTween();
    if (pRet && pRet->initWithDuration(aDuration, key, from, to)) {
        pRet->autorelease();
    } else {
        CC_SAFE_DELETE(pRet);
    }
    return pRet;
}

bool CCActionTween::initWithDuration(float aDuration, const char* key, float from, float to)
{
    if (CCActionInterval::initWithDuration(aDuration)) {
        // Assigning a null pointer to a std::string is undefined, so a null key becomes an empty
        // name.
        m_strKey = key ? key : "";
        m_fTo = to;
        m_fFrom = from;
        return true;
    }
    return false;
}

void CCActionTween::startWithTarget(CCNode* pTarget)
{
    CCAssert(dynamic_cast<CCActionTweenDelegate*>(pTarget), "dynamic_cast<CCActionTweenDelegate*>(pTarget)");
    CCActionInterval::startWithTarget(pTarget);
    m_fDelta = m_fTo - m_fFrom;
}

void CCActionTween::update(float dt)
{
    CCActionTweenDelegate* pDelegate = dynamic_cast<CCActionTweenDelegate*>(m_pTarget);
    if (pDelegate) {
        // From 1 to 3 at dt 0.25: 3 - 2 x 0.75 = 1.5.
        pDelegate->applyTweenValue(m_fTo - m_fDelta * (1 - dt), m_strKey.c_str());
    }
}

CCActionInterval* CCActionTween::reverse(void)
{
    return CCActionTween::create(m_fDuration, m_strKey.c_str(), m_fTo, m_fFrom);
}

CCObject* CCActionTween::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCActionTween* pCopy = ccActionCopyTarget<CCActionTween>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithDuration(m_fDuration, m_strKey.c_str(), m_fFrom, m_fTo);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

NS_CC_END
