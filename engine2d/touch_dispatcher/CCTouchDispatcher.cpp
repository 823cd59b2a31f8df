#include "CCTouchDispatcher.h"

#include <algorithm>
#include <vector>

#include "CCSet.h"
#include "CCStandardTouchHandler.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouch.h"

NS_CC_BEGIN

// ---- the handler lists

CCTouchDispatcher::HandlerList::~HandlerList()
{
    for (CCTouchHandler* h : takeAll()) {
        h->release();
    }
    CC_SAFE_RELEASE(m_pView);
}

CCTouchHandler* CCTouchDispatcher::HandlerList::find(CCTouchDelegate* pDelegate) const
{
    auto it = m_where.find(pDelegate);
    return it == m_where.end() ? NULL : m_slots[it->second].pHandler;
}

CCTouchDispatcher::HandlerList::Slot* CCTouchDispatcher::HandlerList::slotOf(CCTouchDelegate* pDelegate)
{
    auto it = m_where.find(pDelegate);
    return it == m_where.end() ? NULL : &m_slots[it->second];
}

void CCTouchDispatcher::HandlerList::place(CCTouchHandler* pHandler, int nPriority, long long nRank)
{
    CCAssert(m_where.count(pHandler->getDelegate()) == 0, "the delegate is already registered");
    // The slot, then the entry that finds it: an entry memory cannot give
    // takes the slot back, so that no entry names a slot past the end.
    m_slots.push_back(Slot{pHandler, nPriority, nRank});
    try {
        m_where[pHandler->getDelegate()] = m_slots.size() - 1;
    } catch (...) {
        m_slots.pop_back();
        throw;
    }
    pHandler->retain();
    changed();
}

CCTouchHandler* CCTouchDispatcher::HandlerList::take(CCTouchDelegate* pDelegate)
{
    auto it = m_where.find(pDelegate);
    if (it == m_where.end()) {
        return NULL;
    }
    Slot& slot = m_slots[it->second];
    CCTouchHandler* h = slot.pHandler;
    slot.pHandler = NULL;
    m_where.erase(it);
    ++m_nEmpty;
    closeUpWhenSparse();
    changed();
    return h;
}

void CCTouchDispatcher::HandlerList::closeUpWhenSparse()
{
    // Without a phase to order the list, holes would pile up one per
    // removal: once they are half of it the list is closed up, which costs
    // a walk per as many removals. Never called while a phase walks it.
    if (m_nEmpty >= kCompactFrom && 2 * m_nEmpty >= m_slots.size()) {
        arrange();
    }
}

void CCTouchDispatcher::HandlerList::move(CCTouchDelegate* pDelegate, int nPriority, long long nRank)
{
    auto it = m_where.find(pDelegate);
    if (it == m_where.end()) {
        return;
    }
    // The room for the new slot first, and the delegate's entry kept (only
    // pointed at the new slot): the handler cannot be left out of the list
    // when memory runs out.
    if (m_slots.size() == m_slots.capacity()) {
        m_slots.reserve(2 * m_slots.size() + 1);
    }
    Slot& slot = m_slots[it->second];
    CCTouchHandler* h = slot.pHandler;
    slot.pHandler = NULL;
    ++m_nEmpty;
    m_slots.push_back(Slot{h, nPriority, nRank});
    it->second = m_slots.size() - 1;
    closeUpWhenSparse();
    changed();
}

std::vector<CCTouchHandler*> CCTouchDispatcher::HandlerList::takeAll()
{
    arrange();
    std::vector<CCTouchHandler*> out;
    out.reserve(m_slots.size());
    for (const Slot& slot : m_slots) {
        out.push_back(slot.pHandler);
    }
    m_slots.clear();
    m_where.clear();
    m_nSorted = 0;
    changed();
    return out;
}

