#include "CCEditBoxImplIOS.h"

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCEditBox.h"
#include "CCLabelTTF.h"
#include "CCPointExtension.h"
#include "CCStructuralHold.h"
#include "EditBoxImplIOS.h"

NS_CC_EXT_BEGIN

namespace {

// The platform's keyboard and text-trait values.
int keyboardTypeForMode(EditBoxInputMode mode)
{
    // The any and single-line modes have no case of their own and get the default, 0.
    switch (mode) {
    case kEditBoxInputModeEmailAddr: return 7;
    case kEditBoxInputModeNumeric: return 2;
    case kEditBoxInputModePhoneNumber: return 5;
    case kEditBoxInputModeUrl: return 3;
    case kEditBoxInputModeDecimal: return 8;
    default: return 0;
    }
}

int returnKeyTypeFor(KeyboardReturnType type)
{
    // The default return key, like an unknown value, gives 0.
    switch (type) {
    case kKeyboardReturnTypeDone: return 9;
    case kKeyboardReturnTypeSend: return 7;
    case kKeyboardReturnTypeSearch: return 6;
    case kKeyboardReturnTypeGo: return 1;
    default: return 0;
    }
}

const char* kPasswordDot = "\xE2\x97\x8F"; // U+25CF

} // namespace

CCEditBoxImpl* __createSystemEditBox(CCEditBox* pEditBox)
{
    // The caller owns the result and has to call initWithSize before the editor has a text field.
    return new CCEditBoxImplIOS(pEditBox);
}

// The retina flag is read once here, so a later change of the content scale factor does not reach
// this editor. It is set only for a factor of exactly 2.
CCEditBoxImplIOS::CCEditBoxImplIOS(CCEditBox* pEditText)
: CCEditBoxImpl(pEditText)
, m_pLabel(NULL)
, m_pLabelPlaceHolder(NULL)
, m_tContentSize(0, 0)
, m_obPosition(0, 0)
, m_obAnchorPoint(0.5f, 0.5f)
, m_systemControl(NULL)
, m_nMaxTextLength(-1)
, m_bInRetinaMode(CCDirector::sharedDirector()->getContentScaleFactor() == 2.0f)
{
}

CCEditBoxImplIOS::~CCEditBoxImplIOS()
{
    // The labels are also children of the box; these calls give up only the editor's own holds on
    // them.
    ccReleaseHeld(m_pEditBox, m_pLabel);
    ccReleaseHeld(m_pEditBox, m_pLabelPlaceHolder);
    if (m_systemControl) {
        // The control is reference counted and may outlive this release, so its link back to the
        // editor is cut first.
        m_systemControl->setEditBox(NULL);
        m_systemControl->release();
    }
}

bool CCEditBoxImplIOS::initWithSize(const CCSize& size)
{
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    // Design size to native size: a 200 x 40 box at view scale 2 gives 400 x 80, and in retina
    // mode 200 x 40 again.
    CCRect frame(0, 0, size.width * view->getScaleX(), size.height * view->getScaleY());
    if (m_bInRetinaMode) {
        frame.size.width /= 2.0f;
        frame.size.height /= 2.0f;
    }
    EditBoxImplIOS* control = new EditBoxImplIOS();
    if (!control->initWithFrame(frame, this)) {
        // m_systemControl stays NULL on this path, which turns the later calls that need the
        // control into no-ops.
        control->release();
        return false;
    }
    // Stored before the labels are made, because initInactiveLabels reads the font name from its
    // text field.
    m_systemControl = control;
    initInactiveLabels(size);
    return true;
}

void CCEditBoxImplIOS::initInactiveLabels(const CCSize& size)
{
    const std::string fontName = m_systemControl->textField()->fontName;
    // The labels are the edit box's children and held here as well: holds
    // of the edit box, named as such.
    ccSetHeld(m_pEditBox, m_pLabel, CCLabelTTF::create("", "", 0.0f));
    ccSetHeld(m_pEditBox, m_pLabelPlaceHolder, CCLabelTTF::create("", "", 0.0f));
    CCLabelTTF* labels[2] = {m_pLabel, m_pLabelPlaceHolder};
    for (CCLabelTTF* label : labels) {
        if (label == NULL) {
            continue;
        }
        // Anchored at the middle of the left edge and set 5 in from the box's left side.
        // setInactiveText allows for the same margin on both sides.
        label->setAnchorPoint(ccp(0.0f, 0.5f));
        label->setPosition(ccp(5.0f, size.height / 2.0f));
        m_pEditBox->addChild(label, 9999);
    }
    if (m_pLabel) {
        m_pLabel->setColor(ccc3(255, 255, 255));
        // The text starts empty, so only the placeholder label is left visible.
        m_pLabel->setVisible(false);
    }
    if (m_pLabelPlaceHolder) {
        m_pLabelPlaceHolder->setColor(ccc3(166, 166, 166));
    }
    // Two thirds of the box height, cut to a whole number: a height of 30 gives 20, a height of 40
    // gives 26.
    setFont(fontName.c_str(), (int)(size.height * 2 / 3));
    setPlaceholderFont(fontName.c_str(), (int)(size.height * 2 / 3));
}

