#ifndef ENGINE2D_TEXTURE_PVR_H
#define ENGINE2D_TEXTURE_PVR_H

// Reader of PowerVR texture files (version-2 header, tag "PVR!"), whole or
// wrapped in CCZ or gzip. Splits the payload into mipmap levels and uploads
// them as one GL texture. Short-lived: CCTexture2D::initWithPVRFile creates
// one, takes its GL name (setRetainName) and releases it.

#include "CCGL.h"
#include "CCObject.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

enum {
    CC_PVRMIPMAP_MAX = 16,
};

struct ccPVRMipmap
{
    unsigned char* address;
    unsigned int len;
};

class CC_DLL CCTexturePVR : public CCObject
{
public:
    CCTexturePVR();
    virtual ~CCTexturePVR();

    // Reads, splits and uploads. On failure the reader RELEASES ITSELF: the
    // caller must not touch it again.
    bool initWithContentsOfFile(const char* path);

    // Validates the header against the data's length and fills the mipmap
    // table with pointers into data. False for a file it cannot show.
    bool unpackPVRData(unsigned char* data, unsigned int length);
    // Uploads the levels of the table; true with name 0 when there are none.
    bool createGLTexture();

    unsigned int getNumberOfMipmaps() { return m_uNumberOfMipmaps; }
    const ccPVRMipmap& getMipmap(unsigned int level) { return m_asMipmaps[level]; }
    unsigned int getWidth() { return m_uWidth; }
    unsigned int getHeight() { return m_uHeight; }
    GLuint getName() { return m_uName; }
    bool hasAlpha() { return m_bHasAlpha; }
    bool isRetainName() { return m_bRetainName; }
    void setRetainName(bool retainName) { m_bRetainName = retainName; }
    CCTexture2DPixelFormat getFormat() { return m_eFormat; }

private:
    ccPVRMipmap m_asMipmaps[CC_PVRMIPMAP_MAX];
    unsigned int m_uNumberOfMipmaps;
    unsigned int m_uTableFormatIndex;
    unsigned int m_uWidth;
    unsigned int m_uHeight;
    GLuint m_uName;
    bool m_bHasAlpha;
    bool m_bRetainName;
    CCTexture2DPixelFormat m_eFormat;
};

NS_CC_END

#endif
