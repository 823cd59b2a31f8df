/*
 * Puts a box in front of a platform editor: settings, geometry, drawing and keyboard notices reach
 * the button base or the box's own fields and are then passed to the editor the box owns. The
 * editor exists only after initWithSizeAndBackgroundSprite, so the other methods check for it. Box
 * and delegate point at each other without owning: setDelegate keeps both ends in step, and
 * whichever is destroyed first unhooks itself from the other. A tap runs touchDownAction, which
 * opens the keyboard; the keyboard notices then decide how far the view has to slide.
 */
#include "CCEditBox.h"

#include <algorithm>

#include "CCEditBoxPlatformView.h"
#include "CCObjectHold.h"
#include "CCPointExtension.h"
#include "CCScale9Sprite.h"

NS_CC_EXT_BEGIN

CCEditBox::CCEditBox(void)
: m_pEditBoxImpl(NULL)
, m_pDelegate(NULL)
, m_nMaxLength(0)
, m_fAdjustHeight(0.0f)
{
}

CCEditBoxDelegate::~CCEditBoxDelegate()
{
    // The list is moved into a local first, so the loop walks a vector that no call made from it
    // can change. forgetDelegate clears only the box's side of the link.
    std::vector<CCEditBox*> served;
    served.swap(m_vServedBoxes);
    for (CCEditBox* box : served) {
        box->forgetDelegate(this);
    }
}

CCEditBox::~CCEditBox(void)
{
    // Takes this box out of the delegate's list, which would otherwise keep a dangling pointer,
    // and clears the editor's delegate so that its teardown reports nothing to it.
    setDelegate(NULL);
    // Cleared first: deleting the editor lowers a keyboard still up, and the
    // keyboard notices reach this box while it goes.
    CCEditBoxImpl* impl = m_pEditBoxImpl;
    m_pEditBoxImpl = NULL;
    delete impl;
}

CCEditBox* CCEditBox::create(const CCSize& size, CCScale9Sprite* pNormal9SpriteBg, CCScale9Sprite* pPressed9SpriteBg,
                             CCScale9Sprite* pDisabled9SpriteBg)
{
    CCEditBox* box = new CCEditBox();
    // The box is not autoreleased yet, so a failed set-up can delete it directly. On success
    // autorelease hands the creating reference to the pool, and a caller who wants to keep the box
    // must retain it or add it to a parent.
    if (!box->initWithSizeAndBackgroundSprite(size, pNormal9SpriteBg)) {
        delete box;
        return NULL;
    }
    if (pPressed9SpriteBg) {
        box->setBackgroundSpriteForState(pPressed9SpriteBg, CCControlStateHighlighted);
    }
    if (pDisabled9SpriteBg) {
        box->setBackgroundSpriteForState(pDisabled9SpriteBg, CCControlStateDisabled);
    }
    box->autorelease();
    return box;
}

bool CCEditBox::initWithSizeAndBackgroundSprite(const CCSize& size, CCScale9Sprite* pNormal9SpriteBg)
{
    // Set up again, the box lets go of its old parts, which may hold its last
    // reference (a script's user object), and goes on with its own set-up.
    CCObjectHold hold(this);
    // A failure here returns before the editor is replaced, so a box that already had one keeps
    // it.
    if (!CCControlButton::initWithBackgroundSprite(pNormal9SpriteBg)) {
        return false;
    }
    delete m_pEditBoxImpl;
    m_pEditBoxImpl = __createSystemEditBox(this);
    m_pEditBoxImpl->initWithSize(size);
    // A new editor starts without a delegate; one given to the box earlier is passed on here.
    m_pEditBoxImpl->setDelegate(m_pDelegate);
    setPreferredSize(size);
    // Runs after the editor is in place because the override passes the position on to it too.
    setPosition(ccp(0, 0));
    addTargetWithActionForControlEvent(this, cccontrol_selector(CCEditBox::touchDownAction),
                                       CCControlEventTouchUpInside);
    return true;
}

void CCEditBox::touchDownAction(CCObject* sender, unsigned int controlEvent)
{
    CC_UNUSED_PARAM(sender);
    CC_UNUSED_PARAM(controlEvent);
    if (m_pEditBoxImpl) {
        m_pEditBoxImpl->openKeyboard();
    }
}

// Moves the box from the old delegate's list to the new one's. Setting the same delegate again
// skips the lists, which keeps each box listed once.
void CCEditBox::setDelegate(CCEditBoxDelegate* pDelegate)
{
    if (pDelegate != m_pDelegate) {
        if (m_pDelegate) {
            std::vector<CCEditBox*>& served = m_pDelegate->m_vServedBoxes;
            served.erase(std::remove(served.begin(), served.end(), this), served.end());
        }
        if (pDelegate) {
            pDelegate->m_vServedBoxes.push_back(this);
        }
        m_pDelegate = pDelegate;
    }
    // Done even when the box's own pointer did not change, because the editor holds a separate
    // copy that can be set through getEditBoxImpl.
    if (m_pEditBoxImpl) {
        m_pEditBoxImpl->setDelegate(pDelegate);
    }
}

