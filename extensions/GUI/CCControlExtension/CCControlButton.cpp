/*
 * Runs a push button whose title, title colour, label and background can differ by control state.
 * Each kind of value has a table keyed by state, and a state without an entry falls back to the
 * normal one. The per-state setters fill the tables and make labels and backgrounds hidden
 * children; needsLayout then picks the parts of the current state, sizes the button around them
 * and shows them. Touch handlers set m_eState first, then call setHighlighted, which lays out and
 * zooms, and send the event last. initWithLabelAndBackgroundSprite must succeed before layout does
 * anything.
 */
#include "CCControlButton.h"

#include "CCActionInterval.h"
#include "CCCommon.h"
#include "CCLabelBMFont.h"
#include "CCLabelTTF.h"
#include "CCPointExtension.h"
#include "CCSpriteFrame.h"
#include "CCObjectHold.h"
#include "CCStructuralHold.h"

NS_CC_EXT_BEGIN

namespace {

// The new value is retained before the old one is released, because the old one may hold the last
// other reference to it. Setting the value already held changes nothing.
void retainSet(CCDictionary*& field, CCDictionary* value)
{
    if (field != value) {
        CC_SAFE_RETAIN(value);
        CC_SAFE_RELEASE(field);
        field = value;
    }
}

// A table of the button's parts by state (labels, backgrounds): its
// references to them are structural, as the button's to it.
void holdPartsTable(CCObject* button, CCDictionary*& field, CCDictionary* value)
{
    if (value) {
        value->nameHolds();
    }
    ccSetHeld(button, field, value);
}

// Returned autoreleased, so a setter must retain it before the pool is drained.
CCDictionary* newTable()
{
    CCDictionary* d = new CCDictionary();
    d->autorelease();
    return d;
}

// Gives the create forms one ownership path: on success the new button goes to the autorelease
// pool, on failure it is deleted and NULL is returned. The callable runs before this returns, so
// the lambdas may capture the caller's arguments by reference.
template <typename F> CCControlButton* makeButton(F init)
{
    CCControlButton* pRet = new CCControlButton();
    if (init(pRet)) {
        pRet->autorelease();
        return pRet;
    }
    delete pRet;
    return NULL;
}

} // namespace

// m_parentInited starts false and keeps needsLayout idle while the base init calls it through the
// setters. The margins are per side: 2 above and below, 8 left and right.
CCControlButton::CCControlButton()
    : m_currentTitle(NULL)
    , m_currentTitleColor(ccWHITE)
    , m_doesAdjustBackgroundImage(false)
    , m_titleLabel(NULL)
    , m_backgroundSprite(NULL)
    , m_zoomOnTouchDown(false)
    , m_isPushed(false)
    , m_parentInited(false)
    , m_titleDispatchTable(NULL)
    , m_titleColorDispatchTable(NULL)
    , m_titleLabelDispatchTable(NULL)
    , m_backgroundSpriteDispatchTable(NULL)
    , m_marginV(2)
    , m_marginH(8)
{
}

// Fields set through ccSetHeld are let go with ccReleaseHeld, and plainly retained ones with
// CC_SAFE_RELEASE. A new field must use the matching pair.
CCControlButton::~CCControlButton()
{
    ccReleaseHeld(this, m_backgroundSpriteDispatchTable);
    ccReleaseHeld(this, m_titleLabelDispatchTable);
    CC_SAFE_RELEASE(m_titleColorDispatchTable);
    CC_SAFE_RELEASE(m_titleDispatchTable);
    ccReleaseHeld(this, m_backgroundSprite);
    ccReleaseHeld(this, m_titleLabel);
    CC_SAFE_RELEASE(m_currentTitle);
}

// ---- creation

bool CCControlButton::init()
{
    return initWithLabelAndBackgroundSprite(CCLabelTTF::create("", "Helvetica", 12), CCScale9Sprite::create());
}

bool CCControlButton::initWithTitleAndFontNameAndFontSize(std::string title, const char* fontName, float fontSize)
{
    CCLabelTTF* label = CCLabelTTF::create(title.c_str(), fontName ? fontName : "", fontSize);
    return initWithLabelAndBackgroundSprite(label, CCScale9Sprite::create());
}

