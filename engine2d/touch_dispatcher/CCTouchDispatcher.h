#ifndef ENGINE2D_TOUCH_DISPATCHER_H
#define ENGINE2D_TOUCH_DISPATCHER_H

// Hands each touch phase from the GL view to the registered receivers.
//
// Targeted handlers come first, one touch at a time, in ascending priority
// (among equal priorities the most recently registered first): a began
// touch is offered until a swallowing handler claims it; later phases reach
// only the handlers that claimed the touch. Standard handlers then get the
// set of touches that no swallowing handler took, if any is left; their
// later phases, only the touches whose began phase reached them. A handler
// removed while it holds touches gets them cancelled (removing everything,
// as the game ends, tells nobody). A handler whose priority changes goes
// first among its new equals when the value rose, last when it fell, as a
// stable re-sort of the list puts it.
//
// While a phase is dispatched (also when a callback starts a nested phase,
// as opening the keyboard cancels the touches) the lists do not change:
// registrations, removals, priority re-sorts and removing everything wait
// until the outermost phase is over, and then happen in that order.

#include "CCArray.h"
#include "CCScriptSupport.h"
#include "EGLTouchDelegate.h"

#include <unordered_map>
#include <utility>
#include <vector>

NS_CC_BEGIN

class CCSet;
class CCEvent;
class CCTouchDelegate;
class CCTouchHandler;
class CCStandardTouchHandler;

class CC_DLL CCTouchDispatcher : public CCObject, public EGLTouchDelegate
{
public:
    CCTouchDispatcher();
    ~CCTouchDispatcher();

    bool init(void);

    bool isDispatchEvents(void) const { return m_bDispatchEvents; }
    void setDispatchEvents(bool bDispatchEvents) { m_bDispatchEvents = bDispatchEvents; }

    // Asserts that the delegate has no handler of that kind yet (checked when
    // the registration takes effect).
    void addStandardDelegate(CCTouchDelegate* pDelegate, int nPriority);
    void addTargetedDelegate(CCTouchDelegate* pDelegate, int nPriority, bool bSwallowsTouches);
    // From both lists; NULL, or a delegate with no handler, is ignored (in a
    // phase too).
    void removeDelegate(CCTouchDelegate* pDelegate);
    void removeAllDelegates(void);
    // Asserts a registered delegate. The new value holds at once; the lists
    // are re-sorted at once, or after the phase when one is being dispatched.
    void setPriority(int nPriority, CCTouchDelegate* pDelegate);

    // One phase: CCTOUCHBEGAN, CCTOUCHMOVED, CCTOUCHENDED or CCTOUCHCANCELLED
    // (asserted).
    void touches(CCSet* pTouches, CCEvent* pEvent, unsigned int uIndex);

    virtual void touchesBegan(CCSet* touches, CCEvent* pEvent) override;
    virtual void touchesMoved(CCSet* touches, CCEvent* pEvent) override;
    virtual void touchesEnded(CCSet* touches, CCEvent* pEvent) override;
    virtual void touchesCancelled(CCSet* touches, CCEvent* pEvent) override;

    // The delegate's targeted handler, else its standard handler, else NULL.
    CCTouchHandler* findHandler(CCTouchDelegate* pDelegate);
    // The first handler of the delegate in that array (walked); both
    // asserted non-null.
    CCTouchHandler* findHandler(CCArray* pArray, CCTouchDelegate* pDelegate);

    // The lists in dispatch order, for inspection: an array the list fills
    // when asked and empties at its next change (it keeps no removed handler
    // alive), so read it again after a change.
    CCArray* getTargetedHandlers() { return m_targeted.view(); }
    CCArray* getStandardHandlers() { return m_standard.view(); }
    bool isLocked() const { return m_bLocked; }
    // Whether the delegate has a handler once the pending changes are made:
    // in a list and not about to be removed, or about to be added. Callers
    // that may register twice ask this first.
    bool willHaveHandler(CCTouchDelegate* pDelegate);

protected:
    // One list of handlers (targeted or standard), each retained. Its order
    // is ascending (priority, rank): a registration takes a rank below every
    // rank given so far (the newest first among equal priorities); a handler
    // whose priority changes takes one below or above them all, so that it
    // comes first or last among its new equals as a stable re-sort of the
    // list would put it. Slots [0, sorted) are in that order; the slots after
    // are handlers placed since, in arrival order; a removal leaves an empty
    // slot, until they are half of the list. arrange() puts it in order at
    // once, before a walk: registering, finding and removing cost no walk of
    // the list (amortised).
    class HandlerList
    {
    public:
        struct Slot
        {
            CCTouchHandler* pHandler;  // NULL: removed
            int nPriority;             // the priority it is ordered by
            long long nRank;
        };