// Sets the font of the native field and of both labels, the placeholder's included. The labels
// take the size in design units, while the field needs it converted: size 20 at view scale 2 is
// 40, or 20 in retina mode.
void CCEditBoxImplIOS::setFont(const char* pFontName, int fontSize)
{
    if (m_systemControl) {
        // Any name resolves to an installed font here (the system font when
        // it is empty or unknown).
        CustomUITextField* field = m_systemControl->textField();
        field->fontName = pFontName ? pFontName : "";
        field->fontSize = fontSize * CCEGLView::sharedOpenGLView()->getScaleX() / (m_bInRetinaMode ? 2.0f : 1.0f);
    }
    CCLabelTTF* labels[2] = {m_pLabel, m_pLabelPlaceHolder};
    for (CCLabelTTF* label : labels) {
        if (label) {
            label->setFontName(pFontName ? pFontName : "");
            label->setFontSize((float)fontSize);
        }
    }
}

// The placeholder label takes its font from setFont, so a call here changes nothing.
void CCEditBoxImplIOS::setPlaceholderFont(const char* pFontName, int fontSize)
{
    CC_UNUSED_PARAM(pFontName);
    CC_UNUSED_PARAM(fontSize);
}

void CCEditBoxImplIOS::setFontColor(const ccColor3B& color)
{
    if (m_systemControl) {
        // The field wants components from 0 to 1, so a byte of 51 becomes 0.2. Alpha is fixed at
        // opaque.
        m_systemControl->textField()->textColor = ccc4f(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1.0f);
    }
    if (m_pLabel) {
        m_pLabel->setColor(color);
    }
}

void CCEditBoxImplIOS::setPlaceholderFontColor(const ccColor3B& color)
{
    if (m_pLabelPlaceHolder) {
        m_pLabelPlaceHolder->setColor(color);
    }
}

void CCEditBoxImplIOS::setInputMode(EditBoxInputMode inputMode)
{
    if (m_systemControl) {
        m_systemControl->textField()->keyboardType = keyboardTypeForMode(inputMode);
    }
}

void CCEditBoxImplIOS::setInputFlag(EditBoxInputFlag inputFlag)
{
    if (!m_systemControl) {
        return;
    }
    CustomUITextField* field = m_systemControl->textField();
    // The three capitalisation flags write the same property, so among them the last one set
    // applies. secureTextEntry is also what setInactiveText looks at when it chooses between dots
    // and plain text.
    switch (inputFlag) {
    case kEditBoxInputFlagPassword: field->secureTextEntry = true; break;
    case kEditBoxInputFlagSensitive: field->autocorrectionType = 1; break;
    case kEditBoxInputFlagInitialCapsWord: field->autocapitalizationType = 1; break;
    case kEditBoxInputFlagInitialCapsSentence: field->autocapitalizationType = 2; break;
    case kEditBoxInputFlagInitialCapsAllCharacters: field->autocapitalizationType = 3; break;
    default: break;
    }
}

void CCEditBoxImplIOS::setReturnType(KeyboardReturnType returnType)
{
    if (m_systemControl) {
        m_systemControl->textField()->returnKeyType = returnKeyTypeFor(returnType);
    }
}

bool CCEditBoxImplIOS::isEditing()
{
    return m_systemControl && m_systemControl->isEditState();
}

void CCEditBoxImplIOS::setText(const char* pText)
{
    if (!m_systemControl || pText == NULL) {
        return;
    }
    const std::string text(pText); // pText may be the field's own text
    CustomUITextField* field = m_systemControl->textField();
    field->setText(text);
    // A hidden field means the box is idle, so the labels must follow the new text now. During
    // editing they are left alone, and onEndEditing brings them up to date. The field is set
    // before this point because setInactiveText reads the text back from it.
    if (field->hidden) {
        setInactiveText(text.c_str());
        const bool empty = text.empty();
        if (m_pLabel) m_pLabel->setVisible(!empty);
        if (m_pLabelPlaceHolder) m_pLabelPlaceHolder->setVisible(empty);
    }
}

// The pointer belongs to the field's text, so copy the string before doing anything that may
// change it.
const char* CCEditBoxImplIOS::getText(void)
{
    return m_systemControl ? m_systemControl->textField()->getText().c_str() : NULL;
}

void CCEditBoxImplIOS::setPlaceHolder(const char* pText)
{
    if (pText == NULL) {
        return;
    }
    // The placeholder is needed twice: by the native field while editing and by the label while
    // idle.
    if (m_systemControl) {
        m_systemControl->textField()->placeholder = pText;
    }
    if (m_pLabelPlaceHolder) {
        m_pLabelPlaceHolder->setString(pText);
    }
}

void CCEditBoxImplIOS::setPosition(const CCPoint& pos)
{
    // The value is only remembered; the field is placed from the box's world transform, so the box
    // itself has to be moved before this call.
    m_obPosition = pos;
    adjustTextFieldPosition();
}

