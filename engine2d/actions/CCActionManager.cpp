#include "CCActionManager.h"

#include <cstdlib>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ccUthash.h"

#include "CCSet.h"
#include "ccCArray.h"

NS_CC_BEGIN

// A long list's index: where each action is, and its actions by tag in
// order of addition (a chain per tag through the entries). Each action is
// filed under the tag it had when filed; a new tag given to a filed action
// counts as a retag (CCAction::indexedRetags), and the chains are made again
// from the list before the next search by tag.
struct ActionIndex
{
    struct Entry
    {
        CCAction* action;
        unsigned int position;
        int tag;
        Entry* prev;   // the actions of the same tag before and after it
        Entry* next;
    };
    struct Chain
    {
        Entry* first;
        Entry* last;
    };
    // Entries stay where they are made (nodes of the map).
    std::unordered_map<CCAction*, Entry> entries;
    std::unordered_map<int, Chain> byTag;
    unsigned long long retagsSeen = CCAction::indexedRetags();

    ~ActionIndex() { clear(); }

    // Files the action at the position, after every action filed before it;
    // all or nothing when memory runs out.
    void file(CCAction* pAction, unsigned int position)
    {
        const Entry made = {pAction, position, pAction->getTag(), NULL, NULL};
        auto placed = entries.emplace(pAction, made);
        try {
            chainLast(&placed.first->second);
        } catch (...) {
            entries.erase(placed.first);
            throw;
        }
        pAction->tagIndexed();
    }

    void drop(CCAction* pAction)
    {
        auto found = entries.find(pAction);
        if (found != entries.end()) {
            unchain(&found->second);
            entries.erase(found);
            pAction->tagUnindexed();
        }
    }

    void clear()
    {
        for (auto& kv : entries) {
            kv.first->tagUnindexed();
        }
        entries.clear();
        byTag.clear();
    }

    // The chains made again from the list (in order of addition), each
    // action under its tag as it is now. Made aside and swapped in: a
    // failure leaves the old chains.
    void refileTags(ccArray* list)
    {
        if (retagsSeen == CCAction::indexedRetags()) {
            return;
        }
        std::unordered_map<int, Chain> chains;
        chains.swap(byTag);
        try {
            for (unsigned int i = 0; i < list->num; ++i) {
                if (CCAction* a = (CCAction*)list->arr[i]) {
                    byTag.emplace(a->getTag(), Chain{NULL, NULL});
                }
            }
        } catch (...) {
            byTag.swap(chains);
            throw;
        }
        for (auto& kv : byTag) {
            kv.second.first = kv.second.last = NULL;
        }
        for (unsigned int i = 0; i < list->num; ++i) {
            if (CCAction* a = (CCAction*)list->arr[i]) {
                Entry* e = &entries.find(a)->second;
                e->tag = a->getTag();
                e->prev = e->next = NULL;
                chainLast(e);
            }
        }
        retagsSeen = CCAction::indexedRetags();
    }

    // The position of the first action filed under the tag that `accept`
    // takes, or CC_INVALID_INDEX.
    template <typename F> unsigned int firstTagged(ccArray* list, int tag, F accept)
    {
        refileTags(list);
        auto chain = byTag.find(tag);
        for (Entry* e = chain == byTag.end() ? NULL : chain->second.first; e; e = e->next) {
            if (accept(e->action)) {
                return e->position;
            }
        }
        return CC_INVALID_INDEX;
    }

private:
    void chainLast(Entry* e)
    {
        Chain& chain = byTag.emplace(e->tag, Chain{NULL, NULL}).first->second;
        e->prev = chain.last;
        e->next = NULL;
        (chain.last ? chain.last->next : chain.first) = e;
        chain.last = e;
    }

    void unchain(Entry* e)
    {
        auto chain = byTag.find(e->tag);
        (e->prev ? e->prev->next : chain->second.first) = e->next;
        (e->next ? e->next->prev : chain->second.last) = e->prev;
        if (!chain->second.first) {
            byTag.erase(chain);
        }
    }
};

