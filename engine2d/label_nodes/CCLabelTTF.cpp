#include "CCLabelTTF.h"
#include "CCCreate.h"
#include "CCLabelOutline.h"
#include "CCNodeDepth.h"
#include "CCStructuralHold.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "CCCamera.h"
#include "CCCommon.h"
#include "CCConfiguration.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCGLProgram.h"
#include "CCGridBase.h"
#include "CCImage.h"
#include "CCPointExtension.h"
#include "CCObjectHold.h"
#include "CCRenderTexture.h"
#include "CCShaderCache.h"
#include "CCString.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

bool CCLabelTTF::m_globalStrokeEnable = true;
bool CCLabelTTF::s_outlinesOnProcessor = true;
unsigned long CCLabelTTF::s_outlinesOnProcessorMade = 0;

namespace {

const int kOutlineStamps = 12;

} // namespace

CCLabelTTF::CCLabelTTF()
    : m_hAlignment(kCCTextAlignmentCenter)
    , m_vAlignment(kCCVerticalTextAlignmentTop)
    , m_fFontSize(0.0f)
    , m_bStrokeAllowed(true)
    , m_fStrokeSize(1.0f)
    , m_pStrokeNode(NULL)
    , m_pTextImage(NULL)
{
    m_tStrokeColor = ccc3(0, 0, 0);
}

CCLabelTTF::~CCLabelTTF()
{
    ccReleaseHeld(this, m_pStrokeNode);
}

const char* CCLabelTTF::description()
{
    return CCString::createWithFormat("<CCLabelTTF | FontName = %s, FontSize = %.1f>", m_sFontName.c_str(),
                                      m_fFontSize)
        ->getCString();
}

// ---- creation

CCLabelTTF* CCLabelTTF::create()
{
    CCLabelTTF* label = new CCLabelTTF();
    if (label->init()) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize)
{
    return create(string, fontName, fontSize, CCSizeZero, kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop);
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                               CCTextAlignment hAlignment)
{
    return create(string, fontName, fontSize, dimensions, hAlignment, kCCVerticalTextAlignmentTop);
}

CCLabelTTF* CCLabelTTF::create(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                               CCTextAlignment hAlignment, CCVerticalTextAlignment vAlignment)
{
    return ccCreateBy<CCLabelTTF>([&](CCLabelTTF* label) {
        return label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment);
    });
}

bool CCLabelTTF::init()
{
    return initWithString("", "Helvetica", 12, CCSizeZero, kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop);
}

bool CCLabelTTF::initWithString(const char* string, const char* fontName, float fontSize)
{
    return initWithString(string, fontName, fontSize, CCSizeZero, kCCTextAlignmentCenter,
                          kCCVerticalTextAlignmentTop);
}

bool CCLabelTTF::initWithString(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                                CCTextAlignment hAlignment)
{
    return initWithString(string, fontName, fontSize, dimensions, hAlignment, kCCVerticalTextAlignmentTop);
}

bool CCLabelTTF::initWithString(const char* string, const char* fontName, float fontSize, const CCSize& dimensions,
                                CCTextAlignment hAlignment, CCVerticalTextAlignment vAlignment)
{
    if (!CCSprite::init()) {
        return false;
    }
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    m_tDimensions = CCSize(dimensions.width, dimensions.height);
    m_hAlignment = hAlignment;
    m_vAlignment = vAlignment;
    m_sFontName = fontName ? fontName : "";
    m_fFontSize = fontSize;
    setString(string);
    return true;
}

// ---- text and settings

void CCLabelTTF::setString(const char* string)
{
    CCAssert(string != NULL, "string != __null");
    if (m_string.compare(string) != 0) {
        // When memory runs out for the new text or its texture
        // (std::bad_alloc), the label keeps its text and texture.
        std::string text(string);
        m_string.swap(text);
        try {
            updateTexture();
        } catch (...) {
            m_string.swap(text);
            throw;
        }
    }
}

const char* CCLabelTTF::getString(void)
{
    return m_string.c_str();
}

