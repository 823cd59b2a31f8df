#ifndef ENGINE2D_IME_DELEGATE_H
#define ENGINE2D_IME_DELEGATE_H

// A receiver of keyboard text. Every receiver registers with the text-input
// dispatcher while it exists; at most one of them is attached to the
// keyboard and gets the typed text and deletions, all of them get the
// keyboard's show and hide notices.

#include "CCEGLViewProtocol.h"

NS_CC_BEGIN

class CC_DLL CCIMEDelegate
{
public:
    virtual ~CCIMEDelegate();

    virtual bool attachWithIME();
    virtual bool detachWithIME();

protected:
    friend class CCIMEDispatcher;

    // Registers with the dispatcher (the newest receiver comes first).
    CCIMEDelegate();

    // Whether the receiver may take (give up) the keyboard; both refuse by
    // default.
    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}

    // len bytes of UTF-8 text; the text need not end with a NUL there.
    virtual void insertText(const char* text, int len) { CC_UNUSED_PARAM(text); CC_UNUSED_PARAM(len); }
    virtual void deleteBackward() {}
    virtual const char* getContentText() { return 0; }

    virtual void keyboardWillShow(CCIMEKeyboardNotificationInfo& info) { CC_UNUSED_PARAM(info); }
    virtual void keyboardDidShow(CCIMEKeyboardNotificationInfo& info) { CC_UNUSED_PARAM(info); }
    virtual void keyboardWillHide(CCIMEKeyboardNotificationInfo& info) { CC_UNUSED_PARAM(info); }
    virtual void keyboardDidHide(CCIMEKeyboardNotificationInfo& info) { CC_UNUSED_PARAM(info); }
};

NS_CC_END

#endif
