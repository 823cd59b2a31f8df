#include "EditBoxImplIOS.h"

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCEditBoxImpl.h"
#include "CCEditBoxPlatformView.h"
#include "CCScheduler.h"

NS_CC_EXT_BEGIN

EditBoxImplIOS::EditBoxImplIOS()
: m_pTextField(NULL)
, m_bEditState(false)
, m_pEditBox(NULL)
{
}

EditBoxImplIOS::~EditBoxImplIOS()
{
    CCDirector::sharedDirector()->getScheduler()->unscheduleAllSelectorsForTarget(this);
    // The field resigns and leaves the GL view with it.
    delete m_pTextField;
}

bool EditBoxImplIOS::initWithFrame(const CCRect& frame, CCEditBoxImpl* editBox)
{
    m_bEditState = false;
    m_pTextField = new CustomUITextField(frame);
    m_pTextField->textColor = ccc4f(1, 1, 1, 1);
    m_pTextField->fontName = "";
    m_pTextField->fontSize = frame.size.height * 2 / 3;
    m_pTextField->contentVerticalAlignment = 0;
    m_pTextField->clearBackground = true;
    m_pTextField->borderStyle = 0;
    m_pTextField->delegate = this;
    m_pTextField->returnKeyType = 0;
    m_pTextField->autocapitalizationType = 0;
    m_pEditBox = editBox;
    m_pTextField->hidden = true;
    return true;
}

void EditBoxImplIOS::setPosition(const CCPoint& pos)
{
    m_pTextField->frame.origin = pos;
}

void EditBoxImplIOS::openKeyboard()
{
    // A begin refused by its own handler is over: a handler of its end
    // cannot start another from inside it.
    if (m_bRefusing) {
        return;
    }
    if (m_bEnding) {
        m_bReopen = true;
    }
    m_pTextField->becomeFirstResponder();
}

void EditBoxImplIOS::closeKeyboard()
{
    if (m_bBeginning) {
        m_bCloseRequested = true;
        return;
    }
    m_pTextField->resignFirstResponder();
}

void EditBoxImplIOS::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    CCEditBoxPlatformView::doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

void EditBoxImplIOS::animationSelector()
{
    CCEditBoxPlatformView::doAnimationWhenAnotherEditBeClicked();
}

void EditBoxImplIOS::animationTick(float dt)
{
    CC_UNUSED_PARAM(dt);
    CCDirector::sharedDirector()->getScheduler()->unscheduleSelector(
        schedule_selector(EditBoxImplIOS::animationTick), this);
    animationSelector();
}

bool EditBoxImplIOS::textFieldShouldBeginEditing(CustomUITextField* sender)
{
    CC_UNUSED_PARAM(sender);
    m_bEditState = true;
    if (CCEGLView::sharedOpenGLView()->isKeyboardShown()) {
        // Another box was being edited: its keyboard stays up, so the
        // will-show notice is sent again (next tick) for this box to slide.
        CCDirector::sharedDirector()->getScheduler()->scheduleSelector(
            schedule_selector(EditBoxImplIOS::animationTick), this, 0, false, 0, 0);
    }
    const bool wasBeginning = m_bBeginning;
    m_bBeginning = true;
    m_bCloseRequested = false;
    if (m_pEditBox && m_pEditBox->getDelegate()) {
        m_pEditBox->getDelegate()->editBoxEditingDidBegin(m_pEditBox->getCCEditBox());
    }
    m_bBeginning = wasBeginning;
    if (!m_bCloseRequested) {
        return true;
    }
    // The handler closed the keyboard (or took the box off the stage) while
    // editing began: the field never takes the keyboard, and the end is
    // reported as for any other close.
    m_bCloseRequested = false;
    m_bEditState = false;
    m_bRefusing = true;
    if (m_pEditBox) {
        if (CCEditBoxDelegate* d = m_pEditBox->getDelegate()) {
            d->editBoxEditingDidEnd(m_pEditBox->getCCEditBox());
            if (m_pEditBox && (d = m_pEditBox->getDelegate()) != NULL) {
                d->editBoxReturn(m_pEditBox->getCCEditBox());
            }
        }
    }
    m_bRefusing = false;
    if (m_pEditBox) {
        m_pEditBox->onEndEditing();
    }
    return false;
}

bool EditBoxImplIOS::textFieldShouldChangeCharactersInRange(CustomUITextField* sender, int location, int length,
                                                           const std::string& replacement)
{
    CC_UNUSED_PARAM(location);
    const int maxLength = m_pEditBox ? m_pEditBox->getMaxLength() : -1;
    if (maxLength < 0) {
        return true;
    }
    const int newLength = CustomUITextField::utf16Length(sender->getText()) - length +
                          CustomUITextField::utf16Length(replacement);
    return newLength <= maxLength;
}

void EditBoxImplIOS::textChanged(CustomUITextField* sender)
{
    if (m_pEditBox && m_pEditBox->getDelegate()) {
        m_pEditBox->getDelegate()->editBoxTextChanged(m_pEditBox->getCCEditBox(), sender->getText());
    }
}

bool EditBoxImplIOS::textFieldShouldReturn(CustomUITextField* sender)
{
    if (sender == m_pTextField) {
        sender->resignFirstResponder();
    }
    // The return key inserts nothing.
    return false;
}

bool EditBoxImplIOS::textFieldShouldEndEditing(CustomUITextField* sender)
{
    CC_UNUSED_PARAM(sender);
    m_bEditState = false;
    if (m_pEditBox == NULL) {
        return true;
    }
    const std::string text = m_pEditBox->getText() ? m_pEditBox->getText() : "";
    m_pEditBox->setText(text.c_str());
    // The handlers may open the keyboard again (a script that checks the
    // text and asks for more): editing then goes on, as a new one.
    const bool wasEnding = m_bEnding;
    m_bEnding = true;
    m_bReopen = false;
    if (CCEditBoxDelegate* d = m_pEditBox->getDelegate()) {
        d->editBoxEditingDidEnd(m_pEditBox->getCCEditBox());
        // The first handler may have changed the delegate.
        if ((d = m_pEditBox->getDelegate()) != NULL) {
            d->editBoxReturn(m_pEditBox->getCCEditBox());
        }
    }
    m_bEnding = wasEnding;
    const bool reopened = m_bReopen;
    m_bReopen = false;
    if (m_bEditState) {
        // The field had let go of the keyboard and took it again: its begin
        // was reported.
        return true;
    }
    if (reopened && m_pEditBox && m_pTextField->isFirstResponder()) {
        // The field never let go: it keeps the keyboard, and the new
        // editing is reported as begun.
        m_bEditState = true;
        if (CCEditBoxDelegate* d = m_pEditBox->getDelegate()) {
            d->editBoxEditingDidBegin(m_pEditBox->getCCEditBox());
        }
        return false;
    }
    if (m_pEditBox) {
        m_pEditBox->onEndEditing();
    }
    return true;
}

void EditBoxImplIOS::retainForCallback()
{
    retain();
    if (m_pEditBox) {
        m_pEditBox->retainEditBox();
    }
}

void EditBoxImplIOS::releaseForCallback()
{
    // The box first: it owns the editor, which owns this control.
    CCEditBoxImpl* editBox = m_pEditBox;
    if (editBox) {
        editBox->releaseEditBox();
    }
    release();
}

NS_CC_EXT_END