void CCLabelTTF::setHorizontalAlignment(CCTextAlignment alignment)
{
    if (alignment != m_hAlignment) {
        m_hAlignment = alignment;
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

void CCLabelTTF::setVerticalAlignment(CCVerticalTextAlignment verticalAlignment)
{
    if (verticalAlignment != m_vAlignment) {
        m_vAlignment = verticalAlignment;
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

void CCLabelTTF::setDimensions(const CCSize& dim)
{
    if (dim.width != m_tDimensions.width || dim.height != m_tDimensions.height) {
        m_tDimensions = CCSize(dim.width, dim.height);
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

void CCLabelTTF::setFontSize(float fontSize)
{
    if (m_fFontSize != fontSize) {
        m_fFontSize = fontSize;
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

void CCLabelTTF::setFontName(const char* fontName)
{
    if (fontName && m_sFontName.compare(fontName) != 0) {
        m_sFontName = fontName;
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

void CCLabelTTF::canStrok(bool enabled)
{
    if (enabled != m_bStrokeAllowed) {
        m_bStrokeAllowed = enabled;
        if (!m_string.empty()) {
            updateTexture();
        }
    }
}

// ---- rendering

void CCLabelTTF::updateTexture()
{
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    // The texture is made before the label changes (std::bad_alloc when
    // memory runs out for it).
    CCTexture2D* texture = new CCTexture2D();
    CCImage* image = NULL;
    bool ok;
    try {
        ok = texture->initWithString(m_string.c_str(),
                                     CCSize(m_tDimensions.width * scale, m_tDimensions.height * scale),
                                     m_hAlignment, m_vAlignment, m_sFontName.c_str(), m_fFontSize * scale,
                                     s_outlinesOnProcessor ? &image : NULL);
    } catch (...) {
        texture->release();
        throw;
    }
    if (ok) {
        setTexture(texture);
    } else {
        // A text the platform cannot render (or a bitmap past the GL's
        // limit) leaves the label without a texture rather than with one
        // that holds nothing.
        CCLog("CCLabelTTF: cannot render \"%.40s\" in %s %.1f", m_string.c_str(), m_sFontName.c_str(), m_fFontSize);
        setTexture(NULL);
    }
    texture->release();

    CCRect rect = CCRectZero;
    if (m_pobTexture) {
        rect.size = m_pobTexture->getContentSize();
    }
    setTextureRect(rect);

    // The outline is drawn anew for the text; one that memory cannot give
    // leaves the text without it (the texture is the label's already).
    m_pTextImage = image;
    try {
        setStroke(m_fStrokeSize, m_tStrokeColor);
    } catch (const std::bad_alloc&) {
        CCLog("CCLabelTTF: not enough memory for the outline of \"%.40s\"", m_string.c_str());
    }
    m_pTextImage = NULL;
    CC_SAFE_RELEASE(image);
}

void CCLabelTTF::removeStrokeNode()
{
    if (m_pStrokeNode) {
        // The outline may hold this label's last reference (a script's user
        // object on it): the label lives until its callers are done.
        retain();
        autorelease();
        if (m_pStrokeNode->getParent() == this) {
            removeChild(m_pStrokeNode, true);
        }
        ccReleaseHeld(this, m_pStrokeNode);
    }
}

CCRenderTexture* CCLabelTTF::outlineOnProcessor(const float (*corners)[2], int w, int h, ccColor3B color)
{
    // The stamps draw this label as it is, children and all, through the
    // matrices current now: only a plain label drawn at one unit per pixel
    // is computed here.
    CCImage* image = m_pTextImage;
    CCConfiguration* conf = CCConfiguration::sharedConfiguration();
    if (!s_outlinesOnProcessor || !image || !m_pobTexture || w < 1 || h < 1 || w > conf->getMaxTextureSize()
        || h > conf->getMaxTextureSize()) {
        // (An outline past the texture limit is refused by the render
        // texture either way; nothing is computed for it.)
        return NULL;
    }
    const int tw = (int)image->getWidth();
    const int th = (int)image->getHeight();
    if (!image->hasAlpha() || image->getBitsPerComponent() != 8 || !image->getData()
        || m_pobTexture->getPixelFormat() != kCCTexture2DPixelFormat_RGBA8888
        || m_pobTexture->getPixelsWide() != (unsigned int)tw || m_pobTexture->getPixelsHigh() != (unsigned int)th
        || CCDirector::sharedDirector()->getContentScaleFactor() != 1.0f || !conf->supportsNPOT()) {
        return NULL;
    }
    if (getChildrenCount() != 0 || !m_bVisible || m_fRotation != 0 || m_fScaleX != 1 || m_fScaleY != 1
        || m_fSkewX != 0 || m_fSkewY != 0 || m_fVertexZ != 0 || m_bIgnoreAnchorPointForPosition
        || (m_pGrid && m_pGrid->isActive()) || (m_pCamera && m_pCamera->isDirty()) || m_pobBatchNode
        || getShaderProgram() != CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor)) {
        return NULL;
    }
    // The quad: the whole texture, upright.
    const ccV3F_C4B_T2F_Quad& q = m_sQuad;
    if (q.bl.vertices.x != 0 || q.bl.vertices.y != 0 || q.tr.vertices.x != (float)tw || q.tr.vertices.y != (float)th
        || q.tl.vertices.x != 0 || q.tl.vertices.y != (float)th || q.br.vertices.x != (float)tw
        || q.br.vertices.y != 0 || q.tl.texCoords.u != 0 || q.tl.texCoords.v != 0 || q.br.texCoords.u != 1
        || q.br.texCoords.v != 1 || q.bl.texCoords.u != 0 || q.bl.texCoords.v != 1 || q.tr.texCoords.u != 1
        || q.tr.texCoords.v != 0) {
        return NULL;
    }
    // The matrices the stamps would be drawn through map the outline's
    // pixels one to one.
    if (!ccOutlineMapsPixels(w, h)) {
        return NULL;
    }
    if (!ccOutlineIsExact(corners, kOutlineStamps, tw, th)) {
        return NULL;
    }
    // The stamp colour as the vertices carry it.
    const ccColor3B savedColor = getColor();
    setColor(color);
    const ccColor4B stampColor = m_sQuad.bl.colors;
    setColor(savedColor);
    if (!ccOutlineColorIsExact(stampColor)) {
        return NULL;
    }

    // (ccStampOutline writes every byte.)
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[(size_t)w * h * 4]);
    if (!pixels) {
        return NULL;
    }
    ccStampOutline(image->getData(), tw, th, pixels.get(), w, h, corners, kOutlineStamps, stampColor);
    CCRenderTexture* outline = CCRenderTexture::createWithPixels(w, h, pixels.get());
    if (outline) {
        ++s_outlinesOnProcessorMade;
    }
    return outline;
}

void CCLabelTTF::setStroke(float size, ccColor3B color)
{
    // The outline of an earlier text never stays behind a new one, even
    // while outlines are switched off.
    removeStrokeNode();
    if (!m_globalStrokeEnable) {
        return;
    }
    if (!m_bStrokeAllowed || m_string.empty() || !m_pobTexture) {
        return;
    }
    // The outline (a render texture and its sprite) goes two levels below
    // the label: at the depth limit the label shows its text without one.
    if (const char* why = ccDepthRefusalBelow(this, 1)) {
        CCLog("CCLabelTTF: %s; no outline", why);
        return;
    }
    m_fStrokeSize = size;
    m_tStrokeColor = color;

    const CCSize textSize = m_pobTexture->getContentSize();
    const CCPoint anchor = getAnchorPoint();
    const int width = (int)(textSize.width + 2 * size);
    const int height = (int)(textSize.height + 2 * size);

    // Where the twelve stamps go: around the text's place in the outline,
    // at a distance of the outline's size.
    const CCPoint base(textSize.width * anchor.x + size, textSize.height * anchor.y + size);
    CCPoint positions[kOutlineStamps];
    float corners[kOutlineStamps][2];
    for (int k = 0; k < kOutlineStamps; ++k) {
        float radians = k * 30 * 0.0174532924f;
        positions[k] = ccp((float)(base.x + sin((double)radians) * size), (float)(base.y + cos((double)radians) * size));
        corners[k][0] = positions[k].x - m_obAnchorPointInPoints.x;
        corners[k][1] = positions[k].y - m_obAnchorPointInPoints.y;
    }

    CCRenderTexture* outline = outlineOnProcessor(corners, width, height, color);
    if (!outline) {
        outline = CCRenderTexture::create(width, height);
        if (!outline) {
            return;
        }
        const CCPoint savedAnchor = anchor;
        const CCPoint savedPosition = getPosition();
        const ccColor3B savedColor = getColor();
        const ccBlendFunc savedBlend = getBlendFunc();

        setColor(color);
        ccBlendFunc stamp = {GL_SRC_ALPHA, GL_ONE};
        setBlendFunc(stamp);
        outline->begin();
        for (int k = 0; k < kOutlineStamps; ++k) {
            setPosition(positions[k]);
            visit();
        }
        outline->end();

        setAnchorPoint(savedAnchor);
        setPosition(savedPosition);
        setColor(savedColor);
        setBlendFunc(savedBlend);
    }

    outline->setPosition(ccp(textSize.width / 2, textSize.height / 2));

    // Where the screen's aspect differs from the design's, the director
    // widens the viewport along one axis; the outline, rendered at the
    // design's scale, is stretched to match.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    CCEGLView* view = CCDirector::sharedDirector()->getOpenGLView();
    if (view) {
        CCSize design = view->getDesignResolutionSize();
        CCSize frame = view->getFrameSize();
        if (design.height > 0 && frame.height > 0 && design.width > 0 && frame.width > 0 && view->getScaleX() > 0
            && view->getScaleY() > 0) {
            double designAspect = design.width / design.height;
            double frameAspect = frame.width / frame.height;
            if (fabs(frameAspect - designAspect) > 0.01) {
                if (frameAspect > designAspect) {
                    scaleX = (frame.width / design.width) / view->getScaleX();
                } else {
                    scaleY = (frame.height / design.height) / view->getScaleY();
                }
            }
        }
    }
    outline->setScaleX(scaleX);
    outline->setScaleY(scaleY);

    addChild(outline, -1);
    outline->retain();
    ccTakeHold(this, outline);
    m_pStrokeNode = outline;
}

NS_CC_END
