#ifndef ENGINE2D_SCHEDULER_H
#define ENGINE2D_SCHEDULER_H

// Calls, once per tick: the per-frame update of every registered target by
// priority (lowest value first, ties in registration order), then the member
// timers of every target, then the functions scheduled by the scripts.
//
// Callbacks may change the schedule during a tick. Update entries are then
// only marked and removed at the end of the tick; the running timer and its
// target's element are kept alive until their step returns.

#include <climits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CCTimer.h"

NS_CC_BEGIN

class CCSchedulerScriptHandlerEntry;
struct _listEntry;
struct _hashSelectorEntry;
struct _hashUpdateEntry;

// Priority of the per-frame updates that nodes register by default.
enum {
    kCCPrioritySystem = INT_MIN,
    kCCPriorityNonSystemMin = kCCPrioritySystem + 1,
};

class CC_DLL CCScheduler : public CCObject
{
public:
    CCScheduler();
    ~CCScheduler(void);

    float getTimeScale(void) { return m_fTimeScale; }
    // Every tick's delta is multiplied by this factor.
    void setTimeScale(float fTimeScale) { m_fTimeScale = fTimeScale; }

    // One tick of dt seconds.
    virtual void update(float dt);

    // Each scheduling below is whole or not made: when memory runs out it
    // throws std::bad_alloc, the tables as they were (a script function's
    // handler id is handed back then).

    // A timer calling pfnSelector on pTarget every fInterval seconds (0: every
    // tick), nRepeat + 1 times (kCCRepeatForever: until unscheduled), the
    // first time after fDelay. Scheduling a selector that is already
    // scheduled for the target only changes its interval.
    void scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval,
                          bool bPaused, unsigned int repeat, float delay);
    void scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval,
                          bool bPaused);
    // Registers pTarget's update(float) for every tick. A target already
    // registered keeps its priority and paused state.
    void scheduleUpdateForTarget(CCObject* pTarget, int nPriority, bool bPaused);

    void unscheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget);
    void unscheduleUpdateForTarget(const CCObject* pTarget);
    // The target's timers and its update.
    void unscheduleAllSelectorsForTarget(CCObject* pTarget);
    // Every timer, every update of priority >= nMinPriority, every script entry.
    void unscheduleAllSelectorsWithMinPriority(int nMinPriority);
    void unscheduleAllSelectors(void);

    // Returns the id of the new script entry.
    unsigned int scheduleScriptFunc(unsigned int nHandler, float fInterval, bool bPaused);
    // The entry is removed at the start of its next turn; unknown ids are ignored.
    void unscheduleScriptEntry(unsigned int uScheduleScriptEntryID);

    void pauseTarget(CCObject* pTarget);
    void resumeTarget(CCObject* pTarget);

private:
    // The first and the last entry of each priority in a sorted update list:
    // entries of one priority are contiguous, so a new one goes after the
    // last of its priority (or before the first of the next) without a walk.
    typedef std::map<int, std::pair<struct _listEntry*, struct _listEntry*>> PriorityRuns;

    void removeHashElement(struct _hashSelectorEntry* pElement);
    void removeUpdateFromHash(struct _listEntry* entry);
    void priorityIn(struct _listEntry** ppList, PriorityRuns* pRuns, CCObject* pTarget, int nPriority,
                    bool bPaused);
    void appendIn(struct _listEntry** ppList, CCObject* pTarget, bool bPaused);
    CCTimer* newTimer(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, unsigned int repeat,
                      float delay);
    PriorityRuns* runsOf(struct _listEntry** ppList);
    void removeAllScriptEntries();

    float m_fTimeScale;

    struct _listEntry* m_pUpdatesNegList;   // priority < 0, sorted
    struct _listEntry* m_pUpdates0List;     // priority 0, registration order
    struct _listEntry* m_pUpdatesPosList;   // priority > 0, sorted
    struct _hashUpdateEntry* m_pHashForUpdates;
    struct _hashSelectorEntry* m_pHashForSelectors;
    struct _hashSelectorEntry* m_pCurrentTarget;
    bool m_bCurrentTargetSalvaged;
    bool m_bUpdateHashLocked;
    PriorityRuns m_negativeRuns;
    PriorityRuns m_positiveRuns;
    // The script entries (retained), in the order they were scheduled; a
    // slot emptied during a tick is dropped at the end of that tick. The
    // index finds an entry by id without a walk.
    std::vector<CCSchedulerScriptHandlerEntry*> m_scriptEntries;
    std::unordered_map<unsigned int, CCSchedulerScriptHandlerEntry*> m_scriptEntriesById;
    unsigned int m_uScriptWalks;
};

NS_CC_END

#endif
