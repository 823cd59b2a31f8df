#ifndef ENGINE2D_PLATFORM_LINUX_EGL_VIEW_H
#define ENGINE2D_PLATFORM_LINUX_EGL_VIEW_H

#include <functional>
#include <string>

#include "CCEGLViewProtocol.h"
#include "CCPlatformEventListener.h"

NS_CC_BEGIN

// The GL view bound to the platform backend's window: its frame size is the
// window's drawable size when the view is made, buffer swaps and the keyboard
// go to the backend, and it listens to the backend's events. Touches reach
// the touch slots; a new size re-applies the design resolution policy
// (onResized); focus loss cancels every tracked touch; all other events
// (and focus changes) go on to the event forwarder, the application shell.
//
// The desktop's stand-in for the on-screen keyboard: while text input is on
// (setIMEKeyboardState), committed text, Backspace and Return (as a newline)
// go to the text-input dispatcher, and switching it on or off sends the
// keyboard's will/did show or hide notices with a zero frame (no keyboard
// covers the surface). Text being composed by an input method is held and
// dropped when text is committed or deleted; the commit brings the text.
class CC_DLL CCEGLView : public CCEGLViewProtocol, public CCPlatformEventListener
{
public:
    // The one view, made on first call.
    static CCEGLView* sharedOpenGLView();

    // Stops the frame driver and closes the window.
    virtual void end() override;
    virtual bool isOpenGLReady() override;
    virtual void swapBuffers() override;
    // Called just before each buffer swap, with the frame whole in the back
    // buffer (the client keeps its last frame drawn from there). Empty: none.
    static void setBeforeSwap(const std::function<void()>& observer);
    // Text input on or off. Opening cancels every tracked touch: while the
    // keyboard is up, touch ends may never arrive. Only a change sends the
    // keyboard notices.
    virtual void setIMEKeyboardState(bool bOpen) override;
    bool isKeyboardShown() const;
    // The input method's text being composed ("" when none).
    const std::string& getMarkedText() const { return m_markedText; }
    // Only before the design resolution is set (asserted).
    virtual bool setContentScaleFactor(float contentScaleFactor);

    // While the keyboard is up, a touch that begins lowers it through this
    // handler (the edit box's text field installs it) and goes no further;
    // moves, ends and cancels are dropped. NULL: nothing is lowered.
    typedef bool (*KeyboardDismissHandler)();
    static void setKeyboardDismissHandler(KeyboardDismissHandler handler);

    // Not owned; may be NULL.
    void setEventForwarder(CCPlatformEventListener* pForwarder) { m_pForwarder = pForwarder; }

    // Events from the backend.
    void onTouchesBegin(int num, int ids[], float xs[], float ys[]) override;
    void onTouchesMove(int num, int ids[], float xs[], float ys[]) override;
    void onTouchesEnd(int num, int ids[], float xs[], float ys[]) override;
    void onTouchesCancel(int num, int ids[], float xs[], float ys[]) override;
    void onTextInput(const char* utf8) override;
    void onTextEditing(const char* utf8) override;
    void onKeyDown(ccPlatformKey key) override;
    void onFocusLost() override;
    void onFocusGained() override;
    void onMinimized() override;
    void onRestored() override;
    void onQuitRequested() override;
    // A new surface size: the frame size follows and the design resolution
    // policy is applied again (scales, viewport, the director's projection),
    // so touches map to the same design points; then one frame is drawn at
    // once, unless drawing is stopped. An empty surface changes nothing.
    void onResized(int width, int height) override;

private:
    CCEGLView();
    ~CCEGLView() override;
    CCEGLView(const CCEGLView&);
    CCEGLView& operator=(const CCEGLView&);

    CCPlatformEventListener* m_pForwarder;
    std::string m_markedText;
};

NS_CC_END

#endif
