/*
 * Builds a GL framebuffer around a texture and switches drawing into it and back. Every creation
 * path ends in initWithPixels, which checks the size, uploads the first pixels, attaches the
 * buffers and makes the sprite that shows the result. After that, begin() and end() carry all the
 * work: the clearing calls and the pixel read-back run between them, except clearStencil, which
 * acts on whatever is bound. The two share a nesting count and the saved framebuffer binding, so
 * each begin() needs its end(). Saving goes through newCCImage, which reads the pixels back and
 * turns them top row first.
 */
#include "CCRenderTexture.h"

#include "CCCreate.h"
#include "CCStructuralHold.h"
#include "CCObjectHold.h"

#include <cstring>
#include <new>
#include <vector>

#include "CCCommon.h"
#include "CCConfiguration.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCSprite.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/mat4.h"
#include "ccUtils.h"

#ifndef GL_DEPTH24_STENCIL8_OES
#define GL_DEPTH24_STENCIL8_OES 0x88F0
#endif

NS_CC_BEGIN

namespace {

// The zeros a new render texture starts from, for the sizes most have (a
// label's outline, a snapshot of part of the screen): one buffer, made once
// and never written, so making a render texture allocates and clears no
// memory of its own. Larger ones get a buffer of their own.
const size_t kSharedZeroBytes = 1u << 20;

const void* sharedZeros()
{
    // The function-local static runs calloc on the first call only. If that fails, the pointer
    // stays NULL for good and initWithPixels falls back to a buffer of its own each time.
    static const void* zeros = calloc(kSharedZeroBytes, 1);
    return zeros;
}

} // namespace

// The zero handles and NULL pointers matter to the destructor, which may run after an init that
// failed at any step and must free only what was made.
CCRenderTexture::CCRenderTexture()
: m_pSprite(NULL)
, m_uFBO(0)
, m_uDepthRenderBufffer(0)
, m_nOldFBO(0)
, m_pTexture(NULL)
, m_pTextureCopy(NULL)
, m_ePixelFormat(kCCTexture2DPixelFormat_RGBA8888)
, m_nBeginDepth(0)
{
}

CCRenderTexture::~CCRenderTexture()
{
    ccReleaseHeld(this, m_pSprite);
    CC_SAFE_RELEASE(m_pTexture);
    CC_SAFE_RELEASE(m_pTextureCopy);
    if (m_uFBO) {
        glDeleteFramebuffers(1, &m_uFBO);
    }
    if (m_uDepthRenderBufffer) {
        glDeleteRenderbuffers(1, &m_uDepthRenderBufffer);
    }
}

CCRenderTexture* CCRenderTexture::create(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat)
{
    return ccCreateBy<CCRenderTexture>([&](CCRenderTexture* p) {
        return p->initWithWidthAndHeight(w, h, eFormat, uDepthStencilFormat);
    });
}

CCRenderTexture* CCRenderTexture::create(int w, int h, CCTexture2DPixelFormat eFormat)
{
    return create(w, h, eFormat, 0);
}

CCRenderTexture* CCRenderTexture::create(int w, int h)
{
    return create(w, h, kCCTexture2DPixelFormat_RGBA8888, 0);
}

// The formats a framebuffer can draw into.
static bool isColorRenderable(CCTexture2DPixelFormat eFormat)
{
    switch (eFormat) {
    case kCCTexture2DPixelFormat_RGBA8888:
    case kCCTexture2DPixelFormat_RGB888:
    case kCCTexture2DPixelFormat_RGB565:
    case kCCTexture2DPixelFormat_RGBA4444:
    case kCCTexture2DPixelFormat_RGB5A1:
        return true;
    default:
        return false;
    }
}

CCRenderTexture* CCRenderTexture::createWithPixels(int w, int h, const void* pixels)
{
    return ccCreateBy<CCRenderTexture>([&](CCRenderTexture* p) {
        // NULL has to be refused here, because initWithPixels takes NULL to mean "start from
        // zeros" and would succeed with a transparent texture.
        return pixels && p->initWithPixels(w, h, kCCTexture2DPixelFormat_RGBA8888, 0, pixels);
    });
}

bool CCRenderTexture::initWithWidthAndHeight(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat)
{
    return initWithPixels(w, h, eFormat, uDepthStencilFormat, NULL);
}

