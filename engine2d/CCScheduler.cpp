#include "CCScheduler.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "ccUthash.h"
#include <utlist.h>

#include "CCScriptSupport.h"
#include "ccCArray.h"

NS_CC_BEGIN

// An entry of one of the three update lists.
typedef struct _listEntry
{
    struct _listEntry *prev, *next;
    CCObject* target;          // retained through the update hash element
    int priority;
    bool paused;
    bool markedForDeletion;    // removed at the end of the tick
} tListEntry;

typedef struct _hashUpdateEntry
{
    tListEntry** list;         // the list the entry belongs to
    tListEntry* entry;
    CCObject* target;          // retained while registered
    UT_hash_handle hh;
} tHashUpdateEntry;

// The timers of one target.
typedef struct _hashSelectorEntry
{
    ccArray* timers;
    CCObject* target;          // retained while registered
    unsigned int timerIndex;   // position of the running timer
    CCTimer* currentTimer;
    bool currentTimerSalvaged; // the running timer was removed; released after its step
    bool paused;
    UT_hash_handle hh;
} tHashSelectorEntry;

// The script entries own a timer, so they are made here, beside it.
// The entry takes the handler id over: when memory runs out before it is
// made (std::bad_alloc), the id is handed back all the same.
CCSchedulerScriptHandlerEntry* CCSchedulerScriptHandlerEntry::create(int nHandler, float fInterval, bool bPaused)
{
    CCSchedulerScriptHandlerEntry* pEntry = NULL;
    try {
        pEntry = new CCSchedulerScriptHandlerEntry(nHandler);
    } catch (...) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine && nHandler != 0) {
            pEngine->removeScriptHandler(nHandler);
        }
        throw;
    }
    try {
        pEntry->init(fInterval, bPaused);
    } catch (...) {
        pEntry->release();
        throw;
    }
    pEntry->autorelease();
    return pEntry;
}

bool CCSchedulerScriptHandlerEntry::init(float fInterval, bool bPaused)
{
    m_pTimer = new CCTimer();
    m_pTimer->initWithScriptHandler(m_nHandler, fInterval);
    m_bPaused = bPaused;
    return true;
}

// The timer goes first; the base destructor then releases the handler id.
CCSchedulerScriptHandlerEntry::~CCSchedulerScriptHandlerEntry()
{
    CC_SAFE_RELEASE(m_pTimer);
}

CCScheduler::CCScheduler(void)
: m_fTimeScale(1.0f)
, m_pUpdatesNegList(NULL)
, m_pUpdates0List(NULL)
, m_pUpdatesPosList(NULL)
, m_pHashForUpdates(NULL)
, m_pHashForSelectors(NULL)
, m_pCurrentTarget(NULL)
, m_bCurrentTargetSalvaged(false)
, m_bUpdateHashLocked(false)
, m_uScriptWalks(0)
{
}

CCScheduler::~CCScheduler(void)
{
    // The game may end from inside a tick without coming back to it (a
    // script's os.exit in a scheduled function): nothing walks the lists any
    // more, so every entry goes now instead of being marked for the end of a
    // tick that never comes.
    m_bUpdateHashLocked = false;
    m_pCurrentTarget = NULL;
    unscheduleAllSelectorsWithMinPriority(kCCPrioritySystem);
}

void CCScheduler::removeHashElement(_hashSelectorEntry* pElement)
{
    CCObject* pTarget = pElement->target;
    ccArrayFree(pElement->timers);
    HASH_DEL(m_pHashForSelectors, pElement);
    free(pElement);
    // Last: releasing the target may run its destructor, which may call back.
    pTarget->release();
}

void CCScheduler::scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, bool bPaused)
{
    scheduleSelector(pfnSelector, pTarget, fInterval, bPaused, kCCRepeatForever, 0.0f);
}

