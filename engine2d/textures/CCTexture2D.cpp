/*
 * Creates a GL texture from raw pixels, an image, rendered text or a PVR file, and keeps the size,
 * format and alpha facts that drawing needs. Text is rendered to an image, an image is converted
 * to a pixel format, and both end in initWithData, which does the upload; a PVR file skips that
 * path and hands over a finished GL name. Each successful path resets the shader program to the
 * built-in one, which is looked up only when first asked for. The direct drawing calls share one
 * quad routine that binds the texture and program itself.
 */
#include "CCTexture2D.h"

#include <cstdlib>

#include "CCConfiguration.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCImage.h"
#include "CCShaderCache.h"
#include "CCString.h"
#include "CCTexturePVR.h"
#include "CCTexturePixels.h"
#include "ccGLStateCache.h"
#include "ccUtils.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

// The format of textures made from images with alpha; changed by scripts.
static CCTexture2DPixelFormat g_defaultAlphaPixelFormat = kCCTexture2DPixelFormat_Default;

namespace {

// One row per pixel format. The same GL format serves as internal format and as format of the data
// in glTexImage2D. The PVRTC rows hold zeros there because initWithData does not accept those
// formats; their name and bit count are still looked up.
struct FormatInfo
{
    const char* name;
    GLenum format;
    GLenum type;
    unsigned int bitsPerPixel;
};

// Indexed by CCTexture2DPixelFormat. RGB888 counts 32 bits, as it always has.
const FormatInfo kFormats[] = {
    {"RGBA8888", GL_RGBA, GL_UNSIGNED_BYTE, 32},
    {"RGB888", GL_RGB, GL_UNSIGNED_BYTE, 32},
    {"RGB565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16},
    {"A8", GL_ALPHA, GL_UNSIGNED_BYTE, 8},
    {"I8", GL_LUMINANCE, GL_UNSIGNED_BYTE, 8},
    {"AI88", GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16},
    {"RGBA4444", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16},
    {"RGB5A1", GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16},
    {"PVRTC4", 0, 0, 4},
    {"PVRTC2", 0, 0, 2},
};

// Guards the lookups in kFormats, whose rows must stay in the order of the enum.
bool isKnownFormat(int format)
{
    return format >= kCCTexture2DPixelFormat_RGBA8888 && format <= kCCTexture2DPixelFormat_PVRTC2;
}

// Bytes of one texel in the data handed to GL (RGB888 is 3 here, not the 4
// its bit count above says).
unsigned int uploadBytesPerPixel(CCTexture2DPixelFormat format)
{
    if (format == kCCTexture2DPixelFormat_RGB888) {
        return 3;
    }
    // Gives 2 for a 16-bit format. The compressed formats would give 0, so they must not get here.
    return kFormats[format].bitsPerPixel / 8;
}

} // namespace

// A name of 0 means there is no GL texture yet; one of the init methods has to succeed before the
// object can be drawn.
CCTexture2D::CCTexture2D()
: m_ePixelFormat(kCCTexture2DPixelFormat_Default)
, m_uPixelsWide(0)
, m_uPixelsHigh(0)
, m_uName(0)
, m_fMaxS(0.0f)
, m_fMaxT(0.0f)
, m_bHasPremultipliedAlpha(false)
, m_bHasMipmaps(false)
, m_pShaderProgram(NULL)
, m_bDefaultProgram(false)
{
}

CCTexture2D::~CCTexture2D()
{
    CC_SAFE_RELEASE(m_pShaderProgram);
    if (m_uName) {
        ccGLDeleteTexture(m_uName);
    }
}

const char* CCTexture2D::description(void)
{
    return CCString::createWithFormat("<CCTexture2D | Name = %u | Dimensions = %u x %u | Coordinates = (%.2f, %.2f)>",
                                      m_uName, m_uPixelsWide, m_uPixelsHigh, m_fMaxS, m_fMaxT)
        ->getCString();
}

void CCTexture2D::releaseData(void* data)
{
    free(data);
}

void* CCTexture2D::keepData(void* data, unsigned int length)
{
    CC_UNUSED_PARAM(length);
    return data;
}

CCGLProgram* CCTexture2D::getShaderProgram(void)
{
    // The flag is cleared before the lookup, so the shader cache is asked once and later calls
    // return the stored pointer.
    if (m_bDefaultProgram) {
        m_bDefaultProgram = false;
        ccSetRetained(m_pShaderProgram, CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTexture));
    }
    return m_pShaderProgram;
}