bool CCControlButton::initWithBackgroundSprite(CCScale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(CCLabelTTF::create("", "Arial", 30), sprite);
}

bool CCControlButton::initWithLabelAndBackgroundSprite(CCNode* node, CCScale9Sprite* backgroundSprite)
{
    // The casts give null for a null node too, so one test refuses both a missing label and one of
    // the wrong kind. It comes before the button is changed.
    CCLabelProtocol* label = dynamic_cast<CCLabelProtocol*>(node);
    CCRGBAProtocol* rgba = dynamic_cast<CCRGBAProtocol*>(node);
    if (!label || !rgba || !backgroundSprite) {
        CCLog("CCControlButton: a button needs a label with text and colour, and a background");
        return false;
    }
    // Set up again, a button lets go of its old tables, title and background,
    // any of which may hold its last reference (a script's user object).
    CCObjectHold hold(this);
    if (!CCControl::init()) {
        return false;
    }
    // From here on needsLayout works. The tables come next because the per-state setters below
    // return without storing while their table is null.
    m_parentInited = true;
    setTitleDispatchTable(newTable());
    setTitleColorDispatchTable(newTable());
    setTitleLabelDispatchTable(newTable());
    setBackgroundSpriteDispatchTable(newTable());

    CCLayer::setTouchEnabled(true);
    m_isPushed = false;
    m_zoomOnTouchDown = true;
    CC_SAFE_RELEASE_NULL(m_currentTitle);

    m_doesAdjustBackgroundImage = true;
    needsLayout();
    // A zero size selects the mode in which the background follows the title and the margins.
    setPreferredSize(CCSizeZero);

    ignoreAnchorPointForPosition(false);
    setAnchorPoint(ccp(0.5f, 0.5f));

    setTitleLabel(node);
    setBackgroundSprite(backgroundSprite);

    setColor(ccWHITE);
    setOpacity(255);
    setOpacityModifyRGB(true);

    // Title and colour are stored before the label. These setters lay out at once, and a layout
    // that found the label while the colour table was empty would paint it white, so the colour
    // read from it afterwards would be lost.
    const char* text = label->getString();
    setTitleForState(CCString::create(text ? text : ""), CCControlStateNormal);
    setTitleColorForState(rgba->getColor(), CCControlStateNormal);
    setTitleLabelForState(node, CCControlStateNormal);
    setBackgroundSpriteForState(backgroundSprite, CCControlStateNormal);

    setLabelAnchorPoint(ccp(0.5f, 0.5f));
    // setLabelAnchorPoint does not lay out by itself, and the anchor moves the label's bounding
    // box, so the button is measured once more.
    needsLayout();
    return true;
}

CCControlButton* CCControlButton::create()
{
    return makeButton([](CCControlButton* b) { return b->init(); });
}

CCControlButton* CCControlButton::create(std::string title, const char* fontName, float fontSize)
{
    return makeButton(
        [&](CCControlButton* b) { return b->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize); });
}

CCControlButton* CCControlButton::create(CCScale9Sprite* sprite)
{
    return makeButton([&](CCControlButton* b) { return b->initWithBackgroundSprite(sprite); });
}

CCControlButton* CCControlButton::create(CCNode* label, CCScale9Sprite* backgroundSprite)
{
    return makeButton([&](CCControlButton* b) { return b->initWithLabelAndBackgroundSprite(label, backgroundSprite); });
}

// ---- retaining setters

void CCControlButton::setTitleLabel(CCNode* var)
{
    if (m_titleLabel != var) {
        ccSetHeld(this, m_titleLabel, var);
    }
}

void CCControlButton::setBackgroundSprite(CCScale9Sprite* var)
{
    if (m_backgroundSprite != var) {
        ccSetHeld(this, m_backgroundSprite, var);
    }
}

void CCControlButton::setTitleDispatchTable(CCDictionary* var)
{
    retainSet(m_titleDispatchTable, var);
}

void CCControlButton::setTitleColorDispatchTable(CCDictionary* var)
{
    retainSet(m_titleColorDispatchTable, var);
}