void CCScheduler::scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval,
                                   bool bPaused, unsigned int repeat, float delay)
{
    CCAssert(pfnSelector, "Argument selector must be non-NULL");
    CCAssert(pTarget, "Argument target must be non-NULL");

    // Whole or not at all: the timer (and a new target's element) are made
    // and the room for them had before anything is registered.
    tHashSelectorEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForSelectors, &pTarget, pElement);
    if (pElement) {
        CCAssert(pElement->paused == bPaused, "");
        for (unsigned int i = 0; i < pElement->timers->num; ++i) {
            CCTimer* pTimer = (CCTimer*)pElement->timers->arr[i];
            if (pfnSelector == pTimer->getSelector()) {
                pTimer->setInterval(fInterval);
                return;
            }
        }
        ccArrayEnsureExtraCapacity(pElement->timers, 1);
        CCTimer* pTimer = newTimer(pfnSelector, pTarget, fInterval, repeat, delay);
        ccArrayAppendObject(pElement->timers, pTimer);
        pTimer->release(); // the array holds the only reference
        return;
    }

    ccArray* timers = ccArrayNew(10);
    pElement = (tHashSelectorEntry*)calloc(1, sizeof(*pElement));
    CCTimer* pTimer = NULL;
    try {
        if (!pElement) {
            throw std::bad_alloc();
        }
        pTimer = newTimer(pfnSelector, pTarget, fInterval, repeat, delay);
    } catch (...) {
        free(pElement);
        ccArrayFree(timers);
        throw;
    }
    ccArrayAppendObject(timers, pTimer);
    pTimer->release(); // the array holds the only reference
    pElement->timers = timers;
    pElement->target = pTarget;
    pElement->paused = bPaused;
    HASH_ADD_PTR(m_pHashForSelectors, target, pElement);
    ccHashAdded(pElement, [&] {
        ccArrayFree(pElement->timers);
        free(pElement);
    });
    pTarget->retain();
}

CCTimer* CCScheduler::newTimer(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, unsigned int repeat,
                               float delay)
{
    CCTimer* pTimer = new CCTimer();
    pTimer->initWithTarget(pTarget, pfnSelector, fInterval, repeat, delay);
    pTimer->setScheduler(this);
    return pTimer;
}

void CCScheduler::unscheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget)
{
    if (pTarget == NULL || pfnSelector == NULL) {
        return;
    }

    tHashSelectorEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForSelectors, &pTarget, pElement);
    if (!pElement) {
        return;
    }

    for (unsigned int i = 0; i < pElement->timers->num; ++i) {
        CCTimer* pTimer = (CCTimer*)pElement->timers->arr[i];
        if (pfnSelector != pTimer->getSelector()) {
            continue;
        }
        if (pTimer == pElement->currentTimer && !pElement->currentTimerSalvaged) {
            pElement->currentTimer->retain();
            pElement->currentTimerSalvaged = true;
        }
        ccArrayRemoveObjectAtIndex(pElement->timers, i, true);

        // The running loop continues with the timer that followed.
        if (pElement->timerIndex >= i) {
            pElement->timerIndex--;
        }

        if (pElement->timers->num == 0) {
            if (m_pCurrentTarget == pElement) {
                m_bCurrentTargetSalvaged = true;
            } else {
                removeHashElement(pElement);
            }
        }
        return;
    }
}

CCScheduler::PriorityRuns* CCScheduler::runsOf(tListEntry** ppList)
{
    if (ppList == &m_pUpdatesNegList) {
        return &m_negativeRuns;
    }
    if (ppList == &m_pUpdatesPosList) {
        return &m_positiveRuns;
    }
    return NULL;
}

