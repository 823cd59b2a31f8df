/*
 * Keeps an array of handlers, one for each registration of a delegate. Adding wraps the delegate
 * in a new handler, and removing or counting walks the array and compares the delegate pointers
 * the handlers hold. The public add and remove calls filter out NULL and pass on to the force
 * variants.
 */
#include "CCKeypadDispatcher.h"

#include "CCKeypadHandler.h"

NS_CC_BEGIN

CCKeypadDispatcher::CCKeypadDispatcher()
    : m_pDelegates(NULL)
{
    m_pDelegates = CCArray::create();
    // This reference belongs to the dispatcher and is given up in the destructor.
    m_pDelegates->retain();
}

CCKeypadDispatcher::~CCKeypadDispatcher()
{
    CC_SAFE_RELEASE(m_pDelegates);
}

void CCKeypadDispatcher::addDelegate(CCKeypadDelegate* pDelegate)
{
    if (!pDelegate) {
        return;
    }
    forceAddDelegate(pDelegate);
}

void CCKeypadDispatcher::removeDelegate(CCKeypadDelegate* pDelegate)
{
    if (!pDelegate) {
        return;
    }
    forceRemoveDelegate(pDelegate);
}

// Unlike addDelegate this has no NULL check, and creating a handler asserts a delegate.
void CCKeypadDispatcher::forceAddDelegate(CCKeypadDelegate* pDelegate)
{
    CCKeypadHandler* pHandler = CCKeypadHandler::handlerWithDelegate(pDelegate);
    if (pHandler) {
        m_pDelegates->addObject(pHandler);
    }
}

void CCKeypadDispatcher::forceRemoveDelegate(CCKeypadDelegate* pDelegate)
{
    for (unsigned int i = 0; i < m_pDelegates->count(); ++i) {
        CCKeypadHandler* pHandler = (CCKeypadHandler*)m_pDelegates->objectAtIndex(i);
        if (pHandler && pHandler->getDelegate() == pDelegate) {
            m_pDelegates->removeObjectAtIndex(i);
            // Stops after one removal, so a delegate added twice keeps its second handler.
            return;
        }
    }
}

unsigned int CCKeypadDispatcher::countHandlersOf(CCKeypadDelegate* pDelegate)
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < m_pDelegates->count(); ++i) {
        CCKeypadHandler* pHandler = (CCKeypadHandler*)m_pDelegates->objectAtIndex(i);
        if (pHandler && pHandler->getDelegate() == pDelegate) {
            ++n;
        }
    }
    return n;
}

NS_CC_END