void CCControlButton::setTitleLabelDispatchTable(CCDictionary* var)
{
    holdPartsTable(this, m_titleLabelDispatchTable, var);
}

void CCControlButton::setBackgroundSpriteDispatchTable(CCDictionary* var)
{
    holdPartsTable(this, m_backgroundSpriteDispatchTable, var);
}

// ---- flags

void CCControlButton::setEnabled(bool enabled)
{
    CCControl::setEnabled(enabled);
    needsLayout();
}

void CCControlButton::setSelected(bool enabled)
{
    CCControl::setSelected(enabled);
    needsLayout();
}

void CCControlButton::setHighlighted(bool enabled)
{
    // Its zoom action may be all that holds the button (through the action
    // manager): stopping it must not free the button halfway.
    retain();
    CCControl::setHighlighted(enabled);
    // A zoom still running is stopped first, or two actions would drive the scale at the same
    // time. The tag is how the next call finds it.
    CCAction* action = getActionByTag(kZoomActionTag);
    if (action) {
        stopAction(action);
    }
    needsLayout();
    if (m_zoomOnTouchDown) {
        // A press scales to 1.1 over 0.05 seconds; a release, a disabled button or a selected one
        // goes to 1.0. These are absolute scales, not factors on the scale the button has.
        float scaleValue = (isHighlighted() && isEnabled() && !isSelected()) ? 1.1f : 1.0f;
        CCAction* zoomAction = CCScaleTo::create(0.05f, scaleValue);
        zoomAction->setTag(kZoomActionTag);
        runAction(zoomAction);
    }
    release();
}

// ---- sizes, margins, anchor

void CCControlButton::setPreferredSize(CCSize size)
{
    // One zero side still selects the fixed mode: for 100 by 0 the layout keeps the width and
    // takes the height from the title.
    if (size.width == 0 && size.height == 0) {
        m_doesAdjustBackgroundImage = true;
    } else {
        m_doesAdjustBackgroundImage = false;
        if (m_backgroundSpriteDispatchTable) {
            CCDictElement* item = NULL;
            // Backgrounds of the states not shown get the size too, so a later change of state
            // needs no resizing here. One set afterwards takes it from m_preferredSize.
            CCDICT_FOREACH(m_backgroundSpriteDispatchTable, item)
            {
                static_cast<CCScale9Sprite*>(item->getObject())->setPreferredSize(size);
            }
        }
    }
    m_preferredSize = size;
    needsLayout();
}

void CCControlButton::setMargins(int marginH, int marginV)
{
    // The margins count only while the background follows the title; with a preferred size they
    // are stored without effect.
    m_marginV = marginV;
    m_marginH = marginH;
    needsLayout();
}

void CCControlButton::setLabelAnchorPoint(CCPoint labelAnchorPoint)
{
    // Kept as well as applied, because needsLayout applies it again.
    m_labelAnchorPoint = labelAnchorPoint;
    if (m_titleLabel) {
        m_titleLabel->setAnchorPoint(labelAnchorPoint);
    }
}

// ---- opacity

GLubyte CCControlButton::getOpacity()
{
    return m_cOpacity;
}

void CCControlButton::setOpacity(GLubyte opacity)
{
    CCControl::setOpacity(opacity);
    if (m_backgroundSpriteDispatchTable) {
        CCDictElement* item = NULL;
        // Goes through the backgrounds of the states, hidden ones included, so that a change of
        // state does not bring back an old opacity.
        CCDICT_FOREACH(m_backgroundSpriteDispatchTable, item)
        {
            static_cast<CCScale9Sprite*>(item->getObject())->setOpacity(opacity);
        }
    }
}

// ---- per-state values

CCString* CCControlButton::getTitleForState(CCControlState state)
{
    if (!m_titleDispatchTable) {
        return CCString::create("");
    }
    // The result is borrowed from the table and is null when neither the state nor the normal
    // state has a title; callers test for that.
    CCString* title = (CCString*)m_titleDispatchTable->objectForKey((int)state);
    if (title) {
        return title;
    }
    return (CCString*)m_titleDispatchTable->objectForKey((int)CCControlStateNormal);
}