// Registers the target's update in a list: ordered by priority through the
// runs (pRuns), or appended (pRuns NULL). Whole or not at all: the entries
// are made, and the hash and the runs take them, before the list is changed.
void CCScheduler::priorityIn(tListEntry** ppList, PriorityRuns* pRuns, CCObject* pTarget, int nPriority,
                             bool bPaused)
{
    tListEntry* pListElement = (tListEntry*)calloc(1, sizeof(*pListElement));
    tHashUpdateEntry* pHashElement = (tHashUpdateEntry*)calloc(1, sizeof(*pHashElement));
    if (!pListElement || !pHashElement) {
        free(pListElement);
        free(pHashElement);
        throw std::bad_alloc();
    }
    pListElement->target = pTarget;
    pListElement->priority = nPriority;
    pListElement->paused = bPaused;
    pHashElement->target = pTarget;
    pHashElement->list = ppList;
    pHashElement->entry = pListElement;
    HASH_ADD_PTR(m_pHashForUpdates, target, pHashElement);
    ccHashAdded(pHashElement, [&] {
        free(pHashElement);
        free(pListElement);
    });

    // Before the first entry of greater priority, so that equal priorities
    // keep the order of registration: after the last of its own priority, or
    // before the first of the next one up.
    tListEntry* pElement = NULL;
    if (pRuns) {
        PriorityRuns::iterator run = pRuns->find(nPriority);
        if (run != pRuns->end()) {
            pElement = run->second.second->next;
            run->second.second = pListElement;
        } else {
            PriorityRuns::iterator above = pRuns->upper_bound(nPriority);
            if (above != pRuns->end()) {
                pElement = above->second.first;
            }
            try {
                pRuns->insert(std::make_pair(nPriority, std::make_pair(pListElement, pListElement)));
            } catch (...) {
                HASH_DEL(m_pHashForUpdates, pHashElement);
                free(pHashElement);
                free(pListElement);
                throw;
            }
        }
    }
    if (pElement == NULL) {
        DL_APPEND(*ppList, pListElement);
    } else if (pElement == *ppList) {
        DL_PREPEND(*ppList, pListElement);
    } else {
        // Link in before pElement.
        pListElement->prev = pElement->prev;
        pListElement->next = pElement;
        pElement->prev->next = pListElement;
        pElement->prev = pListElement;
    }
    pTarget->retain();
}

void CCScheduler::appendIn(tListEntry** ppList, CCObject* pTarget, bool bPaused)
{
    priorityIn(ppList, NULL, pTarget, 0, bPaused);
}

void CCScheduler::scheduleUpdateForTarget(CCObject* pTarget, int nPriority, bool bPaused)
{
    tHashUpdateEntry* pHashElement = NULL;
    HASH_FIND_PTR(m_pHashForUpdates, &pTarget, pHashElement);
    if (pHashElement) {
        // Undoes a removal pending until the end of the tick.
        pHashElement->entry->markedForDeletion = false;
        return;
    }

    if (nPriority == 0) {
        appendIn(&m_pUpdates0List, pTarget, bPaused);
    } else if (nPriority < 0) {
        priorityIn(&m_pUpdatesNegList, &m_negativeRuns, pTarget, nPriority, bPaused);
    } else {
        priorityIn(&m_pUpdatesPosList, &m_positiveRuns, pTarget, nPriority, bPaused);
    }
}

void CCScheduler::removeUpdateFromHash(tListEntry* entry)
{
    tHashUpdateEntry* element = NULL;
    HASH_FIND_PTR(m_pHashForUpdates, &entry->target, element);
    if (!element) {
        return;
    }
    CCObject* pTarget = element->target;
    if (PriorityRuns* pRuns = runsOf(element->list)) {
        // The run of the entry's priority shrinks from the end it was at.
        tListEntry* pEntry = element->entry;
        PriorityRuns::iterator run = pRuns->find(pEntry->priority);
        if (run != pRuns->end()) {
            if (run->second.first == pEntry && run->second.second == pEntry) {
                pRuns->erase(run);
            } else if (run->second.first == pEntry) {
                run->second.first = pEntry->next;
            } else if (run->second.second == pEntry) {
                run->second.second = pEntry->prev;
            }
        }
    }
    DL_DELETE(*element->list, element->entry);
    free(element->entry);
    HASH_DEL(m_pHashForUpdates, element);
    free(element);
    pTarget->release();
}

void CCScheduler::unscheduleUpdateForTarget(const CCObject* pTarget)
{
    if (pTarget == NULL) {
        return;
    }
    tHashUpdateEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForUpdates, &pTarget, pElement);
    if (!pElement) {
        return;
    }
    if (m_bUpdateHashLocked) {
        pElement->entry->markedForDeletion = true;
    } else {
        removeUpdateFromHash(pElement->entry);
    }
}

void CCScheduler::unscheduleAllSelectors(void)
{
    unscheduleAllSelectorsWithMinPriority(kCCPrioritySystem);
}

