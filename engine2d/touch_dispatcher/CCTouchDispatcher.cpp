#include "CCTouchDispatcher.h"

#include <algorithm>
#include <vector>

#include "CCSet.h"
#include "CCStandardTouchHandler.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouch.h"

NS_CC_BEGIN

CCTouchDispatcher::CCTouchDispatcher()
    : m_pTargetedHandlers(NULL)
    , m_pStandardHandlers(NULL)
    , m_bLocked(false)
    , m_bToAdd(false)
    , m_bToRemove(false)
    , m_pHandlersToAdd(NULL)
    , m_pHandlersToRemove(NULL)
    , m_bToQuit(false)
    , m_bDispatchEvents(false)
    , m_nDispatchDepth(0)
    , m_bToRearrange(false)
{
}

CCTouchDispatcher::~CCTouchDispatcher()
{
    CC_SAFE_RELEASE(m_pTargetedHandlers);
    CC_SAFE_RELEASE(m_pStandardHandlers);
    CC_SAFE_RELEASE(m_pHandlersToAdd);
    if (m_pHandlersToRemove) {
        ccCArrayFree(m_pHandlersToRemove);
        m_pHandlersToRemove = NULL;
    }
}

bool CCTouchDispatcher::init(void)
{
    m_bDispatchEvents = true;
    m_pTargetedHandlers = new CCArray(8);
    m_pStandardHandlers = new CCArray(4);
    m_pHandlersToAdd = new CCArray(8);
    m_pHandlersToRemove = ccCArrayNew(8);
    m_bToRemove = false;
    m_bToAdd = false;
    m_bToQuit = false;
    m_bLocked = false;
    return true;
}

// ---- registration

void CCTouchDispatcher::forceAddHandler(CCTouchHandler* pHandler, CCArray* pArray)
{
    // Before every handler of equal or higher priority: among equals the
    // newest comes first.
    unsigned int u = 0;
    for (unsigned int i = 0; i < pArray->count(); ++i) {
        CCTouchHandler* h = (CCTouchHandler*)pArray->objectAtIndex(i);
        if (!h) {
            break;
        }
        if (h->getPriority() < pHandler->getPriority()) {
            ++u;
        }
        CCAssert(h->getDelegate() != pHandler->getDelegate(), "the delegate is already registered");
    }
    pArray->insertObject(pHandler, u);
}

bool CCTouchDispatcher::willHaveHandler(CCTouchDelegate* pDelegate)
{
    if (findHandler(m_pHandlersToAdd, pDelegate)) {
        return true;
    }
    return findHandler(pDelegate) && !ccCArrayContainsValue(m_pHandlersToRemove, pDelegate);
}

void CCTouchDispatcher::addStandardDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    CCTouchHandler* pHandler = CCStandardTouchHandler::handlerWithDelegate(pDelegate, nPriority);
    if (!m_bLocked) {
        forceAddHandler(pHandler, m_pStandardHandlers);
        return;
    }
    // Re-added during the phase that removes it: the removal is cancelled
    // and the delegate keeps the handler it had.
    if (ccCArrayContainsValue(m_pHandlersToRemove, pDelegate)) {
        ccCArrayRemoveValue(m_pHandlersToRemove, pDelegate);
        return;
    }
    m_pHandlersToAdd->addObject(pHandler);
    m_bToAdd = true;
}

void CCTouchDispatcher::addTargetedDelegate(CCTouchDelegate* pDelegate, int nPriority, bool bSwallowsTouches)
{
    CCTouchHandler* pHandler = CCTargetedTouchHandler::handlerWithDelegate(pDelegate, nPriority, bSwallowsTouches);
    if (!m_bLocked) {
        forceAddHandler(pHandler, m_pTargetedHandlers);
        return;
    }
    if (ccCArrayContainsValue(m_pHandlersToRemove, pDelegate)) {
        ccCArrayRemoveValue(m_pHandlersToRemove, pDelegate);
        return;
    }
    m_pHandlersToAdd->addObject(pHandler);
    m_bToAdd = true;
}

void CCTouchDispatcher::forceRemoveDelegate(CCTouchDelegate* pDelegate)
{
    std::vector<CCTouchHandler*> removed;
    detachDelegate(pDelegate, removed);
    cancelHeldTouches(removed);
}

