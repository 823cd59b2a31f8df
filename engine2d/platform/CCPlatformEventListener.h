#ifndef ENGINE2D_PLATFORM_EVENT_LISTENER_H
#define ENGINE2D_PLATFORM_EVENT_LISTENER_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Keys the platform reports beside text input.
enum ccPlatformKey {
    kCCPlatformKeyBackspace = 1,
    kCCPlatformKeyReturn,
    kCCPlatformKeyEscape
};

// What the platform backend's event pump reports, on the main thread. Touch
// arrays are parallel: entry i is one finger with identity ids[i] at pixel
// position (xs[i], ys[i]) from the top left of the surface. Every operation
// defaults to doing nothing.
class CC_DLL CCPlatformEventListener
{
public:
    virtual ~CCPlatformEventListener() {}

    virtual void onTouchesBegin(int num, int ids[], float xs[], float ys[])
    { CC_UNUSED_PARAM(num); CC_UNUSED_PARAM(ids); CC_UNUSED_PARAM(xs); CC_UNUSED_PARAM(ys); }
    virtual void onTouchesMove(int num, int ids[], float xs[], float ys[])
    { CC_UNUSED_PARAM(num); CC_UNUSED_PARAM(ids); CC_UNUSED_PARAM(xs); CC_UNUSED_PARAM(ys); }
    virtual void onTouchesEnd(int num, int ids[], float xs[], float ys[])
    { CC_UNUSED_PARAM(num); CC_UNUSED_PARAM(ids); CC_UNUSED_PARAM(xs); CC_UNUSED_PARAM(ys); }
    virtual void onTouchesCancel(int num, int ids[], float xs[], float ys[])
    { CC_UNUSED_PARAM(num); CC_UNUSED_PARAM(ids); CC_UNUSED_PARAM(xs); CC_UNUSED_PARAM(ys); }

    // Committed text (UTF-8) and the text being composed by an input method.
    virtual void onTextInput(const char* utf8) { CC_UNUSED_PARAM(utf8); }
    virtual void onTextEditing(const char* utf8) { CC_UNUSED_PARAM(utf8); }
    virtual void onKeyDown(ccPlatformKey key) { CC_UNUSED_PARAM(key); }

    // Lifecycle: focus lost/gained (resign/become active), minimised/restored
    // (background/foreground) and a request to quit.
    virtual void onFocusLost() {}
    virtual void onFocusGained() {}
    virtual void onMinimized() {}
    virtual void onRestored() {}
    virtual void onQuitRequested() {}

    // The drawing surface now has width x height pixels (the window was
    // resized).
    virtual void onResized(int width, int height) { CC_UNUSED_PARAM(width); CC_UNUSED_PARAM(height); }
};

NS_CC_END

#endif
