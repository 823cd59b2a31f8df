#ifndef ENGINE2D_EXT_EDIT_BOX_H
#define ENGINE2D_EXT_EDIT_BOX_H

// A single-line text entry control: a push button over a nine-slice
// background. While the user is not typing, labels show the text or the
// placeholder inside it; a tap (touch up inside) opens the platform's text
// field over the box with the keyboard. Editing events go to an optional
// delegate. When the keyboard would cover the box being edited, the GL view
// slides up by the covered height, and back when the keyboard hides.
//
// Every box hears every keyboard notice (it is a text-input receiver for
// its whole life) but never takes the keyboard itself.

#include <string>

#include "CCControlButton.h"
#include "CCEditBoxImpl.h"
#include "CCIMEDelegate.h"

NS_CC_EXT_BEGIN

class CC_DLL CCEditBox : public CCControlButton, public CCIMEDelegate
{
public:
    CCEditBox(void);
    virtual ~CCEditBox(void);

    // The pressed and disabled backgrounds are optional.
    static CCEditBox* create(const CCSize& size, CCScale9Sprite* pNormal9SpriteBg,
                             CCScale9Sprite* pPressed9SpriteBg = NULL, CCScale9Sprite* pDisabled9SpriteBg = NULL);
    bool initWithSizeAndBackgroundSprite(const CCSize& size, CCScale9Sprite* pNormal9SpriteBg);

    void setDelegate(CCEditBoxDelegate* pDelegate);
    CCEditBoxDelegate* getDelegate() { return m_pDelegate; }

    // NULL is ignored.
    void setText(const char* pText);
    // NULL without an editor.
    const char* getText(void);
    void setPlaceHolder(const char* pText);
    const char* getPlaceHolder(void) { return m_strPlaceHolder.c_str(); }
    void setFontColor(const ccColor3B& color);
    void setPlaceholderFontColor(const ccColor3B& color);
    void setInputMode(EditBoxInputMode inputMode);
    void setInputFlag(EditBoxInputFlag inputFlag);
    void setReturnType(KeyboardReturnType returnType);
    // 0 until set, although the editor starts unlimited.
    void setMaxLength(int maxLength);
    int getMaxLength() { return m_nMaxLength; }

    virtual void setPosition(const CCPoint& pos);
    virtual void setContentSize(const CCSize& size);
    virtual void visit(void);
    virtual void onExit(void);

    virtual void keyboardWillShow(CCIMEKeyboardNotificationInfo& info);
    virtual void keyboardDidShow(CCIMEKeyboardNotificationInfo& info);
    virtual void keyboardWillHide(CCIMEKeyboardNotificationInfo& info);
    virtual void keyboardDidHide(CCIMEKeyboardNotificationInfo& info);

    // The target action of touch up inside: opens the keyboard.
    void touchDownAction(CCObject* sender, unsigned int controlEvent);

    CCEditBoxImpl* getEditBoxImpl() { return m_pEditBoxImpl; }
    float getAdjustHeight() const { return m_fAdjustHeight; }

    using CCControlButton::setPosition;

private:
    friend class CCEditBoxDelegate;
    // Called by a delegate that is being destroyed.
    void forgetDelegate(CCEditBoxDelegate* pDelegate);

protected:
    CCEditBoxImpl* m_pEditBoxImpl; // owned
    // Not owned: a delegate that is destroyed clears it (forgetDelegate).
    CCEditBoxDelegate* m_pDelegate;
    std::string m_strPlaceHolder;
    int m_nMaxLength;
    float m_fAdjustHeight;
};

NS_CC_EXT_END

#endif
