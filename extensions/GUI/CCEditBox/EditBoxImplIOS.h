#ifndef ENGINE2D_EXT_EDIT_BOX_IMPL_IOS_PLATFORM_H
#define ENGINE2D_EXT_EDIT_BOX_IMPL_IOS_PLATFORM_H

// The platform control of the edit box's editor: owns the native text field
// laid over the GL view and answers for it as its delegate, turning the
// field's editing cycle into the edit box delegate's events.

#include "CCObject.h"
#include "CustomUITextField.h"

NS_CC_EXT_BEGIN

class CCEditBoxImpl;

class CC_DLL EditBoxImplIOS : public CCObject, public CustomUITextFieldDelegate
{
public:
    EditBoxImplIOS();
    virtual ~EditBoxImplIOS();

    // A hidden white field of the frame (view pixels) with the system font
    // at two thirds of the frame's height, over the GL view.
    bool initWithFrame(const CCRect& frame, CCEditBoxImpl* editBox);

    CustomUITextField* textField() const { return m_pTextField; }
    bool isEditState() const { return m_bEditState; }
    CCEditBoxImpl* editBox() const { return m_pEditBox; }
    void setEditBox(CCEditBoxImpl* editBox) { m_pEditBox = editBox; }

    // The field's frame origin (view pixels); the size stays.
    void setPosition(const CCPoint& pos);
    void setContentSize(const CCSize& size) { CC_UNUSED_PARAM(size); }
    void visit() {}
    void openKeyboard();
    void closeKeyboard();
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    void animationSelector();

    // ---- the text field's delegate
    bool textFieldShouldBeginEditing(CustomUITextField* sender) override;
    bool textFieldShouldChangeCharactersInRange(CustomUITextField* sender, int location, int length,
                                                const std::string& replacement) override;
    void textChanged(CustomUITextField* sender) override;
    bool textFieldShouldReturn(CustomUITextField* sender) override;
    bool textFieldShouldEndEditing(CustomUITextField* sender) override;
    void retainForCallback() override;
    void releaseForCallback() override;

private:
    // The delayed animationSelector: on the next scheduler tick.
    void animationTick(float dt);

    CustomUITextField* m_pTextField; // owned
    bool m_bEditState;
    // Set while the end-of-editing handlers run, and when one of them opens
    // the keyboard again meanwhile.
    bool m_bEnding = false;
    bool m_bReopen = false;
    // Set while the begin handler runs, when it closes the keyboard (or
    // takes the box off the stage) meanwhile, and while such a refused
    // begin reports its end.
    bool m_bBeginning = false;
    bool m_bCloseRequested = false;
    bool m_bRefusing = false;
    CCEditBoxImpl* m_pEditBox;       // not retained: it owns this control
};

NS_CC_EXT_END

#endif
