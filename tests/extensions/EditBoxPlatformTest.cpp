/*
 * Drives the edit box's platform control with no edit box widget around it and checks the events a
 * delegate hears. Text goes in through the IME dispatcher, lands in whichever field is first
 * responder, and comes back as strings recorded in the order they happened. A small editor stands
 * between control and delegate and owns a reference to the control. The platform view and the
 * keyboard are shared between tests, so the fixture resets the view and runs one director tick
 * once its editor is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCEditBoxImpl.h"
#include "CCEditBoxPlatformView.h"
#include "CCIMEDispatcher.h"
#include "DirectorHarness.h"
#include "EditBoxImplIOS.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// Records the editing events as text.
class RecordingDelegate : public CCEditBoxDelegate
{
public:
    // The events leave out the box argument, so one plain list of strings can be compared for
    // content and order together.
    void editBoxEditingDidBegin(CCEditBox*) override { events.push_back("begin"); }
    void editBoxEditingDidEnd(CCEditBox*) override { events.push_back("end"); }
    void editBoxTextChanged(CCEditBox*, const std::string& text) override { events.push_back("changed " + text); }
    void editBoxReturn(CCEditBox*) override { events.push_back("return"); }
    std::vector<std::string> events;
};

// An editor that only drives the platform control.
class ControlOnlyEditor : public CCEditBoxImpl
{
public:
    // The base gets no edit box; the control is given this editor instead and reports back to it.
    ControlOnlyEditor() : CCEditBoxImpl(NULL)
    {
        control = new EditBoxImplIOS();
        control->initWithFrame(CCRect(0, 0, 200, 30), this);
    }
    // As the box's own editor does: the control may outlive this editor (a
    // pending tick holds it), and must not call back into it.
    ~ControlOnlyEditor() override
    {
        // Cleared before the release, since the release may delete the control.
        control->setEditBox(NULL);
        control->release();
    }

    bool initWithSize(const CCSize&) override { return true; }
    void setFontColor(const ccColor3B&) override {}
    void setPlaceholderFontColor(const ccColor3B&) override {}
    void setInputMode(EditBoxInputMode) override {}
    void setInputFlag(EditBoxInputFlag) override {}
    // Only stored here. The limit test shows it taking effect when text is typed afterwards, with
    // -1 meaning no limit.
    void setMaxLength(int n) override { maxLength = n; }
    int getMaxLength() override { return maxLength; }
    void setReturnType(KeyboardReturnType) override {}
    bool isEditing() override { return control->isEditState(); }
    void setText(const char* t) override { control->textField()->setText(t); }
    const char* getText() override { return control->textField()->getText().c_str(); }
    void setPlaceHolder(const char*) override {}
    void doAnimationWhenKeyboardMove(float, float) override {}
    void openKeyboard() override { control->openKeyboard(); }
    void closeKeyboard() override { control->closeKeyboard(); }
    void setPosition(const CCPoint&) override {}
    void setContentSize(const CCSize&) override {}
    void visit() override {}
    void setFont(const char*, int) override {}
    void setPlaceholderFont(const char*, int) override {}
    void setVisible(bool) override {}
    void setAnchorPoint(const CCPoint&) override {}
    void onEnter() override {}
    void onEndEditing() override { endings++; }

    EditBoxImplIOS* control;
    int maxLength = -1;
    int endings = 0;
};

class EditBoxPlatformTest : public ::testing::Test
{
protected:
    EditBoxPlatformTest() { editor.setDelegate(&delegate); }
    void TearDown() override { CCEditBoxPlatformView::reset(); }
    // The length is in bytes, so a character of several UTF-8 bytes arrives as one insertion.
    static void type(const char* text) { CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(text, (int)strlen(text)); }

    DirectorHarness harness;
    // Once the editors are gone, one tick runs what they left scheduled: a
    // control that a pending tick kept alive goes, and its field with the
    // keyboard, before the next test.
    struct TickWhenDone
    {
        DirectorHarness& harness;
        // Members are destroyed in reverse order: the editor first, then the delegate, then this
        // tick, and the harness it needs last. Moving this member below the editor would run the
        // tick too early.
        ~TickWhenDone() { harness.tick(); }
    } tickWhenDone{harness};
    // Declared before the editor, which is given its address, so that it outlives the editor.
    RecordingDelegate delegate;
    ControlOnlyEditor editor;
    CustomUITextField* field() { return editor.control->textField(); }
};

TEST_F(EditBoxPlatformTest, ATypingTurnThroughTheKeyboard)
{
    EXPECT_TRUE(field()->hidden);
    EXPECT_EQ(20, field()->fontSize);
    editor.openKeyboard();
    EXPECT_TRUE(field()->isFirstResponder());
    EXPECT_TRUE(editor.isEditing());
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    type("h");
    type("\xC3\xA9"); // é
    // Deletes the whole two-byte character, not its last byte, so the text reported next is "h"
    // again.
    CCIMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
    type("\n"); // the return key
    // The return key adds no "changed" event: it is not inserted but ends the editing, and "end"
    // comes before "return".
    EXPECT_EQ(std::vector<std::string>({"begin", "changed h", "changed h\xC3\xA9", "changed h", "end", "return"}),
              delegate.events);
    EXPECT_EQ("h", field()->getText());
    EXPECT_FALSE(field()->isFirstResponder());
    EXPECT_FALSE(editor.isEditing());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    EXPECT_EQ(1, editor.endings);
    // Closed, the keyboard's text goes elsewhere.
    type("x");
    EXPECT_EQ("h", field()->getText());
}

TEST_F(EditBoxPlatformTest, ClosingTheKeyboardEndsEditingLikeReturn)
{
    // Opening and closing without typing gives no "changed" event.
    editor.openKeyboard();
    editor.closeKeyboard();
    EXPECT_EQ(std::vector<std::string>({"begin", "end", "return"}), delegate.events);
    // A touch while another field is first responder lowers the keyboard
    // through the overlay's text fields.
    editor.openKeyboard();
    // The result says whether a field gave up the keyboard, so the second call, with none left,
    // returns false.
    EXPECT_TRUE(CustomUITextField::resignFirstResponderOfSubviews());
    EXPECT_FALSE(CustomUITextField::resignFirstResponderOfSubviews());
    // Two turns of begin, end and return: resigning through the overlay reports the same three
    // events as closing.
    EXPECT_EQ(6u, delegate.events.size());
}

TEST_F(EditBoxPlatformTest, MaximumLengthCountsUtf16Units)
{
    editor.setMaxLength(4);
    editor.openKeyboard();
    type("abcd");
    type("e");
    EXPECT_EQ("abcd", field()->getText());
    // Replacing one selected character keeps the length.
    EXPECT_TRUE(field()->replaceCharacters(1, 1, "X"));
    EXPECT_EQ("aXcd", field()->getText());
    // A character outside the basic plane counts two units.
    EXPECT_FALSE(field()->replaceCharacters(0, 1, "\xF0\x9F\x98\x80"));
    // The text holds four units. Swapping one for the pair would make 4 - 1 + 2 = 5, over the
    // limit; swapping two gives 4 - 2 + 2 = 4, which fits.
    EXPECT_TRUE(field()->replaceCharacters(0, 2, "\xF0\x9F\x98\x80"));
    EXPECT_EQ("\xF0\x9F\x98\x80" "cd", field()->getText());
    // Ranges inside a pair or past the end change nothing.
    EXPECT_FALSE(field()->replaceCharacters(1, 1, ""));
    // The pair takes units 0 and 1 and "cd" units 2 and 3, so position 1 splits the pair and
    // position 5 lies past the end at 4.
    EXPECT_FALSE(field()->replaceCharacters(5, 0, "z"));
    editor.setMaxLength(-1);
    type("0123456789");
    // Four units from before plus ten digits.
    EXPECT_EQ(14, CustomUITextField::utf16Length(field()->getText()));
}

TEST_F(EditBoxPlatformTest, FieldGeometryAndTheViewSlide)
{
    editor.control->setPosition(CCPoint(12, 34));
    EXPECT_TRUE(CCRect(12, 34, 200, 30).equals(field()->frame));
    const float scale = harness.view()->getScaleX();
    CCRect r = field()->textRectForBounds(CCRect(0, 0, 200, 30));
    // The text is inset by 5 scaled units on the left and on the right, so the width shrinks by 10
    // times the scale.
    EXPECT_FLOAT_EQ(5 * scale, r.origin.x);
    EXPECT_FLOAT_EQ(200 - 10 * scale, r.size.width);

    editor.control->doAnimationWhenKeyboardMoveWithDuration(0.25f, 40);
    // The distance is scaled by the view before it is applied.
    EXPECT_FLOAT_EQ(40 * harness.view()->getScaleY(), CCEditBoxPlatformView::viewShift());
    EXPECT_FLOAT_EQ(0.25f, CCEditBoxPlatformView::lastDuration());
    editor.control->doAnimationWhenKeyboardMoveWithDuration(0.25f, -40);
    // Shifts add up, so the opposite distance brings the view back to zero; both moves count as
    // slides.
    EXPECT_EQ(0, CCEditBoxPlatformView::viewShift());
    EXPECT_EQ(2, CCEditBoxPlatformView::slideCount());
}

TEST_F(EditBoxPlatformTest, AnotherFieldTakingTheKeyboardEndsThisOne)
{
    RecordingDelegate other;
    // Destroyed at the end of the body with the keyboard still up; the fixture's tick then handles
    // what it left scheduled.
    ControlOnlyEditor second;
    second.setDelegate(&other);
    editor.openKeyboard();
    second.openKeyboard();
    // The first field ends exactly as if it had been closed, although nobody closed it, and the
    // keyboard stays up for the second.
    EXPECT_EQ(std::vector<std::string>({"begin", "end", "return"}), delegate.events);
    EXPECT_EQ(std::vector<std::string>({"begin"}), other.events);
    EXPECT_TRUE(second.control->textField()->isFirstResponder());
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    type("z");
    EXPECT_EQ("z", second.control->textField()->getText());
}

} // namespace