bool CCRenderTexture::initWithPixels(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat,
                                     const void* pixels)
{
    CCAssert(eFormat != kCCTexture2DPixelFormat_A8, "only RGB and RGBA formats are valid for a render texture");
    // Repeats the assert's refusal of A8 for builds where asserts are compiled out, and turns away
    // every other format the switch does not list.
    if (!isColorRenderable(eFormat)) {
        CCLog("CCRenderTexture: pixel format %d cannot be drawn into", (int)eFormat);
        return false;
    }

    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    const float fw = w * scale;
    const float fh = h * scale;
    CCConfiguration* conf = CCConfiguration::sharedConfiguration();
    const float maxSize = (float)conf->getMaxTextureSize();
    // The float test also catches NaN and sizes an int cannot hold.
    if (!(fw >= 1.0f && fh >= 1.0f && fw <= maxSize && fh <= maxSize)) {
        CCLog("CCRenderTexture: a size of %d x %d points is not a drawable texture size", w, h);
        return false;
    }
    // Drops any fraction: 33 points at a scale of 1.5 are 49.5, so 49 pixels. The range test above
    // has to come first, since it guarantees at least 1 and a value that fits an int.
    const int pixelW = (int)fw;
    const int pixelH = (int)fh;

    // Remembered so that the binding can be put back once the new framebuffer is set up. begin()
    // later reuses the same field for its own save.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_nOldFBO);

    unsigned int powW = (unsigned int)pixelW;
    unsigned int powH = (unsigned int)pixelH;
    // Without support for other sizes the texture is rounded up, 200 x 100 pixels becoming 256 x
    // 128. The content size passed to initWithData stays 200 x 100, and that is what begin() and
    // newCCImage work with.
    if (!conf->supportsNPOT()) {
        powW = (unsigned int)ccNextPOT((unsigned long)pixelW);
        powH = (unsigned int)ccNextPOT((unsigned long)pixelH);
    }
    // Tested again because rounding up can pass a limit that is not itself a power of two.
    if (powW > (unsigned int)maxSize || powH > (unsigned int)maxSize) {
        CCLog("CCRenderTexture: a size of %d x %d points is not a drawable texture size", w, h);
        return false;
    }

    if (pixels && (powW != (unsigned int)w || powH != (unsigned int)h)) {
        // The given pixels cover w x h pixels, not this texture.
        return false;
    }

    // Zero-filled pixels, so a new render texture is transparent black.
    const size_t bytes = (size_t)powW * powH * 4;
    void* owned = NULL;
    // Picks the source of the first pixels: the caller's, the shared zeros, or NULL to ask for a
    // private buffer. The size counts 4 bytes a pixel, the widest format accepted, so it also
    // covers the narrower ones. 512 x 512 needs exactly 1 << 20 bytes and still shares; 1024 x 512
    // does not.
    const void* data = pixels ? pixels : (bytes <= kSharedZeroBytes ? sharedZeros() : NULL);
    if (!data) {
        owned = calloc((size_t)powW * powH, 4);
        if (!owned) {
            CCLog("CCRenderTexture: not enough memory for %u x %u pixels", powW, powH);
            return false;
        }
        data = owned;
    }
    m_ePixelFormat = eFormat;

    CC_SAFE_RELEASE_NULL(m_pTexture);
    m_pTexture = new CCTexture2D();
    if (!m_pTexture->initWithData(data, eFormat, powW, powH, CCSizeMake((float)pixelW, (float)pixelH))) {
        CC_SAFE_RELEASE_NULL(m_pTexture);
        free(owned);
        CCLog("CCRenderTexture: the texture could not be made");
        return false;
    }

    GLint oldRBO = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

    // Failing to make this second texture does not fail the init: the pointer goes back to NULL
    // and begin() then leaves out the attachment switch.
    if (conf->checkForGLExtension("GL_QCOM")) {
        m_pTextureCopy = new CCTexture2D();
        if (!m_pTextureCopy->initWithData(data, eFormat, powW, powH, CCSizeMake((float)pixelW, (float)pixelH))) {
            CC_SAFE_RELEASE_NULL(m_pTextureCopy);
        }
    }
    // Freed only now because both textures are filled from it. It is NULL, and the call does
    // nothing, when the pixels came from the caller or from the shared zeros.
    free(owned);

    glGenFramebuffers(1, &m_uFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_pTexture->getName(), 0);

    if (uDepthStencilFormat != 0) {
        glGenRenderbuffers(1, &m_uDepthRenderBufffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_uDepthRenderBufffer);
        // Sized like the rounded texture, not like the content, because OpenGL ES 2.0 wants all
        // attachments of a framebuffer to have the same dimensions.
        glRenderbufferStorage(GL_RENDERBUFFER, uDepthStencilFormat, (GLsizei)powW, (GLsizei)powH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_uDepthRenderBufffer);
        // This format packs depth and stencil into one render buffer, so the same buffer is
        // attached at both points. With any other format no stencil is attached.
        if (uDepthStencilFormat == GL_DEPTH24_STENCIL8_OES) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_uDepthRenderBufffer);
        }
    }

    // A framebuffer GL cannot draw into would swallow every drawing
    // silently; refuse it now instead.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);

    // Both bindings are restored before the status is looked at, so a refused framebuffer leaves
    // the caller's GL state as it was. The status itself had to be read earlier, while the new
    // framebuffer was still bound.
    glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)oldRBO);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)m_nOldFBO);

    if (status != GL_FRAMEBUFFER_COMPLETE) {
        CCLog("CCRenderTexture: the framebuffer is not complete (status 0x%x)", (unsigned int)status);
        // The destructor deletes the framebuffer and the render buffer.
        CC_SAFE_RELEASE_NULL(m_pTexture);
        // Empties GL's queue of error flags, so that a later glGetError elsewhere does not report
        // this failure as its own.
        while (glGetError() != GL_NO_ERROR) {
        }
        return false;
    }

    m_pTexture->setAliasTexParameters();
    // The texture and the sprite are held here, not only by the child list:
    // a script may remove or replace the sprite and still draw into this
    // render texture.
    ccSetHeld(this, m_pSprite, CCSprite::createWithTexture(m_pTexture));
    m_pSprite->setScaleY(-1);
    addChild(m_pSprite);
    // Treats the texture's colours as already multiplied by their alpha. A pixel (0.5, 0, 0, 0.5)
    // over white gives red 0.5 + 1 * 0.5 = 1 and green and blue 0.5.
    ccBlendFunc tBlendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    m_pSprite->setBlendFunc(tBlendFunc);
    return true;
}

