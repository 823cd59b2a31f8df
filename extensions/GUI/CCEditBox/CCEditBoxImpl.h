#ifndef ENGINE2D_EXT_EDIT_BOX_IMPL_H
#define ENGINE2D_EXT_EDIT_BOX_IMPL_H

// The platform editor behind an edit box: the text field laid over the GL
// view while the user types, and whatever the box shows while idle.

#include "CCEditBoxDelegate.h"
#include "CCGeometry.h"
#include "ccTypes.h"

NS_CC_EXT_BEGIN

// The keyboard's return key.
enum KeyboardReturnType {
    kKeyboardReturnTypeDefault = 0,
    kKeyboardReturnTypeDone,
    kKeyboardReturnTypeSend,
    kKeyboardReturnTypeSearch,
    kKeyboardReturnTypeGo
};

// The kind of keyboard.
enum EditBoxInputMode {
    kEditBoxInputModeAny = 0,
    kEditBoxInputModeEmailAddr,
    kEditBoxInputModeNumeric,
    kEditBoxInputModePhoneNumber,
    kEditBoxInputModeUrl,
    kEditBoxInputModeDecimal,
    kEditBoxInputModeSingleLine
};

// Each flag switches one property of the text field on; none undoes another.
enum EditBoxInputFlag {
    kEditBoxInputFlagPassword = 0,
    kEditBoxInputFlagSensitive,
    kEditBoxInputFlagInitialCapsWord,
    kEditBoxInputFlagInitialCapsSentence,
    kEditBoxInputFlagInitialCapsAllCharacters
};

class CCEditBox;

class CC_DLL CCEditBoxImpl
{
public:
    explicit CCEditBoxImpl(CCEditBox* pEditBox) : m_pDelegate(NULL), m_pEditBox(pEditBox) {}
    virtual ~CCEditBoxImpl() {}

    virtual bool initWithSize(const CCSize& size) = 0;
    virtual void setFontColor(const ccColor3B& color) = 0;
    virtual void setPlaceholderFontColor(const ccColor3B& color) = 0;
    virtual void setInputMode(EditBoxInputMode inputMode) = 0;
    virtual void setInputFlag(EditBoxInputFlag inputFlag) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(KeyboardReturnType returnType) = 0;
    virtual bool isEditing() = 0;
    virtual void setText(const char* pText) = 0;
    virtual const char* getText(void) = 0;
    virtual void setPlaceHolder(const char* pText) = 0;
    virtual void doAnimationWhenKeyboardMove(float duration, float distance) = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;
    virtual void setPosition(const CCPoint& pos) = 0;
    virtual void setContentSize(const CCSize& size) = 0;
    virtual void visit(void) = 0;
    virtual void setFont(const char* pFontName, int fontSize) = 0;
    virtual void setPlaceholderFont(const char* pFontName, int fontSize) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setAnchorPoint(const CCPoint& anchorPoint) = 0;
    virtual void onEnter(void) = 0;
    // The text field stopped editing: the idle labels show again.
    virtual void onEndEditing() = 0;

    // Keep the box alive around calls out to its delegate (a handler may
    // remove the box); the platform editor supplies them.
    virtual void retainEditBox() {}
    virtual void releaseEditBox() {}

    void setDelegate(CCEditBoxDelegate* pDelegate) { m_pDelegate = pDelegate; }
    CCEditBoxDelegate* getDelegate() { return m_pDelegate; }
    CCEditBox* getCCEditBox() { return m_pEditBox; }

protected:
    CCEditBoxDelegate* m_pDelegate; // not owned
    CCEditBox* m_pEditBox;          // the owner
};

// The platform's editor for the box (a new object the box owns).
CCEditBoxImpl* __createSystemEditBox(CCEditBox* pEditBox);

NS_CC_EXT_END

#endif