void CCTouchDispatcher::HandlerList::arrange()
{
    if (m_nEmpty == 0 && m_nSorted == m_slots.size()) {
        return;
    }
    auto before = [](const Slot& a, const Slot& b) {
        return a.nPriority < b.nPriority || (a.nPriority == b.nPriority && a.nRank < b.nRank);
    };
    auto removed = [](const Slot& s) { return s.pHandler == NULL; };
    // The placed slots sorted after the ordered ones, then both merged: the
    // cost of one walk, plus sorting what was placed since the last one.
    auto sortedEnd = std::remove_if(m_slots.begin(), m_slots.begin() + (long)m_nSorted, removed);
    auto end = std::remove_if(m_slots.begin() + (long)m_nSorted, m_slots.end(), removed);
    auto placed = std::move(m_slots.begin() + (long)m_nSorted, end, sortedEnd);
    m_slots.erase(placed, m_slots.end());
    std::sort(sortedEnd, m_slots.end(), before);
    std::inplace_merge(m_slots.begin(), sortedEnd, m_slots.end(), before);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_where[m_slots[i].pHandler->getDelegate()] = i;
    }
    m_nSorted = m_slots.size();
    m_nEmpty = 0;
}

CCArray* CCTouchDispatcher::HandlerList::view()
{
    arrange();
    if (!m_pView) {
        m_pView = new CCArray(8);
    }
    if (m_pView->count() != m_slots.size()) {
        m_pView->removeAllObjects();
        for (const Slot& slot : m_slots) {
            m_pView->addObject(slot.pHandler);
        }
    }
    return m_pView;
}

void CCTouchDispatcher::HandlerList::changed()
{
    // A copy handed out keeps no removed handler (nor its delegate) alive.
    if (m_pView && m_pView->count() > 0) {
        m_pView->removeAllObjects();
    }
}

template <class T>
void CCTouchDispatcher::PendingQueue<T>::push(CCTouchDelegate* pDelegate, T item)
{
    // The item, then the entry that finds it: an entry memory cannot give
    // takes the item back (and an entry left empty goes).
    m_items.push_back(item);
    try {
        m_where[pDelegate].push_back(m_items.size() - 1);
    } catch (...) {
        auto it = m_where.find(pDelegate);
        if (it != m_where.end() && it->second.empty()) {
            m_where.erase(it);
        }
        m_items.pop_back();
        throw;
    }
}

template <class T>
T CCTouchDispatcher::PendingQueue<T>::takeFirst(CCTouchDelegate* pDelegate)
{
    auto it = m_where.find(pDelegate);
    if (it == m_where.end()) {
        return T();
    }
    // A delegate has few items here (it is asked before it is added twice).
    const size_t at = it->second.front();
    it->second.erase(it->second.begin());
    if (it->second.empty()) {
        m_where.erase(it);
    }
    T item = m_items[at];
    m_items[at] = T();
    return item;
}

template <class T>
std::vector<T> CCTouchDispatcher::PendingQueue<T>::takeAll()
{
    std::vector<T> out;
    for (T item : m_items) {
        if (item) {
            out.push_back(item);
        }
    }
    m_items.clear();
    m_where.clear();
    return out;
}

// ---- the dispatcher

CCTouchDispatcher::CCTouchDispatcher()
    : m_nLowRank(0)
    , m_nHighRank(0)
    , m_bLocked(false)
    , m_bToQuit(false)
    , m_bDispatchEvents(false)
    , m_nDispatchDepth(0)
{
}

CCTouchDispatcher::~CCTouchDispatcher()
{
    for (CCTouchHandler* h : m_toAdd.takeAll()) {
        h->release();
    }
}

bool CCTouchDispatcher::init(void)
{
    m_bDispatchEvents = true;
    m_bToQuit = false;
    m_bLocked = false;
    return true;
}

// ---- registration

void CCTouchDispatcher::forceAddHandler(CCTouchHandler* pHandler, HandlerList& list)
{
    // Below every rank given so far: before every handler of equal
    // priority, the newest first among equals.
    list.place(pHandler, pHandler->getPriority(), --m_nLowRank);
}