void CCRenderTexture::setSprite(CCSprite* pSprite)
{
    // Only the held pointer changes. The vertical flip, the blend function and the addChild that
    // the init gave its own sprite are not applied to the new one.
    ccSetHeld(this, m_pSprite, pSprite);
}

void CCRenderTexture::begin()
{
    // The count goes up even when the call returns early, so that the matching end() has something
    // to take down. The first call sees 0 and goes on; a nested one sees 1 or more and switches
    // nothing.
    if (m_nBeginDepth++ > 0 || !m_pTexture) {
        return;
    }
    kmGLPushMatrix();

    const CCSize& texSize = m_pTexture->getContentSizeInPixels();
    CCSize size = CCDirector::sharedDirector()->getWinSizeInPixels();
    const float widthRatio = size.width / texSize.width;
    const float heightRatio = size.height / texSize.height;

    // Scene coordinates map onto the texture as they would onto the window.
    glViewport(0, 0, (GLsizei)texSize.width, (GLsizei)texSize.height);
    kmMat4 orthoMatrix;
    // Makes up for the smaller viewport. With a window 960 pixels wide and a texture of 480 the
    // ratio is 2, the range is -0.5 to 0.5 and x is scaled by 2, which cancels the halved
    // viewport, so drawings keep their size in pixels.
    kmMat4OrthographicProjection(&orthoMatrix, -1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio,
                                 1.0f / heightRatio, -1, 1);
    kmGLMultMatrix(&orthoMatrix);

    // Read afresh at each outermost begin() rather than assumed to be the window's, so a pair may
    // run inside the pair of another render texture, provided the inner one ends first.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_nOldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFBO);

    // Drivers of that family need the attachment switched once per frame.
    if (m_pTextureCopy) {
        // The copy is attached while clearing so that the colour clear falls on it, and the real
        // texture keeps what was drawn in earlier pairs.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_pTextureCopy->getName(), 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_pTexture->getName(), 0);
    }
}

void CCRenderTexture::end()
{
    // Stops the count from going below zero, and keeps a stray call from popping a matrix that
    // begin() never pushed.
    if (m_nBeginDepth == 0) {
        CCLog("CCRenderTexture: end() without begin()");
        return;
    }
    if (--m_nBeginDepth > 0 || !m_pTexture) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)m_nOldFBO);
    kmGLPopMatrix();
    CCDirector* director = CCDirector::sharedDirector();
    // Hands the director its own current projection so that it is applied anew: begin() changed
    // the viewport, and this method makes no glViewport call itself.
    director->setProjection(director->getProjection());
}