// The actions of one target. A removed action leaves an empty slot (NULL),
// so that no removal moves the actions after it; the slots are dropped once
// they outnumber the actions (the step index of a list being stepped moving
// along), or at the end of the target's turn.
typedef struct _hashElement
{
    ccArray* actions;              // retained actions, in order of addition; NULL: removed
    unsigned int holes;            // NULL slots in actions
    // Kept once the list is longer than kIndexedFrom (a short list is
    // searched).
    ActionIndex* index;
    CCObject* target;              // retained for the entry's whole life
    unsigned int actionIndex;      // index of the action being stepped
    CCAction* currentAction;
    bool currentActionSalvaged;    // removed during its step; released after it
    bool currentActionStopPending; // removed early during its step; stopped after it
    bool paused;
    UT_hash_handle hh;
} tHashElement;

static const unsigned int kIndexedFrom = 16;

// Releases every action left and empties the list.
static void releaseActions(tHashElement* pElement)
{
    ccArray* arr = pElement->actions;
    if (pElement->index) {
        pElement->index->clear();
    }
    // Last first, the count dropping before each release, as an array
    // emptied whole does.
    while (arr && arr->num > 0) {
        CCObject* pObject = arr->arr[--arr->num];
        if (pObject) {
            pObject->release();
        }
    }
    pElement->holes = 0;
}

unsigned int CCActionManager::liveActions(const tHashElement* pElement)
{
    return pElement->actions ? pElement->actions->num - pElement->holes : 0;
}

unsigned int CCActionManager::indexOfAction(tHashElement* pElement, CCAction* pAction)
{
    if (pAction == NULL || pElement->actions == NULL) {
        return CC_INVALID_INDEX;
    }
    if (pElement->index) {
        auto found = pElement->index->entries.find(pAction);
        return found == pElement->index->entries.end() ? CC_INVALID_INDEX : found->second.position;
    }
    return ccArrayGetIndexOfObject(pElement->actions, pAction);
}

unsigned int CCActionManager::indexOfTag(tHashElement* pElement, int tag, CCObject* pOriginalTarget)
{
    // Any action of the tag, or only one whose original target is the given
    // one (a script may have started an action of this list on another node).
    auto accept = [pOriginalTarget](CCAction* pAction) {
        return pOriginalTarget == NULL || (CCObject*)pAction->getOriginalTarget() == pOriginalTarget;
    };
    if (pElement->index) {
        // The chains only spare a walk: when memory runs out for making them
        // again after a retag, the list is walked (the old chains kept, made
        // again at the next search).
        try {
            return pElement->index->firstTagged(pElement->actions, tag, accept);
        } catch (const std::bad_alloc&) {
        }
    }
    ccArray* arr = pElement->actions;
    for (unsigned int i = 0; arr && i < arr->num; ++i) {
        CCAction* pAction = (CCAction*)arr->arr[i];
        if (pAction && pAction->getTag() == tag && accept(pAction)) {
            return i;
        }
    }
    return CC_INVALID_INDEX;
}

// The list has room for the action (actionAllocWithHashElement). The action
// is filed first; the index only speeds the searches up: when memory runs
// out for it, it goes (a search walks the list then) and is made anew by a
// later append. The append itself cannot fail.
void CCActionManager::appendAction(tHashElement* pElement, CCAction* pAction)
{
    const unsigned int at = pElement->actions->num;
    try {
        if (pElement->index) {
            pElement->index->file(pAction, at);
        } else if (at + 1 > kIndexedFrom) {
            ActionIndex* index = new ActionIndex();
            try {
                for (unsigned int i = 0; i < at; ++i) {
                    if (CCAction* a = (CCAction*)pElement->actions->arr[i]) {
                        index->file(a, i);
                    }
                }
                index->file(pAction, at);
            } catch (...) {
                delete index;
                throw;
            }
            pElement->index = index;
        }
    } catch (const std::bad_alloc&) {
        delete pElement->index;
        pElement->index = NULL;
    }
    ccArrayAppendObject(pElement->actions, pAction);
}

