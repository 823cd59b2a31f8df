/*
 * Drives edit boxes from touch to script event and checks what the user, the program and the
 * script each see. A tap or a direct touchDownAction starts editing, type() feeds the text-input
 * dispatcher, and the recording engine keeps the event codes that events() filters by handler.
 * Checks reach three layers of one box: the box, its editor through editor() and the text field
 * through field(). The slide count and view shift belong to CCEditBoxPlatformView as a whole, so
 * they are reset after each test and before a fresh count. Several tests depend on who holds a
 * box's last reference.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CCAutoreleasePool.h"
#include "CCEditBoxImplIOS.h"
#include "CCEditBoxPlatformView.h"
#include "CCIMEDispatcher.h"
#include "CCLabelTTF.h"
#include "CCScale9Sprite.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "EditBoxImplIOS.h"
#include "GLTestContext.h"
#include "MyCCEditBox.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// A running scene on a 128 x 128 window (one pixel per point), a script
// edit box of 100 x 30 centred at (64, 40) with handler 5, typing through the
// text-input dispatcher.
class EditBoxTest : public ::testing::Test
{
protected:
    EditBoxTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
        box = makeBox(64, 40);
        box->registerScriptHandler(5);
    }
    ~EditBoxTest() override { CCEditBoxPlatformView::reset(); }

    MyCCEditBox* makeBox(float x, float y)
    {
        MyCCEditBox* b = MyCCEditBox::create(CCSize(100, 30), CCScale9Sprite::create());
        b->setPosition(CCPoint(x, y));
        scene->addChild(b);
        return b;
    }
    // The cast is unchecked, so pass only boxes that have been initialised and whose
    // implementation is a CCEditBoxImplIOS.
    static CCEditBoxImplIOS* editor(CCEditBox* b) { return static_cast<CCEditBoxImplIOS*>(b->getEditBoxImpl()); }
    static CustomUITextField* field(CCEditBox* b) { return editor(b)->getControl()->textField(); }
    static void type(const char* text)
    {
        CCIMEDispatcher::sharedDispatcher()->dispatchInsertText(text, (int)strlen(text));
    }
    std::vector<long long> events(int handler = 5)
    {
        std::vector<long long> out;
        for (const ScriptCall& c : engine->callsOf("executeEditBoxEvent")) {
            // The first integer of a recorded call is the handler and the second the event code.
            // Calls for other handlers are skipped, and the order of the rest is kept.
            if (c.ints.at(0) == handler) out.push_back(c.ints.at(1));
        }
        return out;
    }
    void tap(float x, float y)
    {
        int ids[1] = {0};
        // Touches arrive with y down from the window's top, while the tests use y up: a tap at y
        // 40 is sent as 128 - 40 = 88.
        float xs[1] = {x}, ys[1] = {GLTestContext::kHeight - y};
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    // Declared before the harness, so it is destroyed after it: script calls made while the scene
    // is torn down still find an engine.
    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
    MyCCEditBox* box;
};

TEST_F(EditBoxTest, ATapTypingAndReturn)
{
    EXPECT_TRUE(field(box)->hidden);
    tap(64, 40);
    EXPECT_FALSE(field(box)->hidden);
    EXPECT_TRUE(field(box)->isFirstResponder());
    EXPECT_FALSE(editor(box)->getPlaceholderLabel()->isVisible());
    type("o");
    type("k");
    type("\n");
    // Opening gives 0, each typed letter gives 2, and the return key gives 1 and then 3. The
    // newline itself causes no 2 and does not enter the text.
    EXPECT_EQ(std::vector<long long>({0, 2, 2, 1, 3}), events());
    EXPECT_STREQ("ok", box->getText());
    EXPECT_TRUE(field(box)->hidden);
    EXPECT_TRUE(editor(box)->getTextLabel()->isVisible());
    EXPECT_STREQ("ok", editor(box)->getTextLabel()->getString());
    EXPECT_FALSE(editor(box)->getPlaceholderLabel()->isVisible());

    // Closing the keyboard from the program reports the same pair.
    engine->clear();
    box->touchDownAction(box, 32);
    editor(box)->closeKeyboard();
    EXPECT_EQ(std::vector<long long>({0, 1, 3}), events());
    // So does the box leaving the scene.
    engine->clear();
    box->touchDownAction(box, 32);
    // The autorelease pool still holds the box here, so this tests leaving the scene and not
    // destruction.
    box->removeFromParentAndCleanup(true);
    EXPECT_EQ(std::vector<long long>({0, 1, 3}), events());
    EXPECT_FALSE(harness.view()->isKeyboardShown());
}

TEST_F(EditBoxTest, MaximumLength)
{
    EXPECT_EQ(0, box->getMaxLength());
    // With no limit set the box reports 0 but its editor -1, and the ten characters typed below
    // all go in.
    EXPECT_EQ(-1, editor(box)->getMaxLength());
    box->touchDownAction(box, 32);
    type("0123456789");
    EXPECT_STREQ("0123456789", box->getText());
    // Replaces the ten characters during editing, so that the text sits exactly at the limit set
    // next.
    box->setText("abcd");
    box->setMaxLength(4);
    EXPECT_EQ(4, box->getMaxLength());
    type("e");
    EXPECT_STREQ("abcd", box->getText());
    // The limit applies to the resulting length: replacing one character at index 3 gives 4 - 1 +
    // 1 = 4 and is allowed, while the "e" typed before would have made 5.
    EXPECT_TRUE(field(box)->replaceCharacters(3, 1, "E"));
    EXPECT_STREQ("abcE", box->getText());
}

TEST_F(EditBoxTest, IdleLabels)
{
    box->setPlaceHolder("name");
    box->setPlaceHolder(NULL);
    EXPECT_STREQ("name", box->getPlaceHolder());
    EXPECT_STREQ("name", editor(box)->getPlaceholderLabel()->getString());
    box->setText("x");
    EXPECT_TRUE(editor(box)->getTextLabel()->isVisible());
    EXPECT_FALSE(editor(box)->getPlaceholderLabel()->isVisible());
    // NULL leaves the text as it was; only the empty string below clears it and brings the
    // placeholder back.
    box->setText(NULL);
    EXPECT_STREQ("x", box->getText());
    box->setText("");
    EXPECT_FALSE(editor(box)->getTextLabel()->isVisible());
    EXPECT_TRUE(editor(box)->getPlaceholderLabel()->isVisible());
    EXPECT_EQ(166, editor(box)->getPlaceholderLabel()->getColor().r);

    // A password shows one dot per byte: three two-byte characters, six dots.
    box->setInputFlag(kEditBoxInputFlagPassword);
    box->setText("\xC3\xA9\xC3\xA9\xC3\xA9");
    std::string dots;
    for (int i = 0; i < 6; i++) dots += "\xE2\x97\x8F";
    EXPECT_EQ(dots, editor(box)->getTextLabel()->getString());

    // A text wider than the box less 10 points is cut there.
    MyCCEditBox* other = makeBox(64, 100);
    other->setText("a long line of text that does not fit");
    CCLabelTTF* label = editor(other)->getTextLabel();
    // The cut is made in the label's texture rectangle, 100 - 10 = 90 wide.
    EXPECT_FLOAT_EQ(other->getContentSize().width - 10, label->getTextureRect().size.width);
}

TEST_F(EditBoxTest, SettingsReachTheTextField)
{
    box->setInputMode(kEditBoxInputModeEmailAddr);
    EXPECT_EQ(7, field(box)->keyboardType);
    // A value outside the enumeration falls back to keyboard type 0 instead of keeping the 7 from
    // the call before.
    box->setInputMode((EditBoxInputMode)42);
    EXPECT_EQ(0, field(box)->keyboardType);
    box->setReturnType(kKeyboardReturnTypeDone);
    EXPECT_EQ(9, field(box)->returnKeyType);
    box->setInputFlag(kEditBoxInputFlagInitialCapsSentence);
    box->setInputFlag(kEditBoxInputFlagSensitive);
    // Checked after both flags are set, because the second call must not undo what the first one
    // asked for.
    EXPECT_EQ(2, field(box)->autocapitalizationType);
    EXPECT_EQ(1, field(box)->autocorrectionType);
    EXPECT_FALSE(field(box)->secureTextEntry);
    box->setFontColor(ccc3(255, 0, 0));
    EXPECT_FLOAT_EQ(1.0f, field(box)->textColor.r);
    EXPECT_FLOAT_EQ(0.0f, field(box)->textColor.g);
    EXPECT_EQ(20, field(box)->fontSize);
    // The field's frame follows the box's top-left corner, y down, in pixels.
    EXPECT_FLOAT_EQ(14, field(box)->frame.origin.x);
    // The box is centred at (64, 40) and measures 100 x 30, so its left edge is 64 - 50 = 14 and
    // its top 40 + 15 = 55, which is 128 - 55 = 73 from the window's top.
    EXPECT_FLOAT_EQ(128 - 55, field(box)->frame.origin.y);
}

TEST_F(EditBoxTest, OnlyTheEditedBoxSlides)
{
    MyCCEditBox* other = makeBox(64, 80);
    box->touchDownAction(box, 32);
    CCEditBoxPlatformView::reset();
    CCIMEKeyboardNotificationInfo info;
    info.begin = CCRectZero;
    info.end = CCRect(0, 0, 128, 90); // covers both boxes
    info.duration = 0.25f;
    CCIMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(1, CCEditBoxPlatformView::slideCount());
    // The shift lifts the edited box's bottom edge, 40 - 15 = 25, to the keyboard's top at 90,
    // which makes 65.
    EXPECT_FLOAT_EQ(90 - 25, CCEditBoxPlatformView::viewShift());
    EXPECT_FLOAT_EQ(65, box->getAdjustHeight());
    // The other box works out its own height, 90 - 65 = 25, although it causes no slide.
    EXPECT_FLOAT_EQ(90 - 65, other->getAdjustHeight());
    // Every box asks to slide back down.
    CCIMEDispatcher::sharedDispatcher()->dispatchKeyboardWillHide(info);
    // One slide up plus one request from each of the two boxes.
    EXPECT_EQ(3, CCEditBoxPlatformView::slideCount());
    EXPECT_EQ(0, CCEditBoxPlatformView::viewShift());
    // The desktop's keyboard covers nothing.
    CCEditBoxPlatformView::reset();
    info.end = CCRectZero;
    CCIMEDispatcher::sharedDispatcher()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(0, CCEditBoxPlatformView::slideCount());
}

TEST_F(EditBoxTest, HandlersAreReleased)
{
    box->registerScriptHandler(6);
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(5, engine->last("removeScriptHandler").ints.at(0));
    // Drops the reference left by create(), so the removal below destroys the box and must release
    // handler 6.
    CCPoolManager::sharedPoolManager()->pop(); // the scene alone holds the box
    box->removeFromParentAndCleanup(true);
    EXPECT_EQ(6, engine->last("removeScriptHandler").ints.at(0));

    MyCCEditBox* quiet = makeBox(64, 80);
    quiet->touchDownAction(quiet, 32);
    type("a");
    quiet->getEditBoxImpl()->closeKeyboard();
    // No handler was ever registered on this box, so opening, typing and closing make no script
    // call.
    EXPECT_EQ(0u, engine->count("executeEditBoxEvent"));
}

TEST_F(EditBoxTest, AHandlerMayRemoveItsBox)
{
    engine->setHook([this](const ScriptCall& c) {
        if (c.op == "executeEditBoxEvent" && c.ints.at(1) == 1) {
            // Runs inside the box's own event call and gives up its last reference. Event 3 must
            // still follow, so the objects involved have to outlive the callback. Afterwards the
            // fixture's pointer must not be used; events() reads only the engine.
            box->removeFromParentAndCleanup(true);
        }
    });
    CCPoolManager::sharedPoolManager()->pop(); // the scene alone holds the box
    box->touchDownAction(box, 32);
    type("\n");
    EXPECT_EQ(std::vector<long long>({0, 1, 3}), events());
}

TEST_F(EditBoxTest, ANewBoxWithoutInit)
{
    // Without init there is no text to return, and touches and setText must be harmless.
    CCEditBox* bare = new CCEditBox();
    EXPECT_EQ(nullptr, bare->getText());
    bare->touchDownAction(bare, 32);
    bare->setText("x");
    bare->release();
    CCScale9Sprite* normal = CCScale9Sprite::create();
    CCEditBox* plain = CCEditBox::create(CCSize(50, 20), normal);
    ASSERT_NE(nullptr, plain);
    EXPECT_STREQ("", plain->getText());
    // Without pressed and disabled backgrounds those states show the normal one.
    EXPECT_EQ(normal, plain->getBackgroundSpriteForState(CCControlStateHighlighted));
    EXPECT_EQ(normal, plain->getBackgroundSpriteForState(CCControlStateDisabled));
    CCScale9Sprite* pressed = CCScale9Sprite::create();
    CCEditBox* full = CCEditBox::create(CCSize(50, 20), CCScale9Sprite::create(), pressed, NULL);
    EXPECT_EQ(pressed, full->getBackgroundSpriteForState(CCControlStateHighlighted));
    EXPECT_EQ(nullptr, CCEditBox::create(CCSize(50, 20), NULL));
}

} // namespace

namespace {

TEST_F(EditBoxTest, ABoxDestroyedWhileEditingLowersTheKeyboard)
{
    // Never autoreleased or added to a scene, so the single reference from new is the only one,
    // and release() below destroys the box in the middle of editing.
    MyCCEditBox* b = new MyCCEditBox();
    ASSERT_TRUE(b->initWithSizeAndBackgroundSprite(CCSize(80, 20), CCScale9Sprite::create()));
    b->touchDownAction(b, 32);
    EXPECT_TRUE(harness.view()->isKeyboardShown());
    b->release();
    EXPECT_FALSE(harness.view()->isKeyboardShown());
    // If the dispatcher still kept the destroyed editor, this insertion would reach freed memory.
    type("x"); // reaches no one
}

} // namespace
