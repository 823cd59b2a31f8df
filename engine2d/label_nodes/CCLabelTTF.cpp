#include "CCLabelTTF.h"
#include "CCStructuralHold.h"

#include <cmath>
#include <cstdlib>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCGLProgram.h"
#include "CCPointExtension.h"
#include "CCObjectHold.h"
#include "CCRenderTexture.h"
#include "CCShaderCache.h"
#include "CCString.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

bool CCLabelTTF::m_globalStrokeEnable = true;

CCLabelTTF::CCLabelTTF()
    : m_hAlignment(kCCTextAlignmentCenter)
    , m_vAlignment(kCCVerticalTextAlignmentTop)
    , m_fFontSize(0.0f)
    , m_bStrokeAllowed(true)
    , m_fStrokeSize(1.0f)
    , m_pStrokeNode(NULL)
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
    CCLabelTTF* label = new CCLabelTTF();
    if (label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment)) {
        label->autorelease();
        return label;
    }
    delete label;
    return NULL;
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
        m_string = string;
        updateTexture();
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
    CCTexture2D* texture = new CCTexture2D();
    bool ok = texture->initWithString(m_string.c_str(),
                                      CCSize(m_tDimensions.width * scale, m_tDimensions.height * scale),
                                      m_hAlignment, m_vAlignment, m_sFontName.c_str(), m_fFontSize * scale);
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

    setStroke(m_fStrokeSize, m_tStrokeColor);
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
    m_fStrokeSize = size;
    m_tStrokeColor = color;

    const CCSize textSize = m_pobTexture->getContentSize();
    const CCPoint anchor = getAnchorPoint();
    CCRenderTexture* outline =
        CCRenderTexture::create((int)(textSize.width + 2 * size), (int)(textSize.height + 2 * size));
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
    const CCPoint base(textSize.width * anchor.x + size, textSize.height * anchor.y + size);

    outline->begin();
    for (int degrees = 0; degrees < 360; degrees += 30) {
        float radians = degrees * 0.0174532924f;
        setPosition(ccp((float)(base.x + sin((double)radians) * size), (float)(base.y + cos((double)radians) * size)));
        visit();
    }
    outline->end();

    setAnchorPoint(savedAnchor);
    setPosition(savedPosition);
    setColor(savedColor);
    setBlendFunc(savedBlend);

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
