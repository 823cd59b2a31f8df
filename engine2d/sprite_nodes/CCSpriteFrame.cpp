/*
 * Builds sprite frames and keeps their point and pixel geometry together. The factories make an
 * autoreleased frame and pass it to an init method; the short inits take points, convert them and
 * hand over to the long ones, which take pixels and derive the points. A frame either retains a
 * texture or remembers a file name, which getTexture resolves on demand. The scale factor is read
 * at each conversion, so values already stored do not follow a later change of it.
 */
#include "CCSpriteFrame.h"

#include "CCDirector.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

namespace {

float scaleFactor()
{
    return CCDirector::sharedDirector()->getContentScaleFactor();
}

CCRect rectScaled(const CCRect& r, float f)
{
    return CCRect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}

} // namespace

// The texture pointer has to start as NULL, because the first setTexture compares against it and
// the destructor releases it.
CCSpriteFrame::CCSpriteFrame()
: m_bRotated(false)
, m_pobTexture(NULL)
{
}

CCSpriteFrame::~CCSpriteFrame()
{
    CC_SAFE_RELEASE(m_pobTexture);
}

CCSpriteFrame* CCSpriteFrame::create(const char* filename, const CCRect& rect)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTextureFilename(filename, rect);
    frame->autorelease();
    return frame;
}

CCSpriteFrame* CCSpriteFrame::create(const char* filename, const CCRect& rect, bool rotated, const CCPoint& offset,
                                     const CCSize& originalSize)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTextureFilename(filename, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

CCSpriteFrame* CCSpriteFrame::create(const char* filename)
{
    // Unlike the other factories, this one needs the texture at once, since the rectangle comes
    // from its size. A null name or a failed load therefore gives NULL instead of a frame.
    CCTexture2D* texture = filename ? CCTextureCache::sharedTextureCache()->addImage(filename) : NULL;
    if (!texture) {
        return NULL;
    }
    CCSize size = texture->getContentSize();
    return createWithTexture(texture, CCRect(0, 0, size.width, size.height));
}

CCSpriteFrame* CCSpriteFrame::createWithTexture(CCTexture2D* pobTexture, const CCRect& rect)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTexture(pobTexture, rect);
    frame->autorelease();
    return frame;
}

CCSpriteFrame* CCSpriteFrame::createWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated,
                                                const CCPoint& offset, const CCSize& originalSize)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTexture(pobTexture, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* pobTexture, const CCRect& rect)
{
    // At a scale factor of 2, a rect of (10, 20, 30, 40) points becomes (20, 40, 60, 80) pixels
    // here, and the long overload divides it back for the point copy. The frame counts as
    // untrimmed: no offset, and an original size equal to the rect's.
    CCRect rectInPixels = rectScaled(rect, scaleFactor());
    return initWithTexture(pobTexture, rectInPixels, false, CCPointZero, rectInPixels.size);
}

bool CCSpriteFrame::initWithTextureFilename(const char* filename, const CCRect& rect)
{
    CCRect rectInPixels = rectScaled(rect, scaleFactor());
    return initWithTextureFilename(filename, rectInPixels, false, CCPointZero, rectInPixels.size);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated,
                                    const CCPoint& offset, const CCSize& originalSize)
{
    setTexture(pobTexture);
    const float f = scaleFactor();
    m_obRectInPixels = rect;
    m_obRect = rectScaled(rect, 1.0f / f);
    m_obOffsetInPixels = offset;
    m_obOffset = CCPoint(offset.x / f, offset.y / f);
    m_obOriginalSizeInPixels = originalSize;
    m_obOriginalSize = CCSize(originalSize.width / f, originalSize.height / f);
    // The flag is only stored: width and height are kept as passed in, not swapped for a rotated
    // picture.
    m_bRotated = rotated;
    return true;
}

bool CCSpriteFrame::initWithTextureFilename(const char* filename, const CCRect& rect, bool rotated,
                                            const CCPoint& offset, const CCSize& originalSize)
{
    // Drops any texture from an earlier init, which getTexture would otherwise prefer to the new
    // file name.
    setTexture(NULL);
    // A null name is stored as an empty string, for which getTexture returns NULL.
    m_strTextureFilename = filename ? filename : "";
    const float f = scaleFactor();
    m_obRectInPixels = rect;
    m_obRect = rectScaled(rect, 1.0f / f);
    m_obOffsetInPixels = offset;
    m_obOffset = CCPoint(offset.x / f, offset.y / f);
    m_obOriginalSizeInPixels = originalSize;
    m_obOriginalSize = CCSize(originalSize.width / f, originalSize.height / f);
    m_bRotated = rotated;
    return true;
}

CCObject* CCSpriteFrame::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    CCSpriteFrame* copy = new CCSpriteFrame();
    // Pixel values are passed because the long overload expects them. It also clears the texture,
    // so setTexture must come after it. The copy is not autoreleased: the caller owns it.
    copy->initWithTextureFilename(m_strTextureFilename.c_str(), m_obRectInPixels, m_bRotated, m_obOffsetInPixels,
                                  m_obOriginalSizeInPixels);
    copy->setTexture(m_pobTexture);
    return copy;
}

void CCSpriteFrame::setRect(const CCRect& rect)
{
    m_obRect = rect;
    m_obRectInPixels = rectScaled(rect, scaleFactor());
}

void CCSpriteFrame::setRectInPixels(const CCRect& rectInPixels)
{
    m_obRectInPixels = rectInPixels;
    m_obRect = rectScaled(rectInPixels, 1.0f / scaleFactor());
}

const CCPoint& CCSpriteFrame::getOffset(void)
{
    return m_obOffset;
}

void CCSpriteFrame::setOffset(const CCPoint& offsets)
{
    m_obOffset = offsets;
    const float f = scaleFactor();
    m_obOffsetInPixels = CCPoint(offsets.x * f, offsets.y * f);
}

const CCPoint& CCSpriteFrame::getOffsetInPixels(void)
{
    return m_obOffsetInPixels;
}

void CCSpriteFrame::setOffsetInPixels(const CCPoint& offsetInPixels)
{
    m_obOffsetInPixels = offsetInPixels;
    const float f = scaleFactor();
    m_obOffset = CCPoint(offsetInPixels.x / f, offsetInPixels.y / f);
}

void CCSpriteFrame::setTexture(CCTexture2D* texture)
{
    if (m_pobTexture != texture) {
        ccSetRetained(m_pobTexture, texture);
    }
}

CCTexture2D* CCSpriteFrame::getTexture(void)
{
    if (m_pobTexture) {
        return m_pobTexture;
    }
    if (!m_strTextureFilename.empty()) {
        // The result is not stored in the frame, so every call without a set texture asks the
        // cache again, and the frame holds no reference to what it returns.
        return CCTextureCache::sharedTextureCache()->addImage(m_strTextureFilename.c_str());
    }
    return NULL;
}

NS_CC_END
