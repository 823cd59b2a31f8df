#include "CCActionManager.h"

#include <cstdlib>
#include <vector>

#include <uthash.h>

#include "CCSet.h"
#include "ccCArray.h"

NS_CC_BEGIN

// The actions of one target.
typedef struct _hashElement
{
    ccArray* actions;              // retained actions, in order of addition
    CCObject* target;              // retained for the entry's whole life
    unsigned int actionIndex;      // index of the action being stepped
    CCAction* currentAction;
    bool currentActionSalvaged;    // removed during its step; released after it
    bool currentActionStopPending; // removed early during its step; stopped after it
    bool paused;
    UT_hash_handle hh;
} tHashElement;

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
    ccArrayFree(pElement->actions);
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
    if (pElement && pElement->actions->num == 0) {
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

    ccArrayRemoveObjectAtIndex(pElement->actions, uIndex, true);

    // The tick continues with the action that followed the removed one
    // (the index wraps below 0; the tick's increment brings it back).
    if (pElement->actionIndex >= uIndex) {
        pElement->actionIndex--;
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

    CCObject* pKey = (CCObject*)pTarget;
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pKey, pElement);
    if (!pElement) {
        pElement = (tHashElement*)calloc(1, sizeof(*pElement));
        pElement->paused = paused;
        pElement->target = pKey;
        pKey->retain();
        HASH_ADD_PTR(m_pTargets, target, pElement);
    }

    actionAllocWithHashElement(pElement);

    CCAssert(! ccArrayContainsObject(pElement->actions, pAction), "");
    ccArrayAppendObject(pElement->actions, pAction);

    pAction->startWithTarget(pTarget);
}

void CCActionManager::removeAllActions(void)
{
    // The targets first, held: removing one target's actions may free that
    // target and, with it, other targets' entries.
    std::vector<CCObject*> targets;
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

    CCAction* pCurrent = pElement->currentAction;
    if (pCurrent && ccArrayContainsObject(pElement->actions, pCurrent)) {
        if (!pElement->currentActionSalvaged) {
            pCurrent->retain();
            pElement->currentActionSalvaged = true;
        }
        pElement->currentActionStopPending = true;
    }

    // Take the others out first and stop them afterwards, so that a stop()
    // that changes this target's actions finds a consistent entry.
    std::vector<CCAction*> toStop;
    toStop.reserve(pElement->actions->num);
    for (unsigned int i = 0; i < pElement->actions->num; ++i) {
        CCAction* pAction = (CCAction*)pElement->actions->arr[i];
        if (pAction != pCurrent) {
            pAction->retain();
            toStop.push_back(pAction);
        }
    }

    pTarget->retain();
    ccArrayRemoveAllObjects(pElement->actions);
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
        unsigned int i = ccArrayGetIndexOfObject(pElement->actions, pAction);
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
        unsigned int limit = pElement->actions->num;
        for (unsigned int i = 0; i < limit; ++i) {
            CCAction* pAction = (CCAction*)pElement->actions->arr[i];
            if (pAction->getTag() == (int)tag && (CCObject*)pAction->getOriginalTarget() == pTarget) {
                removeActionAtIndex(i, pElement, true);
                break;
            }
        }
    }
}

CCAction* CCActionManager::getActionByTag(unsigned int tag, CCObject* pTarget)
{
    CCAssert((int)tag != kCCActionTagInvalid, "");

    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement && pElement->actions != NULL) {
        unsigned int limit = pElement->actions->num;
        for (unsigned int i = 0; i < limit; ++i) {
            CCAction* pAction = (CCAction*)pElement->actions->arr[i];
            if (pAction->getTag() == (int)tag) {
                return pAction;
            }
        }
    }
    return NULL;
}

bool CCActionManager::isActionInTarget(CCAction* pAction, CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    return pElement && pElement->actions && ccArrayContainsObject(pElement->actions, pAction);
}

unsigned int CCActionManager::numberOfRunningActionsInTarget(CCObject* pTarget)
{
    tHashElement* pElement = NULL;
    HASH_FIND_PTR(m_pTargets, &pTarget, pElement);
    if (pElement && pElement->actions) {
        return pElement->actions->num;
    }
    return 0;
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
                                             : ccArrayGetIndexOfObject(elt->actions, pAction);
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

        if (m_bCurrentTargetSalvaged && m_pCurrentTarget->actions->num == 0) {
            deleteHashElement(m_pCurrentTarget);
        }
    }
    m_pCurrentTarget = NULL;
}

NS_CC_END
