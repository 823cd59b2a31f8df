/*
 * Checks an edit field that takes its keys straight from the text-input dispatcher, from the touch
 * that opens the keyboard to the events sent to the script. touch() starts and ends at separate
 * points, because the distance between them decides whether it is a tap. type() and backspace()
 * then change the kept text, which getKeptText() returns, while getString() gives what is
 * displayed; the two differ for passwords. Since events are recorded from the start, tests clear
 * the engine when only later ones matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CCIMEDispatcher.h"
#include "CCScene.h"
#include "CEdit.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// A running scene on a 128 x 128 window with an edit field whose lower-left
// corner is at (20, 20), a recording script engine and typing through the
// text-input dispatcher.
class EditFieldTest : public ::testing::Test
{
protected:
    EditFieldTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
        edit = CEdit::create("name", "Arial", 16);
        // With a zero anchor the position is the lower-left corner, so a touch at (25, 25) lands 5
        // points inside on both axes.
        edit->setAnchorPoint(CCPointZero);
        edit->setPosition(CCPoint(20, 20));
        scene->addChild(edit);
        edit->registerScriptHandler(5);
    }

    static void type(const char* text)
    {
        CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(text, (int)strlen(text));
    }
    static void backspace() { CCIMEDispatcher::sharedDispatcher()->dispatchDeleteBackward(); }

    void touch(float x0, float y0, float x1, float y1)
    {
        int ids[1] = {0};
        float xs[1] = {x0}, ys[1] = {GLTestContext::kHeight - y0};
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        xs[0] = x1;
        ys[0] = GLTestContext::kHeight - y1;
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    std::vector<long long> events()
    {
        std::vector<long long> out;
        for (const ScriptCall& c : engine->callsOf("executeEditBoxEvent")) {
            // Unlike a filter, this fails the test as soon as an event goes to a handler other
            // than 5.
            EXPECT_EQ(5, c.ints.at(0));
            out.push_back(c.ints.at(1));
        }
        return out;
    }

    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
    CEdit* edit;
};

TEST_F(EditFieldTest, ATypingTurn)
{
    LogCapture log;
    touch(25, 25, 30, 27);
    // The logged point is where the touch ended, relative to the field's corner: (30 - 20, 27 -
    // 20).
    EXPECT_TRUE(log.contains("x=10.000000,y=7.000000"));
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    type("hi");
    type("!");
    backspace();
    type("\n");
    // Opening gives 0, then each insertion or deletion gives one 2, so "hi" counts once although
    // it has two letters. Return gives 3 before 1.
    EXPECT_EQ(std::vector<long long>({0, 2, 2, 2, 3, 1}), events());
    EXPECT_EQ("hi", edit->getKeptText());
    EXPECT_STREQ("hi", edit->getString());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
}

TEST_F(EditFieldTest, CharacterLimit)
{
    struct Case
    {
        int limit;
        // Each list ends with NULL, which stops the typing loop, so at most five entries fit.
        const char* typed[6];
        const char* kept;
        size_t changes;
    } cases[] = {
        {4, {"a", "b", "c", "d", "e", NULL}, "abcd", 4},
        {3, {"x", "y", "z", "w", NULL}, "xyz", 3},
        {0, {"1", "2", "3", "4", "5", NULL}, "12345", 5},
    };
    for (const Case& c : cases) {
        edit->setString("");
        edit->setCharLimit(c.limit);
        edit->openIME();
        // Cleared after opening, so that only changes are counted. With limit 4 the fifth letter
        // is refused without an event, leaving 4; limit 0 refuses nothing.
        engine->clear();
        for (int i = 0; c.typed[i]; i++) {
            type(c.typed[i]);
        }
        EXPECT_EQ(c.kept, edit->getKeptText()) << c.limit;
        EXPECT_EQ(c.changes, engine->count("executeEditBoxEvent")) << c.limit;
        edit->closeIME();
    }
}

TEST_F(EditFieldTest, PasswordsShowOneStarPerByte)
{
    edit->setPassword(true);
    edit->openIME();
    type("ab");
    EXPECT_STREQ("**", edit->getString());
    EXPECT_EQ("ab", edit->getKeptText());
    backspace();
    EXPECT_STREQ("*", edit->getString());
    EXPECT_EQ("a", edit->getKeptText());

    // A two-byte character shows two stars, and the limit counts them.
    edit->setCharLimit(3);
    type("\xC3\xA9");
    EXPECT_STREQ("***", edit->getString());
    // The kept text already has 1 + 2 = 3 bytes, so a fourth is refused.
    type("z");
    EXPECT_EQ("a\xC3\xA9", edit->getKeptText());
    // Deleting takes the whole character away: the kept text stays UTF-8.
    backspace();
    EXPECT_EQ("a", edit->getKeptText());
    EXPECT_STREQ("*", edit->getString());
    backspace();
    EXPECT_EQ("", edit->getKeptText());
    EXPECT_STREQ("", edit->getString());
    // Deleting from an empty text must change nothing.
    backspace();
    EXPECT_EQ("", edit->getKeptText());
}

TEST_F(EditFieldTest, TapsOpenAndCloseTheKeyboard)
{
    touch(25, 25, 41, 25); // 16 points: no tap
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    // Nor a touch that ends further away than an int reaches.
    touch(25, 25, 25, 4e9f);
    // 4e9 is beyond 2147483647, the largest 32-bit int, so converting such a distance before
    // comparing it would be undefined. The two drags cover both axes and both signs.
    touch(25, 25, -4e9f, 25);
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    EXPECT_TRUE(events().empty());
    touch(25, 25, 40.9f, 25); // 15.9 truncates to 15: a tap
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    engine->clear();
    touch(110, 110, 110, 110); // outside, keyboard up: return then ended
    EXPECT_EQ(std::vector<long long>({3, 1}), events());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    // A long drag leaves the keyboard as it was.
    edit->openIME();
    // 30 points is too far for a tap, so even outside the field it does not close the keyboard.
    touch(110, 110, 110, 80);
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    // Hidden, the field claims no touch.
    edit->closeIME();
    // Drops the events of closing, so that the empty list below speaks for the hidden field alone.
    engine->clear();
    edit->setVisible(false);
    touch(25, 25, 25, 25);
    EXPECT_TRUE(events().empty());
}

TEST_F(EditFieldTest, HandlersAndStrings)
{
    edit->registerScriptHandler(6);
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(5, engine->last("removeScriptHandler").ints.at(0));
    edit->unregisterScriptHandler();
    EXPECT_EQ(6, engine->last("removeScriptHandler").ints.at(0));
    engine->clear();
    edit->openIME();
    type("q");
    edit->closeIME();
    EXPECT_EQ(0u, engine->count("executeEditBoxEvent"));

    edit->setPassword(true);
    edit->setString("open");
    // A text set by the program is shown as it is, even in password mode; the stars appear for
    // typed text.
    EXPECT_STREQ("open", edit->getString());
    EXPECT_TRUE(CCRect(0, 0, edit->getContentSize().width, edit->getContentSize().height).equals(edit->getRect()));
    CEdit* other = CEdit::textFieldWithPlaceHolder("pin", "Arial", 12);
    ASSERT_NE(nullptr, other);
    EXPECT_STREQ("pin", other->getPlaceHolder());
}

TEST_F(EditFieldTest, AHandlerMayRemoveTheField)
{
    engine->setHook([this](const ScriptCall& c) {
        if (c.op == "executeEditBoxEvent" && c.ints.at(1) == 1) {
            // Here 1 is the last event, so the field leaves the scene when nothing remains to be
            // reported. The pool was not popped, so the field is still alive for the getParent()
            // check.
            edit->removeFromParentAndCleanup(true);
        }
    });
    edit->openIME();
    edit->closeIME();
    EXPECT_EQ(std::vector<long long>({0, 3, 1}), events());
    EXPECT_EQ(nullptr, edit->getParent());
}

} // namespace