void CCControlButton::setTitleForState(CCString* title, CCControlState state)
{
    if (!m_titleDispatchTable) {
        return;
    }
    // A null title just removes the entry, and the state shows the normal title again.
    m_titleDispatchTable->removeObjectForKey((int)state);
    if (title) {
        m_titleDispatchTable->setObject(title, (int)state);
    }
    // Another state's title needs no layout now: it is read when the button is laid out in that
    // state.
    if (getState() == state) {
        needsLayout();
    }
}

const ccColor3B CCControlButton::getTitleColorForState(CCControlState state)
{
    if (m_titleColorDispatchTable) {
        // The search goes from the state to the normal state and then to white, so a caller gets a
        // usable colour even before init.
        CCColor3bObject* colorObject = (CCColor3bObject*)m_titleColorDispatchTable->objectForKey((int)state);
        if (!colorObject) {
            colorObject = (CCColor3bObject*)m_titleColorDispatchTable->objectForKey((int)CCControlStateNormal);
        }
        if (colorObject) {
            return colorObject->value;
        }
    }
    return ccWHITE;
}

void CCControlButton::setTitleColorForState(ccColor3B color, CCControlState state)
{
    if (!m_titleColorDispatchTable) {
        return;
    }
    m_titleColorDispatchTable->removeObjectForKey((int)state);
    // The dictionary stores objects, so the colour is wrapped in one; the table's reference keeps
    // it after the pool lets go.
    CCColor3bObject* colorObject = new CCColor3bObject(color);
    colorObject->autorelease();
    m_titleColorDispatchTable->setObject(colorObject, (int)state);
    if (getState() == state) {
        needsLayout();
    }
}

CCNode* CCControlButton::getTitleLabelForState(CCControlState state)
{
    if (!m_titleLabelDispatchTable) {
        return NULL;
    }
    // Null when neither the state nor the normal state has a label.
    CCNode* label = (CCNode*)m_titleLabelDispatchTable->objectForKey((int)state);
    if (label) {
        return label;
    }
    return (CCNode*)m_titleLabelDispatchTable->objectForKey((int)CCControlStateNormal);
}

// Puts a label or background in the place of the one a state holds, in the table and among the
// children. A null part just empties the state. False means the part was refused: at the first
// check nothing has changed, at the second the old part is already gone. True may also mean that a
// part set by a removal handler was kept instead. The new part is left hidden, so the caller lays
// out when the state is the current one.
bool CCControlButton::replaceStatePart(CCDictionary* table, CCNode* part, CCControlState state, int zOrder)
{
    // Checked before anything changes: a part the tree refuses would be
    // shown for its state without ever being drawn.
    if (part && part->getParent() != this) {
        if (const char* why = placeRefusal(part)) {
            CCLog("CCControlButton: %s; the part is refused", why);
            return false;
        }
    }
    // The part may be the one the state holds already, or shown for another
    // state: it stays alive and on the button.
    CC_SAFE_RETAIN(part);
    CCNode* previous = (CCNode*)table->objectForKey((int)state);
    if (previous) {
        // A part may serve several states. If one label is stored for states 1 and 2 and state 1
        // gets another, the label is still found under 2 and stays a child.
        bool sharedElsewhere = false;
        CCDictElement* item = NULL;
        CCDICT_FOREACH(table, item)
        {
            if (item->getObject() == previous && item->getIntKey() != (int)state) {
                sharedElsewhere = true;
            }
        }
        // Out of the table before it leaves the button: a handler of its
        // removal that sets a part for the state sets it in an empty place.
        previous->retain();
        table->removeObjectForKey((int)state);
        if (!sharedElsewhere && previous != part) {
            removeChild(previous, true);
        }
        previous->release();
        // Such a part, set last, is the state's: this one is not taken, and
        // the button ends with one part for the state.
        if (table->objectForKey((int)state)) {
            CC_SAFE_RELEASE(part);
            return true;
        }
    }
    // The old part's exit handler may have made the new one taller or moved
    // this button deeper: asked again, a part the tree refuses now is not
    // taken (the state is left without a part).
    if (part && part->getParent() != this) {
        if (const char* why = placeRefusal(part)) {
            CCLog("CCControlButton: %s; the part is refused", why);
            part->release();
            // The state has lost its old part: the button shows what it has.
            if (getState() == state) {
                needsLayout();
            }
            return false;
        }
    }
    if (part) {
        table->setObject(part, (int)state);
        // Hidden until needsLayout chooses it; otherwise the parts of several states would be
        // drawn over each other.
        part->setVisible(false);
        part->setAnchorPoint(ccp(0.5f, 0.5f));
        if (part->getParent() != this) {
            // A node has one parent at a time. It leaves the former one without cleanup, so its
            // running actions are kept for its life on the button.
            if (part->getParent()) {
                part->removeFromParentAndCleanup(false);
            }
            addChild(part, zOrder);
        }
    }
    CC_SAFE_RELEASE(part);
    return true;
}

