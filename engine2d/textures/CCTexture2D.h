#ifndef ENGINE2D_TEXTURE2D_H
#define ENGINE2D_TEXTURE2D_H

// The one GL texture type of the engine. It owns one texture name and knows
// its pixel format, its size in pixels, the part of it that holds content
// (max S, max T), whether its colours are premultiplied by alpha and whether
// it has mipmaps. Textures are never padded to powers of two: a texture made
// from an image is exactly as large as the image.

#include "CCGeometry.h"
#include "CCGL.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCImage;
class CCGLProgram;

typedef enum {
    kCCTexture2DPixelFormat_RGBA8888,
    kCCTexture2DPixelFormat_RGB888,
    kCCTexture2DPixelFormat_RGB565,
    kCCTexture2DPixelFormat_A8,
    kCCTexture2DPixelFormat_I8,
    kCCTexture2DPixelFormat_AI88,
    kCCTexture2DPixelFormat_RGBA4444,
    kCCTexture2DPixelFormat_RGB5A1,
    kCCTexture2DPixelFormat_PVRTC4,
    kCCTexture2DPixelFormat_PVRTC2,

    kCCTexture2DPixelFormat_Default = kCCTexture2DPixelFormat_RGBA8888,
} CCTexture2DPixelFormat;

class CC_DLL CCTexture2D : public CCObject
{
public:
    CCTexture2D();
    virtual ~CCTexture2D();

    const char* description(void);

    // Frees a buffer with the C allocator; keepData hands data back. Both
    // exist for the scripts.
    void releaseData(void* data);
    void* keepData(void* data, unsigned int length);

    // Uploads tightly packed rows of the format (0 to 7); the texture does not
    // keep data. contentSize is in pixels.
    bool initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, unsigned int pixelsWide,
                      unsigned int pixelsHigh, const CCSize& contentSize);

    // Immediate drawing of the whole texture with its own program, at a
    // point (the texture's content size in pixels) or stretched into a rect.
    void drawAtPoint(const CCPoint& point);
    void drawInRect(const CCRect& rect);

    // A texture of the image in the format that the image's alpha and the
    // default alpha format decide. A null image, or one larger than the
    // maximum texture size, fails and RELEASES THIS TEXTURE: the caller holds
    // no reference afterwards and must not touch the object again.
    bool initWithImage(CCImage* uiImage);

    // Text rendered by the platform's fonts. False (without a release) when
    // the text cannot be rendered.
    bool initWithString(const char* text, const CCSize& dimensions, CCTextAlignment hAlignment,
                        CCVerticalTextAlignment vAlignment, const char* fontName, float fontSize);
    // The same, keeping the rendered bitmap: *image gets it (one reference
    // the caller releases) when the texture is made, NULL otherwise.
    bool initWithString(const char* text, const CCSize& dimensions, CCTextAlignment hAlignment,
                        CCVerticalTextAlignment vAlignment, const char* fontName, float fontSize, CCImage** image);

    // Takes the GL name of a PVR file's texture; false leaves no name.
    bool initWithPVRFile(const char* file);

    // Asserts clamp-to-edge wrapping on a side that is not a power of two.
    void setTexParameters(ccTexParams* texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    // Asserts power-of-two sides.
    void generateMipmap();

    const char* stringForFormat();
    unsigned int bitsPerPixelForFormat();
    unsigned int bitsPerPixelForFormat(CCTexture2DPixelFormat format);

    // Process-wide: the format of new textures made from images with alpha.
    static void setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format);
    static CCTexture2DPixelFormat defaultAlphaPixelFormat();

    const CCSize& getContentSizeInPixels();
    bool hasPremultipliedAlpha();
    bool hasMipmaps();

    virtual CCTexture2DPixelFormat getPixelFormat(void) { return m_ePixelFormat; }
    virtual unsigned int getPixelsWide(void) { return m_uPixelsWide; }
    virtual unsigned int getPixelsHigh(void) { return m_uPixelsHigh; }
    virtual GLuint getName(void) { return m_uName; }
    virtual GLfloat getMaxS(void) { return m_fMaxS; }
    virtual void setMaxS(GLfloat maxS) { m_fMaxS = maxS; }
    virtual GLfloat getMaxT(void) { return m_fMaxT; }
    virtual void setMaxT(GLfloat maxT) { m_fMaxT = maxT; }
    // In points (pixels divided by the director's content scale factor).
    virtual CCSize getContentSize(void);
    // The program set, else the built-in "position and texture" one (asked
    // for from the shader cache at the first call after the texture was made,
    // so that a texture never drawn on its own does not have it built).
    virtual CCGLProgram* getShaderProgram(void);
    virtual void setShaderProgram(CCGLProgram* program);

private:
    bool initPremultipliedATextureWithImage(CCImage* image, unsigned int pixelsWide, unsigned int pixelsHigh);
    void drawQuad(const GLfloat* vertices, const GLfloat* coordinates);
    // Drops the program set: the built-in one is handed out from now on.
    void useDefaultProgram();

    CCTexture2DPixelFormat m_ePixelFormat;
    unsigned int m_uPixelsWide;
    unsigned int m_uPixelsHigh;
    GLuint m_uName;
    GLfloat m_fMaxS;
    GLfloat m_fMaxT;
    CCSize m_tContentSize;
    bool m_bHasPremultipliedAlpha;
    bool m_bHasMipmaps;
    CCGLProgram* m_pShaderProgram;
    // No program set since the texture was made: getShaderProgram hands out
    // the built-in one.
    bool m_bDefaultProgram;
};

NS_CC_END

#endif