void CCScheduler::unscheduleAllSelectorsWithMinPriority(int nMinPriority)
{
    tHashSelectorEntry *pElement, *pNextElement;
    for (pElement = m_pHashForSelectors; pElement != NULL; pElement = pNextElement) {
        // The element may be freed below: read its successor first.
        pNextElement = (tHashSelectorEntry*)pElement->hh.next;
        unscheduleAllSelectorsForTarget(pElement->target);
    }

    tListEntry *pEntry, *pTmp;
    if (nMinPriority < 0) {
        DL_FOREACH_SAFE(m_pUpdatesNegList, pEntry, pTmp) {
            if (pEntry->priority >= nMinPriority) {
                unscheduleUpdateForTarget(pEntry->target);
            }
        }
    }
    if (nMinPriority < 1) {
        DL_FOREACH_SAFE(m_pUpdates0List, pEntry, pTmp) {
            unscheduleUpdateForTarget(pEntry->target);
        }
    }
    DL_FOREACH_SAFE(m_pUpdatesPosList, pEntry, pTmp) {
        if (pEntry->priority >= nMinPriority) {
            unscheduleUpdateForTarget(pEntry->target);
        }
    }

    removeAllScriptEntries();
}

void CCScheduler::removeAllScriptEntries()
{
    // Last first, each slot emptied before its entry is released (the
    // release calls the script engine).
    m_scriptEntriesById.clear();
    while (!m_scriptEntries.empty()) {
        CCSchedulerScriptHandlerEntry* pEntry = m_scriptEntries.back();
        m_scriptEntries.pop_back();
        if (pEntry) {
            pEntry->release();
        }
    }
}

void CCScheduler::unscheduleAllSelectorsForTarget(CCObject* pTarget)
{
    if (pTarget == NULL) {
        return;
    }

    tHashSelectorEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForSelectors, &pTarget, pElement);
    if (pElement) {
        if (ccArrayContainsObject(pElement->timers, pElement->currentTimer)
            && !pElement->currentTimerSalvaged) {
            pElement->currentTimer->retain();
            pElement->currentTimerSalvaged = true;
        }
        ccArrayRemoveAllObjects(pElement->timers);

        if (m_pCurrentTarget == pElement) {
            m_bCurrentTargetSalvaged = true;
        } else {
            removeHashElement(pElement);
        }
    }

    unscheduleUpdateForTarget(pTarget);
}

unsigned int CCScheduler::scheduleScriptFunc(unsigned int nHandler, float fInterval, bool bPaused)
{
    // Listed in both or in neither (the autoreleased entry then goes, and
    // with it the handler id).
    CCSchedulerScriptHandlerEntry* pEntry = CCSchedulerScriptHandlerEntry::create(nHandler, fInterval, bPaused);
    const auto listed = m_scriptEntriesById.emplace((unsigned int)pEntry->getEntryId(), pEntry);
    try {
        m_scriptEntries.push_back(pEntry);
    } catch (...) {
        m_scriptEntriesById.erase(listed.first);
        throw;
    }
    pEntry->retain();
    return pEntry->getEntryId();
}

void CCScheduler::unscheduleScriptEntry(unsigned int uScheduleScriptEntryID)
{
    auto found = m_scriptEntriesById.find(uScheduleScriptEntryID);
    if (found != m_scriptEntriesById.end()) {
        found->second->markedForDeletion();
    }
}

void CCScheduler::pauseTarget(CCObject* pTarget)
{
    CCAssert(pTarget != NULL, "target can't be NULL!");

    tHashSelectorEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForSelectors, &pTarget, pElement);
    if (pElement) {
        pElement->paused = true;
    }

    tHashUpdateEntry* pElementUpdate = NULL;
    HASH_FIND_PTR(m_pHashForUpdates, &pTarget, pElementUpdate);
    if (pElementUpdate) {
        CCAssert(pElementUpdate->entry != NULL, "");
        pElementUpdate->entry->paused = true;
    }
}

void CCScheduler::resumeTarget(CCObject* pTarget)
{
    CCAssert(pTarget != NULL, "target can't be NULL!");

    tHashSelectorEntry* pElement = NULL;
    HASH_FIND_PTR(m_pHashForSelectors, &pTarget, pElement);
    if (pElement) {
        pElement->paused = false;
    }

    tHashUpdateEntry* pElementUpdate = NULL;
    HASH_FIND_PTR(m_pHashForUpdates, &pTarget, pElementUpdate);
    if (pElementUpdate) {
        CCAssert(pElementUpdate->entry != NULL, "");
        pElementUpdate->entry->paused = false;
    }
}

