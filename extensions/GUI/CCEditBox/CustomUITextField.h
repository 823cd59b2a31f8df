#ifndef ENGINE2D_EXT_CUSTOM_UI_TEXT_FIELD_H
#define ENGINE2D_EXT_CUSTOM_UI_TEXT_FIELD_H

// The edit box's native single-line text field, as a desktop stand-in: a
// text field laid over the GL view (a frame in view pixels, y down) that
// keeps its text, placeholder, colours, font and keyboard settings, and
// takes the platform's keyboard while it is the first responder.
//
// Typed text reaches it through the text-input dispatcher: becoming first
// responder attaches it to the keyboard (which switches the platform's text
// input on), resigning detaches it. SDL's committed text becomes insertions,
// Backspace a deletion and Return (a line feed) the return key. Tests type
// through the dispatcher or call the input operations directly.
//
// The field consults its delegate the way a platform text field does:
// should-begin, should-change (before every edit), the changed action
// (after every accepted edit), should-return and should-end. Lengths and
// ranges count UTF-16 units, as the platform's strings do.

#include <string>
#include <vector>

#include "CCGeometry.h"
#include "CCIMEDelegate.h"
#include "ccTypes.h"

NS_CC_EXT_BEGIN

class CustomUITextField;

class CC_DLL CustomUITextFieldDelegate
{
public:
    virtual ~CustomUITextFieldDelegate() {}
    virtual bool textFieldShouldBeginEditing(CustomUITextField* sender) = 0;
    virtual bool textFieldShouldChangeCharactersInRange(CustomUITextField* sender, int location, int length,
                                                        const std::string& replacement) = 0;
    // The editing-changed action, after every accepted change.
    virtual void textChanged(CustomUITextField* sender) = 0;
    virtual bool textFieldShouldReturn(CustomUITextField* sender) = 0;
    virtual bool textFieldShouldEndEditing(CustomUITextField* sender) = 0;
    // Around every call out of the field: keeps the field's owner alive.
    virtual void retainForCallback() {}
    virtual void releaseForCallback() {}
};

class CC_DLL CustomUITextField : public CCIMEDelegate
{
public:
    // A hidden field at the frame, added to the GL view's overlay subviews.
    explicit CustomUITextField(const CCRect& frame);
    virtual ~CustomUITextField();

    // ---- the platform text field's properties
    CCRect frame;
    bool hidden = false;
    std::string placeholder;
    ccColor4F textColor = {1, 1, 1, 1};
    std::string fontName;   // "" is the system font
    float fontSize = 0;
    int contentVerticalAlignment = 0;
    bool clearBackground = false;
    int borderStyle = 0;
    bool secureTextEntry = false;
    int keyboardType = 0;
    int returnKeyType = 0;
    int autocorrectionType = 0;
    int autocapitalizationType = 0;
    CustomUITextFieldDelegate* delegate = nullptr; // not owned

    const std::string& getText() const { return m_text; }
    // Sets the text as a program does: no delegate calls.
    void setText(const std::string& text) { m_text = text; }

    // The text rectangle: the bounds inset by 5 x the GL view's scale x on
    // every side (the platform view's content scale is 1 here).
    CCRect textRectForBounds(const CCRect& bounds) const;
    CCRect editingRectForBounds(const CCRect& bounds) const { return textRectForBounds(bounds); }

    bool isFirstResponder() const { return m_bFirstResponder; }
    // Asks the delegate, then takes the keyboard.
    bool becomeFirstResponder();
    // Asks the delegate, then gives the keyboard up.
    bool resignFirstResponder();

    // ---- input, as the platform delivers it
    // A line feed is the return key; other text replaces the selection
    // (the end of the text) when the delegate allows it.
    void typeText(const std::string& text);
    // Removes the last character when the delegate allows it.
    void deleteBackwardOne();
    // Replaces length UTF-16 units from location (a selection) when the
    // delegate allows it; out-of-range ranges change nothing.
    bool replaceCharacters(int location, int length, const std::string& text);
    void pressReturn();

    // UTF-16 units of UTF-8 text.
    static int utf16Length(const std::string& utf8);

    // The overlay subviews of the GL view that are text fields, in the
    // order they were added.
    static const std::vector<CustomUITextField*>& subviews();
    // The first subview that is first responder resigns (the GL view's
    // answer to a touch while the keyboard is shown); false when none is.
    static bool resignFirstResponderOfSubviews();

protected:
    // ---- the keyboard, through the text-input dispatcher
    bool canAttachWithIME() override { return true; }
    void didAttachWithIME() override;
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    void insertText(const char* text, int len) override;
    void deleteBackward() override;
    const char* getContentText() override { return m_text.c_str(); }

private:
    CustomUITextField(const CustomUITextField&);
    CustomUITextField& operator=(const CustomUITextField&);

    // Byte offset of a UTF-16 unit index (-1 when past the end or inside a
    // character).
    static int byteOffsetOfUnit(const std::string& utf8, int unit);

    std::string m_text;
    bool m_bFirstResponder = false;
    bool m_bResigning = false;
    bool m_bEnding = false; // the delegate is handling an end of editing
};

NS_CC_EXT_END

#endif
