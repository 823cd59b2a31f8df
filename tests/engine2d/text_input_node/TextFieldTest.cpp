/*
 * Tests a text field from the keyboard down to the drawn pixels. Typed bytes go through the shared
 * dispatcher, or through the GL view in front of it, to the attached field, which consults its
 * delegate before changing its text. Results are read from the field's own text, from the label
 * string it shows, from the keyboard state of the view and, for colours, from the frame itself.
 * The fixture keeps one field alive for the whole test, and a test that sets a delegate on it
 * clears it before the delegate goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCIMEDispatcher.h"
#include "CCScene.h"
#include "CCTextFieldTTF.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"

using namespace engine2d;

namespace {

// Logs every question with its bytes and answers from its verdict fields.
class RecordingFieldDelegate : public CCTextFieldDelegate
{
public:
    // True means "refuse" or, for a newline and for drawing, "handled, do nothing more". The
    // defaults let everything through.
    bool refuseAttach = false;
    bool refuseDetach = false;
    bool refuseText = false;
    bool refuseNewline = false;
    bool refuseDelete = false;
    bool skipDraw = false;
    std::vector<std::string> log;

    bool onTextFieldAttachWithIME(CCTextFieldTTF*) override
    {
        log.push_back("attach");
        return refuseAttach;
    }
    bool onTextFieldDetachWithIME(CCTextFieldTTF*) override
    {
        log.push_back("detach");
        return refuseDetach;
    }
    // The newline has its own verdict because the field asks about it separately from the text in
    // front of it.
    bool onTextFieldInsertText(CCTextFieldTTF*, const char* text, int len) override
    {
        std::string s(text, len);
        log.push_back("insert:" + s);
        return s == "\n" ? refuseNewline : refuseText;
    }
    bool onTextFieldDeleteBackward(CCTextFieldTTF*, const char* text, int len) override
    {
        // The length is logged beside the bytes, so a deletion shows how many bytes went: "/2" for
        // a two-byte letter.
        log.push_back("delete:" + std::string(text, len) + "/" + std::to_string(len));
        return refuseDelete;
    }
    bool onDraw(CCTextFieldTTF*) override { return skipDraw; }
};

// Reads the frame back while it is being drawn. Installed as the director's notification node, it
// is visited once the scene has been drawn, so it sees the finished picture.
class FrameGrabber : public CCNode
{
public:
    void visit() override
    {
        pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    // The largest value of each channel over the frame.
    GLTestContext::Rgba brightest() const
    {
        GLTestContext::Rgba m{0, 0, 0, 0};
        // Steps by whole RGBA pixels; before any visit the buffer is empty and the result is all
        // zero. Alpha is left at 0.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            m.r = std::max(m.r, (int)pixels[i]);
            m.g = std::max(m.g, (int)pixels[i + 1]);
            m.b = std::max(m.b, (int)pixels[i + 2]);
        }
        return m;
    }
    std::vector<uint8_t> pixels;
};

class TextFieldTest : public ::testing::Test
{
protected:
    TextFieldTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        field = CCTextFieldTTF::textFieldWithPlaceHolder("Name", "Arial", 20);
        // The factory hands out an autoreleased object. The fixture's own reference keeps it alive
        // across the frames that tests run.
        field->retain();
    }
    ~TextFieldTest() override
    {
        // Detaching comes first, while the field is whole. It may consult the delegate, which is
        // why tests clear a local delegate before they end.
        field->detachWithIME();
        field->release();
    }

    // The qualified call skips the field's own getString, which gives the entered text, and
    // returns what the label displays, so the placeholder can be told from real text.
    const char* shown() { return field->CCLabelTTF::getString(); }
    bool attached() { return CCIMEDispatcher::sharedDispatcher()->getAttachedDelegate() == field; }
    void type(const std::string& bytes)
    {
        CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(bytes.data(), (int)bytes.size());
    }
    void backspace() { CCIMEDispatcher::sharedDispatcher()->dispatchDeleteBackward(); }

    DirectorHarness harness;
    CCTextFieldTTF* field;
};

TEST_F(TextFieldTest, ShowsThePlaceholderUntilTextIsEntered)
{
    EXPECT_STREQ("", field->getString());
    EXPECT_STREQ("Name", shown());
    EXPECT_STREQ("Name", field->getPlaceHolder());
    EXPECT_EQ(0, field->getCharCount());
    EXPECT_EQ(127, field->getColorSpaceHolder().r);
    field->setString("Bob");
    EXPECT_STREQ("Bob", shown());
    EXPECT_EQ(3, field->getCharCount());
    // A new placeholder does not disturb entered text. It appears once the text is emptied, and
    // setString(NULL) counts as emptying.
    field->setPlaceHolder("Who");
    EXPECT_STREQ("Bob", shown());
    field->setString(NULL);
    EXPECT_STREQ("Who", shown());
    field->setPlaceHolder(NULL);
    EXPECT_STREQ("", field->getPlaceHolder());

    CCTextFieldTTF* none = CCTextFieldTTF::textFieldWithPlaceHolder(NULL, CCSize(100, 30), kCCTextAlignmentLeft,
                                                                    "Arial", 12);
    ASSERT_NE(nullptr, none);
    EXPECT_STREQ("", none->getPlaceHolder());
    EXPECT_EQ(100, none->getDimensions().width);
    EXPECT_STREQ("", none->getContentText());
}

TEST_F(TextFieldTest, AttachingOpensTheKeyboardAndDetachingClosesIt)
{
    ASSERT_TRUE(field->attachWithIME());
    EXPECT_TRUE(attached());
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    ASSERT_TRUE(field->detachWithIME());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    // A second detach reports false because the field no longer holds the keyboard.
    EXPECT_FALSE(field->detachWithIME());

    RecordingFieldDelegate d;
    d.refuseAttach = true;
    field->setDelegate(&d);
    EXPECT_EQ(&d, field->getDelegate());
    EXPECT_FALSE(field->attachWithIME());
    // The refusal has to come before the keyboard is raised, so it must still be down here.
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    d.refuseAttach = false;
    ASSERT_TRUE(field->attachWithIME());
    d.refuseDetach = true;
    EXPECT_FALSE(field->detachWithIME());
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    d.refuseDetach = false;
    // The field is still attached at this point. Without a delegate, the detach in the fixture's
    // destructor is not refused and does not touch the dead local.
    field->setDelegate(NULL);
}

// One keyboard action on a field with starting text, with the delegate's verdicts and everything
// expected afterwards. The expected count is in characters, not bytes.
struct EditCase
{
    const char* name;
    const char* start;
    // Bytes typed as one insertion, or "\b" for one backspace.
    const char* input;
    bool refuseText, refuseNewline, refuseDelete;
    const char* text;
    int chars;
    bool stillAttached;
    // The delegate's questions, joined by '|'.
    const char* asked;
};

class TextFieldEditing : public TextFieldTest, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(TextFieldEditing, AppliesTheKeyboardAsTheDelegateAllows)
{
    const EditCase& c = GetParam();
    // Set before the delegate is in place, so the starting text cannot add entries to the log.
    field->setString(c.start);
    RecordingFieldDelegate d;
    d.refuseText = c.refuseText;
    d.refuseNewline = c.refuseNewline;
    d.refuseDelete = c.refuseDelete;
    field->setDelegate(&d);
    ASSERT_TRUE(field->attachWithIME());
    // Drops the "attach" entry, leaving only the questions the input itself raises.
    d.log.clear();
    if (std::string(c.input) == "\b") {
        backspace();
    } else {
        type(c.input);
    }
    EXPECT_STREQ(c.text, field->getString());
    EXPECT_EQ(c.chars, field->getCharCount());
    EXPECT_EQ(c.stillAttached, attached());
    std::string asked;
    for (const std::string& s : d.log) {
        asked += (asked.empty() ? "" : "|") + s;
    }
    EXPECT_EQ(std::string(c.asked), asked);
    field->setDelegate(NULL);
}

// "ab\ncd" is cut at the newline: "ab" is asked about and inserted, then "\n" is asked about, then
// the field detaches and "cd" is dropped. If "ab" is refused, the newline is not even asked about.
// A backspace runs back to the byte that starts a character, so two stray continuation bytes go
// together as "/2". On an empty field the delegate is not asked at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFieldEditing,
    ::testing::Values(
        EditCase{"NewlineEndsTheEditing", "", "ab\ncd", false, false, false, "ab", 2, false,
                 "insert:ab|insert:\n|detach"},
        EditCase{"RefusedTextKeepsTheKeyboard", "x", "ab\ncd", true, false, false, "x", 1, true, "insert:ab"},
        EditCase{"TakenNewlineKeepsTheKeyboard", "", "ab\n", false, true, false, "ab", 2, true,
                 "insert:ab|insert:\n"},
        EditCase{"LoneNewline", "ab", "\n", false, false, false, "ab", 2, false, "insert:\n|detach"},
        EditCase{"TwoByteLetter", "a", "\xC3\xA9", false, false, false, "a\xC3\xA9", 2, true,
                 "insert:\xC3\xA9"},
        EditCase{"BackspaceTwoBytes", "a\xC3\xA9", "\b", false, false, false, "a", 1, true,
                 "delete:\xC3\xA9/2"},
        EditCase{"BackspaceThreeBytes", "a\xE4\xBD\xA0", "\b", false, false, false, "a", 1, true,
                 "delete:\xE4\xBD\xA0/3"},
        EditCase{"BackspaceFourBytes", "\xF0\x9F\x98\x80", "\b", false, false, false, "", 0, true,
                 "delete:\xF0\x9F\x98\x80/4"},
        EditCase{"BackspaceStrayContinuation", "\x80\x80", "\b", false, false, false, "", 0, true,
                 "delete:\x80\x80/2"},
        EditCase{"RefusedBackspace", "ab", "\b", false, false, true, "ab", 2, true, "delete:b/1"},
        EditCase{"BackspaceOnEmpty", "", "\b", false, false, false, "", 0, true, ""}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(TextFieldTest, DeletingTheLastCharacterShowsThePlaceholder)
{
    field->setString("x");
    field->attachWithIME();
    backspace();
    EXPECT_STREQ("", field->getString());
    EXPECT_EQ(0, field->getCharCount());
    EXPECT_STREQ("Name", shown());
}

TEST_F(TextFieldTest, DrawsThePlaceholderInItsColourAndKeepsTheNodeColour)
{
    // Without outlines: only the field's own quad draws.
    CCLabelTTF::m_globalStrokeEnable = false;
    // The field was built before outlines were switched off. Passing through a different text
    // makes the second call a real change, so the label is made again without an outline.
    field->setPlaceHolder("Name ");
    field->setPlaceHolder("Name");
    FrameGrabber* grabber = new FrameGrabber();
    harness.director()->setNotificationNode(grabber);
    // The director holds its own reference from here on, which keeps the raw pointer usable for
    // the rest of the test.
    grabber->release();
    CCScene* scene = CCScene::create();
    field->setPosition(CCPoint(64, 64));
    field->setColor(ccc3(255, 0, 0));
    scene->addChild(field);
    harness.show(scene);
    // The placeholder shows at its own 127 grey although the node is red. Equal red and green tell
    // grey from a dimmed red, and the two checks below prove that the placeholder's colour did not
    // replace the node's.
    GLTestContext::Rgba grey = grabber->brightest();
    EXPECT_NEAR(127, grey.r, 2) << grey;
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(255, field->getColor().r);
    EXPECT_EQ(0, field->getColor().g);

    field->setString("HH");
    harness.tick();
    GLTestContext::Rgba red = grabber->brightest();
    // The brightest pixel is compared with a bound, not with 255, since smoothed glyphs need not
    // contain a fully covered pixel.
    EXPECT_GT(red.r, 200) << red;
    EXPECT_EQ(0, red.g);

    RecordingFieldDelegate d;
    // A delegate that answers true to onDraw suppresses the field's drawing, so the frame stays
    // black.
    d.skipDraw = true;
    field->setDelegate(&d);
    harness.tick();
    GLTestContext::Rgba none = grabber->brightest();
    EXPECT_EQ(0, none.r);
    field->setDelegate(NULL);
    field->removeFromParentAndCleanup(true);
    // The flag is static and would otherwise change the labels of later tests.
    CCLabelTTF::m_globalStrokeEnable = true;
}

TEST_F(TextFieldTest, DestroyingTheAttachedFieldDetachesAndLowersTheKeyboard)
{
    // Created with new and not by the factory, so this test holds the sole reference and release()
    // destroys the field at once.
    CCTextFieldTTF* other = new CCTextFieldTTF();
    ASSERT_TRUE(other->initWithPlaceHolder("", "Arial", 12));
    ASSERT_TRUE(other->attachWithIME());
    ASSERT_TRUE(harness.view()->isKeyboardShown());
    other->release();
    EXPECT_EQ(nullptr, CCIMEDispatcher::sharedDispatcher()->getAttachedDelegate());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    // With nobody attached the text is dropped; it must not fall through to the fixture's field,
    // which still exists.
    type("lost");
    EXPECT_STREQ("", field->getString());
}

TEST_F(TextFieldTest, TypingThroughTheGLViewReachesTheField)
{
    field->attachWithIME();
    harness.view()->onTextInput("h");
    harness.view()->onTextInput("\xC3\xA9");
    // Removes both bytes of the previous letter in one step. Removing a single byte would leave a
    // broken sequence between "h" and "i".
    harness.view()->onKeyDown(kCCPlatformKeyBackspace);
    harness.view()->onTextInput("i");
    EXPECT_STREQ("hi", field->getString());
    // No delegate claims the newline, so Return ends the editing and lowers the keyboard.
    harness.view()->onKeyDown(kCCPlatformKeyReturn);
    EXPECT_FALSE(attached());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
}

TEST(TextFieldCountTest, CountsBytesThatStartACharacter)
{
    EXPECT_EQ(0, CCTextFieldTTF::utf8CharCount("", 0));
    // The literal is split because "b" is a hex digit and would be read as part of the \xA9
    // escape. Four bytes, three characters.
    EXPECT_EQ(3, CCTextFieldTTF::utf8CharCount("a\xC3\xA9" "b", 4));
    EXPECT_EQ(2, CCTextFieldTTF::utf8CharCount("\xE4\xBD\xA0\xF0\x9F\x98\x80", 7));
    // Continuation bytes alone count as nothing, which is why a field holding only such bytes can
    // be non-empty with a count of 0.
    EXPECT_EQ(0, CCTextFieldTTF::utf8CharCount("\x80\xBF", 2));
}

} // namespace