void CCTexture2D::setShaderProgram(CCGLProgram* program)
{
    // Clearing the flag makes the caller's choice final: after setting NULL, getShaderProgram
    // returns NULL and not the built-in program.
    m_bDefaultProgram = false;
    ccSetRetained(m_pShaderProgram, program);
}

void CCTexture2D::useDefaultProgram()
{
    CC_SAFE_RELEASE_NULL(m_pShaderProgram);
    m_bDefaultProgram = true;
}

CCSize CCTexture2D::getContentSize(void)
{
    // A texture 200 pixels wide is 100 points wide at a scale factor of 2.
    float factor = CCDirector::sharedDirector()->getContentScaleFactor();
    return CCSize(m_tContentSize.width / factor, m_tContentSize.height / factor);
}

const CCSize& CCTexture2D::getContentSizeInPixels()
{
    return m_tContentSize;
}

bool CCTexture2D::hasPremultipliedAlpha()
{
    return m_bHasPremultipliedAlpha;
}

bool CCTexture2D::hasMipmaps()
{
    return m_bHasMipmaps;
}

// Every upload ends here. The pixel sides describe the data, while contentSize may be smaller and
// then sets how much of the texture is drawn.
bool CCTexture2D::initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, unsigned int pixelsWide,
                               unsigned int pixelsHigh, const CCSize& contentSize)
{
    CCAssert(pixelFormat >= kCCTexture2DPixelFormat_RGBA8888 && pixelFormat <= kCCTexture2DPixelFormat_RGB5A1,
             "0");
    // Rows are tightly packed: GL may only round a row up to 4 bytes when it
    // is a multiple of 4 already, whatever the sides (a power-of-two A8 or
    // RGB888 texture of width 2 has rows of 2 or 6 bytes).
    const FormatInfo& info = kFormats[pixelFormat];
    // An RGB888 row of 3 pixels has 9 bytes and needs alignment 1; one of 4 pixels has 12 bytes
    // and can use 4. With the wrong alignment GL would skip padding that is not there and shear
    // the picture.
    const unsigned long rowBytes = (unsigned long)pixelsWide * uploadBytesPerPixel(pixelFormat);
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowBytes % 4 == 0 ? 4 : 1);

    glGenTextures(1, &m_uName);
    ccGLBindTexture2D(m_uName);
    // GL's default minifying filter expects mipmaps, and a texture without them would be
    // incomplete, so a plain filter is set here. Clamping is what OpenGL ES 2 demands of sides
    // that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glTexImage2D(GL_TEXTURE_2D, 0, info.format, (GLsizei)pixelsWide, (GLsizei)pixelsHigh, 0, info.format,
                 info.type, data);

    m_tContentSize = contentSize;
    m_uPixelsWide = pixelsWide;
    m_uPixelsHigh = pixelsHigh;
    m_ePixelFormat = pixelFormat;
    // Content 100 pixels wide in a texture of 128 gives a max S of 0.78125.
    m_fMaxS = contentSize.width / (float)pixelsWide;
    m_fMaxT = contentSize.height / (float)pixelsHigh;
    // Raw data says nothing about its alpha, so the flag starts false; a caller that knows better
    // sets it after this call.
    m_bHasPremultipliedAlpha = false;
    m_bHasMipmaps = false;
    useDefaultProgram();
    return true;
}

