/*
 * Drives one CCControlButton and checks its size, the events and states that touches give it, its
 * values per state and the parts it refuses. The fixture puts the button, with a label of fixed
 * size, on the stage's scene and attaches a recorder to its events. Touches go through the stage
 * as 'b', 'm', 'e' and 'c' for begin, move, end and cancel; the tests then read the button and the
 * recorded list. Checks on the scale follow harness ticks, which move the zoom action on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCActionManager.h"
#include "CCControlButton.h"
#include "CCLabelTTF.h"
#include "CCPointExtension.h"
#include "ColorNode.h"
#include "ExtTestSupport.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// A label of a size the test chooses.
class TestLabel : public ColorNode, public CCLabelProtocol
{
public:
    // The size is fixed here and setString leaves it alone, so the expected button sizes follow
    // from these numbers and not from a font's measurements.
    static TestLabel* create(float w, float h, const char* text = "")
    {
        TestLabel* l = new TestLabel();
        l->setContentSize(CCSizeMake(w, h));
        l->m_text = text;
        l->autorelease();
        return l;
    }
    void setString(const char* s) override { m_text = s; }
    const char* getString() override { return m_text.c_str(); }

private:
    std::string m_text;
};

class Recorder : public CCObject
{
public:
    void on(CCObject*, unsigned int ev) { events.push_back(ev); }
    std::vector<unsigned int> events;
};

class ControlButtonTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the stage's scene is there to take the
    // button. The scene then keeps it alive; label and button are plain pointers that own nothing.
    ControlButtonTest()
    {
        label = TestLabel::create(100, 20, "OK");
        button = CCControlButton::create(label, CCScale9Sprite::create());
        button->setPosition(ccp(200, 200));
        stage.scene->addChild(button);
        // 0x1ff sets the nine lowest bits, so one call attaches the recorder to nine events.
        button->addTargetWithActionForControlEvents(&recorder, cccontrol_selector(Recorder::on), 0x1ff);
    }

    WidgetStage stage;
    ScopedScriptEngine engine;
    TestLabel* label;
    CCControlButton* button;
    Recorder recorder;
};

TEST_F(ControlButtonTest, SizesItselfAroundTheTitle)
{
    // Margins of 8 at each side and 2 above and below surround the 100 x 20 label: 100 + 2 * 8 =
    // 116 and 20 + 2 * 2 = 24.
    EXPECT_TRUE(CCSize(116, 24).equals(button->getContentSize()));
    EXPECT_TRUE(CCSize(116, 24).equals(button->getBackgroundSprite()->getContentSize()));
    EXPECT_TRUE(CCPoint(58, 12).equals(label->getPosition()));
    EXPECT_TRUE(label->isVisible());
    EXPECT_STREQ("OK", button->getCurrentTitle()->getCString());
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(button->getAnchorPoint()));
    EXPECT_EQ(255, button->getOpacity());
    EXPECT_TRUE(button->isTouchEnabled());
    EXPECT_TRUE(button->getZoomOnTouchDown());

    // A preferred side of 0 takes the title's own side without margins, here 20 and not 24. With
    // both sides 0 the margins count again.
    button->setPreferredSize(CCSizeMake(200, 0));
    EXPECT_TRUE(CCSize(200, 20).equals(button->getBackgroundSprite()->getContentSize()));
    EXPECT_TRUE(CCSize(200, 20).equals(button->getContentSize()));
    button->setPreferredSize(CCSizeZero);
    EXPECT_TRUE(CCSize(116, 24).equals(button->getContentSize()));
    button->setMargins(10, 5);
    EXPECT_EQ(10, button->getHorizontalOrigin());
    EXPECT_EQ(5, button->getVerticalMargin());
    EXPECT_TRUE(CCSize(120, 30).equals(button->getContentSize()));
}

TEST_F(ControlButtonTest, PressAndReleaseInside)
{
    // The 116 x 24 box is centred on (200, 200), so it covers x from 142 to 258 and y from 188 to
    // 212.
    stage.touch('b', 0, 200, 200);
    EXPECT_TRUE(button->isPushed());
    EXPECT_EQ((unsigned)CCControlStateHighlighted, button->getState());
    stage.touch('e', 0, 200, 200);
    EXPECT_FALSE(button->isPushed());
    EXPECT_EQ((unsigned)CCControlStateNormal, button->getState());
    EXPECT_EQ((std::vector<unsigned int>{CCControlEventTouchDown, CCControlEventTouchUpInside}), recorder.events);
}

TEST_F(ControlButtonTest, DraggingOutAndBackIn)
{
    stage.touch('b', 0, 200, 200);
    // 205 is inside the box, 400 the first point outside and 410 a further one. Leaving reports
    // one exit; the next move out there is a drag outside.
    stage.touch('m', 0, 205, 200);
    stage.touch('m', 0, 400, 200);
    stage.touch('m', 0, 410, 200);
    EXPECT_EQ((unsigned)CCControlStateNormal, button->getState());
    stage.touch('m', 0, 200, 200);
    // No move comes before this release, so its own position decides between up inside and up
    // outside, and no second exit is reported.
    stage.touch('e', 0, 400, 400);
    EXPECT_EQ((std::vector<unsigned int>{CCControlEventTouchDown, CCControlEventTouchDragInside,
                                         CCControlEventTouchDragExit, CCControlEventTouchDragOutside,
                                         CCControlEventTouchDragEnter, CCControlEventTouchUpOutside}),
              recorder.events);
}

TEST_F(ControlButtonTest, CancelAndDisabled)
{
    stage.touch('b', 0, 200, 200);
    stage.touch('c', 0, 200, 200);
    EXPECT_EQ(CCControlEventTouchCancel, recorder.events.back());
    EXPECT_FALSE(button->isPushed());
    recorder.events.clear();

    button->setEnabled(false);
    stage.touch('b', 0, 200, 200);
    stage.touch('e', 0, 200, 200);
    EXPECT_TRUE(recorder.events.empty()) << "a disabled button claims no touch";

    // Disabled while pressed: no drags, unhighlighted at the next move, and
    // the release still reports and shows the normal state.
    button->setEnabled(true);
    stage.touch('b', 0, 200, 200);
    button->setEnabled(false);
    EXPECT_TRUE(button->isHighlighted());
    stage.touch('m', 0, 202, 200);
    EXPECT_FALSE(button->isHighlighted());
    stage.touch('e', 0, 202, 200);
    EXPECT_EQ((std::vector<unsigned int>{CCControlEventTouchDown, CCControlEventTouchUpInside}), recorder.events);
    EXPECT_EQ((unsigned)CCControlStateNormal, button->getState());
}

TEST_F(ControlButtonTest, ZoomsWhilePressed)
{
    stage.touch('b', 0, 200, 200);
    // The zoom is an action found by its tag. Six ticks are enough for it to reach 1.1, and six
    // after the release to come back to 1.
    CCAction* zoom = button->getActionByTag(kZoomActionTag);
    ASSERT_NE(nullptr, zoom);
    stage.harness.ticks(6);
    EXPECT_FLOAT_EQ(1.1f, button->getScaleX());
    stage.touch('e', 0, 200, 200);
    stage.harness.ticks(6);
    EXPECT_FLOAT_EQ(1.0f, button->getScaleX());

    // A selected button does not grow when pressed: after the same six ticks the scale is still 1.
    button->setSelected(true);
    stage.touch('b', 0, 200, 200);
    stage.harness.ticks(6);
    EXPECT_FLOAT_EQ(1.0f, button->getScaleX());
    stage.touch('e', 0, 200, 200);
}

TEST_F(ControlButtonTest, StateValuesFallBackToNormal)
{
    // Green tells the colours apart: 0 in this red, 255 in the normal colour. The label, title and
    // background asked for below have no entry for their state, so the normal one comes back.
    button->setTitleColorForState(ccc3(255, 0, 0), CCControlStateHighlighted);
    EXPECT_EQ(255, button->getTitleColorForState(CCControlStateNormal).g);
    EXPECT_EQ(0, button->getTitleColorForState(CCControlStateHighlighted).g);
    EXPECT_EQ(label, button->getTitleLabelForState(CCControlStateHighlighted));
    EXPECT_STREQ("OK", button->getTitleForState(CCControlStateDisabled)->getCString());
    EXPECT_EQ(button->getBackgroundSprite(), button->getBackgroundSpriteForState(CCControlStateSelected));

    // The highlighted colour shows only while pressed.
    EXPECT_EQ(255, label->getColor().g);
    stage.touch('b', 0, 200, 200);
    EXPECT_EQ(0, label->getColor().g);
    stage.touch('e', 0, 200, 200);
    EXPECT_EQ(255, label->getColor().g);

    button->setTitleForState(CCString::create("Go"), CCControlStateNormal);
    EXPECT_STREQ("Go", label->getString());
    // The normal state has nothing to fall back to, so its title now reads as null.
    button->setTitleForState(NULL, CCControlStateNormal);
    EXPECT_EQ(nullptr, button->getTitleForState(CCControlStateNormal));
    button->needsLayout();
    EXPECT_STREQ("Go", label->getString()) << "without a title the label keeps its text";
}

TEST_F(ControlButtonTest, PerStateLabelsAndBackgrounds)
{
    // Made with no text: the "OK" expected on it later is the normal state's title, written to it
    // when the press makes it the current label.
    TestLabel* pressed = TestLabel::create(50, 10);
    button->setTitleLabelForState(pressed, CCControlStateHighlighted);
    EXPECT_EQ(button, pressed->getParent());
    EXPECT_FALSE(pressed->isVisible());
    EXPECT_EQ(1, pressed->getZOrder());
    stage.touch('b', 0, 200, 200);
    EXPECT_EQ(pressed, button->getTitleLabel());
    EXPECT_TRUE(pressed->isVisible());
    EXPECT_FALSE(label->isVisible());
    EXPECT_STREQ("OK", pressed->getString());
    stage.touch('e', 0, 200, 200);

    TestLabel* replacement = TestLabel::create(60, 10);
    button->setTitleLabelForState(replacement, CCControlStateHighlighted);
    EXPECT_EQ(nullptr, pressed->getParent());

    // Set before the background is given, to show that one arriving later takes over the button's
    // preferred size.
    button->setPreferredSize(CCSizeMake(150, 40));
    CCScale9Sprite* bg = CCScale9Sprite::create();
    button->setBackgroundSpriteForState(bg, CCControlStateDisabled);
    EXPECT_TRUE(CCSize(150, 40).equals(bg->getPreferredSize()));
    EXPECT_EQ(0, bg->getZOrder());
    button->setEnabled(false);
    EXPECT_EQ(bg, button->getBackgroundSprite());
    // Setting the label a state already has changes nothing.
    button->setTitleLabelForState(label, CCControlStateNormal);
    EXPECT_EQ(button, label->getParent());
}

TEST_F(ControlButtonTest, SystemFontLabels)
{
    CCControlButton* b = CCControlButton::create("Play", "Helvetica", 16);
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("Play", b->getCurrentTitle()->getCString());
    EXPECT_STREQ("Helvetica", b->getTitleTTFForState(CCControlStateNormal));
    EXPECT_FLOAT_EQ(16, b->getTitleTTFSizeForState(CCControlStateHighlighted));
    // The highlighted state has no label of its own yet, so the size goes to the normal label it
    // falls back to.
    b->setTitleTTFSizeForState(20, CCControlStateHighlighted);
    EXPECT_FLOAT_EQ(20, b->getTitleTTFSizeForState(CCControlStateNormal));
    // A font name, unlike a size, gives the state its own label. That one starts at size 12, not
    // at the normal label's 20, but carries the title "Play".
    b->setTitleTTFForState("Arial", CCControlStateHighlighted);
    EXPECT_STREQ("Arial", b->getTitleTTFForState(CCControlStateHighlighted));
    EXPECT_FLOAT_EQ(12, b->getTitleTTFSizeForState(CCControlStateHighlighted));
    EXPECT_STREQ("", b->getTitleBMFontForState(CCControlStateNormal));
    CCLabelTTF* l = dynamic_cast<CCLabelTTF*>(b->getTitleLabelForState(CCControlStateHighlighted));
    ASSERT_NE(nullptr, l);
    EXPECT_STREQ("Play", l->getString());

    CCControlButton* d = CCControlButton::create();
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("Helvetica", d->getTitleTTFForState(CCControlStateNormal));
    CCControlButton* s = CCControlButton::create(CCScale9Sprite::create());
    ASSERT_NE(nullptr, s);
    EXPECT_FLOAT_EQ(30, s->getTitleTTFSizeForState(CCControlStateNormal));
    // A bitmap-font label of the test's own size: no system font.
    EXPECT_STREQ("", button->getTitleTTFForState(CCControlStateNormal));
    EXPECT_EQ(0, button->getTitleTTFSizeForState(CCControlStateNormal));
}

TEST_F(ControlButtonTest, RefusesIncompleteParts)
{
    EXPECT_EQ(nullptr, CCControlButton::create(NULL, CCScale9Sprite::create()));
    EXPECT_EQ(nullptr, CCControlButton::create(TestLabel::create(1, 1), NULL));
    // A plain CCNode has no label interface, so it is refused as a title just as null is.
    EXPECT_EQ(nullptr, CCControlButton::create(CCNode::create(), CCScale9Sprite::create()));
    EXPECT_EQ(nullptr, CCControlButton::create((CCScale9Sprite*)NULL));
}

// The script handler of the release may remove the button.
TEST_F(ControlButtonTest, AHandlerMayRemoveItsButton)
{
    // The tick drains the autorelease pool, so that removing the button from the scene in the hook
    // destroys it.
    stage.harness.tick();
    button->removeTargetWithActionForControlEvents(NULL, NULL, 0x1ff);
    button->registerScriptTapHandler(9, CCControlEventTouchUpInside);
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeControlEvent" && c.ints.at(0) == CCControlEventTouchUpInside) {
            // This runs in the middle of the button's own send, which must keep the button alive
            // until it is done.
            button->removeFromParentAndCleanup(true);
        }
    });
    stage.touch('b', 0, 200, 200);
    stage.touch('e', 0, 200, 200);
    // One call for touch down and one for up inside. The button is gone by now, so the checks read
    // the engine alone; handler 9 was released with the button.
    EXPECT_EQ(2u, engine->count("executeControlEvent"));
    EXPECT_EQ(9, engine->last("removeScriptHandler").ints.at(0));
}

} // namespace