void CCEditBoxImplIOS::setAnchorPoint(const CCPoint& anchorPoint)
{
    m_obAnchorPoint = anchorPoint;
    // Repeats the last position to have the field placed again.
    setPosition(m_obPosition);
}

void CCEditBoxImplIOS::doAnimationWhenKeyboardMove(float duration, float distance)
{
    // Moving up is only for the box being edited, since other boxes hear the same keyboard notice.
    // Moving down is allowed without editing, because editing may already have ended when the
    // keyboard hides. With nothing to undo the distance is 0, which is not below 0, so an idle box
    // does nothing.
    if (m_systemControl && (m_systemControl->isEditState() || distance < 0.0f)) {
        m_systemControl->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
    }
}

void CCEditBoxImplIOS::openKeyboard()
{
    if (!m_systemControl) {
        return;
    }
    if (m_pLabel) m_pLabel->setVisible(false);
    if (m_pLabelPlaceHolder) m_pLabelPlaceHolder->setVisible(false);
    // From here until onEndEditing the visible field marks the box as being edited, and setText
    // leaves the labels alone.
    m_systemControl->textField()->hidden = false;
    m_systemControl->openKeyboard();
}

void CCEditBoxImplIOS::closeKeyboard()
{
    if (m_systemControl) {
        m_systemControl->closeKeyboard();
    }
}

void CCEditBoxImplIOS::onEnter(void)
{
    // The box's place in the world depends on its parents, so the field is placed afresh on
    // entering.
    adjustTextFieldPosition();
    const char* text = getText();
    if (text) {
        setInactiveText(text);
    }
}

void CCEditBoxImplIOS::onEndEditing()
{
    if (!m_systemControl) {
        return;
    }
    // Marks the box as idle again. Exactly one of the labels is then shown: the text label if
    // there is text, otherwise the placeholder.
    m_systemControl->textField()->hidden = true;
    const std::string text = getText();
    const bool empty = text.empty();
    if (m_pLabel) m_pLabel->setVisible(!empty);
    if (m_pLabelPlaceHolder) m_pLabelPlaceHolder->setVisible(empty);
    // For an empty text the label is hidden, so its old string can stay.
    if (!empty) {
        setInactiveText(text.c_str());
    }
}

void CCEditBoxImplIOS::retainEditBox()
{
    m_pEditBox->retain();
}

void CCEditBoxImplIOS::releaseEditBox()
{
    // This may drop the last reference and destroy the box together with this editor, so a caller
    // must not touch either afterwards unless it holds its own reference.
    m_pEditBox->release();
}

// Fills the text label from the field. The argument only sets the number of dots for a password;
// plain text is read from the field itself, which must therefore hold the new text already.
void CCEditBoxImplIOS::setInactiveText(const char* pText)
{
    if (!m_pLabel || !m_systemControl) {
        return;
    }
    CustomUITextField* field = m_systemControl->textField();
    if (field->secureTextEntry) {
        std::string dots;
        for (size_t i = 0, n = strlen(pText); i < n; i++) {
            dots += kPasswordDot;
        }
        m_pLabel->setString(dots.c_str());
    } else {
        m_pLabel->setString(field->getText().c_str());
    }
    // Leaves the 5 margin on both sides. In a box 200 wide a label 250 wide is cropped to its
    // first 190; in a box narrower than 10 the width is held at 0 instead of going negative.
    const float maxWidth = m_pEditBox->getContentSize().width - 10.0f;
    const CCSize labelSize = m_pLabel->getContentSize();
    if (labelSize.width > maxWidth) {
        m_pLabel->setTextureRect(CCRect(0, 0, maxWidth > 0 ? maxWidth : 0, labelSize.height));
    }
}

// Places the native field over the box. For a 200 x 40 box with its world origin at (60, 100), the
// top-left corner is (60, 140). View scale 2 and a viewport at the origin give (120, 280); flipped
// in a frame 960 high this is (120, 680), and retina mode halves it to (60, 340).
void CCEditBoxImplIOS::adjustTextFieldPosition()
{
    if (!m_systemControl) {
        return;
    }
    const CCSize size = m_pEditBox->getContentSize();
    CCRect rect = CCRectApplyAffineTransform(CCRectSpanning(0, 0, size.width, size.height),
                                             m_pEditBox->nodeToWorldTransform());
    // World y grows upward, so the top edge is the origin plus the height.
    CCPoint designCoord(rect.origin.x, rect.origin.y + rect.size.height);
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    CCPoint visiblePos(designCoord.x * view->getScaleX(), designCoord.y * view->getScaleY());
    // The viewport may not start at the frame's corner, so its offset is added after scaling, in
    // the same units.
    visiblePos = ccpAdd(visiblePos, view->getViewPortRect().origin);
    // The native view counts y from the top, hence the flip against the frame height. It has to
    // come before the halving, as both values are still in frame units.
    CCPoint screen(visiblePos.x, view->getFrameSize().height - visiblePos.y);
    if (m_bInRetinaMode) {
        screen = ccpMult(screen, 0.5f);
    }
    m_systemControl->setPosition(screen);
}

NS_CC_EXT_END
