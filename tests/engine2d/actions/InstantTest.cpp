/*
 * Checks the actions that finish in a single frame: hide, show, toggle, place and the callbacks to
 * a member selector or a script handler. The fixture registers a recording script engine, and
 * frame() advances an action manager that runs the actions on one node. Script calls are read back
 * from the engine's record or caught in a hook while they happen. A few tests skip the manager and
 * call startWithTarget() and then update(1) themselves.
 */
#include <gtest/gtest.h>

#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;

namespace {

class InstantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = new RecordingScriptEngine();
        CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        manager = new CCActionManager();
        node = new CCNode();
    }
    // The manager and the node go first, because an action that is destroyed with them may still
    // report its handler to the script engine. The engine was handed to the shared manager in
    // SetUp, so it is not deleted here.
    void TearDown() override
    {
        manager->release();
        node->release();
        CCScriptEngineManager::purgeSharedManager();
    }
    void frame(float dt = 0.016f) { manager->update(dt); }
    RecordingScriptEngine* engine;
    CCActionManager* manager;
    CCNode* node;
};

// A selector target that records its calls.
class Receiver : public CCObject
{
public:
    void plain() { calls.push_back("plain"); }
    void withNode(CCNode* n) { calls.push_back(n ? "node" : "null"); }
    std::vector<std::string> calls;
};

TEST_F(InstantTest, VisibilityAndPlacement)
{
    manager->addAction(CCHide::create(), node, false);
    frame();
    EXPECT_FALSE(node->isVisible());
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node)) << "removed in the frame it ran";
    // The node is still hidden from the action above, so the toggle has to show it.
    manager->addAction(CCToggleVisibility::create(), node, false);
    frame();
    EXPECT_TRUE(node->isVisible());
    manager->addAction(CCPlace::create(ccp(3, 4)), node, false);
    frame();
    EXPECT_FLOAT_EQ(3.0f, node->getPosition().x);
    EXPECT_FLOAT_EQ(4.0f, node->getPosition().y);
}

TEST_F(InstantTest, Reverses)
{
    EXPECT_NE(nullptr, dynamic_cast<CCHide*>(CCShow::create()->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCShow*>(CCHide::create()->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCToggleVisibility*>(CCToggleVisibility::create()->reverse()));
    // The reverse of a placement is a placement at the same point, (7, 8); it does not bring back
    // where the node stood before.
    CCPlace* place = dynamic_cast<CCPlace*>(CCPlace::create(ccp(7, 8))->reverse());
    ASSERT_NE(nullptr, place);
    place->startWithTarget(node);
    place->update(1);
    EXPECT_FLOAT_EQ(7.0f, node->getPosition().x);
}

TEST_F(InstantTest, ScriptCallFuncNCallsOnceWithItsNodeThenGoes)
{
    manager->addAction(CCCallFuncN::create(42), node, false);
    frame();
    ASSERT_EQ(1u, engine->count("executeCallFuncActionEvent"));
    const ScriptCall& call = engine->last("executeCallFuncActionEvent");
    EXPECT_EQ(node, call.objects[1]);
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
    // A second frame would repeat the call if the action were still in the manager.
    frame();
    EXPECT_EQ(1u, engine->count("executeCallFuncActionEvent"));
}

TEST_F(InstantTest, ScriptCallFuncPassesNoObject)
{
    CCCallFunc* cf = CCCallFunc::create(9);
    EXPECT_EQ(9, cf->getScriptHandler());
    manager->addAction(cf, node, false);
    frame();
    ASSERT_EQ(1u, engine->count("executeCallFuncActionEvent"));
    EXPECT_EQ(nullptr, engine->last("executeCallFuncActionEvent").objects[1]);
}

TEST_F(InstantTest, CallAfterTheMovesLastUpdateInASequence)
{
    std::vector<float> xs;
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeCallFuncActionEvent") xs.push_back(node->getPosition().x);
    });
    manager->addAction(CCSequence::create(CCMoveTo::create(1, ccp(100, 0)), CCCallFuncN::create(5), NULL), node, false);
    // The first step of an interval action counts as time 0, whatever its dt. A frame of 0 goes
    // first, so that the two half-second frames add up to the full second of the move.
    frame(0);
    frame(0.5f);
    EXPECT_TRUE(xs.empty());
    frame(0.5f);
    ASSERT_EQ(1u, xs.size());
    EXPECT_FLOAT_EQ(100.0f, xs[0]);
}

TEST_F(InstantTest, DestroyingReleasesTheHandlerOnceAndCopiesCarryNone)
{
    CCCallFunc* cf = new CCCallFunc();
    cf->release();
    EXPECT_EQ(0u, engine->count("removeScriptHandler")) << "no handler, nothing to release";

    CCCallFuncN* owner = CCCallFuncN::create(77);
    owner->retain();
    // If the copy took over id 77, destroying it would release a handler that the owner still
    // uses.
    CCCallFuncN* copy = (CCCallFuncN*)owner->copy();
    EXPECT_EQ(0, copy->getScriptHandler()) << "an id has one holder";
    copy->release();
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    // The first release undoes the retain above and the second drops the last reference, so the
    // destructor has run before the count is read.
    owner->release();
    owner->release();
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(77, engine->last("removeScriptHandler").ints[0]);
}

TEST_F(InstantTest, MemberSelectorThenScript)
{
    Receiver* r = new Receiver();
    // Script calls would land in the same list as the selector calls, so one comparison checks the
    // order and the absence of a script call.
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeCallFuncActionEvent") r->calls.push_back("script");
    });
    CCCallFuncN* n = CCCallFuncN::create(r, callfuncN_selector(Receiver::withNode));
    manager->addAction(n, node, false);
    manager->addAction(CCCallFunc::create(r, callfunc_selector(Receiver::plain)), node, false);
    frame();
    EXPECT_EQ((std::vector<std::string>{"node", "plain"}), r->calls);
    EXPECT_EQ(0u, engine->count("executeCallFuncActionEvent")) << "no handler, no script call";

    // The copy keeps the selector and its target.
    CCCallFuncN* copy = (CCCallFuncN*)n->copy();
    r->calls.clear();
    copy->startWithTarget(node);
    copy->update(1);
    EXPECT_EQ((std::vector<std::string>{"node"}), r->calls);
    copy->release();
    r->release();
}

TEST_F(InstantTest, CallFuncMayRemoveItsOwnSequence)
{
    // The delay after the callback would keep the sequence running for another second. A count of
    // 0 after one frame therefore comes from the removal inside the callback, which happens while
    // the manager is still stepping this very sequence.
    CCFiniteTimeAction* seq = CCSequence::create(CCCallFuncN::create(3), CCDelayTime::create(1), NULL);
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeCallFuncActionEvent") manager->removeAllActionsFromTarget(node);
    });
    manager->addAction(seq, node, false);
    frame();
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
    frame();
    EXPECT_EQ(1u, engine->count("executeCallFuncActionEvent"));
}

TEST_F(InstantTest, ClassTypeInfoIsSharedByEveryCallFuncN)
{
    EXPECT_EQ(CCCallFuncN::create(1)->getClassTypeInfo(), CCCallFuncN::create(2)->getClassTypeInfo());
    // The value is the hash of the base name CCCallFunc, not of CCCallFuncN.
    EXPECT_EQ((long)TypeInfo::hashClassName("CCCallFunc"), CCCallFuncN::create(1)->getClassTypeInfo());
}

} // namespace