void CCScheduler::update(float dt)
{
    m_bUpdateHashLocked = true;
    if (m_fTimeScale != 1.0f) {
        dt *= m_fTimeScale;
    }

    // Per-frame updates. Entries are only marked while the hash is locked,
    // so the successor read before each call stays valid.
    tListEntry *pEntry, *pTmp;
    DL_FOREACH_SAFE(m_pUpdatesNegList, pEntry, pTmp) {
        if (!pEntry->paused && !pEntry->markedForDeletion) {
            pEntry->target->update(dt);
        }
    }
    DL_FOREACH_SAFE(m_pUpdates0List, pEntry, pTmp) {
        if (!pEntry->paused && !pEntry->markedForDeletion) {
            pEntry->target->update(dt);
        }
    }
    DL_FOREACH_SAFE(m_pUpdatesPosList, pEntry, pTmp) {
        if (!pEntry->paused && !pEntry->markedForDeletion) {
            pEntry->target->update(dt);
        }
    }

    // Member timers. The current element is never freed during its turn; its
    // successor is read after the timers ran, since they may remove others.
    for (tHashSelectorEntry* elt = m_pHashForSelectors; elt != NULL;) {
        m_pCurrentTarget = elt;
        m_bCurrentTargetSalvaged = false;

        if (!m_pCurrentTarget->paused) {
            for (elt->timerIndex = 0; elt->timerIndex < elt->timers->num; ++(elt->timerIndex)) {
                elt->currentTimer = (CCTimer*)(elt->timers->arr[elt->timerIndex]);
                elt->currentTimerSalvaged = false;

                elt->currentTimer->update(dt);

                if (elt->currentTimerSalvaged) {
                    elt->currentTimer->release();
                }
                elt->currentTimer = NULL;
            }
        }

        elt = (tHashSelectorEntry*)elt->hh.next;

        if (m_bCurrentTargetSalvaged && m_pCurrentTarget->timers->num == 0) {
            removeHashElement(m_pCurrentTarget);
        }
    }
    m_pCurrentTarget = NULL;

    // Script functions, last to first: entries appended during the walk wait
    // for the next tick. The running entry is retained and the bound re-read,
    // because a handler may empty the whole list. A marked entry is released
    // at its turn and leaves an empty slot, dropped once the outermost walk
    // is over, so the walk moves no entries.
    ++m_uScriptWalks;
    for (int i = (int)m_scriptEntries.size() - 1; i >= 0; i--) {
        if ((size_t)i >= m_scriptEntries.size()) {
            continue;
        }
        CCSchedulerScriptHandlerEntry* pScriptEntry = m_scriptEntries[i];
        if (pScriptEntry == NULL) {
            continue;
        }
        if (pScriptEntry->isMarkedForDeletion()) {
            m_scriptEntries[i] = NULL;
            m_scriptEntriesById.erase((unsigned int)pScriptEntry->getEntryId());
            pScriptEntry->release();
        } else if (!pScriptEntry->isPaused()) {
            pScriptEntry->retain();
            pScriptEntry->getTimer()->update(dt);
            pScriptEntry->release();
        }
    }
    if (--m_uScriptWalks == 0) {
        m_scriptEntries.erase(std::remove(m_scriptEntries.begin(), m_scriptEntries.end(),
                                          (CCSchedulerScriptHandlerEntry*)NULL),
                              m_scriptEntries.end());
    }

    // Updates unscheduled during the tick.
    DL_FOREACH_SAFE(m_pUpdatesNegList, pEntry, pTmp) {
        if (pEntry->markedForDeletion) {
            removeUpdateFromHash(pEntry);
        }
    }
    DL_FOREACH_SAFE(m_pUpdates0List, pEntry, pTmp) {
        if (pEntry->markedForDeletion) {
            removeUpdateFromHash(pEntry);
        }
    }
    DL_FOREACH_SAFE(m_pUpdatesPosList, pEntry, pTmp) {
        if (pEntry->markedForDeletion) {
            removeUpdateFromHash(pEntry);
        }
    }

    m_bUpdateHashLocked = false;
    m_pCurrentTarget = NULL;
}

NS_CC_END