        ~HandlerList();
        CCTouchHandler* find(CCTouchDelegate* pDelegate) const;
        // The delegate's slot, or NULL.
        Slot* slotOf(CCTouchDelegate* pDelegate);
        // Retains the handler; asserts its delegate has none here.
        void place(CCTouchHandler* pHandler, int nPriority, long long nRank);
        // The delegate's handler taken out, still retained, or NULL.
        CCTouchHandler* take(CCTouchDelegate* pDelegate);
        // The delegate's handler moved to the given order key.
        void move(CCTouchDelegate* pDelegate, int nPriority, long long nRank);
        // Every handler taken out in order, still retained.
        std::vector<CCTouchHandler*> takeAll();
        void arrange();
        // After arrange(): the handlers in order.
        unsigned int count() const { return (unsigned int)m_slots.size(); }
        CCTouchHandler* at(unsigned int i) const { return m_slots[i].pHandler; }
        CCArray* view();

    private:
        // Holes left before take() closes them up.
        static constexpr size_t kCompactFrom = 32;

        void changed();
        // Closes the holes up once they are half of the list.
        void closeUpWhenSparse();

        std::vector<Slot> m_slots;
        size_t m_nSorted = 0;
        size_t m_nEmpty = 0;
        std::unordered_map<CCTouchDelegate*, size_t> m_where;
        CCArray* m_pView = NULL;
    };

    // Delegates or handlers waiting for the end of a phase, in the order
    // they came, found by delegate; one taken back leaves an empty place.
    template <class T>
    class PendingQueue
    {
    public:
        void push(CCTouchDelegate* pDelegate, T item);
        bool contains(CCTouchDelegate* pDelegate) const { return m_where.count(pDelegate) != 0; }
        // The delegate's first item taken out, or T().
        T takeFirst(CCTouchDelegate* pDelegate);
        // Every item in order; the queue is left empty.
        std::vector<T> takeAll();

    private:
        std::vector<T> m_items;
        std::unordered_map<CCTouchDelegate*, std::vector<size_t> > m_where;
    };

    void forceRemoveDelegate(CCTouchDelegate* pDelegate);
    // Asserts that the delegate has no handler in that list yet.
    void forceAddHandler(CCTouchHandler* pHandler, HandlerList& list);
    void forceRemoveAllDelegates(void);
    // The handlers whose priority changed during a phase take their places
    // as a stable re-sort of each list by priority would give them.
    void rearrangeHandlers(void);
    // Runs the changes that waited for the end of the phase.
    void applyPendingChanges(void);
    // Takes the delegate's handlers out of both lists, into removed
    // (retained); nobody is called.
    void detachDelegate(CCTouchDelegate* pDelegate, std::vector<CCTouchHandler*>& removed);
    // Cancels the touches each removed handler holds, at its delegate, then
    // releases the handlers and empties removed.
    void cancelHeldTouches(std::vector<CCTouchHandler*>& removed);
    // One phase at one standard handler: began is held, the later phases
    // reach it for the touches it holds.
    void dispatchToStandard(CCStandardTouchHandler* pHandler, CCSet* pTouches, CCEvent* pEvent, unsigned int uIndex);

    HandlerList m_targeted;
    HandlerList m_standard;
    // Order keys handed out: below (m_nLowRank) or above (m_nHighRank)
    // every one given before.
    long long m_nLowRank;
    long long m_nHighRank;

    bool m_bLocked;
    PendingQueue<CCTouchHandler*> m_toAdd;
    // Not retained; a delegate may be there more than once.
    PendingQueue<CCTouchDelegate*> m_toRemove;
    bool m_bToQuit;
    bool m_bDispatchEvents;
    // Nesting depth of touches(); m_bLocked while it is above zero.
    int m_nDispatchDepth;
    // Handlers whose priority changed during a phase, by delegate and list
    // (targeted when true): placed again at its end.
    std::vector<std::pair<CCTouchDelegate*, bool> > m_reprioritised;
};

NS_CC_END

#endif
