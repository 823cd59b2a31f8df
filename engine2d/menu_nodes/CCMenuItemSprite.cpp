/*
 * Shows one of up to three child nodes according to whether the item is normal, pressed or
 * disabled. The three image setters share replaceImage, which takes over the new node and lets go
 * of the old one, and then recompute visibility from the enabled flag. Pressing and releasing
 * switch the images directly instead. The normal image has a special role: it gives the item its
 * size, answers the colour and opacity getters, and must be present for a press to change anything
 * on screen.
 */
#include "CCMenuItemSprite.h"
#include "CCCommon.h"

#include "CCObjectHold.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

CCMenuItemSprite::CCMenuItemSprite()
    : m_pNormalImage(NULL)
    , m_pSelectedImage(NULL)
    , m_pDisabledImage(NULL)
{
}

CCMenuItemSprite::~CCMenuItemSprite()
{
    // Each slot has its own hold on its node, separate from the child list's, so each is released
    // here.
    ccReleaseHeld(this, m_pNormalImage);
    ccReleaseHeld(this, m_pSelectedImage);
    ccReleaseHeld(this, m_pDisabledImage);
}

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite)
{
    return CCMenuItemSprite::create(normalSprite, selectedSprite, disabledSprite, NULL, NULL);
}

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite, CCObject* target,
                                           SEL_MenuHandler selector)
{
    return CCMenuItemSprite::create(normalSprite, selectedSprite, NULL, target, selector);
}

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                           CCObject* target, SEL_MenuHandler selector)
{
    CCMenuItemSprite* pRet = new CCMenuItemSprite();
    pRet->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, target, selector);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItemSprite::initWithNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                                            CCObject* target, SEL_MenuHandler selector)
{
    // Several slots may be null, but a node may fill only one. If one node were both normal and
    // selected, unselected() would show it as the normal image and then hide it as the selected
    // one, leaving the item blank.
    CCAssert((!normalSprite || (normalSprite != selectedSprite && normalSprite != disabledSprite))
                 && (!selectedSprite || selectedSprite != disabledSprite),
             "one node given for two images of a menu item");
    // Must come before the images, because their setters choose what to show from the enabled
    // flag, which the constructor leaves false.
    CCMenuItem::initWithTarget(target, selector);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    // setNormalImage returns early when the slot already holds the node, so the size is set here
    // for that case as well.
    if (m_pNormalImage) {
        this->setContentSize(m_pNormalImage->getContentSize());
    }
    return true;
}

// Each slot holds its image, not only parents it: a script may remove the
// images from the item (removeAllChildren) and the item still shows and
// hides them.
bool CCMenuItemSprite::replaceImage(CCNode** slot, CCNode* image, int tag)
{
    // Checked before anything is kept: an image the tree refuses would be
    // shown and hidden by the item without ever being drawn.
    if (image && image->getParent() != this) {
        // placeRefusal gives the reason as text, or null when the node can be added. On refusal
        // the slot and its old image stay as they were.
        if (const char* why = placeRefusal(image)) {
            CCLog("CCMenuItemSprite: %s; the image is refused", why);
            return false;
        }
    }
    if (image) {
        // One retain per slot, balanced by the release of the previous image below when the slot
        // is next changed.
        image->retain();
        ccTakeHold(this, image);
        // A node that is already a child is not added again, so it keeps its z-order and tag.
        if (image->getParent() != this) {
            addChild(image, 0, tag);
        }
        image->setAnchorPoint(CCPoint(0.0f, 0.0f));
    }
    // Read after addChild, which can run the new node's enter handler. If that handler fills the
    // slot itself, the image it put there is the one replaced.
    CCNode* previous = *slot;
    *slot = image;
    if (previous) {
        // The slot already holds the new image, so this asks whether another slot still uses the
        // old one. If S is both normal and selected and the selected image becomes X, S stays a
        // child because the normal slot still needs it.
        if (previous != m_pNormalImage && previous != m_pSelectedImage && previous != m_pDisabledImage) {
            removeChild(previous, true);
        }
        // The hold is dropped first, since the release may destroy the node.
        ccDropHold(this, previous);
        previous->release();
    }
    return true;
}

CCNode* CCMenuItemSprite::getNormalImage()
{
    return m_pNormalImage;
}

void CCMenuItemSprite::setNormalImage(CCNode* image)
{
    if (image == m_pNormalImage) {
        return;
    }
    // The old image may hold this item's last reference (a script's user
    // object on it): the item lives until the setter is done with it.
    CCObjectHold hold(this);
    if (!replaceImage(&m_pNormalImage, image, kCCNormalTag)) {
        return;
    }
    // Clearing the normal image shrinks the item to 0 by 0. The other two setters leave the size
    // alone.
    this->setContentSize(m_pNormalImage ? m_pNormalImage->getContentSize() : CCSize(0.0f, 0.0f));
    // replaceImage does not touch visibility, so without this the new node would be drawn whatever
    // the state. The selected flag is not consulted: an image changed during a press puts an
    // enabled item back to its normal look.
    this->updateImagesVisibility();
}

