/*
 * Routes keyboard input: typed text and deletions go to the one attached receiver, show and hide
 * notices to the whole list. Attaching and detaching first ask the receivers, then change
 * m_pAttached, then tell them, with registration checked again after the callbacks. m_pAttached is
 * either null or a registered receiver; removeDelegate keeps this true by clearing it.
 */
#include "CCIMEDispatcher.h"

#include <algorithm>
#include <vector>

NS_CC_BEGIN

CCIMEDispatcher::CCIMEDispatcher()
    : m_pAttached(NULL)
{
}

CCIMEDispatcher::~CCIMEDispatcher()
{
}

CCIMEDispatcher* CCIMEDispatcher::sharedDispatcher()
{
    // Never destroyed: receivers with static storage may unregister during
    // the process's exit.
    static CCIMEDispatcher* s_instance = new CCIMEDispatcher();
    return s_instance;
}

bool CCIMEDispatcher::isRegistered(CCIMEDelegate* pDelegate) const
{
    return std::find(m_delegates.begin(), m_delegates.end(), pDelegate) != m_delegates.end();
}

void CCIMEDispatcher::addDelegate(CCIMEDelegate* pDelegate)
{
    // A second entry would bring the receiver each notice twice.
    if (!pDelegate || isRegistered(pDelegate)) {
        return;
    }
    m_delegates.push_front(pDelegate);
}

void CCIMEDispatcher::removeDelegate(CCIMEDelegate* pDelegate)
{
    if (!pDelegate || !isRegistered(pDelegate)) {
        return;
    }
    // When ~CCIMEDelegate calls this, the derived part is already gone, so a virtual call here
    // would reach only the base's empty version.
    if (m_pAttached == pDelegate) {
        m_pAttached = NULL;
    }
    m_delegates.remove(pDelegate);
}

bool CCIMEDispatcher::attachDelegateWithIME(CCIMEDelegate* pDelegate)
{
    if (!pDelegate || !isRegistered(pDelegate)) {
        return false;
    }
    // Each answer may run a script that destroys either receiver (which
    // leaves the list as it goes): nothing is called on one that left.
    if (m_pAttached) {
        CCIMEDelegate* pOld = m_pAttached;
        // The old receiver is asked first; a refusal by either leaves the attachment as it is. A
        // receiver that is already attached passes through the same steps: it is asked to detach
        // and to attach, and is told of both.
        if (!pOld->canDetachWithIME() || !isRegistered(pDelegate) || !pDelegate->canAttachWithIME()) {
            return false;
        }
        if (m_pAttached == pOld && isRegistered(pOld)) {
            // Cleared before the notice, so that didDetachWithIME finds no receiver attached.
            m_pAttached = NULL;
            pOld->didDetachWithIME();
        }
    } else if (!pDelegate->canAttachWithIME()) {
        return false;
    }
    // The old receiver's didDetachWithIME may have destroyed this one.
    if (!isRegistered(pDelegate)) {
        return false;
    }
    m_pAttached = pDelegate;
    pDelegate->didAttachWithIME();
    return true;
}

bool CCIMEDispatcher::detachDelegateWithIME(CCIMEDelegate* pDelegate)
{
    // The question comes last, so that only the attached receiver is ever asked.
    if (!pDelegate || m_pAttached != pDelegate || !pDelegate->canDetachWithIME()) {
        return false;
    }
    // The answer may have destroyed the receiver or attached another.
    if (m_pAttached != pDelegate || !isRegistered(pDelegate)) {
        return false;
    }
    m_pAttached = NULL;
    pDelegate->didDetachWithIME();
    return true;
}

void CCIMEDispatcher::dispatchInsertText(const char* pText, int nLen)
{
    if (!pText || nLen <= 0 || !m_pAttached) {
        return;
    }
    m_pAttached->insertText(pText, nLen);
}

void CCIMEDispatcher::dispatchDeleteBackward()
{
    if (m_pAttached) {
        m_pAttached->deleteBackward();
    }
}

const char* CCIMEDispatcher::getContentText()
{
    const char* text = m_pAttached ? m_pAttached->getContentText() : NULL;
    // A receiver's null becomes "" too, so the result is never null.
    return text ? text : "";
}

template <typename F> void CCIMEDispatcher::forEachDelegate(F fn)
{
    // A receiver that registers during the walk is not in the copy and misses this notice.
    std::vector<CCIMEDelegate*> snapshot(m_delegates.begin(), m_delegates.end());
    for (CCIMEDelegate* d : snapshot) {
        if (isRegistered(d)) {
            fn(d);
        }
    }
}

void CCIMEDispatcher::dispatchKeyboardWillShow(CCIMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](CCIMEDelegate* d) { d->keyboardWillShow(info); });
}

void CCIMEDispatcher::dispatchKeyboardDidShow(CCIMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](CCIMEDelegate* d) { d->keyboardDidShow(info); });
}

void CCIMEDispatcher::dispatchKeyboardWillHide(CCIMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](CCIMEDelegate* d) { d->keyboardWillHide(info); });
}

void CCIMEDispatcher::dispatchKeyboardDidHide(CCIMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&info](CCIMEDelegate* d) { d->keyboardDidHide(info); });
}

NS_CC_END
