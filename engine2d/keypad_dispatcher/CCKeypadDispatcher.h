#ifndef ENGINE2D_KEYPAD_DISPATCHER_H
#define ENGINE2D_KEYPAD_DISPATCHER_H

#include "CCArray.h"
#include "CCKeypadDelegate.h"

NS_CC_BEGIN

// The registry of keypad receivers, in registration order. It only records
// them (and keeps them alive): this platform delivers no key events.
class CC_DLL CCKeypadDispatcher : public CCObject
{
public:
    CCKeypadDispatcher();
    virtual ~CCKeypadDispatcher();

    // NULL is ignored. No duplicate check: a delegate added twice has two
    // handlers.
    void addDelegate(CCKeypadDelegate* pDelegate);
    // NULL is ignored. Removes the first handler of the delegate, if any.
    void removeDelegate(CCKeypadDelegate* pDelegate);

    void forceAddDelegate(CCKeypadDelegate* pDelegate);
    void forceRemoveDelegate(CCKeypadDelegate* pDelegate);

    // The handlers, for inspection.
    CCArray* getHandlers() { return m_pDelegates; }
    // How many handlers the delegate has.
    unsigned int countHandlersOf(CCKeypadDelegate* pDelegate);

protected:
    CCArray* m_pDelegates;
};

NS_CC_END

#endif
