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
// as the game ends, tells nobody).
//
// While a phase is dispatched (also when a callback starts a nested phase,
// as opening the keyboard cancels the touches) the lists do not change:
// registrations, removals, priority re-sorts and removing everything wait
// until the outermost phase is over, and then happen in that order.

#include "CCArray.h"
#include "CCScriptSupport.h"
#include "EGLTouchDelegate.h"
#include "ccCArray.h"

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
    // From both lists; NULL is ignored.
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
    // Both asserted non-null.
    CCTouchHandler* findHandler(CCArray* pArray, CCTouchDelegate* pDelegate);

    // The lists as they are, for inspection.
    CCArray* getTargetedHandlers() { return m_pTargetedHandlers; }
    CCArray* getStandardHandlers() { return m_pStandardHandlers; }
    bool isLocked() const { return m_bLocked; }
    // Whether the delegate has a handler once the pending changes are made:
    // in a list and not about to be removed, or about to be added. Callers
    // that may register twice ask this first.
    bool willHaveHandler(CCTouchDelegate* pDelegate);

protected:
    void forceRemoveDelegate(CCTouchDelegate* pDelegate);
    void forceAddHandler(CCTouchHandler* pHandler, CCArray* pArray);
    void forceRemoveAllDelegates(void);
    // Stable sort by ascending priority.
    void rearrangeHandlers(CCArray* pArray);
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

    CCArray* m_pTargetedHandlers;
    CCArray* m_pStandardHandlers;

    bool m_bLocked;
    bool m_bToAdd;
    bool m_bToRemove;
    CCArray* m_pHandlersToAdd;
    struct _ccCArray* m_pHandlersToRemove;
    bool m_bToQuit;
    bool m_bDispatchEvents;
    // Nesting depth of touches(); m_bLocked while it is above zero.
    int m_nDispatchDepth;
    bool m_bToRearrange;
};

NS_CC_END

#endif
