/*
 * Turns keyboard input into edits of one UTF-8 string, with a delegate asked before each. Typed
 * text and deletions end in replaceCharacters, while a lone line feed goes to pressReturn. Flags
 * set around attaching and detaching let didDetachWithIME tell a resignation from a keyboard taken
 * by another receiver. A shared list of the fields lets a touch find the one being edited.
 */
#include "CustomUITextField.h"

#include <algorithm>

#include "CCEGLView.h"

NS_CC_EXT_BEGIN

namespace {

// Holds plain pointers: the constructor adds a field and the destructor removes it, so no entry
// outlives its field.
std::vector<CustomUITextField*> s_subviews;

// Keeps the delegate's owner alive while the field calls out: a handler of
// the editing events may destroy the box, and with it this field.
class CallbackGuard
{
public:
    explicit CallbackGuard(CustomUITextFieldDelegate* d) : m_d(d)
    {
        if (m_d) m_d->retainForCallback();
    }
    ~CallbackGuard()
    {
        if (m_d) m_d->releaseForCallback();
    }

private:
    CustomUITextFieldDelegate* m_d;
};

void setKeyboard(bool open)
{
    CCEGLView::sharedOpenGLView()->setIMEKeyboardState(open);
}

} // namespace

CustomUITextField::CustomUITextField(const CCRect& rect)
: frame(rect)
{
    s_subviews.push_back(this);
    // A touch while the keyboard is up lowers it through the fields.
    CCEGLView::setKeyboardDismissHandler(&CustomUITextField::resignFirstResponderOfSubviews);
}

CustomUITextField::~CustomUITextField()
{
    // Going away resigns without telling anyone: the owner is being
    // destroyed.
    delegate = nullptr;
    if (m_bFirstResponder) {
        m_bFirstResponder = false;
        m_bResigning = true;
        // Has to happen here: once the base destructor runs, virtual calls no longer reach this
        // class's didDetachWithIME, which switches the keyboard off.
        detachWithIME();
    }
    s_subviews.erase(std::remove(s_subviews.begin(), s_subviews.end(), this), s_subviews.end());
}

CCRect CustomUITextField::textRectForBounds(const CCRect& bounds) const
{
    // At a scale x of 2 the margin is 10, so bounds of 100 x 30 at the origin give 80 x 10 at (10,
    // 10).
    const float p = 5.0f * CCEGLView::sharedOpenGLView()->getScaleX();
    // Bounds narrower than the two margins leave no room for text.
    return CCRect(bounds.origin.x + p, bounds.origin.y + p, std::max(0.0f, bounds.size.width - 2 * p),
                  std::max(0.0f, bounds.size.height - 2 * p));
}

bool CustomUITextField::becomeFirstResponder()
{
    if (m_bFirstResponder) {
        return true;
    }
    CallbackGuard guard(delegate);
    if (delegate && !delegate->textFieldShouldBeginEditing(this)) {
        return false;
    }
    m_bFirstResponder = true;
    attachWithIME();
    return true;
}

bool CustomUITextField::resignFirstResponder()
{
    if (!m_bFirstResponder || m_bEnding) {
        return true; // also while the delegate handles this end
    }
    CallbackGuard guard(delegate);
    // While this is set, a delegate that resigns the field again gets true at once instead of
    // recursing, and a detach does not report a second end.
    m_bEnding = true;
    const bool ok = !delegate || delegate->textFieldShouldEndEditing(this);
    m_bEnding = false;
    if (!ok) {
        return false;
    }
    // Cleared before detaching, so that didDetachWithIME finds editing already over and leaves the
    // delegate alone.
    m_bFirstResponder = false;
    m_bResigning = true;
    detachWithIME();
    m_bResigning = false;
    return true;
}

void CustomUITextField::didAttachWithIME()
{
    setKeyboard(true);
}

void CustomUITextField::didDetachWithIME()
{
    setKeyboard(false);
    if (m_bFirstResponder && !m_bResigning && !m_bEnding) {
        // Another receiver took the keyboard: editing ends here.
        CallbackGuard guard(delegate);
        m_bFirstResponder = false;
        m_bEnding = true;
        if (delegate) {
            // The answer is ignored because the keyboard is already gone and the end cannot be
            // refused.
            delegate->textFieldShouldEndEditing(this);
        }
        m_bEnding = false;
    }
}

void CustomUITextField::insertText(const char* text, int len)
{
    typeText(std::string(text, (size_t)len));
}

void CustomUITextField::deleteBackward()
{
    deleteBackwardOne();
}

void CustomUITextField::typeText(const std::string& text)
{
    if (text == "\n") {
        pressReturn();
        return;
    }
    replaceCharacters(utf16Length(m_text), 0, text);
}

void CustomUITextField::deleteBackwardOne()
{
    if (m_text.empty()) {
        return;
    }
    size_t start = m_text.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a multi-byte
    // character goes as a whole.
    while (start > 0 && ((unsigned char)m_text[start] & 0xC0) == 0x80) {
        start--;
    }
    const int units = utf16Length(m_text.substr(start));
    replaceCharacters(utf16Length(m_text) - units, units, "");
}

bool CustomUITextField::replaceCharacters(int location, int length, const std::string& text)
{
    // Units become byte offsets before the delegate is asked, so it is not consulted about a range
    // that is out of bounds or splits a character.
    const int begin = byteOffsetOfUnit(m_text, location);
    const int end = length >= 0 ? byteOffsetOfUnit(m_text, location + length) : -1;
    if (begin < 0 || end < 0) {
        return false;
    }
    CallbackGuard guard(delegate);
    if (delegate && !delegate->textFieldShouldChangeCharactersInRange(this, location, length, text)) {
        return false;
    }
    m_text.replace((size_t)begin, (size_t)(end - begin), text);
    if (delegate) {
        delegate->textChanged(this);
    }
    return true;
}

void CustomUITextField::pressReturn()
{
    CallbackGuard guard(delegate);
    if (delegate) {
        delegate->textFieldShouldReturn(this);
    }
}

int CustomUITextField::utf16Length(const std::string& utf8)
{
    int n = 0;
    for (unsigned char c : utf8) {
        // Counts lead bytes only; a four-byte character needs a surrogate pair, hence 2.
        if ((c & 0xC0) != 0x80) {
            n += c >= 0xF0 ? 2 : 1;
        }
    }
    return n;
}

int CustomUITextField::byteOffsetOfUnit(const std::string& utf8, int unit)
{
    int n = 0;
    size_t i = 0;
    for (;;) {
        // Tested before the end check, so the unit just past the last character gives the byte
        // size. With "a" and a four-byte character, unit 1 gives byte 1 and unit 3 byte 5, while
        // unit 2 is jumped over and gives -1.
        if (n == unit) {
            return (int)i;
        }
        if (i >= utf8.size() || n > unit) {
            return -1;
        }
        n += (unsigned char)utf8[i] >= 0xF0 ? 2 : 1;
        for (i++; i < utf8.size() && ((unsigned char)utf8[i] & 0xC0) == 0x80; i++) {
        }
    }
}

const std::vector<CustomUITextField*>& CustomUITextField::subviews()
{
    return s_subviews;
}

bool CustomUITextField::resignFirstResponderOfSubviews()
{
    for (CustomUITextField* field : s_subviews) {
        if (field->isFirstResponder()) {
            field->resignFirstResponder();
            // Leaves the loop at once, since the delegate's handlers may have destroyed or added
            // fields and so invalidated the iterator. True means an editing field was found, even
            // if its delegate kept it editing.
            return true;
        }
    }
    return false;
}

NS_CC_EXT_END