void CCTouchDispatcher::detachDelegate(CCTouchDelegate* pDelegate, std::vector<CCTouchHandler*>& removed)
{
    CCArray* lists[2] = {m_pStandardHandlers, m_pTargetedHandlers};
    for (CCArray* pList : lists) {
        for (unsigned int i = 0; i < pList->count(); ++i) {
            CCTouchHandler* h = (CCTouchHandler*)pList->objectAtIndex(i);
            if (h && h->getDelegate() == pDelegate) {
                h->retain();
                removed.push_back(h);
                pList->removeObjectAtIndex(i);
                break;
            }
        }
    }
}

void CCTouchDispatcher::cancelHeldTouches(std::vector<CCTouchHandler*>& removed)
{
    if (removed.empty()) {
        return;
    }
    // A handler that leaves while it holds touches (its layer left the
    // stage, or touch was switched off on it) is told they are cancelled:
    // no later phase of them reaches it, and every touch whose began phase
    // reached a delegate ends there once, ended or cancelled. What the
    // delegates do meanwhile waits, as during a phase.
    ++m_nDispatchDepth;
    m_bLocked = true;
    for (CCTouchHandler* h : removed) {
        if (CCTargetedTouchHandler* pTargeted = dynamic_cast<CCTargetedTouchHandler*>(h)) {
            CCSet* pHeld = pTargeted->getClaimedTouches();
            while (pHeld->count() > 0) {
                CCTouch* pTouch = (CCTouch*)pHeld->anyObject();
                pTouch->retain();
                pHeld->removeObject(pTouch);
                h->getDelegate()->ccTouchCancelled(pTouch, NULL);
                pTouch->release();
            }
        } else if (CCStandardTouchHandler* pStandard = dynamic_cast<CCStandardTouchHandler*>(h)) {
            CCSet* pHeld = pStandard->getHeldTouches();
            if (pHeld->count() > 0) {
                CCSet* pCancelled = pHeld->copy();
                pHeld->removeAllObjects();
                h->getDelegate()->ccTouchesCancelled(pCancelled, NULL);
                pCancelled->release();
            }
        }
        h->release();
    }
    removed.clear();
    if (--m_nDispatchDepth > 0) {
        return;
    }
    m_bLocked = false;
    applyPendingChanges();
}

void CCTouchDispatcher::removeDelegate(CCTouchDelegate* pDelegate)
{
    if (pDelegate == NULL) {
        return;
    }
    if (!m_bLocked) {
        forceRemoveDelegate(pDelegate);
        return;
    }
    // Removed during the phase that registers it: the registration is
    // cancelled.
    CCTouchHandler* pHandler = findHandler(m_pHandlersToAdd, pDelegate);
    if (pHandler) {
        m_pHandlersToAdd->removeObject(pHandler);
        return;
    }
    ccCArrayAppendValueWithResize(m_pHandlersToRemove, pDelegate);
    m_bToRemove = true;
}

void CCTouchDispatcher::forceRemoveAllDelegates(void)
{
    m_pStandardHandlers->removeAllObjects();
    m_pTargetedHandlers->removeAllObjects();
}

void CCTouchDispatcher::removeAllDelegates(void)
{
    if (!m_bLocked) {
        forceRemoveAllDelegates();
    } else {
        m_bToQuit = true;
    }
}

CCTouchHandler* CCTouchDispatcher::findHandler(CCTouchDelegate* pDelegate)
{
    CCTouchHandler* pHandler = findHandler(m_pTargetedHandlers, pDelegate);
    if (!pHandler) {
        pHandler = findHandler(m_pStandardHandlers, pDelegate);
    }
    return pHandler;
}

CCTouchHandler* CCTouchDispatcher::findHandler(CCArray* pArray, CCTouchDelegate* pDelegate)
{
    CCAssert(pArray != NULL && pDelegate != NULL, "");
    for (unsigned int i = 0; i < pArray->count(); ++i) {
        CCTouchHandler* h = (CCTouchHandler*)pArray->objectAtIndex(i);
        if (!h) {
            break;
        }
        if (h->getDelegate() == pDelegate) {
            return h;
        }
    }
    return NULL;
}