bool CCTouchDispatcher::willHaveHandler(CCTouchDelegate* pDelegate)
{
    if (m_toAdd.contains(pDelegate)) {
        return true;
    }
    return findHandler(pDelegate) && !m_toRemove.contains(pDelegate);
}

void CCTouchDispatcher::addStandardDelegate(CCTouchDelegate* pDelegate, int nPriority)
{
    CCTouchHandler* pHandler = CCStandardTouchHandler::handlerWithDelegate(pDelegate, nPriority);
    if (!m_bLocked) {
        forceAddHandler(pHandler, m_standard);
        return;
    }
    // Re-added during the phase that removes it: the removal is cancelled
    // and the delegate keeps the handler it had.
    if (m_toRemove.takeFirst(pDelegate)) {
        return;
    }
    m_toAdd.push(pDelegate, pHandler);
    pHandler->retain();
}

void CCTouchDispatcher::addTargetedDelegate(CCTouchDelegate* pDelegate, int nPriority, bool bSwallowsTouches)
{
    CCTouchHandler* pHandler = CCTargetedTouchHandler::handlerWithDelegate(pDelegate, nPriority, bSwallowsTouches);
    if (!m_bLocked) {
        forceAddHandler(pHandler, m_targeted);
        return;
    }
    if (m_toRemove.takeFirst(pDelegate)) {
        return;
    }
    m_toAdd.push(pDelegate, pHandler);
    pHandler->retain();
}

void CCTouchDispatcher::forceRemoveDelegate(CCTouchDelegate* pDelegate)
{
    std::vector<CCTouchHandler*> removed;
    detachDelegate(pDelegate, removed);
    cancelHeldTouches(removed);
}

