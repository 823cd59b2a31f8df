#ifndef ENGINE2D_IME_DISPATCHER_H
#define ENGINE2D_IME_DISPATCHER_H

// The one text-input dispatcher: the list of keyboard receivers (newest
// first, not owned) and the receiver attached to the keyboard. The GL view
// hands it the platform's typed text, deletions and keyboard notices.
// Main thread only.

#include <list>

#include "CCIMEDelegate.h"

NS_CC_BEGIN

class CC_DLL CCIMEDispatcher
{
public:
    // Made on first use; lives until the process ends.
    static CCIMEDispatcher* sharedDispatcher();

    // Text goes to the attached receiver only, when text is not null and
    // len > 0.
    void dispatchInsertText(const char* pText, int nLen);
    void dispatchDeleteBackward();
    // The attached receiver's text, "" without one.
    const char* getContentText();

    // Every registered receiver, in list order.
    void dispatchKeyboardWillShow(CCIMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(CCIMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(CCIMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(CCIMEKeyboardNotificationInfo& info);

    // Null and already registered receivers are ignored.
    void addDelegate(CCIMEDelegate* pDelegate);
    // Detaching the attached receiver this way calls no didDetachWithIME.
    void removeDelegate(CCIMEDelegate* pDelegate);
    // Takes the keyboard from the attached receiver when both agree.
    bool attachDelegateWithIME(CCIMEDelegate* pDelegate);
    bool detachDelegateWithIME(CCIMEDelegate* pDelegate);

    bool isRegistered(CCIMEDelegate* pDelegate) const;
    // Null when none is attached.
    CCIMEDelegate* getAttachedDelegate() const { return m_pAttached; }
    size_t delegateCount() const { return m_delegates.size(); }

private:
    CCIMEDispatcher();
    ~CCIMEDispatcher();
    CCIMEDispatcher(const CCIMEDispatcher&);
    CCIMEDispatcher& operator=(const CCIMEDispatcher&);

    // A notice may make a receiver destroy another: the walk runs over a
    // copy and skips receivers that left the list meanwhile.
    template <typename F> void forEachDelegate(F fn);

    std::list<CCIMEDelegate*> m_delegates;
    CCIMEDelegate* m_pAttached;
};

NS_CC_END

#endif