void CCTouchDispatcher::rearrangeHandlers(CCArray* pArray)
{
    ccArray* arr = pArray->data;
    std::stable_sort(arr->arr, arr->arr + arr->num, [](CCObject* a, CCObject* b) {
        return ((CCTouchHandler*)a)->getPriority() < ((CCTouchHandler*)b)->getPriority();
    });
}

void CCTouchDispatcher::setPriority(int nPriority, CCTouchDelegate* pDelegate)
{
    CCAssert(pDelegate != NULL, "");
    CCTouchHandler* pHandler = findHandler(pDelegate);
    CCAssert(pHandler != NULL, "");
    if (pHandler->getPriority() == nPriority) {
        return;
    }
    pHandler->setPriority(nPriority);
    // Re-sorting a list while a phase walks it by index would skip a
    // handler or serve one twice: the walk keeps the order it started with.
    if (m_bLocked) {
        m_bToRearrange = true;
        return;
    }
    rearrangeHandlers(m_pTargetedHandlers);
    rearrangeHandlers(m_pStandardHandlers);
}

// ---- dispatch

void CCTouchDispatcher::touches(CCSet* pTouches, CCEvent* pEvent, unsigned int uIndex)
{
    CCAssert(uIndex < 4, "");

    ++m_nDispatchDepth;
    m_bLocked = true;

    const unsigned int uTargetedHandlersCount = m_pTargetedHandlers->count();
    const unsigned int uStandardHandlersCount = m_pStandardHandlers->count();
    const bool bNeedsMutableSet = (uTargetedHandlersCount && uStandardHandlersCount);

    CCSet* pMutableTouches = bNeedsMutableSet ? pTouches->mutableCopy() : pTouches;

    if (uTargetedHandlersCount > 0) {
        for (CCSetIterator setIter = pTouches->begin(); setIter != pTouches->end(); ++setIter) {
            CCTouch* pTouch = (CCTouch*)(*setIter);
            // The lists stay as they are while locked; count() is re-read all
            // the same so that nothing can index past the end.
            for (unsigned int i = 0; i < m_pTargetedHandlers->count(); ++i) {
                CCTargetedTouchHandler* pHandler = (CCTargetedTouchHandler*)m_pTargetedHandlers->objectAtIndex(i);
                if (!pHandler) {
                    break;
                }
                bool bClaimed = false;
                if (uIndex == CCTOUCHBEGAN) {
                    bClaimed = pHandler->getDelegate()->ccTouchBegan(pTouch, pEvent);
                    if (bClaimed) {
                        pHandler->getClaimedTouches()->addObject(pTouch);
                    }
                } else if (pHandler->getClaimedTouches()->containsObject(pTouch)) {
                    bClaimed = true;
                    switch (uIndex) {
                    case CCTOUCHMOVED:
                        pHandler->getDelegate()->ccTouchMoved(pTouch, pEvent);
                        break;
                    case CCTOUCHENDED:
                        pHandler->getDelegate()->ccTouchEnded(pTouch, pEvent);
                        pHandler->getClaimedTouches()->removeObject(pTouch);
                        break;
                    case CCTOUCHCANCELLED:
                        pHandler->getDelegate()->ccTouchCancelled(pTouch, pEvent);
                        pHandler->getClaimedTouches()->removeObject(pTouch);
                        break;
                    }
                }
                if (bClaimed && pHandler->isSwallowsTouches()) {
                    if (bNeedsMutableSet) {
                        pMutableTouches->removeObject(pTouch);
                    }
                    break;
                }
            }
        }
    }

    if (uStandardHandlersCount > 0 && pMutableTouches->count() > 0) {
        for (unsigned int i = 0; i < m_pStandardHandlers->count(); ++i) {
            CCStandardTouchHandler* pHandler = (CCStandardTouchHandler*)m_pStandardHandlers->objectAtIndex(i);
            if (!pHandler) {
                break;
            }
            dispatchToStandard(pHandler, pMutableTouches, pEvent, uIndex);
        }
    }

    if (bNeedsMutableSet) {
        pMutableTouches->release();
    }

    // A nested phase leaves the changes to the outermost one, whose walk is
    // still going on.
    if (--m_nDispatchDepth > 0) {
        return;
    }
    m_bLocked = false;
    applyPendingChanges();
}

