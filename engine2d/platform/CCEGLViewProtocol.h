#ifndef ENGINE2D_EGL_VIEW_PROTOCOL_H
#define ENGINE2D_EGL_VIEW_PROTOCOL_H

// The platform-independent half of the GL view: frame size (surface pixels),
// design resolution and policy with the derived scales and viewport, GL
// viewport and scissor in design units, and the turning of raw platform
// touches into CCTouch objects held in five touch slots.

#include <functional>

#include "CCGeometry.h"
#include "EGLTouchDelegate.h"

NS_CC_BEGIN

// Scripts may pass any integer, hence the fixed underlying type.
enum ResolutionPolicy : int {
    // Each axis scaled on its own: fills the frame, distorted when the aspect
    // ratios differ.
    kResolutionExactFit,
    // Both axes take the larger scale: fills the frame, some of the design
    // space falls outside.
    kResolutionNoBorder,
    // Both axes take the smaller scale: the whole design space, with bars.
    kResolutionShowAll,
    kResolutionUnKnown,
};

// Keyboard movement as the native view reports it to the text-input
// dispatcher: frames in design units from the bottom left of the surface.
typedef struct
{
    CCRect begin;
    CCRect end;
    float duration;
} CCIMEKeyboardNotificationInfo;

class CC_DLL CCEGLViewProtocol
{
public:
    enum { kMaxTouches = 5, kViewNameSize = 50 };

    CCEGLViewProtocol();
    virtual ~CCEGLViewProtocol();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool bOpen) = 0;

    virtual const CCSize& getFrameSize() const;
    // Sets both the frame size and the design size.
    virtual void setFrameSize(float width, float height);
    virtual CCSize getVisibleSize() const;
    virtual CCPoint getVisibleOrigin() const;
    // Asserts a known policy; a zero (or negative) size changes nothing.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const CCSize& getDesignResolutionSize() const;
    // Not owned.
    virtual void setTouchDelegate(EGLTouchDelegate* pDelegate);
    // glViewport / glScissor of a box in design units (origin bottom left).
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    // Keeps at most 49 bytes (and the terminator); NULL or "" is ignored.
    virtual void setViewName(const char* pszViewName);
    const char* getViewName() const { return m_szViewName; }

    // Raw touches: entry i is a finger with identity ids[i] at pixel
    // position (xs[i], ys[i]) from the top left of the surface.
    virtual void handleTouchesBegin(int num, int ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, int ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, int ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, int ids[], float xs[], float ys[]);
    // Cancels every tracked touch at its last point (one touchesCancelled
    // with all of them, none when nothing is tracked), freeing every slot.
    // Run when the keyboard shows or the window loses focus, since their ends
    // may never be reported.
    virtual void cancelAllTouches();

    const CCRect& getViewPortRect() const { return m_obViewPortRect; }
    float getScaleX() const { return m_fScaleX; }
    float getScaleY() const { return m_fScaleY; }
    ResolutionPolicy getResolutionPolicy() const { return m_eResolutionPolicy; }

    // What the director does when the design resolution is set: take the
    // design size as its window size, rebuild the statistics labels and
    // apply the default GL state. Installed by the director.
    typedef std::function<void(const CCSize& designSize)> ResolutionChangedHandler;
    static void setResolutionChangedHandler(const ResolutionChangedHandler& handler);

private:
    void getSetOfTouchesEndOrCancel(CCSet& set, int num, int ids[], float xs[], float ys[]);
    CCPoint toViewPoint(float px, float py) const;

protected:
    EGLTouchDelegate* m_pDelegate;
    CCSize m_obScreenSize;
    CCSize m_obDesignResolutionSize;
    CCRect m_obViewPortRect;
    char m_szViewName[kViewNameSize];
    float m_fScaleX;
    float m_fScaleY;
    ResolutionPolicy m_eResolutionPolicy;
};

NS_CC_END

#endif
