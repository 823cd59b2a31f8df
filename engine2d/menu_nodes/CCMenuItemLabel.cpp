#include "CCMenuItemLabel.h"
#include "CCCommon.h"
#include "CCObjectHold.h"

#include "CCActionInterval.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

static const ccColor3B kDisabledLabelColor = {126, 126, 126};

CCMenuItemLabel::CCMenuItemLabel()
    : m_pLabel(NULL)
    , m_fOriginalScale(0.0f)
{
    m_tDisabledColor = ccc3(0, 0, 0);
    m_tColorBackup = ccc3(0, 0, 0);
}

CCMenuItemLabel::~CCMenuItemLabel()
{
    ccReleaseHeld(this, m_pLabel);
}

CCMenuItemLabel* CCMenuItemLabel::create(CCNode* label, CCObject* target, SEL_MenuHandler selector)
{
    CCMenuItemLabel* pRet = new CCMenuItemLabel();
    pRet->initWithLabel(label, target, selector);
    pRet->autorelease();
    return pRet;
}

CCMenuItemLabel* CCMenuItemLabel::create(CCNode* label)
{
    return CCMenuItemLabel::create(label, NULL, NULL);
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, CCObject* target, SEL_MenuHandler selector)
{
    CCMenuItem::initWithTarget(target, selector);
    m_fOriginalScale = 1.0f;
    m_tColorBackup = ccWHITE;
    m_tDisabledColor = kDisabledLabelColor;
    this->setLabel(label);
    return true;
}

bool CCMenuItemLabel::isLabelNode(CCNode* node)
{
    return dynamic_cast<CCLabelProtocol*>(node) != NULL && dynamic_cast<CCRGBAProtocol*>(node) != NULL;
}

CCRGBAProtocol* CCMenuItemLabel::labelRGBA()
{
    return dynamic_cast<CCRGBAProtocol*>(m_pLabel);
}

CCLabelProtocol* CCMenuItemLabel::labelText()
{
    return dynamic_cast<CCLabelProtocol*>(m_pLabel);
}

const ccColor3B& CCMenuItemLabel::getDisabledColor()
{
    return m_tDisabledColor;
}

void CCMenuItemLabel::setDisabledColor(const ccColor3B& color)
{
    m_tDisabledColor = color;
}

CCNode* CCMenuItemLabel::getLabel()
{
    return m_pLabel;
}

void CCMenuItemLabel::setLabel(CCNode* label)
{
    CCAssert(label == NULL || isLabelNode(label), "the label needs the label and colour protocols");
    // The enter and exit handlers of the labels, and the old label itself (a
    // script's user object on it), may hold this item's last reference; the
    // handlers may drop the new label.
    // A label the tree refuses is not taken: the item keeps its label.
    if (label && label != m_pLabel && label->getParent() != this) {
        if (const char* why = placeRefusal(label)) {
            CCLog("CCMenuItemLabel::setLabel: %s; the label is refused", why);
            return;
        }
    }
    CCObjectHold hold(this);
    CCObjectHold holdLabel(label);
    if (label) {
        addChild(label);
        label->setAnchorPoint(CCPoint(0.0f, 0.0f));
        setContentSize(label->getContentSize());
    }
    // Read after the new label's enter handler, which may have set a label
    // of its own meanwhile: that one is the one replaced.
    CCNode* previous = m_pLabel;
    if (previous == label) {
        return;
    }
    CCObjectHold holdPrevious(previous);
    // The label is held, not only parented: a script may remove it from the
    // item (removeAllChildren) and the item still forwards to it. It is the
    // item's label before the old one leaves, so that a setLabel from the old
    // label's exit handler replaces this one and the item ends with one label.
    ccSetHeld(this, m_pLabel, label);
    if (previous && previous->getParent() == this && previous != m_pLabel) {
        removeChild(previous, true);
    }
}

void CCMenuItemLabel::setString(const char* label)
{
    CCLabelProtocol* text = labelText();
    if (!text) {
        return;
    }
    text->setString(label);
    setContentSize(m_pLabel->getContentSize());
}

// The zoom action may hold the last reference to the item (a script's item
// kept alive only by its running actions): stopping it must not free the
// item in the middle of these operations.
void CCMenuItemLabel::activate()
{
    if (m_bEnabled) {
        retain();
        stopAllActions();
        setScale(m_fOriginalScale);
        CCMenuItem::activate();
        release();
    }
}

void CCMenuItemLabel::selected()
{
    if (!m_bEnabled) {
        return;
    }
    retain();
    CCMenuItem::selected();
    CCAction* action = getActionByTag((int)kCCZoomActionTag);
    if (action) {
        stopAction(action);
    } else {
        // The x scale: a node scaled unevenly has no single scale to read.
        m_fOriginalScale = getScaleX();
    }
    CCAction* zoomAction = CCScaleTo::create(0.1f, m_fOriginalScale * 1.2f);
    zoomAction->setTag((int)kCCZoomActionTag);
    runAction(zoomAction);
    release();
}

void CCMenuItemLabel::unselected()
{
    if (!m_bEnabled) {
        return;
    }
    retain();
    CCMenuItem::unselected();
    stopActionByTag((int)kCCZoomActionTag);
    CCAction* zoomAction = CCScaleTo::create(0.1f, m_fOriginalScale);
    zoomAction->setTag((int)kCCZoomActionTag);
    runAction(zoomAction);
    release();
}

void CCMenuItemLabel::setEnabled(bool enabled)
{
    if (m_bEnabled != enabled) {
        CCRGBAProtocol* rgba = labelRGBA();
        if (rgba) {
            if (enabled) {
                rgba->setColor(m_tColorBackup);
            } else {
                m_tColorBackup = rgba->getColor();
                rgba->setColor(m_tDisabledColor);
            }
        }
    }
    CCMenuItem::setEnabled(enabled);
}

void CCMenuItemLabel::setOpacity(GLubyte opacity)
{
    CCRGBAProtocol* rgba = labelRGBA();
    if (rgba) {
        rgba->setOpacity(opacity);
    }
}

GLubyte CCMenuItemLabel::getOpacity()
{
    CCRGBAProtocol* rgba = labelRGBA();
    return rgba ? rgba->getOpacity() : 255;
}

void CCMenuItemLabel::setColor(const ccColor3B& color)
{
    CCRGBAProtocol* rgba = labelRGBA();
    if (rgba) {
        rgba->setColor(color);
    }
}

const ccColor3B& CCMenuItemLabel::getColor()
{
    CCRGBAProtocol* rgba = labelRGBA();
    return rgba ? rgba->getColor() : ccWHITE;
}

void CCMenuItemLabel::setOpacityModifyRGB(bool bValue)
{
    CC_UNUSED_PARAM(bValue);
}

bool CCMenuItemLabel::isOpacityModifyRGB()
{
    return false;
}

NS_CC_END