void CCTouchDispatcher::applyPendingChanges(void)
{
    std::vector<CCTouchHandler*> removed;
    if (m_bToRemove) {
        m_bToRemove = false;
        for (unsigned int i = 0; i < m_pHandlersToRemove->num; ++i) {
            detachDelegate((CCTouchDelegate*)m_pHandlersToRemove->arr[i], removed);
        }
        ccCArrayRemoveAllValues(m_pHandlersToRemove);
    }

    if (m_bToRearrange) {
        m_bToRearrange = false;
        rearrangeHandlers(m_pTargetedHandlers);
        rearrangeHandlers(m_pStandardHandlers);
    }

    if (m_bToAdd) {
        m_bToAdd = false;
        for (unsigned int i = 0; i < m_pHandlersToAdd->count(); ++i) {
            CCTouchHandler* pHandler = (CCTouchHandler*)m_pHandlersToAdd->objectAtIndex(i);
            if (!pHandler) {
                break;
            }
            if (dynamic_cast<CCTargetedTouchHandler*>(pHandler) != NULL) {
                forceAddHandler(pHandler, m_pTargetedHandlers);
            } else {
                forceAddHandler(pHandler, m_pStandardHandlers);
            }
        }
        m_pHandlersToAdd->removeAllObjects();
    }

    if (m_bToQuit) {
        m_bToQuit = false;
        forceRemoveAllDelegates();
    }
    // The removed handlers' delegates hear of their touches last, with the
    // lists as this phase left them.
    cancelHeldTouches(removed);
}

void CCTouchDispatcher::dispatchToStandard(CCStandardTouchHandler* pHandler, CCSet* pTouches, CCEvent* pEvent,
                                           unsigned int uIndex)
{
    CCSet* pHeld = pHandler->getHeldTouches();
    CCTouchDelegate* pDelegate = pHandler->getDelegate();
    if (uIndex == CCTOUCHBEGAN) {
        for (CCSetIterator it = pTouches->begin(); it != pTouches->end(); ++it) {
            pHeld->addObject(*it);
        }
        pDelegate->ccTouchesBegan(pTouches, pEvent);
        return;
    }
    // Only the touches whose began phase reached this handler: one that
    // began before it was registered (on a scene that has left since, or
    // while touches were off) is not its to end.
    CCSet* pOwn = pTouches;
    bool bAll = true;
    for (CCSetIterator it = pTouches->begin(); it != pTouches->end(); ++it) {
        if (!pHeld->containsObject(*it)) {
            bAll = false;
            break;
        }
    }
    if (!bAll) {
        pOwn = new CCSet();
        for (CCSetIterator it = pTouches->begin(); it != pTouches->end(); ++it) {
            if (pHeld->containsObject(*it)) {
                pOwn->addObject(*it);
            }
        }
    }
    if (pOwn->count() > 0) {
        if (uIndex != CCTOUCHMOVED) {
            for (CCSetIterator it = pOwn->begin(); it != pOwn->end(); ++it) {
                pHeld->removeObject(*it);
            }
        }
        switch (uIndex) {
        case CCTOUCHMOVED:
            pDelegate->ccTouchesMoved(pOwn, pEvent);
            break;
        case CCTOUCHENDED:
            pDelegate->ccTouchesEnded(pOwn, pEvent);
            break;
        case CCTOUCHCANCELLED:
            pDelegate->ccTouchesCancelled(pOwn, pEvent);
            break;
        }
    }
    if (!bAll) {
        pOwn->release();
    }
}

void CCTouchDispatcher::touchesBegan(CCSet* touches, CCEvent* pEvent)
{
    if (m_bDispatchEvents) {
        this->touches(touches, pEvent, CCTOUCHBEGAN);
    }
}

void CCTouchDispatcher::touchesMoved(CCSet* touches, CCEvent* pEvent)
{
    if (m_bDispatchEvents) {
        this->touches(touches, pEvent, CCTOUCHMOVED);
    }
}

void CCTouchDispatcher::touchesEnded(CCSet* touches, CCEvent* pEvent)
{
    if (m_bDispatchEvents) {
        this->touches(touches, pEvent, CCTOUCHENDED);
    }
}

void CCTouchDispatcher::touchesCancelled(CCSet* touches, CCEvent* pEvent)
{
    if (m_bDispatchEvents) {
        this->touches(touches, pEvent, CCTOUCHCANCELLED);
    }
}

NS_CC_END
