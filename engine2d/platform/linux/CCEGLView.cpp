/*
 * Ties the engine's GL view to the window backend. Backend events come in through the on...
 * methods: touches go to the touch handlers, text and keys go to the input dispatcher while text
 * input is on, and other events pass to the forwarder if one is set. Whether the keyboard counts
 * as shown is asked of the backend each time and not stored here, so the touch, text and key paths
 * share one answer. Frames leave through swapBuffers, which finishes the gathered drawing, runs
 * the observer and then swaps.
 */
#include "CCEGLView.h"

#include <cstring>

#include "CCDirectorCaller.h"
#include "CCGL.h"
#include "CCDisplayLinkDirector.h"
#include "CCIMEDispatcher.h"
#include "CCPlatformBackend.h"

NS_CC_BEGIN

CCEGLView* CCEGLView::sharedOpenGLView()
{
    // Built on the first call, and the constructor reads the drawable size, so the backend must
    // have its window by then.
    static CCEGLView s_view;
    return &s_view;
}

CCEGLView::CCEGLView()
    : m_pForwarder(NULL)
{
    CCPlatformBackend* backend = CCPlatformBackend::shared();
    float w = (float)backend->getDrawableWidth();
    float h = (float)backend->getDrawableHeight();
    m_obScreenSize.setSize(w, h);
    m_obDesignResolutionSize.setSize(w, h);
    backend->setEventListener(this);
}

CCEGLView::~CCEGLView()
{
    CCPlatformBackend* backend = CCPlatformBackend::shared();
    // Another listener may have taken the slot since, and that one must stay registered.
    if (backend->getEventListener() == this) {
        backend->setEventListener(NULL);
    }
}

void CCEGLView::end()
{
    // The frame driver goes before the window, so that it is not left driving frames into a closed
    // one.
    CCDirectorCaller::destroy();
    CCPlatformBackend::shared()->closeWindow();
}

bool CCEGLView::isOpenGLReady()
{
    return CCPlatformBackend::shared()->isWindowOpen();
}

namespace {
std::function<void()>& beforeSwap()
{
    static std::function<void()> s_observer;
    return s_observer;
}
} // namespace

void CCEGLView::setBeforeSwap(const std::function<void()>& observer)
{
    // Replaces the earlier observer; there is one slot for the whole process.
    beforeSwap() = observer;
}

void CCEGLView::swapBuffers()
{
    // The frame is whole before anyone sees it.
    ccFlushGatheredQuads();
    if (const std::function<void()>& observer = beforeSwap()) {
        observer();
    }
    CCPlatformBackend::shared()->swapBuffers();
}

bool CCEGLView::isKeyboardShown() const
{
    return CCPlatformBackend::shared()->isTextInputActive();
}

void CCEGLView::setIMEKeyboardState(bool bOpen)
{
    if (bOpen) {
        cancelAllTouches();
    }
    // Must be worked out before the backend is switched, because isKeyboardShown() reads the
    // backend's state and would already give the new answer.
    const bool bChanged = (bOpen != isKeyboardShown());
    m_markedText.clear();
    CCPlatformBackend::shared()->setTextInputActive(bOpen);
    if (!bChanged) {
        return;
    }
    // No keyboard covers the surface on a desktop: the frames are empty.
    CCIMEKeyboardNotificationInfo info;
    // With no animation to wait for, the will and did notices follow each other at once.
    info.begin = CCRectZero;
    info.end = CCRectZero;
    info.duration = 0.0f;
    CCIMEDispatcher* pDispatcher = CCIMEDispatcher::sharedDispatcher();
    if (bOpen) {
        pDispatcher->dispatchKeyboardWillShow(info);
        pDispatcher->dispatchKeyboardDidShow(info);
    } else {
        pDispatcher->dispatchKeyboardWillHide(info);
        pDispatcher->dispatchKeyboardDidHide(info);
    }
}

bool CCEGLView::setContentScaleFactor(float contentScaleFactor)
{
    CCAssert(m_eResolutionPolicy == kResolutionUnKnown, "resolution policy already set");
    m_fScaleX = m_fScaleY = contentScaleFactor;
    return true;
}

namespace {
CCEGLView::KeyboardDismissHandler s_keyboardDismissHandler = NULL;
}

void CCEGLView::setKeyboardDismissHandler(KeyboardDismissHandler handler)
{
    s_keyboardDismissHandler = handler;
}

