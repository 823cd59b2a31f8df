#ifndef ENGINE2D_EXT_EDIT_BOX_PLATFORM_VIEW_H
#define ENGINE2D_EXT_EDIT_BOX_PLATFORM_VIEW_H

// The GL view's keyboard services that the edit box uses, as a desktop
// stand-in: sliding the view out of the keyboard's way is recorded as a view
// offset (no keyboard covers a desktop window, so nothing is moved on
// screen), and the last keyboard will-show notice can be sent again.

#include "CCEGLViewProtocol.h"

NS_CC_EXT_BEGIN

class CC_DLL CCEditBoxPlatformView
{
public:
    // The view moves up by max(0, distance) x the view's scale y pixels from
    // where it was created (0 moves it back), over duration seconds.
    static void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Sends the last will-show notice to every text-input receiver again.
    static void doAnimationWhenAnotherEditBeClicked();
    // Remembers a will-show notice for doAnimationWhenAnotherEditBeClicked.
    static void noteKeyboardWillShow(const CCIMEKeyboardNotificationInfo& info);

    // The view's current shift in pixels, the last slide's duration and the
    // number of slides asked for.
    static float viewShift();
    static float lastDuration();
    static int slideCount();
    static void reset();
};

NS_CC_EXT_END

#endif