bool CCTexture2D::initWithImage(CCImage* uiImage)
{
    // The release may destroy this object, so nothing may touch a member between it and the
    // return.
    if (uiImage == NULL) {
        this->release();
        return false;
    }
    unsigned int imageWidth = uiImage->getWidth();
    unsigned int imageHeight = uiImage->getHeight();
    unsigned int maxTextureSize = (unsigned int)CCConfiguration::sharedConfiguration()->getMaxTextureSize();
    if (imageWidth > maxTextureSize || imageHeight > maxTextureSize) {
        CCLog("CCTexture2D: image (%u x %u) is bigger than the supported %u x %u", imageWidth, imageHeight,
              maxTextureSize, maxTextureSize);
        this->release();
        return false;
    }
    return initPremultipliedATextureWithImage(uiImage, imageWidth, imageHeight);
}

// Picks the pixel format, converts the pixels if they need it and uploads them. The size has
// already been checked against the GL limit by initWithImage.
bool CCTexture2D::initPremultipliedATextureWithImage(CCImage* image, unsigned int width, unsigned int height)
{
    const bool hasAlpha = image->hasAlpha();
    const CCSize imageSize((float)width, (float)height);
    CCTexture2DPixelFormat pixelFormat;
    // Only images with alpha follow the process-wide default; opaque ones become RGB888, or RGB565
    // when their components have fewer than 8 bits.
    if (hasAlpha) {
        pixelFormat = g_defaultAlphaPixelFormat;
    } else if (image->getBitsPerComponent() >= 8) {
        pixelFormat = kCCTexture2DPixelFormat_RGB888;
    } else {
        pixelFormat = kCCTexture2DPixelFormat_RGB565;
    }

    const unsigned char* source = image->getData();
    unsigned char* converted = NULL;
    if (pixelFormat == kCCTexture2DPixelFormat_PVRTC4 || pixelFormat == kCCTexture2DPixelFormat_PVRTC2) {
        // Compressed formats come from PVR files only; images go up as RGBA.
        pixelFormat = kCCTexture2DPixelFormat_RGBA8888;
    }
    // RGBA8888 pixels are uploaded straight from the image, with no copy.
    if (pixelFormat != kCCTexture2DPixelFormat_RGBA8888) {
        converted = ccTextureConvertPixels(source, (size_t)width * height, hasAlpha, pixelFormat);
        if (converted) {
            // No converted buffer for an opaque RGB888 image is not an error: source still points
            // at the image's own pixels, which are uploaded as they are.
            source = converted;
        } else if (!(pixelFormat == kCCTexture2DPixelFormat_RGB888 && !hasAlpha)) {
            CCLog("CCTexture2D: out of memory converting a %u x %u image", width, height);
            return false;
        }
    }

    initWithData(source, pixelFormat, width, height, imageSize);
    // glTexImage2D has copied the pixels by now, so the buffer can go; when nothing was converted
    // this deletes NULL, which does nothing.
    delete[] converted;

    // Has to follow initWithData, which resets the flag to false.
    m_bHasPremultipliedAlpha = image->isPremultipliedAlpha();
    return true;
}

bool CCTexture2D::initWithString(const char* text, const CCSize& dimensions, CCTextAlignment hAlignment,
                                 CCVerticalTextAlignment vAlignment, const char* fontName, float fontSize)
{
    return initWithString(text, dimensions, hAlignment, vAlignment, fontName, fontSize, NULL);
}

