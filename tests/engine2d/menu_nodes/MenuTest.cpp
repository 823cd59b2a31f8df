/*
 * Tests how a menu claims touches, moves its selection, activates items and lays them out. The
 * fixture shows a scene on a small window and sends fingers in through the GL view, so a touch
 * passes from view to dispatcher to menu to item. Items write "+name", "-name" and "!name" into
 * one shared log, and the tests compare it with the expected order of events. A counting layer
 * behind the menu reveals which touches the menu let pass. The alignment tests send no touches and
 * compare item positions relative to the menu's origin.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCDirector.h"
#include "CCLayer.h"
#include "CCMenu.h"
#include "CCMenuItemLabel.h"
#include "CCScene.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "CCTouchHandler.h"
#include "CCTargetedTouchHandler.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "GeometryEquality.h"
#include "MenuTestNodes.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

// An item that logs its selection changes and activations by name.
class LogItem : public CCMenuItem
{
public:
    static LogItem* create(const std::string& name, std::vector<std::string>* log, float w = 20, float h = 20)
    {
        // The new item's own reference goes to the autorelease pool below, so it must be added to
        // a menu to outlive the pool's next drain.
        LogItem* item = new LogItem();
        item->initWithTarget(NULL, NULL);
        item->m_name = name;
        item->m_log = log;
        item->setContentSize(CCSize(w, h));
        item->autorelease();
        return item;
    }
    void selected() override
    {
        CCMenuItem::selected();
        m_log->push_back("+" + m_name);
    }
    void unselected() override
    {
        CCMenuItem::unselected();
        m_log->push_back("-" + m_name);
    }
    void activate() override
    {
        // Logged before the base call because that call runs the item's callback, which may remove
        // the item or write to the log itself.
        m_log->push_back("!" + m_name);
        CCMenuItem::activate();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// A layer at the default registration (standard, priority 0) that counts the
// touches it sees.
class CountingLayer : public CCLayer
{
public:
    static CountingLayer* create()
    {
        CountingLayer* l = new CountingLayer();
        l->init();
        // Enabled before the layer is on stage; the tests then add it to the scene, where it
        // starts to receive touches.
        l->setTouchEnabled(true);
        l->autorelease();
        return l;
    }
    // Adds the number of touches in the set, not one per call, so two fingers landing together
    // count as two.
    void ccTouchesBegan(CCSet* touches, CCEvent*) override { began += touches->count(); }
    void ccTouchesMoved(CCSet*, CCEvent*) override {}
    void ccTouchesEnded(CCSet*, CCEvent*) override {}
    void ccTouchesCancelled(CCSet*, CCEvent*) override {}
    int began = 0;
};

// A 128 x 128 window, one pixel per point: the menu's origin is (64, 64).
class MenuTest : public ::testing::Test
{
protected:
    MenuTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
    }

    CCTouchDispatcher* dispatcher() { return harness.director()->getTouchDispatcher(); }

    // A finger at the GL point (x, y), through the GL view.
    void touch(char phase, int id, float x, float y)
    {
        int ids[1] = {id};
        // The view takes y from the top while the tests use GL's y from the bottom: with a height
        // of 128, GL y 100 is passed as 28.
        float xs[1] = {x}, ys[1] = {GLTestContext::kHeight - y};
        CCEGLView* v = harness.view();
        switch (phase) {
        case 'b': v->handleTouchesBegin(1, ids, xs, ys); break;
        case 'm': v->handleTouchesMove(1, ids, xs, ys); break;
        case 'e': v->handleTouchesEnd(1, ids, xs, ys); break;
        // Every letter other than 'b', 'm' and 'e' cancels; the tests write 'c'.
        default: v->handleTouchesCancel(1, ids, xs, ys); break;
        }
    }
    void tap(float x, float y)
    {
        // Begin and end at the same point with no move between them, so the item under the finger
        // is the one selected and activated.
        touch('b', 0, x, y);
        touch('e', 0, x, y);
    }

    // Two items: A left of the origin, B right of it, both 20 x 20.
    CCMenu* twoItems()
    {
        a = LogItem::create("A", &log);
        // In window coordinates A is centred on (44, 64) and spans x 34 to 54; B is centred on
        // (84, 64) and spans 74 to 94. Both span y 54 to 74, which leaves the origin (64, 64) in a
        // gap between them.
        a->setPosition(CCPoint(-20, 0));
        b = LogItem::create("B", &log);
        b->setPosition(CCPoint(20, 0));
        // The list of items ends at the NULL, which must not be left out.
        CCMenu* menu = CCMenu::create(a, b, NULL);
        scene->addChild(menu);
        return menu;
    }

    // Declared first, so it is built before the director and the nodes and destroyed after them.
    ScopedScriptEngine engine;
    // Before the harness: the items of the scene, which leaves with the
    // harness, log into it.
    std::vector<std::string> log;
    DirectorHarness harness;
    CCScene* scene;
    // Borrowed pointers, set by the tests or twoItems(). They dangle once their item is removed
    // and its last reference is gone.
    LogItem* a = nullptr;
    LogItem* b = nullptr;
};

typedef std::vector<std::string> Log;

TEST_F(MenuTest, CreatedMenusSitAtTheWindowCentre)
{
    std::vector<std::string> l;
    CCMenuItem* x = LogItem::create("x", &l);
    CCMenuItem* y = LogItem::create("y", &l);
    CCMenu* menu = CCMenu::createWithArray(CCArray::create(x, y, NULL));
    ASSERT_NE(nullptr, menu);
    EXPECT_TRUE(menu->isTouchEnabled());
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(menu->isIgnoreAnchorPointForPosition());
    // The menu spans the whole window and ignores its anchor point, so its position (64, 64) is
    // where an item at (0, 0) appears.
    EXPECT_EQ(CCSize(128, 128), menu->getContentSize());
    EXPECT_EQ(CCPoint(64, 64), menu->getPosition());
    // Items taken from an array get their index as z order, which keeps drawing and hit order
    // equal to the array's order.
    EXPECT_EQ(0, x->getZOrder());
    EXPECT_EQ(1, y->getZOrder());
    EXPECT_EQ(kCCMenuStateWaiting, menu->getState());

    // Having no items is valid in each form: no arguments, a NULL array, or a list that starts
    // with its terminating NULL.
    EXPECT_EQ(0u, CCMenu::create()->getChildrenCount());
    EXPECT_EQ(0u, CCMenu::createWithArray(NULL)->getChildrenCount());
    EXPECT_EQ(1u, CCMenu::createWithItem(LogItem::create("z", &l))->getChildrenCount());
    EXPECT_EQ(0u, CCMenu::create(NULL, NULL)->getChildrenCount());
}

TEST_F(MenuTest, RegistersAsASwallowingTargetedDelegate)
{
    CCMenu* menu = twoItems();
    CCTouchHandler* h = dispatcher()->findHandler(menu);
    ASSERT_NE(nullptr, h);
    // The cast tells a targeted handler from a standard one; only the targeted kind can swallow a
    // touch.
    CCTargetedTouchHandler* t = dynamic_cast<CCTargetedTouchHandler*>(h);
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->isSwallowsTouches());
    EXPECT_EQ(kCCMenuHandlerPriority, h->getPriority());
    EXPECT_TRUE(menu->isRegisteredForTouches());

    menu->setTouchPriority(-200);
    EXPECT_EQ(-200, dispatcher()->findHandler(menu)->getPriority());
    // Moves only the registered handler. The menu's own touch priority keeps the -200 set before,
    // unlike setTouchPriority(), which changed both.
    menu->setHandlerPriority(-50);
    EXPECT_EQ(-50, dispatcher()->findHandler(menu)->getPriority());
    EXPECT_EQ(-200, menu->getTouchPriority());

    menu->removeFromParentAndCleanup(true);
    EXPECT_FALSE(menu->isRegisteredForTouches());
}

TEST_F(MenuTest, SwallowsTouchesOnItemsAndPassesTheOthersOn)
{
    CountingLayer* layer = CountingLayer::create();
    scene->addChild(layer);
    twoItems();
    tap(44, 64);   // on A
    // The item is unselected before it is activated, so its callback finds it no longer selected.
    EXPECT_EQ((Log{"+A", "-A", "!A"}), log);
    EXPECT_EQ(0, layer->began);
    // Above both items, which end at y 74, so the menu does not claim it and the layer behind
    // receives it. The log keeps its three entries.
    tap(64, 100);  // on nothing
    EXPECT_EQ(1, layer->began);
    EXPECT_EQ(3u, log.size());
}

TEST_F(MenuTest, SelectionFollowsTheFinger)
{
    twoItems();
    touch('b', 0, 44, 64);
    // Moving from A to B hands the selection over within one touch: A is unselected first, then B
    // selected, and the end activates B rather than the item first pressed.
    touch('m', 0, 84, 64);
    touch('e', 0, 84, 64);
    EXPECT_EQ((Log{"+A", "-A", "+B", "-B", "!B"}), log);

    log.clear();
    touch('b', 0, 44, 64);
    touch('m', 0, 64, 120);
    touch('e', 0, 64, 120);
    EXPECT_EQ((Log{"+A", "-A"}), log) << "ending off every item activates nothing";

    log.clear();
    touch('b', 0, 84, 64);
    touch('c', 0, 84, 64);
    EXPECT_EQ((Log{"+B", "-B"}), log) << "a cancelled touch activates nothing";
}

TEST_F(MenuTest, FollowsOneFingerAtATime)
{
    CountingLayer* layer = CountingLayer::create();
    scene->addChild(layer);
    CCMenu* menu = twoItems();
    touch('b', 0, 44, 64);
    // The menu is already tracking finger 0, so it declines finger 1 even though that one lands on
    // B, and the dispatcher passes it on to the layer.
    touch('b', 1, 84, 64);
    EXPECT_EQ(1, layer->began) << "the second finger is not claimed";
    EXPECT_EQ(a, menu->getSelectedItem());
    // The unclaimed finger lifts first and must not end the selection that finger 0 still holds.
    touch('e', 1, 84, 64);
    touch('e', 0, 44, 64);
    EXPECT_EQ((Log{"+A", "-A", "!A"}), log);
}

struct HitCase
{
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    // Offset from the menu's origin; the test adds 64 to get the window point.
    float x, y;
    const char* expected;   // "" for none
};

class MenuHitTable : public MenuTest, public ::testing::WithParamInterface<HitCase>
{
};

TEST_P(MenuHitTable, HitsTheFirstVisibleEnabledItemUnderTheFinger)
{
    // A at the origin 40 x 20; B overlapping its right half, added later;
    // C scaled by 2 above; D invisible, E disabled, F rotated by 90 degrees.
    CCMenu* menu = CCMenu::create();
    struct Made { const char* name; float x, y, w, h; };
    // The order matters twice: the lines below pick children by index, and where A and B overlap
    // the earlier one wins. A spans x -20 to 20 and B 5 to 25, so 15 hits A and 24 hits B.
    const Made made[] = {{"A", 0, 0, 40, 20}, {"B", 15, 0, 20, 20}, {"C", 0, 40, 10, 10},
                         {"D", -40, -40, 20, 20}, {"E", 40, -40, 20, 20}, {"F", -40, 40, 40, 10}};
    for (const Made& m : made) {
        LogItem* item = LogItem::create(m.name, &log, m.w, m.h);
        item->setPosition(CCPoint(m.x, m.y));
        menu->addChild(item);
    }
    // C becomes 20 x 20 around (0, 40), so the case (9, 49) hits it only if the scale counts:
    // unscaled it ends at 5 and 45.
    static_cast<CCNode*>(menu->getChildren()->objectAtIndex(2))->setScale(2);
    static_cast<CCNode*>(menu->getChildren()->objectAtIndex(3))->setVisible(false);
    static_cast<CCMenuItem*>(menu->getChildren()->objectAtIndex(4))->setEnabled(false);
    // F turns from 40 x 10 into 10 wide and 40 high around (-40, 40). It then covers (-40, 58),
    // but no longer (-58, 40), which it would cover unrotated.
    static_cast<CCNode*>(menu->getChildren()->objectAtIndex(5))->setRotation(90);
    scene->addChild(menu);

    const HitCase& c = GetParam();
    touch('b', 0, 64 + c.x, 64 + c.y);
    // Only the begin phase is sent, so the first entry is the selection, "+A" for example, and
    // dropping its sign leaves the name. An empty log means no hit.
    std::string hit = log.empty() ? "" : log[0].substr(1);
    EXPECT_EQ(std::string(c.expected), hit);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuHitTable,
                         ::testing::Values(HitCase{"Centre", 0, 0, "A"}, HitCase{"OverlapGoesToTheFirst", 15, 0, "A"},
                                           HitCase{"BeyondTheFirst", 24, 0, "B"},
                                           HitCase{"ScaledCovers", 9, 49, "C"}, HitCase{"Invisible", -40, -40, ""},
                                           HitCase{"Disabled", 40, -40, ""}, HitCase{"RotatedTall", -40, 58, "F"},
                                           HitCase{"RotatedNotWide", -58, 40, ""}, HitCase{"Outside", 0, -20, ""}),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST_F(MenuTest, ClaimsNothingWhenItOrAnAncestorIsHiddenOrItIsDisabled)
{
    CCNode* parent = CCNode::create();
    scene->addChild(parent);
    a = LogItem::create("A", &log);
    CCMenu* menu = CCMenu::createWithItem(a);
    parent->addChild(menu);
    CountingLayer* layer = CountingLayer::create();
    scene->addChild(layer);

    parent->setVisible(false);
    tap(64, 64);
    // Disabled before the parent is shown again, so the second tap meets one obstacle only; the
    // third likewise meets just the hidden menu. Each of the three falls through to the layer.
    menu->setEnabled(false);
    parent->setVisible(true);
    tap(64, 64);
    menu->setEnabled(true);
    menu->setVisible(false);
    tap(64, 64);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(3, layer->began);
    menu->setVisible(true);
    tap(64, 64);
    EXPECT_EQ((Log{"+A", "-A", "!A"}), log);
}

TEST_F(MenuTest, LeavingTheStageWhilePressedUnselects)
{
    CCMenu* menu = twoItems();
    // Keeps the menu alive after the scene drops it, since the test goes on to query it and add it
    // back.
    menu->retain();
    touch('b', 0, 44, 64);
    EXPECT_EQ(kCCMenuStateTrackingTouch, menu->getState());
    menu->removeFromParentAndCleanup(false);
    EXPECT_EQ((Log{"+A", "-A"}), log);
    EXPECT_EQ(kCCMenuStateWaiting, menu->getState());
    EXPECT_EQ(nullptr, menu->getSelectedItem());
    // The finger lifts after the menu has left; the late end must neither activate A nor add to
    // the log.
    touch('e', 0, 44, 64);
    EXPECT_EQ(2u, log.size());

    scene->addChild(menu);
    // Released only now that the scene holds its own reference again. The tap on B shows that the
    // menu registers anew and tracks as before.
    menu->release();
    tap(84, 64);
    EXPECT_EQ((Log{"+A", "-A", "+B", "-B", "!B"}), log);
}

TEST_F(MenuTest, PhasesReachingAWaitingMenuAreIgnored)
{
    CCMenu* menu = twoItems();
    CCTouch t;
    t.setTouchInfo(0, 44, 64);
    // Called directly, without a begin. The dispatcher would not deliver these phases to a menu
    // that claimed nothing, so this checks the menu's own guard.
    menu->ccTouchMoved(&t, NULL);
    menu->ccTouchEnded(&t, NULL);
    menu->ccTouchCancelled(&t, NULL);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(kCCMenuStateWaiting, menu->getState());
}

TEST_F(MenuTest, AnItemRemovedWhilePressedIsNeverActivated)
{
    twoItems();
    touch('b', 0, 44, 64);
    a->removeFromParentAndCleanup(true);   // the only other reference goes
    // Still within the place A occupied, so only its removal can explain why nothing is activated.
    // The test must not touch a from here on.
    touch('m', 0, 45, 64);
    touch('e', 0, 45, 64);
    EXPECT_EQ((Log{"+A", "-A"}), log);

    // Removed from inside its own activation: the item lives until it returns.
    log.clear();
    TapTarget target;
    b->setTarget(&target, menu_selector(TapTarget::tapped));
    target.onTap = [&](CCObject* sender) { static_cast<CCNode*>(sender)->removeFromParentAndCleanup(true); };
    tap(84, 64);
    EXPECT_EQ((Log{"+B", "-B", "!B"}), log);
    // A was never activated, so B's activation is the only one the script engine hears of.
    EXPECT_EQ(1u, engine->count("executeMenuItemEvent"));
}

TEST_F(MenuTest, LabelItemsAreBackAtRestWhenTheirCallbackRuns)
{
    TapTarget target;
    CCMenuItemLabel* item = CCMenuItemLabel::create(TextNode::create("Go"), &target,
                                                    menu_selector(TapTarget::tapped));
    item->setPosition(CCPoint(0, 0));
    scene->addChild(CCMenu::createWithItem(item));
    // Zero fails the final check if the callback never runs. The scale is sampled inside the
    // callback because a look afterwards could not tell whether the item was reset before or after
    // it.
    float scaleAtTap = 0;
    target.onTap = [&](CCObject*) { scaleAtTap = item->getScale(); };
    touch('b', 0, 64, 64);
    // Three steps make 0.15 seconds, enough for the pressed label to grow past 1.1.
    harness.ticks(3, 0.05);
    EXPECT_GT(item->getScale(), 1.1f);
    touch('e', 0, 64, 64);
    EXPECT_FLOAT_EQ(1.0f, scaleAtTap);
    ASSERT_EQ(1u, target.taps.size());
}

TEST_F(MenuTest, ColourAndOpacityReachTheColourChildren)
{
    TextNode* t = TextNode::create("x");
    CCMenu* menu = CCMenu::createWithItem(CCMenuItemLabel::create(t));
    // A plain item beside the label item, so the colour and opacity calls also have to cope with a
    // child that has no label.
    menu->addChild(CCMenuItem::create());
    menu->setColor(ccc3(1, 2, 3));
    menu->setOpacity(77);
    EXPECT_EQ(1, t->getColor().r);
    EXPECT_EQ(77, t->getOpacity());
    EXPECT_EQ(3, menu->getColor().b);
    EXPECT_EQ(77, menu->getOpacity());
    menu->setOpacityModifyRGB(true);
    EXPECT_FALSE(menu->isOpacityModifyRGB());
}

// ---- alignment

CCMenu* menuOfSizes(std::vector<std::vector<float>> sizes, std::vector<std::string>* log)
{
    CCMenu* menu = CCMenu::create();
    for (const std::vector<float>& s : sizes) {
        // Each entry is {width, height} and must hold both values.
        menu->addChild(LogItem::create("i", log, s[0], s[1]));
    }
    return menu;
}

std::vector<CCPoint> positions(CCMenu* menu)
{
    std::vector<CCPoint> p;
    CCObject* o = NULL;
    CCARRAY_FOREACH(menu->getChildren(), o)
    {
        p.push_back(static_cast<CCNode*>(o)->getPosition());
    }
    return p;
}

void expectPositions(const std::vector<CCPoint>& expected, const std::vector<CCPoint>& actual)
{
    // Stops this helper before the loop could index past the shorter list; the calling test itself
    // carries on.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].x, actual[i].x, 0.01f) << "item " << i;
        EXPECT_NEAR(expected[i].y, actual[i].y, 0.01f) << "item " << i;
    }
}

TEST_F(MenuTest, AlignsInAColumnOrARowAroundTheOrigin)
{
    CCMenu* menu = menuOfSizes({{10, 40}, {10, 60}, {10, 40}}, &log);
    menu->alignItemsVertically();
    // Padding is 5 by default: 40 + 60 + 40 + 2 * 5 = 150, so the column starts at 75. The centres
    // are 75 - 20 = 55, then 75 - 45 - 30 = 0, then -55.
    expectPositions({CCPoint(0, 55), CCPoint(0, 0), CCPoint(0, -55)}, positions(menu));

    static_cast<CCNode*>(menu->getChildren()->objectAtIndex(1))->setScaleY(0.5f);
    menu->alignItemsVerticallyWithPadding(0);
    // The scaled height counts: 40 + 30 + 40 = 110 starts at 55, giving 55 - 20 = 35.
    expectPositions({CCPoint(0, 35), CCPoint(0, 0), CCPoint(0, -35)}, positions(menu));

    CCMenu* row = menuOfSizes({{20, 5}, {40, 5}}, &log);
    row->alignItemsHorizontally();
    // 20 + 5 + 40 = 65 starts at -32.5, so the centres are -22.5 and 12.5. With a padding of 10
    // the row starts at -35.
    expectPositions({CCPoint(-22.5f, 0), CCPoint(12.5f, 0)}, positions(row));
    row->alignItemsHorizontallyWithPadding(10);
    expectPositions({CCPoint(-25, 0), CCPoint(15, 0)}, positions(row));
}

TEST_F(MenuTest, AlignsInAGridOfRows)
{
    // An 800-wide window.
    harness.view()->setDesignResolutionSize(800, 480, kResolutionShowAll);
    CCMenu* menu = menuOfSizes({{10, 30}, {10, 30}, {10, 30}}, &log);
    // Two items in the first row, one in the second; the 0 ends the list. Across, 800 / 3 - 400 =
    // -133.333. Down, the rows take 30 + 5 + 30 = 65, whose half counts as 32: 32 - 15 = 17, and
    // 35 lower -18.
    menu->alignItemsInColumns(2, 1, 0);
    expectPositions({CCPoint(-133.333f, 17), CCPoint(133.333f, 17), CCPoint(0, -18)}, positions(menu));
}

TEST_F(MenuTest, AlignsInAGridOfColumns)
{
    CCMenu* menu = menuOfSizes({{30, 20}, {30, 20}, {30, 20}}, &log);
    // Two items in the first column, one in the second. The columns are 20 + 5 + 20 = 45 and 20
    // high, and half the window height is taken off: 45 - 64 = -19 and 20 - 64 = -44. The second
    // item lies 20 + 10 lower, at -49.
    menu->alignItemsInRows(2, 1, 0);
    expectPositions({CCPoint(-20, -19), CCPoint(-20, -49), CCPoint(15, -44)}, positions(menu));
}

TEST(MenuDeathTest, NonItemsAndUnevenGridsStop)
{
    // This style runs the test again in a fresh process, so each statement builds its own harness
    // and no fixture is used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
            CCMenu::create()->addChild(CCNode::create());
        },
        "Menu only supports MenuItem objects as children");
    // Two rows of two ask for four items where the menu has three.
    EXPECT_DEATH(
        {
            DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
            std::vector<std::string> log;
            CCMenu* menu = menuOfSizes({{10, 10}, {10, 10}, {10, 10}}, &log);
            menu->alignItemsInColumns(2, 2, 0);
        },
        "Too many rows/columns for available menu items");
}

} // namespace