void CCControlButton::setTitleLabelForState(CCNode* titleLabel, CCControlState state)
{
    if (!m_titleLabelDispatchTable) {
        return;
    }
    // The old label may hold this button's last reference (a script's user
    // object on it); the button is laid out afterwards.
    CCObjectHold hold(this);
    // Labels go in at order 1 and backgrounds at 0, so the title is drawn on top.
    if (!replaceStatePart(m_titleLabelDispatchTable, titleLabel, state, 1)) {
        return;
    }
    if (getState() == state) {
        needsLayout();
    }
}

void CCControlButton::setTitleTTFForState(const char* fntFile, CCControlState state)
{
    CCString* title = getTitleForState(state);
    // Makes a new label at size 12, whatever size the old one had, so the size must be set after
    // the font.
    CCLabelTTF* label = CCLabelTTF::create(title ? title->getCString() : "", fntFile ? fntFile : "", 12);
    if (label) {
        setTitleLabelForState(label, state);
    }
}

const char* CCControlButton::getTitleTTFForState(CCControlState state)
{
    // Gives an empty name when the label is of another kind. A state without its own label answers
    // for the normal one.
    CCLabelTTF* label = dynamic_cast<CCLabelTTF*>(getTitleLabelForState(state));
    return label ? label->getFontName() : "";
}

void CCControlButton::setTitleTTFSizeForState(float size, CCControlState state)
{
    // Through the fallback, a state without its own label resizes the normal label. No layout
    // follows, so the background is fitted to the new size at the next one.
    CCLabelTTF* label = dynamic_cast<CCLabelTTF*>(getTitleLabelForState(state));
    if (label) {
        label->setFontSize(size);
    }
}

float CCControlButton::getTitleTTFSizeForState(CCControlState state)
{
    CCLabelTTF* label = dynamic_cast<CCLabelTTF*>(getTitleLabelForState(state));
    return label ? label->getFontSize() : 0;
}

void CCControlButton::setTitleBMFontForState(const char* fntFile, CCControlState state)
{
    CCString* title = getTitleForState(state);
    CCLabelBMFont* label = CCLabelBMFont::create(title ? title->getCString() : "", fntFile ? fntFile : "");
    // On failure the state keeps the label it has.
    if (!label) {
        CCLog("CCControlButton: cannot make a label of the font \"%s\"", fntFile ? fntFile : "");
        return;
    }
    setTitleLabelForState(label, state);
}

const char* CCControlButton::getTitleBMFontForState(CCControlState state)
{
    CCLabelBMFont* label = dynamic_cast<CCLabelBMFont*>(getTitleLabelForState(state));
    return label && label->getFntFile() ? label->getFntFile() : "";
}

CCScale9Sprite* CCControlButton::getBackgroundSpriteForState(CCControlState state)
{
    if (!m_backgroundSpriteDispatchTable) {
        return NULL;
    }
    // Borrowed from the table; null when the normal state has no background either.
    CCScale9Sprite* sprite = (CCScale9Sprite*)m_backgroundSpriteDispatchTable->objectForKey((int)state);
    if (sprite) {
        return sprite;
    }
    return (CCScale9Sprite*)m_backgroundSpriteDispatchTable->objectForKey((int)CCControlStateNormal);
}

