/*
 * Checks how menu items react to presses, activation, disabling and changes of their child nodes,
 * from the plain item through label, sprite and image items to toggles. Most tests share a fixture
 * with a recording script engine and a running scene: a press or tap is made by calling the item
 * directly, and the effect is read from the tap target, the recorded script calls or the child
 * nodes. Zoom tests also add the item to the scene and tick the harness, because actions advance
 * only with time. A table drives the sprite visibility cases, and a death test without the fixture
 * covers one node given twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CCActionInterval.h"
#include "CCMenuItem.h"
#include "CCMenuItemImage.h"
#include "CCMenuItemLabel.h"
#include "CCMenuItemSprite.h"
#include "CCMenuItemToggle.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "GeometryEquality.h"
#include "LogCapture.h"
#include "MenuTestNodes.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// Items made after the recording script engine is installed record the
// script type Lua, so their activation reaches it. The items run in a scene
// so that their actions step with the ticks.
class MenuItemTest : public ::testing::Test
{
protected:
    MenuItemTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
    }

    // Declared before the harness, so it is built first and destroyed last: the script engine is
    // in place for as long as the harness lives.
    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
};

TEST_F(MenuItemTest, ActivationCallsTheTargetThenTheScript)
{
    TapTarget target;
    CCMenuItem* item = CCMenuItem::create(&target, menu_selector(TapTarget::tapped));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(CCPoint(0.5f, 0.5f), item->getAnchorPoint());
    // Checked inside the callback: a count of 0 here and 1 after activate() proves that the target
    // runs before the script.
    target.onTap = [&](CCObject*) { EXPECT_EQ(0u, engine->count("executeMenuItemEvent")); };
    item->activate();
    ASSERT_EQ(1u, target.taps.size());
    EXPECT_EQ(item, target.taps[0]);
    ASSERT_EQ(1u, engine->count("executeMenuItemEvent"));
    EXPECT_EQ(item, engine->last("executeMenuItemEvent").objects.at(0));

    item->setEnabled(false);
    item->activate();
    EXPECT_EQ(1u, target.taps.size()) << "a disabled item calls nothing";
    EXPECT_EQ(1u, engine->count("executeMenuItemEvent"));

    // Without a script engine at creation the item calls none.
    item->setEnabled(true);
    item->selected();
    EXPECT_TRUE(item->isSelected());
    item->unselected();
    EXPECT_FALSE(item->isSelected());
}

TEST_F(MenuItemTest, TapHandlersAreReleasedWhenReplacedUnregisteredOrDestroyed)
{
    // Made with new and not autoreleased, so the release() below drops the last reference and runs
    // the destructor at a known point.
    CCMenuItem* item = new CCMenuItem();
    item->initWithTarget(NULL, NULL);
    item->registerScriptTapHandler(7);
    item->registerScriptTapHandler(8);
    item->unregisterScriptTapHandler();
    item->unregisterScriptTapHandler();
    item->registerScriptTapHandler(9);
    item->release();
    std::vector<long long> removed;
    // Expected order: registering 8 removes 7, the first unregister removes 8, the second finds
    // nothing to remove, and destruction removes 9.
    for (const ScriptCall& c : engine->callsOf("removeScriptHandler")) {
        removed.push_back(c.ints.at(0));
    }
    EXPECT_EQ((std::vector<long long>{7, 8, 9}), removed);
}

TEST_F(MenuItemTest, RectIsTheContentAroundTheAnchor)
{
    CCMenuItem* item = CCMenuItem::create();
    item->setContentSize(CCSize(40, 20));
    item->setPosition(CCPoint(100, 50));
    // The origin is the position minus anchor times size: 100 - 0.5 * 40 = 80 and 50 - 0.5 * 20 =
    // 40. With the anchor at (0, 1) it becomes 100 - 0 = 100 and 50 - 1 * 20 = 30.
    EXPECT_EQ(CCRect(80, 40, 40, 20), item->rect());
    item->setAnchorPoint(CCPoint(0, 1));
    EXPECT_EQ(CCRect(100, 30, 40, 20), item->rect());
}

TEST_F(MenuItemTest, AHandlerMayRemoveAndReleaseItsOwnItem)
{
    TapTarget target;
    CCMenuItem* item = CCMenuItem::create(&target, menu_selector(TapTarget::tapped));
    // This reference is the one the handler gives up with release(). The scene's own hold ends
    // with the removal, so activate() has to keep the item alive until the script call is done.
    item->retain();
    scene->addChild(item);
    target.onTap = [&](CCObject* sender) {
        static_cast<CCNode*>(sender)->removeFromParentAndCleanup(true);
        sender->release();
    };
    item->activate();
    EXPECT_EQ(1u, target.taps.size());
    EXPECT_EQ(1u, engine->count("executeMenuItemEvent")) << "the script still runs on the live item";
}

// ---- label items

TEST_F(MenuItemTest, LabelItemTakesTheLabelsSize)
{
    TextNode* text = TextNode::create("Start");
    CCMenuItemLabel* item = CCMenuItemLabel::create(text);
    EXPECT_EQ(text, item->getLabel());
    EXPECT_EQ(item, text->getParent());
    EXPECT_EQ(CCPoint(0, 0), text->getAnchorPoint());
    // The test label measures 10 units per character and 20 in height: "Start" gives 50, "Go"
    // gives 20. The item must follow both a changed text and a replaced label.
    EXPECT_EQ(CCSize(50, 20), item->getContentSize());
    EXPECT_EQ(126, item->getDisabledColor().r);
    item->setString("Go");
    EXPECT_EQ(CCSize(20, 20), item->getContentSize());
    EXPECT_STREQ("Go", text->getString());

    TextNode* other = TextNode::create("Other");
    item->setLabel(other);
    EXPECT_EQ(nullptr, text->getParent()) << "the previous label leaves";
    EXPECT_EQ(CCSize(50, 20), item->getContentSize());

    item->setColor(ccc3(1, 2, 3));
    EXPECT_EQ(1, other->getColor().r);
    item->setOpacity(9);
    EXPECT_EQ(9, other->getOpacity());
    EXPECT_EQ(9, item->getOpacity());
    EXPECT_FALSE(item->isOpacityModifyRGB());

    EXPECT_TRUE(CCMenuItemLabel::isLabelNode(other));
    EXPECT_FALSE(CCMenuItemLabel::isLabelNode(CCNode::create()));
    // Accepting a colour is not enough to count as a label, which is why this node is refused just
    // like the plain one.
    ColorNode* colourOnly = new ColorNode();
    colourOnly->autorelease();
    EXPECT_FALSE(CCMenuItemLabel::isLabelNode(colourOnly));

    // Without a label the colour reads white and opaque.
    CCMenuItemLabel* empty = CCMenuItemLabel::create(NULL);
    EXPECT_EQ(255, empty->getColor().r);
    EXPECT_EQ(255, empty->getOpacity());
    // No expectation follows: the point is that both calls return when there is no label to pass
    // them to.
    empty->setString("x");
    empty->setEnabled(false);
}

TEST_F(MenuItemTest, LabelZoomNeverCompounds)
{
    CCMenuItemLabel* item = CCMenuItemLabel::create(TextNode::create("A"));
    scene->addChild(item);
    // A start scale other than 1 shows that the zoom is relative: the pressed scale is 2.0 * 1.2 =
    // 2.4.
    item->setScale(2.0f);
    item->selected();
    harness.ticks(2, 0.05);
    float mid = item->getScale();
    EXPECT_GT(mid, 2.0f);
    EXPECT_LT(mid, 2.4f);
    item->selected();   // pressed again mid-zoom
    EXPECT_FLOAT_EQ(2.0f, item->getOriginalScale());
    // Tracks the peak instead of the final value, so an overshoot is caught too. Had the second
    // press taken the mid-zoom scale as its base, say 2.2, the zoom would have climbed to 2.64.
    float highest = 0;
    for (int i = 0; i < 10; ++i) {
        harness.tick(0.05);
        highest = std::max(highest, item->getScale());
    }
    EXPECT_FLOAT_EQ(2.4f, highest);

    item->unselected();
    harness.ticks(10, 0.05);
    EXPECT_FLOAT_EQ(2.0f, item->getScale());
}

TEST_F(MenuItemTest, LabelActivationResetsTheZoomBeforeTheCallback)
{
    TapTarget target;
    CCMenuItemLabel* item = CCMenuItemLabel::create(TextNode::create("A"), &target, menu_selector(TapTarget::tapped));
    scene->addChild(item);
    item->selected();
    harness.tick(0.05);
    // Starts at 0, so the check for 1.0 also fails if the callback never runs.
    float atTap = 0;
    target.onTap = [&](CCObject*) { atTap = item->getScale(); };
    item->activate();
    EXPECT_FLOAT_EQ(1.0f, atTap);
    // Resetting the scale alone would not do: a zoom action left running would change it again on
    // the next tick.
    EXPECT_EQ(0u, item->numberOfRunningActions());
}

TEST_F(MenuItemTest, DisablingShowsTheDisabledColourAndEnablingRestores)
{
    TextNode* text = TextNode::create("A");
    text->setColor(ccc3(255, 0, 0));
    CCMenuItemLabel* item = CCMenuItemLabel::create(text);
    item->setEnabled(false);
    EXPECT_EQ(126, text->getColor().r);
    EXPECT_EQ(126, text->getColor().g);
    // A repeated disable must not save the current colour, or 126 would replace the red and
    // enabling could no longer bring it back.
    item->setEnabled(false);
    EXPECT_EQ(126, text->getColor().r) << "no change, nothing saved";
    item->setEnabled(true);
    EXPECT_EQ(255, text->getColor().r);
    EXPECT_EQ(0, text->getColor().g);

    // Disabled, presses do nothing.
    item->setEnabled(false);
    item->selected();
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(0u, item->numberOfRunningActions());
}

TEST_F(MenuItemTest, LabelItemWithAnUnevenScaleZoomsFromItsXScale)
{
    CCMenuItemLabel* item = CCMenuItemLabel::create(TextNode::create("A"));
    scene->addChild(item);
    item->setScaleX(2.0f);
    item->setScaleY(3.0f);
    // With x at 2 and y at 3 there is no single scale to remember, so the x value serves as the
    // base.
    item->selected();
    EXPECT_FLOAT_EQ(2.0f, item->getOriginalScale());
}

// ---- sprite items

struct VisibilityCase
{
    // Becomes the suffix of the test's name through the lambda at the instantiation, so it must be
    // unique and hold only letters, digits or underscores.
    const char* name;
    bool hasSelected;
    bool hasDisabled;
    bool enabled;
    bool selected;
    // Visible images of normal, selected, disabled ('-' absent).
    const char* visible;
};

// Combines the fixture's scene and script engine with one table row per run.
class SpriteItemVisibility : public MenuItemTest, public ::testing::WithParamInterface<VisibilityCase>
{
};

TEST_P(SpriteItemVisibility, ShowsTheImageOfItsState)
{
    const VisibilityCase& c = GetParam();
    CCNode* normal = CCNode::create();
    normal->setContentSize(CCSize(30, 10));
    CCNode* sel = c.hasSelected ? CCNode::create() : NULL;
    CCNode* dis = c.hasDisabled ? CCNode::create() : NULL;
    CCMenuItemSprite* item = CCMenuItemSprite::create(normal, sel, dis);
    EXPECT_EQ(CCSize(30, 10), item->getContentSize());
    // The enabled state is set before the press. No row combines a disabled item with a press.
    item->setEnabled(c.enabled);
    if (c.selected) {
        item->selected();
    }
    std::string visible;
    CCNode* images[3] = {normal, sel, dis};
    for (CCNode* n : images) {
        // Builds one character per image in the order normal, selected, disabled. A disabled item
        // with no disabled image, for example, gives "10-": normal shown, selected hidden, the
        // third absent.
        visible += n ? (n->isVisible() ? "1" : "0") : "-";
    }
    EXPECT_EQ(std::string(c.visible), visible);
    if (c.selected) {
        // Releasing must bring the normal image back, whether or not a selected image had taken
        // its place.
        item->unselected();
        EXPECT_TRUE(normal->isVisible());
    }
}

// The rows lacking an image pin the fallback: if the image for the current state is absent, the
// normal one stays visible.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteItemVisibility,
    ::testing::Values(VisibilityCase{"Resting", true, true, true, false, "100"},
                      VisibilityCase{"Pressed", true, true, true, true, "010"},
                      VisibilityCase{"PressedWithoutSelectedImage", false, true, true, true, "1-0"},
                      VisibilityCase{"DisabledWithImage", true, true, false, false, "001"},
                      VisibilityCase{"DisabledWithoutImage", true, false, false, false, "10-"},
                      VisibilityCase{"OnlyNormal", false, false, true, false, "1--"}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

TEST_F(MenuItemTest, SpriteItemImagesAreTaggedChildren)
{
    ColorNode* normal = new ColorNode();
    normal->autorelease();
    normal->setContentSize(CCSize(8, 4));
    ColorNode* sel = new ColorNode();
    sel->autorelease();
    CCMenuItemSprite* item = CCMenuItemSprite::create(normal, sel);
    // The images can be found as children by fixed tags, and their anchor is moved to the corner
    // so that they line up with the item's origin.
    EXPECT_EQ(normal, item->getChildByTag(kCCNormalTag));
    EXPECT_EQ(sel, item->getChildByTag(kCCSelectedTag));
    EXPECT_EQ(CCPoint(0, 0), normal->getAnchorPoint());

    // The same node again changes nothing; none removes the current one.
    item->setSelectedImage(sel);
    EXPECT_EQ(item, sel->getParent());
    item->setSelectedImage(NULL);
    EXPECT_EQ(nullptr, sel->getParent());
    EXPECT_EQ(nullptr, item->getSelectedImage());

    item->setColor(ccc3(5, 6, 7));
    EXPECT_EQ(5, normal->getColor().r);
    EXPECT_EQ(5, item->getColor().r);
    item->setOpacity(100);
    EXPECT_EQ(100, item->getOpacity());

    // Size, colour and opacity are read through the normal image. Once it is gone, the 5 and 100
    // set above no longer show, and the item reports a zero size and 255 for both others.
    item->setNormalImage(NULL);
    EXPECT_EQ(CCSize(0, 0), item->getContentSize());
    EXPECT_EQ(255, item->getColor().r);
    EXPECT_EQ(255, item->getOpacity());
}

TEST_F(MenuItemTest, ImageItemsFromMissingFilesHaveNoImages)
{
    LogCapture log;
    CCMenuItemImage* none = CCMenuItemImage::create();
    EXPECT_EQ(nullptr, none->getNormalImage());
    EXPECT_TRUE(none->isEnabled());
    CCMenuItemImage* missing = CCMenuItemImage::create("no/such.png", "no/such2.png");
    EXPECT_EQ(nullptr, missing->getNormalImage());
    // A NULL frame must leave the item without a normal image instead of creating an empty sprite.
    missing->setNormalSpriteFrame(NULL);
    EXPECT_EQ(nullptr, missing->getNormalImage());
}

// ---- toggles

TEST_F(MenuItemTest, ToggleCyclesBeforeItsCallback)
{
    TapTarget target;
    CCMenuItem* a = CCMenuItem::create();
    a->setContentSize(CCSize(10, 6));
    CCMenuItem* b = CCMenuItem::create();
    b->setContentSize(CCSize(20, 8));
    CCMenuItem* c = CCMenuItem::create();
    // The item list is variadic and ends at NULL, so the terminator must not be left out.
    CCMenuItemToggle* toggle = CCMenuItemToggle::createWithTarget(&target, menu_selector(TapTarget::tapped), a, b, c,
                                                                  NULL);
    EXPECT_EQ(0u, toggle->getSelectedIndex());
    EXPECT_EQ(a, toggle->getChildByTag((int)kCCCurrentItem));
    EXPECT_EQ(CCSize(10, 6), toggle->getContentSize());
    // The current item is centred in the toggle: half of 10 by 6 is (5, 3).
    EXPECT_EQ(CCPoint(5, 3), a->getPosition());

    std::vector<unsigned int> seen;
    // The index is recorded inside the callback, so it shows the state the target sees. From 0,
    // three activations give 1, 2 and then (2 + 1) % 3 = 0.
    target.onTap = [&](CCObject*) { seen.push_back(toggle->getSelectedIndex()); };
    for (int i = 0; i < 3; ++i) {
        toggle->activate();
    }
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 0}), seen);
    EXPECT_EQ(3u, engine->count("executeMenuItemEvent"));
    // Only the current sub-item is a child. The other two are kept in the toggle's list without a
    // parent.
    EXPECT_EQ(1u, toggle->getChildrenCount());

    toggle->setSelectedIndex(1);
    EXPECT_EQ(b, toggle->selectedItem());
    EXPECT_EQ(CCSize(20, 8), toggle->getContentSize());
    toggle->selected();
    EXPECT_TRUE(b->isSelected());
    toggle->unselected();
    EXPECT_FALSE(b->isSelected());
    // Disabling reaches the hidden sub-items as well, so a later switch cannot bring up one that
    // is still enabled.
    toggle->setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(c->isEnabled());
    toggle->activate();
    EXPECT_EQ(1u, toggle->getSelectedIndex()) << "a disabled toggle stays";
}

TEST_F(MenuItemTest, HiddenSubItemsKeepTheirActions)
{
    CCMenuItem* a = CCMenuItem::create();
    CCMenuItem* b = CCMenuItem::create();
    CCMenuItemToggle* toggle = CCMenuItemToggle::create(a);
    toggle->addSubItem(b);
    scene->addChild(toggle);
    // Lasts five seconds and no tick runs here, so it cannot end by itself. If it is missing after
    // the switch, the removal stopped it.
    a->runAction(CCMoveBy::create(5, CCPoint(1, 1)));
    toggle->setSelectedIndex(1);
    EXPECT_EQ(nullptr, a->getParent());
    EXPECT_EQ(1u, a->numberOfRunningActions()) << "removed without cleanup";
}

TEST_F(MenuItemTest, ToggleWithoutSubItemsOrWithABadIndexIsRefused)
{
    LogCapture log;
    CCMenuItemToggle* empty = CCMenuItemToggle::create(NULL);
    // The all-ones index stands for no selection. It differs from 0, which is valid as soon as one
    // sub-item exists.
    EXPECT_EQ(0xFFFFFFFFu, empty->getSelectedIndex());
    EXPECT_EQ(nullptr, empty->selectedItem());
    empty->activate();   // nothing to cycle: no division by zero
    // With nothing to cycle the activation still goes through to the script.
    EXPECT_EQ(1u, engine->count("executeMenuItemEvent"));
    empty->selected();
    empty->unselected();
    empty->addSubItem(NULL);
    EXPECT_EQ(0u, empty->getSubItems()->count());

    CCMenuItem* a = CCMenuItem::create();
    empty->addSubItem(a);
    empty->setSelectedIndex(0);
    EXPECT_EQ(a, empty->selectedItem());

    // With one sub-item the only valid index is 0. The refused call is logged and leaves the
    // selection as it was.
    empty->setSelectedIndex(5);
    EXPECT_EQ(0u, empty->getSelectedIndex());
    EXPECT_TRUE(log.contains("past the"));

    // A sub-item held by another node cannot be shown.
    CCMenuItem* held = CCMenuItem::create();
    scene->addChild(held);
    empty->addSubItem(held);
    // Index 1 is within range here, but the scene is already the parent of that item. The toggle
    // must keep its old index and must not take the node away from the scene.
    empty->setSelectedIndex(1);
    EXPECT_EQ(0u, empty->getSelectedIndex());
    EXPECT_EQ(scene, held->getParent());

    // A list of other objects, or none, counts as no items.
    CCArray* odd = CCArray::create(CCNode::create(), NULL);
    empty->setSubItems(odd);
    EXPECT_EQ(nullptr, empty->selectedItem());
    // The list is not empty, yet its entry is no menu item. Selecting and disabling must cope with
    // that without treating the node as one.
    empty->setSelectedIndex(0);
    empty->setEnabled(false);
    empty->setSubItems(NULL);
    // Activating after the list itself is gone must also return normally, with no current item.
    empty->activate();
    EXPECT_EQ(nullptr, empty->selectedItem());
}

TEST_F(MenuItemTest, ToggleColourReachesTheSubItems)
{
    TextNode* t = TextNode::create("x");
    // The colour passes through two levels, from the toggle to the label item and from there to
    // the text node, where it is checked.
    CCMenuItemToggle* toggle = CCMenuItemToggle::create(CCMenuItemLabel::create(t));
    toggle->setColor(ccc3(9, 8, 7));
    toggle->setOpacity(50);
    EXPECT_EQ(9, t->getColor().r);
    EXPECT_EQ(50, t->getOpacity());
    EXPECT_EQ(9, toggle->getColor().r);
    EXPECT_EQ(50, toggle->getOpacity());
}

TEST(MenuItemDeathTest, OneNodeForTwoImagesStops)
{
    // Runs the child as a fresh process, so the expected abort does not depend on state left by
    // earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same node as normal and selected image would need two tags and two visibilities at once,
    // so creation stops with the message matched here.
    EXPECT_DEATH(
        {
            CCNode* n = new CCNode();
            CCMenuItemSprite::create(n, n, NULL);
        },
        "one node given for two images");
}

} // namespace
