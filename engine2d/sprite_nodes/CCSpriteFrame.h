#ifndef ENGINE2D_SPRITE_FRAME_H
#define ENGINE2D_SPRITE_FRAME_H

// One picture of a sprite sheet: a texture (or the file name of one, loaded
// through the texture cache when first asked for), the picture's rectangle
// in it, whether the packer turned it by 90 degrees, and how it was trimmed
// (offset of the trimmed picture from the untrimmed centre, untrimmed size).
// Geometry is kept in points and in pixels; the setters keep each pair in
// step through the director's content scale factor.

#include <string>

#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCTexture2D;

class CC_DLL CCSpriteFrame : public CCObject
{
public:
    CCSpriteFrame();
    virtual ~CCSpriteFrame();

    // rect in points.
    static CCSpriteFrame* create(const char* filename, const CCRect& rect);
    // rect, offset and untrimmed size in pixels.
    static CCSpriteFrame* create(const char* filename, const CCRect& rect, bool rotated, const CCPoint& offset,
                                 const CCSize& originalSize);
    // The whole image of the file, loaded now; NULL when it cannot be loaded.
    static CCSpriteFrame* create(const char* filename);
    static CCSpriteFrame* createWithTexture(CCTexture2D* pobTexture, const CCRect& rect);
    static CCSpriteFrame* createWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated,
                                            const CCPoint& offset, const CCSize& originalSize);

    bool initWithTexture(CCTexture2D* pobTexture, const CCRect& rect);
    bool initWithTextureFilename(const char* filename, const CCRect& rect);
    bool initWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated, const CCPoint& offset,
                         const CCSize& originalSize);
    bool initWithTextureFilename(const char* filename, const CCRect& rect, bool rotated, const CCPoint& offset,
                                 const CCSize& originalSize);

    virtual CCObject* copyWithZone(CCZone* pZone);

    const CCRect& getRectInPixels(void) { return m_obRectInPixels; }
    void setRectInPixels(const CCRect& rectInPixels);
    bool isRotated(void) { return m_bRotated; }
    void setRotated(bool bRotated) { m_bRotated = bRotated; }
    const CCRect& getRect(void) { return m_obRect; }
    void setRect(const CCRect& rect);
    const CCPoint& getOffsetInPixels(void);
    void setOffsetInPixels(const CCPoint& offsetInPixels);
    const CCSize& getOriginalSizeInPixels(void) { return m_obOriginalSizeInPixels; }
    void setOriginalSizeInPixels(const CCSize& sizeInPixels) { m_obOriginalSizeInPixels = sizeInPixels; }
    const CCSize& getOriginalSize(void) { return m_obOriginalSize; }
    void setOriginalSize(const CCSize& sizeInPoints) { m_obOriginalSize = sizeInPoints; }
    // The texture, or the one of the file name through the texture cache.
    CCTexture2D* getTexture(void);
    void setTexture(CCTexture2D* pobTexture);
    const CCPoint& getOffset(void);
    void setOffset(const CCPoint& offsets);
    const std::string& getTextureFilename() const { return m_strTextureFilename; }

protected:
    CCPoint m_obOffset;
    CCSize m_obOriginalSize;
    CCRect m_obRectInPixels;
    bool m_bRotated;
    CCRect m_obRect;
    CCPoint m_obOffsetInPixels;
    CCSize m_obOriginalSizeInPixels;
    CCTexture2D* m_pobTexture;
    std::string m_strTextureFilename;
};

NS_CC_END

#endif