void CCControlButton::setBackgroundSpriteForState(CCScale9Sprite* sprite, CCControlState state)
{
    if (!m_backgroundSpriteDispatchTable) {
        return;
    }
    // The old background may hold this button's last reference.
    CCObjectHold hold(this);
    if (!replaceStatePart(m_backgroundSpriteDispatchTable, sprite, state, 0)) {
        return;
    }
    // With no preferred size the sprite is left alone here, as the layout sizes it from the title.
    if (sprite && (m_preferredSize.width != 0 || m_preferredSize.height != 0)) {
        // Another size first, so that the sprite always lays itself out again.
        sprite->setPreferredSize(CCSizeMake(m_preferredSize.width + 1, m_preferredSize.height + 1));
        sprite->setPreferredSize(m_preferredSize);
    }
    if (getState() == state) {
        needsLayout();
    }
}

void CCControlButton::setBackgroundSpriteFrameForState(CCSpriteFrame* spriteFrame, CCControlState state)
{
    CCScale9Sprite* sprite = CCScale9Sprite::createWithSpriteFrame(spriteFrame);
    // A frame that gives no sprite leaves the state's background in place.
    if (!sprite) {
        return;
    }
    setBackgroundSpriteForState(sprite, state);
}

// ---- layout

void CCControlButton::needsLayout()
{
    // The base init reaches this through its virtual setters before the button is set up.
    if (!m_parentInited) {
        return;
    }
    // The title label let go of below may hold this button's last reference.
    CCObjectHold hold(this);
    // The parts of the last layout are hidden before new ones are chosen, since a change of state
    // may replace them and nothing later would hide the old ones.
    if (m_titleLabel) {
        m_titleLabel->setVisible(false);
    }
    if (m_backgroundSprite) {
        m_backgroundSprite->setVisible(false);
    }
    setLabelAnchorPoint(m_labelAnchorPoint);

    CCString* title = getTitleForState(m_eState);
    ccSetRetained(m_currentTitle, title);
    m_currentTitleColor = getTitleColorForState(m_eState);

    // Both parts are put on one centre before they are measured. Left at old, differing positions,
    // their union would be wider than the larger part.
    const CCPoint centre = ccp(m_obContentSize.width / 2, m_obContentSize.height / 2);
    setTitleLabel(getTitleLabelForState(m_eState));
    if (m_titleLabel) {
        CCLabelProtocol* label = dynamic_cast<CCLabelProtocol*>(m_titleLabel);
        // With no title in the tables the label keeps its own text. The text is set before the
        // label is measured, because the sizes below depend on it.
        if (label && m_currentTitle) {
            label->setString(m_currentTitle->getCString());
        }
        CCRGBAProtocol* rgba = dynamic_cast<CCRGBAProtocol*>(m_titleLabel);
        if (rgba) {
            rgba->setColor(m_currentTitleColor);
        }
        m_titleLabel->setPosition(centre);
    }

    setBackgroundSprite(getBackgroundSpriteForState(m_eState));
    if (m_backgroundSprite) {
        m_backgroundSprite->setPosition(centre);
    }

    CCSize titleLabelSize;
    if (m_titleLabel) {
        titleLabelSize = m_titleLabel->boundingBox().size;
    }
    if (m_backgroundSprite) {
        // Following the title: a label of 60 by 20 with margins 8 and 2 gives a background of 76
        // by 24.
        if (m_doesAdjustBackgroundImage) {
            m_backgroundSprite->setContentSize(
                CCSizeMake(titleLabelSize.width + m_marginH * 2, titleLabelSize.height + m_marginV * 2));
        } else {
            // A side that is zero or less comes from the title, without margins: 100 by 0 around a
            // label of 60 by 20 becomes 100 by 20.
            CCSize preferredSize = m_backgroundSprite->getPreferredSize();
            if (preferredSize.width <= 0) {
                preferredSize.width = titleLabelSize.width;
            }
            if (preferredSize.height <= 0) {
                preferredSize.height = titleLabelSize.height;
            }
            m_backgroundSprite->setContentSize(preferredSize);
        }
    }

    CCRect rectTitle = m_titleLabel ? m_titleLabel->boundingBox() : CCRectZero;
    CCRect rectBackground = m_backgroundSprite ? m_backgroundSprite->boundingBox() : CCRectZero;
    // The button takes the size that covers both parts, so a title larger than its background
    // still lies inside the touch area.
    CCRect maxRect = CCControlUtils::CCRectUnion(rectTitle, rectBackground);
    setContentSize(CCSizeMake(maxRect.size.width, maxRect.size.height));

    // The content size has just changed, so the centre is worked out again: for 76 by 24 it is 38,
    // 12. The parts are shown once they are in place.
    const CCPoint newCentre = ccp(m_obContentSize.width / 2, m_obContentSize.height / 2);
    if (m_titleLabel) {
        m_titleLabel->setPosition(newCentre);
        m_titleLabel->setVisible(true);
    }
    if (m_backgroundSprite) {
        m_backgroundSprite->setPosition(newCentre);
        m_backgroundSprite->setVisible(true);
    }
}