bool CCTexture2D::initWithString(const char* text, const CCSize& dimensions, CCTextAlignment hAlignment,
                                 CCVerticalTextAlignment vAlignment, const char* fontName, float fontSize,
                                 CCImage** kept)
{
    if (kept) {
        *kept = NULL;
    }
    // The alignment is built from two halves: the vertical choice in the high four bits, the
    // horizontal one in the low four. Centred both ways is 0x30 | 0x3 = 0x33, and top left is 0x10
    // | 0x1 = 0x11.
    int vertical = 0;
    switch (vAlignment) {
    case kCCVerticalTextAlignmentTop:
        vertical = 0x10;
        break;
    case kCCVerticalTextAlignmentCenter:
        vertical = 0x30;
        break;
    case kCCVerticalTextAlignmentBottom:
        vertical = 0x20;
        break;
    default:
        CCAssert(false, "false");
        break;
    }
    int horizontal = hAlignment == kCCTextAlignmentLeft ? 0x1 : (hAlignment == kCCTextAlignmentCenter ? 0x3 : 0x2);
    CCImage::ETextAlign align = (CCImage::ETextAlign)(vertical | horizontal);

    CCImage* image = new CCImage();
    bool ok;
    try {
        // A size or side past what an int holds is cut or refused as too
        // large, not wrapped round to a small or negative one.
        ok = image->initWithString(text, ccTruncToInt(dimensions.width), ccTruncToInt(dimensions.height), align,
                                   fontName, ccTruncToInt(fontSize));
        if (ok) {
            // initWithImage releases this texture when it fails (a bitmap past
            // the GL's size limit); the extra reference keeps the promise that
            // a failed text leaves the caller's reference alone.
            retain();
            try {
                ok = initWithImage(image);
            } catch (...) {
                release();
                throw;
            }
            if (ok) {
                // The texture is made, so the extra reference is handed back and the caller's
                // count is as before.
                release();
            }
        }
    } catch (...) {
        // The bitmap is still owned here, so it is released before the exception travels on.
        image->release();
        throw;
    }
    // The reference from new either passes to the caller through kept or is released here, so the
    // bitmap has one owner on both paths.
    if (ok && kept) {
        *kept = image;
    } else {
        image->release();
    }
    return ok;
}

bool CCTexture2D::initWithPVRFile(const char* file)
{
    CCTexturePVR* pvr = new CCTexturePVR();
    if (!pvr->initWithContentsOfFile(file)) {
        // The reader released itself.
        return false;
    }
    // Tells the reader to leave the GL name alone when it goes; this must come before its release
    // below, because this texture now owns that name and deletes it in its destructor.
    pvr->setRetainName(true);
    m_uName = pvr->getName();
    m_fMaxS = 1.0f;
    m_fMaxT = 1.0f;
    m_uPixelsWide = pvr->getWidth();
    m_uPixelsHigh = pvr->getHeight();
    m_tContentSize = CCSize((float)m_uPixelsWide, (float)m_uPixelsHigh);
    m_bHasPremultipliedAlpha = false;
    m_ePixelFormat = pvr->getFormat();
    // The base image counts as the first level, so a file with a single level has no mipmaps.
    m_bHasMipmaps = pvr->getNumberOfMipmaps() > 1;
    pvr->release();
    useDefaultProgram();
    return true;
}

void CCTexture2D::setTexParameters(ccTexParams* texParams)
{
    // Each axis is judged on its own: a 256 x 100 texture may repeat in S but has to clamp in T,
    // since ccNextPOT(100) is 128.
    CCAssert((m_uPixelsWide == ccNextPOT(m_uPixelsWide) || texParams->wrapS == 0x812F)
                 && (m_uPixelsHigh == ccNextPOT(m_uPixelsHigh) || texParams->wrapT == 0x812F),
             "(m_uPixelsWide == ccNextPOT(m_uPixelsWide) || texParams->wrapS == 0x812F) && "
             "(m_uPixelsHigh == ccNextPOT(m_uPixelsHigh) || texParams->wrapT == 0x812F)");
    ccGLBindTexture2D(m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texParams->minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texParams->magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texParams->wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texParams->wrapT);
}