void CCActionManager::compactActions(tHashElement* pElement)
{
    if (pElement->holes == 0) {
        return;
    }
    // The list being stepped may be compacted too (or an action adding and
    // removing others inside its step would pile up slots until the turn
    // ends): the step index moves with the actions, onto the stepping
    // action, or just before the next one when that slot was emptied (below
    // 0 wraps; the loop's increment brings it back).
    const bool stepping = pElement == m_pCurrentTarget;
    const unsigned int stepAt = pElement->actionIndex;
    ccArray* arr = pElement->actions;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < arr->num; ++i) {
        if (stepping && i == stepAt) {
            pElement->actionIndex = arr->arr[i] ? kept : kept - 1;
        }
        if (CCObject* pObject = arr->arr[i]) {
            arr->arr[kept] = pObject;
            if (pElement->index) {
                pElement->index->entries.find((CCAction*)pObject)->second.position = kept;
            }
            ++kept;
        }
    }
    arr->num = kept;
    pElement->holes = 0;
}

CCActionManager::CCActionManager(void)
: m_pTargets(NULL)
, m_pCurrentTarget(NULL)
, m_bCurrentTargetSalvaged(false)
{
}

CCActionManager::~CCActionManager(void)
{
    removeAllActions();
}

void CCActionManager::deleteHashElement(tHashElement* pElement)
{
    CCObject* pTarget = pElement->target;
    releaseActions(pElement);
    ccArrayFree(pElement->actions);
    delete pElement->index;
    HASH_DEL(m_pTargets, pElement);
    free(pElement);
    // Last: this may destroy the target, whose destructor may call back.
    pTarget->release();
}

void CCActionManager::actionAllocWithHashElement(tHashElement* pElement)
{
    if (pElement->actions == NULL) {
        pElement->actions = ccArrayNew(4);
    } else if (pElement->actions->num == pElement->actions->max) {
        ccArrayDoubleCapacity(pElement->actions);
    }
}

// Deletes the target's entry when it has no actions left, or, while the
// entry's actions are being stepped, lets the tick delete it after its turn.
void CCActionManager::removeEntryIfEmpty(CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement && liveActions(pElement) == 0) {
        if (m_pCurrentTarget == pElement) {
            m_bCurrentTargetSalvaged = true;
        } else {
            deleteHashElement(pElement);
        }
    }
}

void CCActionManager::removeActionAtIndex(unsigned int uIndex, tHashElement* pElement, bool bStop)
{
    CCAction* pAction = (CCAction*)pElement->actions->arr[uIndex];

    if (pAction == pElement->currentAction) {
        // It is inside its own step: keep it alive until the step returns,
        // and stop it then.
        if (!pElement->currentActionSalvaged) {
            pAction->retain();
            pElement->currentActionSalvaged = true;
        }
        if (bStop) {
            pElement->currentActionStopPending = true;
        }
        bStop = false;
    }

    CCObject* pTarget = pElement->target;
    if (bStop) {
        pAction->retain();
        pTarget->retain();
    }

    // The slot empties; no action moves, so a tick stepping this list goes
    // on with the action that followed the removed one.
    pElement->actions->arr[uIndex] = NULL;
    pElement->holes++;
    if (pElement->index) {
        pElement->index->drop(pAction);
    }
    pAction->release();
    if (pElement->holes > liveActions(pElement)) {
        compactActions(pElement);
    }

    if (bStop) {
        pAction->stop();
        pAction->release();
    }
    // Looked up again: stop() may have changed the entry.
    removeEntryIfEmpty(pTarget);
    if (bStop) {
        pTarget->release();
    }
}

void CCActionManager::pauseTarget(CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement) {
        pElement->paused = true;
    }
}

void CCActionManager::resumeTarget(CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement) {
        pElement->paused = false;
    }
}