// ---- touches

bool CCControlButton::ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent)
{
    // setHighlighted stops the zoom action, which may be all that held
    // this button; the touch is handled to its end afterwards.
    CCObjectHold hold(this);
    CC_UNUSED_PARAM(pEvent);
    // Off the stage (an earlier handler of the same touch removed the
    // button): nothing is claimed, and no handler hears a touch down.
    if (!isRunning() || !isTouchInside(pTouch) || !isEnabled() || !isVisible() || !hasVisibleParents()) {
        return false;
    }
    // The state comes before setHighlighted, which lays out from m_eState but does not set it. The
    // event goes last, so handlers find the button already pressed.
    m_eState = CCControlStateHighlighted;
    m_isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(CCControlEventTouchDown);
    // Claims the touch: its later moves and its end or cancel come to this button.
    return true;
}

void CCControlButton::ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent)
{
    // setHighlighted may let go of this button's last holder (its zoom).
    CCObjectHold hold(this);
    CC_UNUSED_PARAM(pEvent);
    // Disabled or selected during the touch, the button drops its highlight and sends no drag
    // events. m_eState is left to whoever changed it.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted()) {
            setHighlighted(false);
        }
        return;
    }
    // The highlighted flag remembers whether the last move was inside. A finger that slides out,
    // moves on and returns gives drag exit, drag outside and drag enter, then drag inside on
    // further moves.
    bool isTouchMoveInside = isTouchInside(pTouch);
    if (isTouchMoveInside && !isHighlighted()) {
        m_eState = CCControlStateHighlighted;
        setHighlighted(true);
        sendActionsForControlEvents(CCControlEventTouchDragEnter);
    } else if (isTouchMoveInside && isHighlighted()) {
        sendActionsForControlEvents(CCControlEventTouchDragInside);
    } else if (!isTouchMoveInside && isHighlighted()) {
        m_eState = CCControlStateNormal;
        setHighlighted(false);
        sendActionsForControlEvents(CCControlEventTouchDragExit);
    } else {
        sendActionsForControlEvents(CCControlEventTouchDragOutside);
    }
}

void CCControlButton::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    // setHighlighted may let go of this button's last holder (its zoom).
    CCObjectHold hold(this);
    CC_UNUSED_PARAM(pEvent);
    // The button is back to normal before an action runs. The touch is tested after that layout,
    // so it is measured against the size of the normal state's parts.
    m_eState = CCControlStateNormal;
    m_isPushed = false;
    setHighlighted(false);
    if (isTouchInside(pTouch)) {
        sendActionsForControlEvents(CCControlEventTouchUpInside);
    } else {
        sendActionsForControlEvents(CCControlEventTouchUpOutside);
    }
}

void CCControlButton::ccTouchCancelled(CCTouch* pTouch, CCEvent* pEvent)
{
    // setHighlighted may let go of this button's last holder (its zoom).
    CCObjectHold hold(this);
    CC_UNUSED_PARAM(pTouch);
    CC_UNUSED_PARAM(pEvent);
    // Resets as a normal end does, but the position is not tested and neither of the touch-up
    // events is sent.
    m_eState = CCControlStateNormal;
    m_isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(CCControlEventTouchCancel);
}

NS_CC_EXT_END