void CCEditBox::forgetDelegate(CCEditBoxDelegate* pDelegate)
{
    // Both pointers are compared before clearing, so a different delegate set on either side in
    // the meantime survives.
    if (m_pDelegate == pDelegate) {
        m_pDelegate = NULL;
    }
    if (m_pEditBoxImpl && m_pEditBoxImpl->getDelegate() == pDelegate) {
        m_pEditBoxImpl->setDelegate(NULL);
    }
}

// The box keeps no copy of the text: without an editor the call has no effect.
void CCEditBox::setText(const char* pText)
{
    if (pText && m_pEditBoxImpl) {
        m_pEditBoxImpl->setText(pText);
    }
}

const char* CCEditBox::getText(void)
{
    return m_pEditBoxImpl ? m_pEditBoxImpl->getText() : NULL;
}

void CCEditBox::setPlaceHolder(const char* pText)
{
    if (pText == NULL) {
        return;
    }
    // Kept in the box as well, since getPlaceHolder answers from this copy and not from the
    // editor.
    m_strPlaceHolder = pText;
    if (m_pEditBoxImpl) {
        m_pEditBoxImpl->setPlaceHolder(pText);
    }
}

void CCEditBox::setFontColor(const ccColor3B& color)
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->setFontColor(color);
}

void CCEditBox::setPlaceholderFontColor(const ccColor3B& color)
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->setPlaceholderFontColor(color);
}

void CCEditBox::setInputMode(EditBoxInputMode inputMode)
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->setInputMode(inputMode);
}

void CCEditBox::setInputFlag(EditBoxInputFlag inputFlag)
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->setInputFlag(inputFlag);
}

void CCEditBox::setReturnType(KeyboardReturnType returnType)
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->setReturnType(returnType);
}

void CCEditBox::setMaxLength(int maxLength)
{
    // getMaxLength returns this value; the editor is never asked for its own limit.
    m_nMaxLength = maxLength;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setMaxLength(maxLength);
}

void CCEditBox::setPosition(const CCPoint& pos)
{
    // The node moves first: the iOS editor places its text field from the node's world transform,
    // so the other order would use the old position.
    CCControlButton::setPosition(pos);
    if (m_pEditBoxImpl) m_pEditBoxImpl->setPosition(pos);
}

void CCEditBox::setContentSize(const CCSize& size)
{
    CCControlButton::setContentSize(size);
    if (m_pEditBoxImpl) m_pEditBoxImpl->setContentSize(size);
}

void CCEditBox::visit(void)
{
    CCControlButton::visit();
    if (m_pEditBoxImpl) m_pEditBoxImpl->visit();
}

void CCEditBox::onExit(void)
{
    // Entered by a script's own onEnter, the box may be held by nothing but
    // its touch handler, which the control's onExit removes.
    retain();
    CCControlButton::onExit();
    // The text field lies over the GL view and is no part of the node tree, so leaving the scene
    // does not take it away; editing has to be ended here. The delegate may be called from this,
    // which the retain above also covers.
    if (m_pEditBoxImpl) m_pEditBoxImpl->closeKeyboard();
    release();
}

void CCEditBox::keyboardWillShow(CCIMEKeyboardNotificationInfo& info)
{
    CCEditBoxPlatformView::noteKeyboardWillShow(info);
    // A keyboard without area (a desktop's) covers nothing.
    if (info.end.size.width <= 0 || info.end.size.height <= 0) {
        return;
    }
    const CCSize& size = getContentSize();
    const CCPoint& pos = getPosition();
    // The position is taken as the box's centre. With the box at y = 100 and 40 high, its lower
    // edge is at 80; a keyboard whose top is at 216 overlaps it, and the distance is 216 - 80 =
    // 136.
    CCRect rect(pos.x - size.width / 2, pos.y - size.height / 2, size.width, size.height);
    if (rect.intersectsRect(info.end)) {
        m_fAdjustHeight = info.end.getMaxY() - rect.getMinY();
        if (m_pEditBoxImpl) {
            // Each box gets the notice, but the iOS editor acts on an upward move only while its
            // own field is being edited.
            m_pEditBoxImpl->doAnimationWhenKeyboardMove(info.duration, m_fAdjustHeight);
        }
    }
}

void CCEditBox::keyboardDidShow(CCIMEKeyboardNotificationInfo& info)
{
    CC_UNUSED_PARAM(info);
}

void CCEditBox::keyboardWillHide(CCIMEKeyboardNotificationInfo& info)
{
    if (m_pEditBoxImpl) {
        // The stored height negated slides the view back: 136 up becomes -136.
        m_pEditBoxImpl->doAnimationWhenKeyboardMove(info.duration, -m_fAdjustHeight);
    }
}

void CCEditBox::keyboardDidHide(CCIMEKeyboardNotificationInfo& info)
{
    CC_UNUSED_PARAM(info);
}

NS_CC_EXT_END
