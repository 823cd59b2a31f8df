#ifndef ENGINE2D_ACTION_MANAGER_H
#define ENGINE2D_ACTION_MANAGER_H

// Holds the running actions of every target and steps them once per frame.
// An action may remove itself, other actions or its whole target's actions
// from inside its own step: the action being stepped and its target's entry
// stay alive until the step returns.
//
// An action removed before it is done is stopped (its stop() runs once), so
// that actions which restore their node on stop do so; an action removed
// from inside its own step is stopped when that step returns.

#include "CCAction.h"

NS_CC_BEGIN

class CCSet;
struct _hashElement;

class CC_DLL CCActionManager : public CCObject
{
public:
    CCActionManager(void);
    ~CCActionManager(void);

    // Starts pAction on pTarget. paused is taken only when the target has no
    // entry yet. When memory runs out it throws std::bad_alloc, the manager
    // as it was.
    void addAction(CCAction* pAction, CCNode* pTarget, bool paused);

    void removeAllActions(void);
    void removeAllActionsFromTarget(CCObject* pTarget);
    // Removes the action from the entry of its original target.
    void removeAction(CCAction* pAction);
    // The first action of pTarget with that tag (compared as 32 bits).
    void removeActionByTag(unsigned int tag, CCObject* pTarget);

    CCAction* getActionByTag(unsigned int tag, CCObject* pTarget);
    // Paused or not; 0 for a target without an entry.
    unsigned int numberOfRunningActionsInTarget(CCObject* pTarget);
    // Whether the action is among the target's actions (added, not yet
    // removed).
    bool isActionInTarget(CCAction* pAction, CCObject* pTarget);

    void pauseTarget(CCObject* pTarget);
    void resumeTarget(CCObject* pTarget);
    // Pauses every running target; returns them in a new autoreleased set.
    CCSet* pauseAllRunningActions(void);
    void resumeTargets(CCSet* targetsToResume);

    // One frame: steps every action of every target that is not paused.
    virtual void update(float dt);

protected:
    void removeActionAtIndex(unsigned int uIndex, struct _hashElement* pElement, bool bStop);
    void removeEntryIfEmpty(CCObject* pTarget);
    void deleteHashElement(struct _hashElement* pElement);
    void actionAllocWithHashElement(struct _hashElement* pElement);
    // Where the action is in the target's list (CC_INVALID_INDEX: not there),
    // through the target's index once its list is long.
    static unsigned int indexOfAction(struct _hashElement* pElement, CCAction* pAction);
    // The first action of the tag in the target's list (only one whose
    // original target is pOriginalTarget, when that is not NULL), through
    // the index of a long list.
    static unsigned int indexOfTag(struct _hashElement* pElement, int tag, CCObject* pOriginalTarget);
    // Appends the action; a failure to file it leaves the list as it was.
    static void appendAction(struct _hashElement* pElement, CCAction* pAction);
    // Drops the empty slots of removed actions; the step index of the list
    // being stepped moves with its actions.
    void compactActions(struct _hashElement* pElement);
    static unsigned int liveActions(const struct _hashElement* pElement);

    struct _hashElement* m_pTargets;
    struct _hashElement* m_pCurrentTarget;
    bool m_bCurrentTargetSalvaged;
};

NS_CC_END

#endif
