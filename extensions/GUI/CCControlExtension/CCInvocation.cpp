/*
 * Builds autoreleased target-action pairs and fires them through a member function pointer.
 */
#include "CCInvocation.h"

NS_CC_EXT_BEGIN

CCInvocation::CCInvocation(CCObject* target, SEL_CCControlHandler action, unsigned int controlEvent)
    : m_action(action)
    , m_target(target)
    , m_controlEvent(controlEvent)
{
}

CCInvocation* CCInvocation::create(CCObject* target, SEL_CCControlHandler action, unsigned int controlEvent)
{
    CCInvocation* pRet = new CCInvocation(target, action, controlEvent);
    pRet->autorelease();
    return pRet;
}

void CCInvocation::invoke(CCObject* sender)
{
    if (m_target && m_action) {
        // The action may release this pair: target, action and event are read before it runs, and
        // no field afterwards.
        CCObject* target = m_target;
        SEL_CCControlHandler action = m_action;
        (target->*action)(sender, m_controlEvent);
    }
}

NS_CC_EXT_END
