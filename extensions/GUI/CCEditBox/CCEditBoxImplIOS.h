#ifndef ENGINE2D_EXT_EDIT_BOX_IMPL_IOS_H
#define ENGINE2D_EXT_EDIT_BOX_IMPL_IOS_H

// The edit box's editor: while the user is not typing, two labels drawn by
// the engine (the text, white, and the placeholder, grey) show inside the
// box; while typing, the platform text field lies over the box.

#include <string>

#include "CCEditBoxImpl.h"

NS_CC_BEGIN
class CCLabelTTF;
NS_CC_END

NS_CC_EXT_BEGIN

class EditBoxImplIOS;

class CC_DLL CCEditBoxImplIOS : public CCEditBoxImpl
{
public:
    explicit CCEditBoxImplIOS(CCEditBox* pEditText);
    virtual ~CCEditBoxImplIOS();

    bool initWithSize(const CCSize& size) override;
    void setFont(const char* pFontName, int fontSize) override;
    void setPlaceholderFont(const char* pFontName, int fontSize) override;
    void setFontColor(const ccColor3B& color) override;
    void setPlaceholderFontColor(const ccColor3B& color) override;
    void setInputMode(EditBoxInputMode inputMode) override;
    void setInputFlag(EditBoxInputFlag inputFlag) override;
    void setMaxLength(int maxLength) override { m_nMaxTextLength = maxLength; }
    int getMaxLength() override { return m_nMaxTextLength; }
    void setReturnType(KeyboardReturnType returnType) override;
    bool isEditing() override;
    void setText(const char* pText) override;
    const char* getText(void) override;
    void setPlaceHolder(const char* pText) override;
    void setPosition(const CCPoint& pos) override;
    void setVisible(bool visible) override { CC_UNUSED_PARAM(visible); }
    void setContentSize(const CCSize& size) override { m_tContentSize = size; }
    void setAnchorPoint(const CCPoint& anchorPoint) override;
    void visit(void) override {}
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void onEnter(void) override;
    void onEndEditing() override;
    void retainEditBox() override;
    void releaseEditBox() override;

    // The platform control, or NULL when it could not be made.
    EditBoxImplIOS* getControl() { return m_systemControl; }
    CCLabelTTF* getTextLabel() { return m_pLabel; }
    CCLabelTTF* getPlaceholderLabel() { return m_pLabelPlaceHolder; }

private:
    void initInactiveLabels(const CCSize& size);
    // What the idle text label shows: the text, or one dot per byte of it
    // for a password; cut to the box's width less 10 points.
    void setInactiveText(const char* pText);
    // The text field follows the box's top-left corner, in view pixels.
    void adjustTextFieldPosition();

    // Children of the box, retained here too: scripts may remove the box's
    // children while the editor still shows and hides them.
    CCLabelTTF* m_pLabel;
    CCLabelTTF* m_pLabelPlaceHolder;
    CCSize m_tContentSize;
    CCPoint m_obPosition;
    CCPoint m_obAnchorPoint;
    EditBoxImplIOS* m_systemControl; // retained
    int m_nMaxTextLength;
    bool m_bInRetinaMode;
};

NS_CC_EXT_END

#endif
