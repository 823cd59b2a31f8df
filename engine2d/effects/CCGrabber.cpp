/*
 * Redirects drawing into a texture through a framebuffer object made in the constructor, which
 * therefore needs a current GL context. grab attaches the texture, beforeRender binds and clears
 * the framebuffer, and afterRender puts back the earlier binding and clear colour.
 */
#include "CCGrabber.h"

#include "CCCommon.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

CCGrabber::CCGrabber(void)
: m_FBO(0)
, m_oldFBO(0)
, m_bReady(false)
{
    m_oldClearColor[0] = m_oldClearColor[1] = m_oldClearColor[2] = m_oldClearColor[3] = 0.0f;
    glGenFramebuffers(1, &m_FBO);
}

CCGrabber::~CCGrabber(void)
{
    if (m_FBO) {
        glDeleteFramebuffers(1, &m_FBO);
    }
}

void CCGrabber::grab(CCTexture2D* pTexture)
{
    m_bReady = false;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, m_FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           pTexture ? pTexture->getName() : 0, 0);
    // The check covers whichever framebuffer is bound, so it must come before the old binding
    // returns.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, m_oldFBO);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        CCLog("Frame Grabber: could not attach texture to framebuffer (status 0x%x)", (unsigned int)status);
        return;
    }
    m_bReady = true;
}

void CCGrabber::beforeRender(CCTexture2D* pTexture)
{
    CC_UNUSED_PARAM(pTexture);
    // grab saves into the same field, so calling it before the matching afterRender would
    // overwrite the binding to restore.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, m_FBO);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_oldClearColor);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CCGrabber::afterRender(CCTexture2D* pTexture)
{
    CC_UNUSED_PARAM(pTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, m_oldFBO);
    glClearColor(m_oldClearColor[0], m_oldClearColor[1], m_oldClearColor[2], m_oldClearColor[3]);
}

NS_CC_END
