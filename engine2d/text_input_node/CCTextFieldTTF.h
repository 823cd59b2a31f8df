#ifndef ENGINE2D_TEXT_FIELD_TTF_H
#define ENGINE2D_TEXT_FIELD_TTF_H

// A system-font label that edits its text through the keyboard. While its
// text is empty it shows the placeholder in the placeholder colour. A
// delegate may refuse each step (attach, detach, insertion, deletion) and
// take over the drawing. The field does not attach itself on touch: callers
// attach it.

#include <string>

#include "CCIMEDelegate.h"
#include "CCLabelTTF.h"

NS_CC_BEGIN

class CCTextFieldTTF;

// Each answer true refuses the step.
class CC_DLL CCTextFieldDelegate
{
public:
    virtual ~CCTextFieldDelegate() {}
    virtual bool onTextFieldAttachWithIME(CCTextFieldTTF* sender) { CC_UNUSED_PARAM(sender); return false; }
    virtual bool onTextFieldDetachWithIME(CCTextFieldTTF* sender) { CC_UNUSED_PARAM(sender); return false; }
    virtual bool onTextFieldInsertText(CCTextFieldTTF* sender, const char* text, int nLen)
    {
        CC_UNUSED_PARAM(sender); CC_UNUSED_PARAM(text); CC_UNUSED_PARAM(nLen);
        return false;
    }
    virtual bool onTextFieldDeleteBackward(CCTextFieldTTF* sender, const char* delText, int nLen)
    {
        CC_UNUSED_PARAM(sender); CC_UNUSED_PARAM(delText); CC_UNUSED_PARAM(nLen);
        return false;
    }
    // True skips the field's drawing.
    virtual bool onDraw(CCTextFieldTTF* sender) { CC_UNUSED_PARAM(sender); return false; }
};

class CC_DLL CCTextFieldTTF : public CCLabelTTF, public CCIMEDelegate
{
public:
    CCTextFieldTTF();
    // A field still attached lowers the keyboard: no receiver is left for
    // the text.
    virtual ~CCTextFieldTTF();

    // A null placeholder leaves the field without one.
    static CCTextFieldTTF* textFieldWithPlaceHolder(const char* placeholder, const CCSize& dimensions,
                                                    CCTextAlignment alignment, const char* fontName,
                                                    float fontSize);
    static CCTextFieldTTF* textFieldWithPlaceHolder(const char* placeholder, const char* fontName, float fontSize);
    bool initWithPlaceHolder(const char* placeholder, const CCSize& dimensions, CCTextAlignment alignment,
                             const char* fontName, float fontSize);
    bool initWithPlaceHolder(const char* placeholder, const char* fontName, float fontSize);

    // The dispatcher's answer; a success opens (closes) the GL view's keyboard.
    virtual bool attachWithIME() override;
    virtual bool detachWithIME() override;

    virtual CCTextFieldDelegate* getDelegate() { return m_pDelegate; }
    // Not retained.
    virtual void setDelegate(CCTextFieldDelegate* pDelegate) { m_pDelegate = pDelegate; }
    // UTF-8 characters of the input text.
    virtual int getCharCount() const { return m_nCharCount; }
    virtual const ccColor3B& getColorSpaceHolder() const { return m_ColorSpaceHolder; }
    virtual void setColorSpaceHolder(const ccColor3B& color) { m_ColorSpaceHolder = color; }
    // Null empties it.
    virtual void setPlaceHolder(const char* text);
    virtual const char* getPlaceHolder();

    // The input text (null empties it); the label shows the placeholder
    // while it is empty.
    virtual void setString(const char* text) override;
    virtual const char* getString() override;

    virtual void draw() override;

    // The keyboard's calls (through the dispatcher).
    virtual bool canAttachWithIME() override;
    virtual bool canDetachWithIME() override;
    // Text up to its first newline is appended; the newline itself ends the
    // editing (detaches) unless the delegate takes it.
    virtual void insertText(const char* text, int len) override;
    // Removes the last UTF-8 character.
    virtual void deleteBackward() override;
    virtual const char* getContentText() override;

    // Bytes of the text that do not continue a UTF-8 sequence.
    static int utf8CharCount(const char* text, size_t len);

protected:
    CCTextFieldDelegate* m_pDelegate;
    int m_nCharCount;
    ccColor3B m_ColorSpaceHolder;
    std::string m_pInputText;
    std::string m_pPlaceHolder;
};

NS_CC_END

#endif