// Smooth scaling. The filter is chosen from m_bHasMipmaps at the time of the call, so call it
// after generateMipmap if the mipmaps are to be used.
void CCTexture2D::setAntiAliasTexParameters()
{
    ccGLBindTexture2D(m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_bHasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Hard-edged pixels. As with the smooth variant, mipmaps are used only if they exist when this is
// called.
void CCTexture2D::setAliasTexParameters()
{
    ccGLBindTexture2D(m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_bHasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void CCTexture2D::generateMipmap()
{
    CCAssert(m_uPixelsWide == ccNextPOT(m_uPixelsWide) && m_uPixelsHigh == ccNextPOT(m_uPixelsHigh),
             "m_uPixelsWide == ccNextPOT(m_uPixelsWide) && m_uPixelsHigh == ccNextPOT(m_uPixelsHigh)");
    // Only the levels are made here. The minifying filter stays as it was, and a plain GL_LINEAR
    // or GL_NEAREST does not read them until one of the two filter setters above, or
    // setTexParameters, selects a mipmap filter.
    ccGLBindTexture2D(m_uName);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_bHasMipmaps = true;
}

const char* CCTexture2D::stringForFormat()
{
    CCAssert(isKnownFormat(m_ePixelFormat), "false");
    // Tests again so that an unknown format yields NULL, not a read outside the table, where the
    // assertion does not stop the program.
    return isKnownFormat(m_ePixelFormat) ? kFormats[m_ePixelFormat].name : NULL;
}

unsigned int CCTexture2D::bitsPerPixelForFormat()
{
    return bitsPerPixelForFormat(m_ePixelFormat);
}

unsigned int CCTexture2D::bitsPerPixelForFormat(CCTexture2DPixelFormat format)
{
    CCAssert(isKnownFormat(format), "false");
    // RGB888 reports 32 although its upload uses 3 bytes per texel, so do not size pixel buffers
    // from this value. An unknown format reports 0.
    return isKnownFormat(format) ? kFormats[format].bitsPerPixel : 0;
}

void CCTexture2D::setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format)
{
    // Textures that already exist keep their format. A PVRTC value is stored as given, but images
    // are then uploaded as RGBA8888.
    g_defaultAlphaPixelFormat = format;
}

CCTexture2DPixelFormat CCTexture2D::defaultAlphaPixelFormat()
{
    return g_defaultAlphaPixelFormat;
}

// Draws four corners as a strip, in the order bottom left, bottom right, top left, top right. Both
// arrays hold x, y pairs in that order.
void CCTexture2D::drawQuad(const GLfloat* vertices, const GLfloat* coordinates)
{
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_TexCoords);
    if (CCGLProgram* program = getShaderProgram()) {
        program->use();
        program->setUniformForModelViewProjectionMatrix();
    }
    ccGLBindTexture2D(m_uName);
    // These are pointers into the caller's memory, so no buffer may be bound to GL_ARRAY_BUFFER,
    // or GL would take them for offsets. The arrays need to live only until glDrawArrays returns.
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void CCTexture2D::drawAtPoint(const CCPoint& point)
{
    // The first row of the data lies at T 0 and is the top of the picture, so the two bottom
    // corners get m_fMaxT and the two top corners 0.
    GLfloat coordinates[] = {0.0f, m_fMaxT, m_fMaxS, m_fMaxT, 0.0f, 0.0f, m_fMaxS, 0.0f};
    // Multiplying by max S gets back the content width: 128 * 0.78125 = 100 pixels.
    GLfloat width = (GLfloat)m_uPixelsWide * m_fMaxS;
    GLfloat height = (GLfloat)m_uPixelsHigh * m_fMaxT;
    GLfloat vertices[] = {point.x,         point.y,          width + point.x, point.y,
                          point.x,         height + point.y, width + point.x, height + point.y};
    drawQuad(vertices, coordinates);
}

void CCTexture2D::drawInRect(const CCRect& rect)
{
    // The same corner order as in drawAtPoint; only the size differs, coming from the rect, so the
    // content is stretched to fill it.
    GLfloat coordinates[] = {0.0f, m_fMaxT, m_fMaxS, m_fMaxT, 0.0f, 0.0f, m_fMaxS, 0.0f};
    GLfloat vertices[] = {rect.origin.x,
                          rect.origin.y,
                          rect.origin.x + rect.size.width,
                          rect.origin.y,
                          rect.origin.x,
                          rect.origin.y + rect.size.height,
                          rect.origin.x + rect.size.width,
                          rect.origin.y + rect.size.height};
    drawQuad(vertices, coordinates);
}

NS_CC_END