void CCRenderTexture::beginWithClear(float r, float g, float b, float a)
{
    begin();
    GLfloat clearColor[4];
    // Clear values are global GL state, so they are read before being changed and put back after
    // the clear; otherwise the next clear of the window would use this colour.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
}

void CCRenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    begin();
    GLfloat clearColor[4];
    GLfloat depthClearValue;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClearValue);
    glClearColor(r, g, b, a);
    glClearDepthf(depthValue);
    // Clearing a buffer that the framebuffer does not have has no effect in GL, so a render
    // texture made without a depth format may come through here too.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClearDepthf(depthClearValue);
}

void CCRenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    begin();
    GLfloat clearColor[4];
    GLfloat depthClearValue;
    GLint stencilClearValue;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClearValue);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClearValue);
    glClearColor(r, g, b, a);
    glClearDepthf(depthValue);
    glClearStencil(stencilValue);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClearDepthf(depthClearValue);
    glClearStencil(stencilClearValue);
}

void CCRenderTexture::clear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a);
    end();
}

void CCRenderTexture::clearDepth(float depthValue)
{
    // Inside an open pair this begin() and the end() below only move the count, and the clear acts
    // on the framebuffer already bound.
    begin();
    GLfloat depthClearValue;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClearValue);
    glClearDepthf(depthValue);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(depthClearValue);
    end();
}

void CCRenderTexture::clearStencil(int stencilValue)
{
    GLint stencilClearValue;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClearValue);
    glClearStencil(stencilValue);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(stencilClearValue);
}

CCImage* CCRenderTexture::newCCImage()
{
    if (!m_pTexture) {
        return NULL;
    }
    // Reading RGBA bytes back works for every format the framebuffer can
    // draw into; the image is RGBA8 whatever the texture holds.
    const CCSize& s = m_pTexture->getContentSizeInPixels();
    // The content size, not the rounded texture size, so padding is left out: for 200 x 100 pixels
    // in a 256 x 128 texture, 200 * 4 * 100 = 80000 bytes are read.
    const int nSavedBufferWidth = (int)s.width;
    const int nSavedBufferHeight = (int)s.height;
    const size_t rowBytes = (size_t)nSavedBufferWidth * 4;
    const size_t total = rowBytes * (size_t)nSavedBufferHeight;

    std::vector<GLubyte> pBuffer;
    std::vector<GLubyte> pTempData;
    pBuffer.resize(total);
    pTempData.resize(total);

    begin();
    // Tells GL to put no padding after a row, so that row i starts at i * rowBytes, as the copy
    // below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, nSavedBufferWidth, nSavedBufferHeight, GL_RGBA, GL_UNSIGNED_BYTE, pTempData.data());
    end();

    // The framebuffer's first row is the bottom one; the image's is the top.
    for (int i = 0; i < nSavedBufferHeight; ++i) {
        // With a height of 3, image row 0 takes framebuffer row 2, row 1 stays in the middle and
        // row 2 takes row 0.
        memcpy(&pBuffer[(size_t)i * rowBytes], &pTempData[(size_t)(nSavedBufferHeight - i - 1) * rowBytes], rowBytes);
    }

    CCImage* pImage = new CCImage();
    if (!pImage->initWithImageData(pBuffer.data(), (int)total, CCImage::kFmtRawData, nSavedBufferWidth,
                                   nSavedBufferHeight, 8)) {
        delete pImage;
        return NULL;
    }
    return pImage;
}

bool CCRenderTexture::saveToFile(const char* szFilePath)
{
    if (!szFilePath) {
        return false;
    }
    CCImage* pImage = newCCImage();
    if (!pImage) {
        return false;
    }
    bool bRet = pImage->saveToFile(szFilePath, false);
    // Gives up the reference that newCCImage handed over, whether or not the save worked.
    pImage->release();
    return bRet;
}

bool CCRenderTexture::saveToFile(const char* fileName, tCCImageFormat format)
{
    CCAssert(format == kCCImageFormatJPEG || format == kCCImageFormatPNG,
             "the image can only be saved as JPG or PNG format");
    // The format is only checked, here and in the assert; it is not passed on to the image's
    // saveToFile.
    if (!fileName || (format != kCCImageFormatJPEG && format != kCCImageFormatPNG)) {
        return false;
    }
    CCImage* pImage = newCCImage();
    if (!pImage) {
        return false;
    }
    std::string fullpath = CCFileUtils::sharedFileUtils()->getWriteablePath() + fileName;
    bool bRet = pImage->saveToFile(fullpath.c_str(), true);
    pImage->release();
    return bRet;
}

NS_CC_END