CCSet* CCActionManager::pauseAllRunningActions()
{
    CCSet* idsWithActions = CCSet::create();
    for (tHashElement* element = m_pTargets; element != NULL; element = (tHashElement*)element->hh.next) {
        if (!element->paused) {
            element->paused = true;
            idsWithActions->addObject(element->target);
        }
    }
    return idsWithActions;
}

void CCActionManager::resumeTargets(CCSet* targetsToResume)
{
    if (!targetsToResume) {
        return;
    }
    for (CCSetIterator it = targetsToResume->begin(); it != targetsToResume->end(); ++it) {
        resumeTarget(*it);
    }
}

void CCActionManager::addAction(CCAction* pAction, CCNode* pTarget, bool paused)
{
    CCAssert(pAction != NULL, "");
    CCAssert(pTarget != NULL, "");

    // Whole or not at all: a new target's entry, and the room for the action
    // in the list, are had before the action is added.
    CCObject* pKey = (CCObject*)pTarget;
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pKey, pElement);
    bool made = false;
    if (!pElement) {
        pElement = (tHashElement*)calloc(1, sizeof(*pElement));
        if (!pElement) {
            throw std::bad_alloc();
        }
        pElement->paused = paused;
        pElement->target = pKey;
        HASH_ADD_PTR(m_pTargets, target, pElement);
        ccHashAdded(pElement, [&] { free(pElement); });
        pKey->retain();
        made = true;
    }

    // The assertion names the condition it has always named; the check is
    // the index's, not a walk of the target's actions.
    if (indexOfAction(pElement, pAction) != CC_INVALID_INDEX) {
        ccAssertFailed("! ccArrayContainsObject(pElement->actions, pAction)", "", __func__, __FILE__, __LINE__);
    }
    try {
        actionAllocWithHashElement(pElement);
    } catch (...) {
        if (made) {
            deleteHashElement(pElement);
        }
        throw;
    }
    appendAction(pElement, pAction);

    try {
        pAction->startWithTarget(pTarget);
    } catch (...) {
        // Taken back: the action's slot, and the entry made for it.
        const unsigned int i = indexOfAction(pElement, pAction);
        if (i != CC_INVALID_INDEX) {
            pElement->actions->arr[i] = NULL;
            pElement->holes++;
            if (pElement->index) {
                pElement->index->drop(pAction);
            }
            pAction->release();
            compactActions(pElement);
        }
        if (made && liveActions(pElement) == 0) {
            deleteHashElement(pElement);
        }
        throw;
    }
}

void CCActionManager::removeAllActions(void)
{
    // The targets first, held: removing one target's actions may free that
    // target and, with it, other targets' entries. (The room for them is had
    // before any is held.)
    std::vector<CCObject*> targets;
    targets.reserve(HASH_COUNT(m_pTargets));
    for (tHashElement* pElement = m_pTargets; pElement != NULL; pElement = (tHashElement*)pElement->hh.next) {
        pElement->target->retain();
        targets.push_back(pElement->target);
    }
    for (CCObject* pTarget : targets) {
        removeAllActionsFromTarget(pTarget);
        pTarget->release();
    }
}

void CCActionManager::removeAllActionsFromTarget(CCObject* pTarget)
{
    if (pTarget == NULL) {
        return;
    }
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (!pElement) {
        return;
    }

    // Take the others out first and stop them afterwards, so that a stop()
    // that changes this target's actions finds a consistent entry. (The
    // room for them is had before anything changes.)
    std::vector<CCAction*> toStop;
    toStop.reserve(pElement->actions->num);

    CCAction* pCurrent = pElement->currentAction;
    if (pCurrent && indexOfAction(pElement, pCurrent) != CC_INVALID_INDEX) {
        if (!pElement->currentActionSalvaged) {
            pCurrent->retain();
            pElement->currentActionSalvaged = true;
        }
        pElement->currentActionStopPending = true;
    }

    for (unsigned int i = 0; i < pElement->actions->num; ++i) {
        CCAction* pAction = (CCAction*)pElement->actions->arr[i];
        if (pAction && pAction != pCurrent) {
            pAction->retain();
            toStop.push_back(pAction);
        }
    }

    pTarget->retain();
    releaseActions(pElement);
    for (CCAction* pAction : toStop) {
        pAction->stop();
        pAction->release();
    }
    removeEntryIfEmpty(pTarget);
    pTarget->release();
}

