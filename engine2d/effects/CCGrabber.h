#ifndef ENGINE2D_GRABBER_H
#define ENGINE2D_GRABBER_H

// Redirects drawing into a texture through a framebuffer object of its own,
// restoring whatever framebuffer (the screen's, a render texture's) and clear
// colour were in force before.

#include "CCGL.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCTexture2D;

class CC_DLL CCGrabber : public CCObject
{
public:
    // Generates the framebuffer name.
    CCGrabber(void);
    // Deletes the framebuffer.
    virtual ~CCGrabber(void);

    // Makes the texture the framebuffer's colour target and binds the
    // previous framebuffer again. A framebuffer that is not complete with it
    // is logged and leaves the grabber unusable (isReady false).
    void grab(CCTexture2D* pTexture);
    // Drawing goes into the grabbed texture over transparent black.
    void beforeRender(CCTexture2D* pTexture);
    // Drawing goes to the previous framebuffer again, with its clear colour.
    void afterRender(CCTexture2D* pTexture);

    // Whether the last grab gave a complete framebuffer.
    bool isReady(void) const { return m_bReady; }

protected:
    GLuint m_FBO;
    GLint m_oldFBO;
    GLfloat m_oldClearColor[4];
    bool m_bReady;
};

NS_CC_END

#endif
