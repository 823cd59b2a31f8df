#ifndef ENGINE2D_RENDER_TEXTURE_H
#define ENGINE2D_RENDER_TEXTURE_H

// An off-screen drawing target: a GL framebuffer object whose colour
// attachment is a texture, shown in the scene by a sprite child (flipped
// vertically, since framebuffer rows run bottom-up). Between begin() and
// end() everything visited or drawn lands in the texture, with scene
// coordinates mapped onto it as they would be onto the window. The pixels
// can be read back into an image and saved as PNG or JPEG.
//
// begin()/end() pairs do not nest. Main thread only, GL context current.

#include "CCImage.h"
#include "CCNode.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

class CCSprite;

typedef enum eImageFormat {
    kCCImageFormatJPEG = 0,
    kCCImageFormatPNG = 1,
} tCCImageFormat;

class CC_DLL CCRenderTexture : public CCNode
{
public:
    CCRenderTexture();
    virtual ~CCRenderTexture();

    // w and h in points. The pixel format must be one the framebuffer can
    // draw into (RGBA8888, RGB888, RGB565, RGBA4444, RGB5A1); depthStencilFormat
    // is a GL render-buffer format, 0 for none. NULL when the size is not a
    // drawable texture size or GL cannot make the framebuffer.
    static CCRenderTexture* create(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat);
    static CCRenderTexture* create(int w, int h, CCTexture2DPixelFormat eFormat);
    static CCRenderTexture* create(int w, int h);
    bool initWithWidthAndHeight(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat = 0);
    // An RGBA8888 render texture, without depth, that starts with the given
    // pixels instead of transparent black: w x h RGBA8 rows, bottom row
    // first. NULL, as create, and also when the texture's pixel size would
    // not be w x h (a content scale, or sizes rounded up to powers of two).
    static CCRenderTexture* createWithPixels(int w, int h, const void* pixels);

    // Redirects drawing into the texture, and back.
    void begin();
    void end();
    // begin(), then clears with those values; the previous clear values are
    // restored.
    void beginWithClear(float r, float g, float b, float a);
    void beginWithClear(float r, float g, float b, float a, float depthValue);
    void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    // beginWithClear(r, g, b, a) then end().
    void clear(float r, float g, float b, float a);
    // begin(), clears only the depth buffer, end().
    void clearDepth(float depthValue);
    // Clears the stencil of the framebuffer bound now (call between begin
    // and end).
    void clearStencil(int stencilValue);

    // A new image of the texture's pixels, top row first, owned by the
    // caller; NULL without a texture.
    CCImage* newCCImage();
    // Saved to the path as given, alpha kept (PNG when the path says so,
    // else JPEG).
    bool saveToFile(const char* szFilePath);
    // Saved under the writable directory, without alpha; the file name's
    // suffix decides the file type.
    bool saveToFile(const char* name, tCCImageFormat format);

    // The sprite that shows the texture; setSprite retains the new one and
    // does not touch the children.
    virtual CCSprite* getSprite() { return m_pSprite; }
    virtual void setSprite(CCSprite* pSprite);

    GLuint getFramebuffer() const { return m_uFBO; }
    GLuint getDepthRenderBuffer() const { return m_uDepthRenderBufffer; }
    CCTexture2DPixelFormat getPixelFormat() const { return m_ePixelFormat; }

protected:
    bool initWithPixels(int w, int h, CCTexture2DPixelFormat eFormat, GLuint uDepthStencilFormat, const void* pixels);
    CCSprite* m_pSprite;           // retained
    GLuint m_uFBO;
    GLuint m_uDepthRenderBufffer;
    GLint m_nOldFBO;
    CCTexture2D* m_pTexture;       // retained
    CCTexture2D* m_pTextureCopy;   // owned; only for the GL_QCOM workaround
    CCTexture2DPixelFormat m_ePixelFormat;
    // begin() calls not yet ended: only the outermost pair switches the
    // framebuffer, so a stray nested pair or an end() without begin() is
    // harmless.
    int m_nBeginDepth;
};

NS_CC_END

#endif