void CCActionManager::removeAction(CCAction* pAction)
{
    if (pAction == NULL) {
        return;
    }
    CCObject* pTarget = (CCObject*)pAction->getOriginalTarget();
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement) {
        unsigned int i = indexOfAction(pElement, pAction);
        if (i != CC_INVALID_INDEX) {
            removeActionAtIndex(i, pElement, true);
        }
    }
}

void CCActionManager::removeActionByTag(unsigned int tag, CCObject* pTarget)
{
    CCAssert((int)tag != kCCActionTagInvalid, "");
    CCAssert(pTarget != NULL, "");

    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement) {
        const unsigned int i = indexOfTag(pElement, (int)tag, pTarget);
        if (i != CC_INVALID_INDEX) {
            removeActionAtIndex(i, pElement, true);
        }
    }
}

CCAction* CCActionManager::getActionByTag(unsigned int tag, CCObject* pTarget)
{
    CCAssert((int)tag != kCCActionTagInvalid, "");

    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement && pElement->actions != NULL) {
        const unsigned int i = indexOfTag(pElement, (int)tag, NULL);
        if (i != CC_INVALID_INDEX) {
            return (CCAction*)pElement->actions->arr[i];
        }
    }
    return NULL;
}

bool CCActionManager::isActionInTarget(CCAction* pAction, CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    return pElement && pAction && indexOfAction(pElement, pAction) != CC_INVALID_INDEX;
}

unsigned int CCActionManager::numberOfRunningActionsInTarget(CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    return pElement ? liveActions(pElement) : 0;
}

void CCActionManager::update(float dt)
{
    for (tHashElement* elt = m_pTargets; elt != NULL;) {
        m_pCurrentTarget = elt;
        m_bCurrentTargetSalvaged = false;

        if (!elt->paused) {
            // The bound is read again on every pass: actions may come and go.
            for (elt->actionIndex = 0; elt->actionIndex < elt->actions->num; elt->actionIndex++) {
                CCAction* pAction = (CCAction*)elt->actions->arr[elt->actionIndex];
                elt->currentAction = pAction;
                if (pAction == NULL) {
                    continue;
                }
                elt->currentActionSalvaged = false;
                elt->currentActionStopPending = false;

                pAction->step(dt);

                if (elt->currentActionSalvaged) {
                    // Removed during its own step.
                    if (elt->currentActionStopPending) {
                        pAction->stop();
                    }
                    pAction->release();
                } else if (pAction->isDone()) {
                    pAction->stop();
                    if (elt->currentActionSalvaged) {
                        // Its stop() removed it.
                        pAction->release();
                    } else {
                        // Removed from the entry being stepped, not looked up
                        // under its original target, which a script may have
                        // changed meanwhile.
                        elt->currentAction = NULL;
                        unsigned int i = (elt->actionIndex < elt->actions->num
                                          && elt->actions->arr[elt->actionIndex] == pAction)
                                             ? elt->actionIndex
                                             : indexOfAction(elt, pAction);
                        if (i != CC_INVALID_INDEX) {
                            removeActionAtIndex(i, elt, false);
                        }
                    }
                }
                elt->currentAction = NULL;
            }
        }

        // The entry is never freed during its own turn; read its successor
        // only now, since the actions may have removed other entries.
        elt = (tHashElement*)elt->hh.next;

        tHashElement* pDone = m_pCurrentTarget;
        m_pCurrentTarget = NULL;
        if (m_bCurrentTargetSalvaged && liveActions(pDone) == 0) {
            deleteHashElement(pDone);
        } else {
            compactActions(pDone);
        }
    }
    m_pCurrentTarget = NULL;
}

NS_CC_END
