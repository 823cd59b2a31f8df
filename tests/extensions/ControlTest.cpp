/*
 * Checks CCControl itself: state flags, the target and action pairs listed for each event, script
 * tap handlers, touch registration and hit testing. A send walks the set bits of its mask from the
 * lowest up, and for each calls that event's pairs and then tells the script engine. The fixture
 * holds one control, a target that logs its calls and an engine that records what it is told, so
 * the tests can compare the order of calls. Where a test is about destroying the control, it first
 * ticks the harness, so that the autorelease pool holds no reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCControl.h"
#include "CCSprite.h"
#include "CCPointExtension.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "ExtTestSupport.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// Exposes the dispatch table to count the lists made.
class ProbeControl : public CCControl
{
public:
    static ProbeControl* create()
    {
        ProbeControl* p = new ProbeControl();
        p->init();
        p->autorelease();
        return p;
    }
    // Lists are made on first use, so this count shows whether a call made one.
    unsigned int listCount() { return m_pDispatchTable->count(); }
    int layouts = 0;
    // Does not call the base layout; counting is its one effect.
    void needsLayout() override { ++layouts; }
};

// Records the actions called on it, in order, as "name:event".
class Target : public CCObject
{
public:
    // Not owned, and must be set before the first action arrives: record writes through it without
    // a check.
    std::vector<std::string>* log = nullptr;
    void onA(CCObject* sender, unsigned int ev) { record("A", sender, ev); }
    void onB(CCObject* sender, unsigned int ev) { record("B", sender, ev); }
    CCObject* lastSender = nullptr;

private:
    void record(const char* name, CCObject* sender, unsigned int ev)
    {
        lastSender = sender;
        log->push_back(std::string(name) + ":" + std::to_string(ev));
    }
};

class ControlTest : public ::testing::Test
{
protected:
    ControlTest()
    {
        control = ProbeControl::create();
        // Adds the test's own reference to the pool's, so the control outlives a tick.
        control->retain();
        target.log = &log;
    }
    // The macro skips null, so a test that dropped the control itself leaves nothing to do here.
    // This body runs before the members are destroyed, so the engine and the target still exist
    // during the release.
    ~ControlTest() override { CC_SAFE_RELEASE(control); }

    // The control events the script engine was told of, as "event" ints.
    std::vector<long long> controlEvents()
    {
        std::vector<long long> r;
        for (const ScriptCall& c : engine->callsOf("executeControlEvent")) {
            r.push_back(c.ints.at(0));
        }
        return r;
    }

    WidgetStage stage;
    ScopedScriptEngine engine;
    ProbeControl* control = nullptr;
    Target target;
    std::vector<std::string> log;
};

TEST_F(ControlTest, InitSetsTheDefaults)
{
    EXPECT_EQ((unsigned)CCControlStateNormal, control->getState());
    EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(control->isSelected());
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_EQ(1, control->getDefaultTouchPriority());
    EXPECT_EQ(0, control->getOpacity());
    EXPECT_FALSE(control->isTouchEnabled());
    EXPECT_EQ(0u, control->listCount());
}

TEST_F(ControlTest, EnablingSetsTheStateWhateverTheFlags)
{
    control->setHighlighted(true);
    control->setSelected(true);
    control->setEnabled(false);
    EXPECT_EQ((unsigned)CCControlStateDisabled, control->getState());
    control->setEnabled(true);
    EXPECT_EQ((unsigned)CCControlStateNormal, control->getState());
    // setSelected and setHighlighted lay out but leave the state.
    EXPECT_TRUE(control->isHighlighted());
    EXPECT_TRUE(control->isSelected());
    // One layout for each of the four setter calls above; more are allowed.
    EXPECT_GE(control->layouts, 4);
}

TEST_F(ControlTest, SendingNothingMakesNoListAndTellsNoScript)
{
    control->sendActionsForControlEvents(0);
    // 1 << 12 is 4096, a bit with no event behind it, which the send passes over.
    control->sendActionsForControlEvents(1u << 12);
    EXPECT_EQ(0u, control->listCount());
    EXPECT_EQ(0u, engine->count("executeControlEvent"));
}

// A control made without init (a script's new) sends, adds and removes on an
// empty table of its own instead of stopping the process.
TEST_F(ControlTest, AControlNeverInitialisedStillDispatches)
{
    CCControl* bare = new CCControl();
    bare->sendActionsForControlEvents(CCControlEventTouchDown);
    // Removing before anything was added must find no pairs and leave the control usable for the
    // add that follows.
    bare->removeTargetWithActionForControlEvents(NULL, NULL, CCControlEventTouchDown | CCControlEventValueChanged);
    bare->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onA), CCControlEventTouchDown);
    bare->sendActionsForControlEvents(CCControlEventTouchDown);
    EXPECT_EQ(bare, target.lastSender);
    bare->release();
}

TEST_F(ControlTest, EachSetBitRunsItsActionsThenTheScriptWithTheWholeMask)
{
    control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onA),
                                                 CCControlEventTouchDown | CCControlEventTouchUpInside);
    control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onB), CCControlEventTouchUpInside);
    std::vector<std::string> order;
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeControlEvent") {
            log.push_back("script:" + std::to_string(c.ints.at(0)));
        }
    });
    control->sendActionsForControlEvents(CCControlEventTouchDown | CCControlEventTouchUpInside);
    // Touch down (1) and up inside (32) make the mask 33. Bit 1 runs A, then the script; bit 32
    // runs A and B in the order they were added, then the script. An action gets the single event,
    // the script the whole mask each time.
    std::vector<std::string> want = {"A:1", "script:33", "A:32", "B:32", "script:33"};
    EXPECT_EQ(want, log);
    EXPECT_EQ(control, target.lastSender);
}

TEST_F(ControlTest, TheHandlerOfTheHighestBitAnswersForTheMask)
{
    control->registerScriptTapHandler(7, CCControlEventTouchUpInside);
    // The lookup reads one slot, that of the highest set bit: 33 leads to the slot of 32, which
    // holds 7. Touch down alone has no handler and gives 0, as does a mask with no bits.
    EXPECT_EQ(7, control->getScriptTapHandler(CCControlEventTouchDown | CCControlEventTouchUpInside));
    EXPECT_EQ(0, control->getScriptTapHandler(CCControlEventTouchDown));
    EXPECT_EQ(0, control->getScriptTapHandler(0));
    control->sendActionsForControlEvents(CCControlEventTouchDown | CCControlEventTouchUpInside);
    // The engine is told once for each set bit, though touch down has no handler of its own.
    EXPECT_EQ((std::vector<long long>{33, 33}), controlEvents());
}

TEST_F(ControlTest, RegisteringForSomeBitsReleasesTheSharedHandler)
{
    // One id fills two slots here, so replacing it in either releases the function both of them
    // name.
    control->registerScriptTapHandler(10, CCControlEventTouchDown | CCControlEventTouchDragInside);
    control->registerScriptTapHandler(11, CCControlEventTouchDown);
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(10, engine->last("removeScriptHandler").ints.at(0));
    EXPECT_EQ(11, control->getScriptTapHandler(CCControlEventTouchDown));
    // The other slot keeps the released id, which names no function now.
    EXPECT_EQ(10, control->getScriptTapHandler(CCControlEventTouchDragInside));
}

TEST_F(ControlTest, UnregisteringWithAnEmptyHighestSlotDoesNothing)
{
    control->registerScriptTapHandler(10, CCControlEventTouchDown);
    // The highest bit decides here too: drag inside has no handler, so touch down's 10 is not
    // reached.
    control->unregisterScriptTapHandler(CCControlEventTouchDown | CCControlEventTouchDragInside);
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    EXPECT_EQ(10, control->getScriptTapHandler(CCControlEventTouchDown));
    control->unregisterScriptTapHandler(CCControlEventTouchDown);
    EXPECT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(0, control->getScriptTapHandler(CCControlEventTouchDown));
}

TEST_F(ControlTest, DestroyingReleasesEachDistinctHandlerOnce)
{
    // Id 10 sits in two slots and 12 in one. Releasing slot by slot would give 10, 10, 12; the
    // list expected below names the shared id once.
    control->registerScriptTapHandler(10, CCControlEventTouchDown | CCControlEventTouchUpInside);
    control->registerScriptTapHandler(12, CCControlEventTouchCancel);
    stage.harness.tick();  // drains the pool: the test holds the only reference
    // Also sets control to null, which keeps the fixture's destructor from releasing it again.
    CC_SAFE_RELEASE_NULL(control);
    std::vector<long long> released;
    for (const ScriptCall& c : engine->callsOf("removeScriptHandler")) {
        released.push_back(c.ints.at(0));
    }
    EXPECT_EQ((std::vector<long long>{10, 12}), released);
}

TEST_F(ControlTest, RemovingPairs)
{
    struct Case
    {
        const char* name;
        bool byTarget;
        bool byAction;
        size_t left;
    };
    for (const Case& c : {Case{"target only", true, false, 0}, Case{"target and action", true, true, 1},
                          Case{"neither", false, false, 0}}) {
        // The cases share one control, so its list is emptied first. The pointer stays good for
        // the count below, as an event keeps the same list.
        CCArray* list = control->dispatchListforControlEvent(CCControlEventTouchDown);
        list->removeAllObjects();
        control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onA), CCControlEventTouchDown);
        control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onB), CCControlEventTouchDown);
        control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onB), CCControlEventTouchDown);
        // Null matches anything. The target alone takes out A, B and B and leaves 0; the target
        // with onB takes out both B pairs and leaves A, so 1; null for both leaves 0.
        control->removeTargetWithActionForControlEvents(c.byTarget ? &target : NULL,
                                                        c.byAction ? cccontrol_selector(Target::onB) : NULL,
                                                        CCControlEventTouchDown);
        EXPECT_EQ(c.left, (size_t)list->count()) << c.name;
    }
}

TEST_F(ControlTest, ASingleEventPairKeepsItsValue)
{
    control->addTargetWithActionForControlEvent(&target, cccontrol_selector(Target::onA), CCControlEventTouchUpInside);
    control->sendActionsForControlEvents(CCControlEventTouchUpInside);
    EXPECT_EQ((std::vector<std::string>{"A:32"}), log);
}

TEST_F(ControlTest, ColourAndOpacityReachOnlyColouredChildren)
{
    CCSprite* sprite = CCSprite::create();
    // Has no colour interface: the control must step over it when it hands colour and opacity to
    // its children.
    CCNode* plain = CCNode::create();
    control->addChild(sprite);
    control->addChild(plain);
    control->setColor(ccc3(10, 20, 30));
    control->setOpacity(40);
    control->setOpacityModifyRGB(true);
    EXPECT_EQ(10, sprite->getColor().r);
    EXPECT_EQ(30, sprite->getColor().b);
    EXPECT_EQ(40, sprite->getOpacity());
    EXPECT_TRUE(sprite->isOpacityModifyRGB());
    EXPECT_EQ(20, control->getColor().g);
    EXPECT_EQ(40, control->getOpacity());
}

TEST_F(ControlTest, RegistersAtItsDefaultPriorityWhileTheLayersIsZero)
{
    struct Case
    {
        int layerPriority;
        int registered;
    };
    // A priority of 0 counts as not set, so the control registers at its default of 1; -5 is used
    // as it is.
    for (const Case& c : {Case{0, 1}, Case{-5, -5}}) {
        ProbeControl* ctl = ProbeControl::create();
        // Both settings come before addChild, so that the control registers with them as it enters
        // the scene.
        ctl->setTouchPriority(c.layerPriority);
        ctl->setTouchEnabled(true);
        stage.scene->addChild(ctl);
        CCTouchHandler* h = stage.harness.director()->getTouchDispatcher()->findHandler(ctl);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(c.registered, h->getPriority());
        CCTargetedTouchHandler* th = dynamic_cast<CCTargetedTouchHandler*>(h);
        ASSERT_NE(nullptr, th);
        EXPECT_TRUE(th->isSwallowsTouches());
        ctl->removeFromParentAndCleanup(true);
    }
}

TEST_F(ControlTest, InsideTestAndLocationUseTheParentSpace)
{
    CCNode* parent = CCNode::create();
    parent->setPosition(ccp(100, 100));
    stage.scene->addChild(parent);
    control->setContentSize(CCSizeMake(50, 20));
    control->setPosition(ccp(10, 10));
    parent->addChild(control);
    CCTouch touch;
    // View y runs down from the top, so kHeight - 115 is 115 from the bottom. Seen from the parent
    // at (100, 100) the touch is at (15, 15), inside the control's box of x 10 to 60 and y 10 to
    // 30, and 5 from its corner each way. The later touch at 165 gives x = 65, past the right
    // edge.
    touch.setTouchInfo(0, 115, WidgetStage::kHeight - 115);  // view coordinates
    EXPECT_TRUE(control->isTouchInside(&touch));
    CCPoint local = control->getTouchLocation(&touch);
    EXPECT_FLOAT_EQ(5, local.x);
    EXPECT_FLOAT_EQ(5, local.y);
    touch.setTouchInfo(0, 165, WidgetStage::kHeight - 115);
    EXPECT_FALSE(control->isTouchInside(&touch));
}

TEST_F(ControlTest, VisibleParents)
{
    CCNode* a = CCNode::create();
    CCNode* b = CCNode::create();
    a->addChild(b);
    b->addChild(control);
    // The control's own flag is not asked, just those of its ancestors; hiding a, two levels up,
    // is enough.
    control->setVisible(false);
    EXPECT_TRUE(control->hasVisibleParents());
    a->setVisible(false);
    EXPECT_FALSE(control->hasVisibleParents());
}

// A handler or an action may remove and release the control that sends.
// An action that removes a pair later in the same list (its target about to
// go): that pair is not called from the send that is running.
class Remover : public CCObject
{
public:
    CCControl* control = nullptr;
    CCObject* victim = nullptr;
    std::vector<std::string>* log = nullptr;
    void onRemove(CCObject*, unsigned int ev)
    {
        log->push_back("remove:" + std::to_string(ev));
        // The null action takes out every pair the victim has for up inside; its pairs for other
        // events stay.
        control->removeTargetWithActionForControlEvents(victim, NULL, CCControlEventTouchUpInside);
    }
};

TEST_F(ControlTest, APairRemovedByAnEarlierActionIsNotCalled)
{
    Remover remover;
    remover.control = control;
    remover.victim = &target;
    remover.log = &log;
    // The remover must be added first: pairs run in the order of adding, and it has to act before
    // the target's turn.
    control->addTargetWithActionForControlEvents(&remover, cccontrol_selector(Remover::onRemove),
                                                 CCControlEventTouchUpInside);
    control->addTargetWithActionForControlEvents(&target, cccontrol_selector(Target::onA),
                                                 CCControlEventTouchDown | CCControlEventTouchUpInside);
    // Touch down still calls A. For up inside the remover takes A's pair out before its turn, so
    // "A:32" does not appear, though the pair was listed when the send began.
    control->sendActionsForControlEvents(CCControlEventTouchDown | CCControlEventTouchUpInside);
    std::vector<std::string> want = {"A:1", "remove:32"};
    EXPECT_EQ(want, log);
    control->sendActionsForControlEvents(CCControlEventTouchUpInside);
    want.push_back("remove:32");
    EXPECT_EQ(want, log);
}

TEST_F(ControlTest, AHandlerMayDropItsControl)
{
    stage.scene->addChild(control);
    stage.harness.tick();  // drains the pool: the scene and the test hold it
    control->registerScriptTapHandler(5, CCControlEventTouchDown | CCControlEventTouchUpInside);
    engine->setHook([&](const ScriptCall& c) {
        // The hook runs once for each of the two set bits; the second time control is already null
        // and must not be used.
        if (c.op == "executeControlEvent" && control) {
            control->removeFromParentAndCleanup(true);
            // Gives back the last outside reference while the send is running, so the send itself
            // must hold the control until its loop ends. The count of 2 below shows that the
            // second event still goes out.
            CC_SAFE_RELEASE_NULL(control);
        }
    });
    ProbeControl* sending = control;
    sending->sendActionsForControlEvents(CCControlEventTouchDown | CCControlEventTouchUpInside);
    EXPECT_EQ(nullptr, control);
    EXPECT_EQ(2u, engine->count("executeControlEvent"));
}

} // namespace

namespace {

// A control that never ran init hands out empty lists of its own, one per
// event, as an initialised one does.
TEST(ControlBareTest, ListsOfAControlNeverInitialisedStartEmpty)
{
    CCControl* bare = new CCControl();
    // Made at the first request and kept: asking again for the event gives the same list, while
    // another event gets its own.
    CCArray* list = bare->dispatchListforControlEvent(CCControlEventTouchDown);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0u, list->count());
    EXPECT_EQ(list, bare->dispatchListforControlEvent(CCControlEventTouchDown));
    EXPECT_NE(list, bare->dispatchListforControlEvent(CCControlEventValueChanged));
    bare->release();
}

} // namespace