void CCTouchDispatcher::detachDelegate(CCTouchDelegate* pDelegate, std::vector<CCTouchHandler*>& removed)
{
    for (HandlerList* list : {&m_standard, &m_targeted}) {
        if (CCTouchHandler* h = list->take(pDelegate)) {
            removed.push_back(h);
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
    if (CCTouchHandler* pHandler = m_toAdd.takeFirst(pDelegate)) {
        pHandler->release();
        return;
    }
    // A delegate with no handler has nothing to remove: kept, the removal
    // would cancel its next registration in this phase (that of another
    // object at its address, were it freed meanwhile).
    if (findHandler(pDelegate)) {
        m_toRemove.push(pDelegate, pDelegate);
    }
}

void CCTouchDispatcher::forceRemoveAllDelegates(void)
{
    // Each list emptied before its handlers go, the last first: a delegate
    // freed with its handler finds nothing left to remove.
    for (HandlerList* list : {&m_standard, &m_targeted}) {
        std::vector<CCTouchHandler*> handlers = list->takeAll();
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            (*it)->release();
        }
    }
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
    CCTouchHandler* pHandler = m_targeted.find(pDelegate);
    if (!pHandler) {
        pHandler = m_standard.find(pDelegate);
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

void CCTouchDispatcher::setPriority(int nPriority, CCTouchDelegate* pDelegate)
{
    CCAssert(pDelegate != NULL, "");
    CCTouchHandler* pHandler = findHandler(pDelegate);
    CCAssert(pHandler != NULL, "");
    if (pHandler->getPriority() == nPriority) {
        return;
    }
    const bool bTargeted = m_targeted.find(pDelegate) == pHandler;
    // Moving a handler while a phase walks the list would skip a handler or
    // serve one twice: the walk keeps the order it started with. (The
    // priority changes once its place is taken or noted.)
    if (m_bLocked) {
        m_reprioritised.push_back(std::make_pair(pDelegate, bTargeted));
        pHandler->setPriority(nPriority);
        return;
    }
    // Out of a phase every handler is ordered by its priority: a rise puts
    // it first among its new equals, a fall last, as a stable re-sort does.
    HandlerList& list = bTargeted ? m_targeted : m_standard;
    const int nWas = list.slotOf(pDelegate)->nPriority;
    list.move(pDelegate, nPriority, nPriority > nWas ? --m_nLowRank : ++m_nHighRank);
    pHandler->setPriority(nPriority);
}

void CCTouchDispatcher::rearrangeHandlers(void)
{
    std::vector<std::pair<CCTouchDelegate*, bool> > changed;
    changed.swap(m_reprioritised);
    for (bool bTargeted : {true, false}) {
        HandlerList& list = bTargeted ? m_targeted : m_standard;
        // The handlers still listed whose priority differs from the one
        // they are ordered by, in their order before the change: a stable
        // re-sort puts those that rose before their new equals and those
        // that fell after them, each group in that order.
        std::vector<HandlerList::Slot> moved;
        for (const auto& c : changed) {
            HandlerList::Slot* slot = c.second == bTargeted ? list.slotOf(c.first) : NULL;
            if (slot && slot->pHandler->getPriority() != slot->nPriority) {
                moved.push_back(*slot);
            }
        }
        std::sort(moved.begin(), moved.end(), [](const HandlerList::Slot& a, const HandlerList::Slot& b) {
            return a.nPriority < b.nPriority || (a.nPriority == b.nPriority && a.nRank < b.nRank);
        });
        moved.erase(std::unique(moved.begin(), moved.end(),
                                [](const HandlerList::Slot& a, const HandlerList::Slot& b) {
                                    return a.pHandler == b.pHandler;
                                }),
                    moved.end());
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            if (it->pHandler->getPriority() > it->nPriority) {
                list.move(it->pHandler->getDelegate(), it->pHandler->getPriority(), --m_nLowRank);
            }
        }
        for (const HandlerList::Slot& slot : moved) {
            if (slot.pHandler->getPriority() < slot.nPriority) {
                list.move(slot.pHandler->getDelegate(), slot.pHandler->getPriority(), ++m_nHighRank);
            }
        }
    }
}

// ---- dispatch

void CCTouchDispatcher::touches(CCSet* pTouches, CCEvent* pEvent, unsigned int uIndex)
{
    CCAssert(uIndex < 4, "");

    // Ordered before the walk. Nothing changes the lists while it goes on
    // (locked), so a nested phase finds them in order too; a phase nested in
    // the cancellation of a removal (which walks no list) orders them first.
    m_targeted.arrange();
    m_standard.arrange();
    ++m_nDispatchDepth;
    m_bLocked = true;

    const unsigned int uTargetedHandlersCount = m_targeted.count();
    const unsigned int uStandardHandlersCount = m_standard.count();
    const bool bNeedsMutableSet = (uTargetedHandlersCount && uStandardHandlersCount);

    CCSet* pMutableTouches = bNeedsMutableSet ? pTouches->mutableCopy() : pTouches;

    if (uTargetedHandlersCount > 0) {
        for (CCSetIterator setIter = pTouches->begin(); setIter != pTouches->end(); ++setIter) {
            CCTouch* pTouch = (CCTouch*)(*setIter);
            for (unsigned int i = 0; i < uTargetedHandlersCount; ++i) {
                CCTargetedTouchHandler* pHandler = (CCTargetedTouchHandler*)m_targeted.at(i);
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
        for (unsigned int i = 0; i < uStandardHandlersCount; ++i) {
            CCStandardTouchHandler* pHandler = (CCStandardTouchHandler*)m_standard.at(i);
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
    for (CCTouchDelegate* pDelegate : m_toRemove.takeAll()) {
        detachDelegate(pDelegate, removed);
    }

    if (!m_reprioritised.empty()) {
        rearrangeHandlers();
    }

    for (CCTouchHandler* pHandler : m_toAdd.takeAll()) {
        if (dynamic_cast<CCTargetedTouchHandler*>(pHandler) != NULL) {
            forceAddHandler(pHandler, m_targeted);
        } else {
            forceAddHandler(pHandler, m_standard);
        }
        pHandler->release();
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