void CCEGLView::onTouchesBegin(int num, int ids[], float xs[], float ys[])
{
    // The touch is swallowed even when no handler is installed, and the handler's result is not
    // used.
    if (isKeyboardShown()) {
        if (s_keyboardDismissHandler) {
            s_keyboardDismissHandler();
        }
        return;
    }
    handleTouchesBegin(num, ids, xs, ys);
}

void CCEGLView::onTouchesMove(int num, int ids[], float xs[], float ys[])
{
    if (isKeyboardShown()) return;
    handleTouchesMove(num, ids, xs, ys);
}

void CCEGLView::onTouchesEnd(int num, int ids[], float xs[], float ys[])
{
    if (isKeyboardShown()) return;
    handleTouchesEnd(num, ids, xs, ys);
}

void CCEGLView::onTouchesCancel(int num, int ids[], float xs[], float ys[])
{
    if (isKeyboardShown()) return;
    handleTouchesCancel(num, ids, xs, ys);
}

void CCEGLView::onTextInput(const char* utf8)
{
    m_markedText.clear();
    // The dispatcher gets text only while input is on; the forwarder below gets it in either case.
    // The length is in bytes, so one accented letter can count as 2.
    if (utf8 && isKeyboardShown()) {
        CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(utf8, (int)strlen(utf8));
    }
    if (m_pForwarder) m_pForwarder->onTextInput(utf8);
}

void CCEGLView::onTextEditing(const char* utf8)
{
    m_markedText = utf8 ? utf8 : "";
    if (m_pForwarder) m_pForwarder->onTextEditing(utf8);
}

void CCEGLView::onKeyDown(ccPlatformKey key)
{
    // Other keys have no effect on the text here, but every key still reaches the forwarder.
    if (isKeyboardShown()) {
        CCIMEDispatcher* pDispatcher = CCIMEDispatcher::sharedDispatcher();
        if (key == kCCPlatformKeyBackspace) {
            m_markedText.clear();
            pDispatcher->dispatchDeleteBackward();
        } else if (key == kCCPlatformKeyReturn) {
            // The on-screen keyboard's return key types a newline.
            m_markedText.clear();
            pDispatcher->dispatchInsertText("\n", 1);
        }
    }
    if (m_pForwarder) m_pForwarder->onKeyDown(key);
}

void CCEGLView::onFocusLost()
{
    // A finger or button held while focus goes never reports its end here.
    cancelAllTouches();
    if (m_pForwarder) m_pForwarder->onFocusLost();
}

void CCEGLView::onFocusGained()
{
    if (m_pForwarder) m_pForwarder->onFocusGained();
}

void CCEGLView::onMinimized()
{
    if (m_pForwarder) m_pForwarder->onMinimized();
}

void CCEGLView::onRestored()
{
    if (m_pForwarder) m_pForwarder->onRestored();
}

void CCEGLView::onResized(int width, int height)
{
    if (width > 0 && height > 0 &&
        (width != (int)m_obScreenSize.width || height != (int)m_obScreenSize.height)) {
        // The frame size must be stored first, since the policy below is applied against it.
        m_obScreenSize.setSize((float)width, (float)height);
        if (m_eResolutionPolicy == kResolutionUnKnown) {
            // No design resolution yet: it follows the frame, as at creation.
            m_obDesignResolutionSize.setSize((float)width, (float)height);
        } else {
            // The same design size and policy on the new frame; the director
            // hears of it and sets its projection and viewport again.
            CCSize design = m_obDesignResolutionSize;
            setDesignResolutionSize(design.width, design.height, m_eResolutionPolicy);
        }
        // The resized surface never shows a stale frame.
        CCDirector* director = CCDirector::sharedDirector();
        // Only this director type can say whether drawing is stopped; with any other the cast
        // gives null and no extra frame is drawn.
        CCDisplayLinkDirector* link = dynamic_cast<CCDisplayLinkDirector*>(director);
        if (director->getOpenGLView() == this && link && !link->isAnimationStopped()) {
            director->drawScene();
        }
    }
    if (m_pForwarder) m_pForwarder->onResized(width, height);
}

void CCEGLView::onQuitRequested()
{
    // The view closes nothing itself: without a forwarder the request has no effect.
    if (m_pForwarder) m_pForwarder->onQuitRequested();
}

NS_CC_END