CCNode* CCMenuItemSprite::getSelectedImage()
{
    return m_pSelectedImage;
}

void CCMenuItemSprite::setSelectedImage(CCNode* image)
{
    if (image == m_pSelectedImage) {
        return;
    }
    // The old image may hold this item's last reference (a script's user
    // object on it): the item lives until the setter is done with it.
    CCObjectHold hold(this);
    if (!replaceImage(&m_pSelectedImage, image, kCCSelectedTag)) {
        return;
    }
    this->updateImagesVisibility();
}

CCNode* CCMenuItemSprite::getDisabledImage()
{
    return m_pDisabledImage;
}

void CCMenuItemSprite::setDisabledImage(CCNode* image)
{
    if (image == m_pDisabledImage) {
        return;
    }
    // The old image may hold this item's last reference (a script's user
    // object on it): the item lives until the setter is done with it.
    CCObjectHold hold(this);
    if (!replaceImage(&m_pDisabledImage, image, kCCDisableTag)) {
        return;
    }
    this->updateImagesVisibility();
}

static CCRGBAProtocol* rgbaOf(CCNode* node)
{
    // The cast of a null pointer is null, so callers treat an empty slot and a node without the
    // colour protocol alike.
    return dynamic_cast<CCRGBAProtocol*>(node);
}

void CCMenuItemSprite::setColor(const ccColor3B& color)
{
    // All three images are written, hidden ones included, so the colour holds when the state
    // changes.
    CCNode* images[3] = {m_pNormalImage, m_pSelectedImage, m_pDisabledImage};
    for (int i = 0; i < 3; ++i) {
        if (CCRGBAProtocol* rgba = rgbaOf(images[i])) {
            rgba->setColor(color);
        }
    }
}

const ccColor3B& CCMenuItemSprite::getColor()
{
    // Only the normal image is asked. Without one, or if it has no colour protocol, the answer is
    // white even when the other images are coloured.
    CCRGBAProtocol* rgba = rgbaOf(m_pNormalImage);
    return rgba ? rgba->getColor() : ccWHITE;
}

void CCMenuItemSprite::setOpacity(GLubyte opacity)
{
    CCNode* images[3] = {m_pNormalImage, m_pSelectedImage, m_pDisabledImage};
    for (int i = 0; i < 3; ++i) {
        if (CCRGBAProtocol* rgba = rgbaOf(images[i])) {
            rgba->setOpacity(opacity);
        }
    }
}

GLubyte CCMenuItemSprite::getOpacity()
{
    CCRGBAProtocol* rgba = rgbaOf(m_pNormalImage);
    return rgba ? rgba->getOpacity() : 255;
}

void CCMenuItemSprite::setOpacityModifyRGB(bool bValue)
{
    CC_UNUSED_PARAM(bValue);
}

bool CCMenuItemSprite::isOpacityModifyRGB()
{
    return false;
}

void CCMenuItemSprite::selected()
{
    CCMenuItem::selected();
    if (m_pNormalImage) {
        if (m_pDisabledImage) {
            m_pDisabledImage->setVisible(false);
        }
        // The normal image gives way only if there is a selected one to replace it, so a pressed
        // item never goes blank.
        if (m_pSelectedImage) {
            m_pNormalImage->setVisible(false);
            m_pSelectedImage->setVisible(true);
        } else {
            m_pNormalImage->setVisible(true);
        }
    }
}

void CCMenuItemSprite::unselected()
{
    CCMenuItem::unselected();
    if (m_pNormalImage) {
        m_pNormalImage->setVisible(true);
        if (m_pSelectedImage) {
            m_pSelectedImage->setVisible(false);
        }
        if (m_pDisabledImage) {
            m_pDisabledImage->setVisible(false);
        }
    }
}

void CCMenuItemSprite::setEnabled(bool bEnabled)
{
    if (m_bEnabled != bEnabled) {
        // The flag is stored first, because updateImagesVisibility reads it.
        CCMenuItem::setEnabled(bEnabled);
        this->updateImagesVisibility();
    }
}

// Applies the resting look, in which the selected image is hidden in every case. A disabled item
// shows its disabled image if it has one and otherwise falls back to the normal image. An enabled
// item without a normal image shows nothing, even if the other slots are filled.
void CCMenuItemSprite::updateImagesVisibility()
{
    if (m_bEnabled) {
        if (m_pNormalImage) m_pNormalImage->setVisible(true);
        if (m_pSelectedImage) m_pSelectedImage->setVisible(false);
        if (m_pDisabledImage) m_pDisabledImage->setVisible(false);
    } else if (m_pDisabledImage) {
        if (m_pNormalImage) m_pNormalImage->setVisible(false);
        if (m_pSelectedImage) m_pSelectedImage->setVisible(false);
        m_pDisabledImage->setVisible(true);
    } else {
        if (m_pNormalImage) m_pNormalImage->setVisible(true);
        if (m_pSelectedImage) m_pSelectedImage->setVisible(false);
    }
}

NS_CC_END
