#include "CCAction.h"

NS_CC_BEGIN

CCAction::CCAction()
: m_pOriginalTarget(NULL)
, m_pTarget(NULL)
, m_nTag(kCCActionTagInvalid)
{
}

CCAction::~CCAction()
{
}

CCObject* CCAction::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCAction* pRet = NULL;
    if (pZone && pZone->m_pCopyObject) {
        pRet = (CCAction*)(pZone->m_pCopyObject);
    } else {
        pRet = new CCAction();
        pNewZone = new CCZone(pRet);
    }
    pRet->m_nTag = m_nTag;
    CC_SAFE_DELETE(pNewZone);
    return pRet;
}

bool CCAction::isDone()
{
    return true;
}

void CCAction::startWithTarget(CCNode* aTarget)
{
    m_pOriginalTarget = m_pTarget = aTarget;
}

void CCAction::stop()
{
    m_pTarget = NULL;
}

void CCAction::step(float dt)
{
    CC_UNUSED_PARAM(dt);
}

void CCAction::update(float time)
{
    CC_UNUSED_PARAM(time);
}

NS_CC_END
