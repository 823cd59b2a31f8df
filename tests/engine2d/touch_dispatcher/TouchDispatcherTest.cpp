#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCSet.h"
#include "CCStandardTouchHandler.h"
#include "CCTargetedTouchHandler.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// A touch receiver that writes "name:phase#id" (targeted) or
// "name:touchesPhase[ids]" (standard) to a shared log, answers began with
// its claim flag and can act in the middle of a callback.
class Receiver : public CCObject, public CCTouchDelegate
{
public:
    Receiver(const std::string& name, Log* log, bool claim = true)
        : name(name), log(log), claim(claim)
    {
    }

    bool ccTouchBegan(CCTouch* t, CCEvent*) override { one("began", t); return claim; }
    void ccTouchMoved(CCTouch* t, CCEvent*) override { one("moved", t); }
    void ccTouchEnded(CCTouch* t, CCEvent*) override { one("ended", t); }
    void ccTouchCancelled(CCTouch* t, CCEvent*) override { one("cancelled", t); }
    void ccTouchesBegan(CCSet* s, CCEvent*) override { many("touchesBegan", s); }
    void ccTouchesMoved(CCSet* s, CCEvent*) override { many("touchesMoved", s); }
    void ccTouchesEnded(CCSet* s, CCEvent*) override { many("touchesEnded", s); }
    void ccTouchesCancelled(CCSet* s, CCEvent*) override { many("touchesCancelled", s); }

    std::string name;
    Log* log;
    bool claim;
    // Runs once, on the first callback of the given phase name.
    std::string actOn;
    std::function<void()> action;

private:
    void one(const char* phase, CCTouch* t)
    {
        log->push_back(name + ":" + phase + "#" + std::to_string(t->getID()));
        act(phase);
    }
    void many(const char* phase, CCSet* s)
    {
        std::map<int, bool> ids;
        for (CCSetIterator it = s->begin(); it != s->end(); ++it) {
            ids[static_cast<CCTouch*>(*it)->getID()] = true;
        }
        std::string line = name + ":" + phase + "[";
        for (auto& kv : ids) {
            line += (line.back() == '[' ? "" : ",") + std::to_string(kv.first);
        }
        log->push_back(line + "]");
        act(phase);
    }
    void act(const std::string& phase)
    {
        if (action && phase == actOn) {
            std::function<void()> a = action;
            action = nullptr;
            a();
        }
    }
};

class TouchDispatcherTest : public ::testing::Test
{
protected:
    TouchDispatcherTest()
    {
        dispatcher = new CCTouchDispatcher();
        dispatcher->init();
        for (int i = 0; i < 3; ++i) {
            touch[i] = new CCTouch();
            touch[i]->setTouchInfo(i, 10.0f * i, 20.0f * i);
        }
    }
    ~TouchDispatcherTest() override
    {
        dispatcher->release();
        for (CCTouch* t : touch) {
            t->release();
        }
        receivers.clear();
    }

    Receiver* make(const std::string& name, bool claim = true)
    {
        receivers.emplace_back(new Receiver(name, &log, claim), [](Receiver* r) { r->release(); });
        return receivers.back().get();
    }

    // A phase ('b', 'm', 'e', 'c') for the given touch ids.
    void phase(char p, std::vector<int> ids)
    {
        CCSet set;
        for (int id : ids) {
            set.addObject(touch[id]);
        }
        switch (p) {
        case 'b': dispatcher->touchesBegan(&set, NULL); break;
        case 'm': dispatcher->touchesMoved(&set, NULL); break;
        case 'e': dispatcher->touchesEnded(&set, NULL); break;
        default: dispatcher->touchesCancelled(&set, NULL); break;
        }
    }

    // Autoreleased handlers go, so retain counts show only the owners.
    void drain() { CCPoolManager::sharedPoolManager()->pop(); }

    Log take()
    {
        Log l = log;
        log.clear();
        return l;
    }

    CCTouchDispatcher* dispatcher;
    CCTouch* touch[3];
    Log log;
    std::vector<std::unique_ptr<Receiver, void (*)(Receiver*)> > receivers;
};

TEST_F(TouchDispatcherTest, OrderByPriorityNewestFirstAmongEqualsStandardAfterTargeted)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    Receiver* c = make("C", false);
    Receiver* s1 = make("S1");
    Receiver* s2 = make("S2");
    dispatcher->addStandardDelegate(s1, 5);
    dispatcher->addStandardDelegate(s2, -5);
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addTargetedDelegate(b, 0, false);
    dispatcher->addTargetedDelegate(c, -1, false);

    phase('b', {0});
    EXPECT_EQ((Log{"C:began#0", "B:began#0", "A:began#0", "S2:touchesBegan[0]", "S1:touchesBegan[0]"}), take());
}

// Each row: targeted receivers (claim, swallow) in priority order, one
// standard receiver, a touch life of began/moved/ended, and the log.
struct ClaimCase
{
    const char* name;
    bool aClaims, aSwallows, bClaims, bSwallows;
    Log expected;
};

class TouchClaimTable : public TouchDispatcherTest, public ::testing::WithParamInterface<ClaimCase>
{
};

TEST_P(TouchClaimTable, ClaimsAndSwallows)
{
    const ClaimCase& c = GetParam();
    Receiver* a = make("A", c.aClaims);
    Receiver* b = make("B", c.bClaims);
    Receiver* s = make("S");
    dispatcher->addTargetedDelegate(a, 1, c.aSwallows);
    dispatcher->addTargetedDelegate(b, 2, c.bSwallows);
    dispatcher->addStandardDelegate(s, 0);

    phase('b', {0});
    phase('m', {0});
    phase('e', {0});
    EXPECT_EQ(c.expected, take());
    // Every claim is over once the touch ended.
    for (unsigned i = 0; i < dispatcher->getTargetedHandlers()->count(); ++i) {
        auto* h = static_cast<CCTargetedTouchHandler*>(dispatcher->getTargetedHandlers()->objectAtIndex(i));
        EXPECT_EQ(0, h->getClaimedTouches()->count());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchClaimTable,
    ::testing::Values(
        // Claiming without swallowing stops nobody: both claimants see the
        // later phases, and so does the standard receiver.
        ClaimCase{"BothClaimNoneSwallows", true, false, true, false,
                  {"A:began#0", "B:began#0", "S:touchesBegan[0]", "A:moved#0", "B:moved#0", "S:touchesMoved[0]",
                   "A:ended#0", "B:ended#0", "S:touchesEnded[0]"}},
        // A swallowing claimant hides the touch from later targeted
        // receivers and, the only touch being gone, from the standard one.
        ClaimCase{"FirstSwallows", true, true, true, false,
                  {"A:began#0", "A:moved#0", "A:ended#0"}},
        // A swallowing handler that did not claim lets the touch pass, and
        // later phases pass it by.
        ClaimCase{"SwallowerDeclines", false, true, true, false,
                  {"A:began#0", "B:began#0", "S:touchesBegan[0]", "B:moved#0", "S:touchesMoved[0]", "B:ended#0",
                   "S:touchesEnded[0]"}},
        ClaimCase{"SecondSwallows", false, false, true, true,
                  {"A:began#0", "B:began#0", "B:moved#0", "B:ended#0"}},
        ClaimCase{"NobodyClaims", false, false, false, false,
                  {"A:began#0", "B:began#0", "S:touchesBegan[0]", "S:touchesMoved[0]", "S:touchesEnded[0]"}}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST_F(TouchDispatcherTest, SwallowingOneOfTwoTouchesLeavesTheOtherForStandardReceivers)
{
    Receiver* a = make("A");
    Receiver* s = make("S");
    dispatcher->addTargetedDelegate(a, 0, true);
    dispatcher->addStandardDelegate(s, 0);
    // A claims touch 0 only.
    a->claim = true;
    phase('b', {0});
    a->claim = false;
    phase('b', {1});
    take();

    phase('m', {0, 1});
    EXPECT_EQ((Log{"A:moved#0", "S:touchesMoved[1]"}), take());
}

TEST_F(TouchDispatcherTest, WithoutStandardReceiversTheGivenSetIsUsedAsIs)
{
    Receiver* a = make("A");
    dispatcher->addTargetedDelegate(a, 0, true);
    CCSet set;
    set.addObject(touch[0]);
    dispatcher->touchesBegan(&set, NULL);
    // No copy was made, and swallowing did not take the touch out of the
    // caller's set.
    EXPECT_EQ(1, set.count());
    EXPECT_EQ((Log{"A:began#0"}), take());
}

TEST_F(TouchDispatcherTest, RegisteredInsideACallbackSeesNothingOfThatPhase)
{
    Receiver* a = make("A", false);
    Receiver* late = make("Late");
    dispatcher->addTargetedDelegate(a, 0, false);
    a->actOn = "began";
    a->action = [&] { dispatcher->addTargetedDelegate(late, -10, false); };

    phase('b', {0});
    EXPECT_EQ((Log{"A:began#0"}), take());
    phase('b', {1});
    EXPECT_EQ((Log{"Late:began#1", "A:began#1"}), take());
}

// The rest of the phase, then the touches it holds are cancelled (B claimed
// none; S holds touch 0), then nothing.
TEST_F(TouchDispatcherTest, RemovedInsideACallbackGetsTheRestOfThePhaseThenItsTouchesCancelled)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    Receiver* s = make("S");
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addTargetedDelegate(b, 1, false);
    dispatcher->addStandardDelegate(s, 0);
    a->actOn = "began";
    a->action = [&] {
        dispatcher->removeDelegate(b);
        dispatcher->removeDelegate(s);
    };
    drain();
    unsigned int before = b->retainCount();

    phase('b', {0});
    drain();
    EXPECT_EQ((Log{"A:began#0", "B:began#0", "S:touchesBegan[0]", "S:touchesCancelled[0]"}), take());
    EXPECT_EQ(before - 1, b->retainCount());
    phase('b', {1});
    EXPECT_EQ((Log{"A:began#1"}), take());
}

TEST_F(TouchDispatcherTest, RemoveThenAddInOnePhaseKeepsTheOldHandler)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addTargetedDelegate(b, 5, true);
    a->actOn = "began";
    a->action = [&] {
        dispatcher->removeDelegate(b);
        dispatcher->addStandardDelegate(b, -3);
    };
    phase('b', {0});

    ASSERT_EQ(2u, dispatcher->getTargetedHandlers()->count());
    EXPECT_EQ(0u, dispatcher->getStandardHandlers()->count());
    auto* h = static_cast<CCTargetedTouchHandler*>(dispatcher->findHandler(b));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(5, h->getPriority());
    EXPECT_TRUE(h->isSwallowsTouches());
}

TEST_F(TouchDispatcherTest, AddThenRemoveInOnePhaseLeavesNoHandler)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B");
    dispatcher->addTargetedDelegate(a, 0, false);
    a->actOn = "began";
    a->action = [&] {
        dispatcher->addTargetedDelegate(b, 0, false);
        dispatcher->removeDelegate(b);
    };
    unsigned int before = b->retainCount();
    phase('b', {0});
    drain();
    EXPECT_EQ(nullptr, dispatcher->findHandler(b));
    EXPECT_EQ(before, b->retainCount());
}

TEST_F(TouchDispatcherTest, RemoveAllDuringAPhaseComesAfterTheDeferredAdditions)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B");
    dispatcher->addTargetedDelegate(a, 0, false);
    a->actOn = "began";
    a->action = [&] {
        dispatcher->removeAllDelegates();
        dispatcher->addStandardDelegate(b, 0);
    };
    phase('b', {0});
    EXPECT_EQ(0u, dispatcher->getTargetedHandlers()->count());
    EXPECT_EQ(0u, dispatcher->getStandardHandlers()->count());
}

TEST_F(TouchDispatcherTest, DispatchOffCallsNobodyAndKeepsClaims)
{
    Receiver* a = make("A");
    dispatcher->addTargetedDelegate(a, 0, false);
    phase('b', {0});
    take();
    dispatcher->setDispatchEvents(false);
    phase('e', {0});
    EXPECT_TRUE(take().empty());
    auto* h = static_cast<CCTargetedTouchHandler*>(dispatcher->findHandler(a));
    EXPECT_TRUE(h->getClaimedTouches()->containsObject(touch[0]));
    dispatcher->setDispatchEvents(true);
    phase('e', {0});
    EXPECT_EQ((Log{"A:ended#0"}), take());
}

// A priority change inside a callback used to re-sort the list under the
// walk, so a receiver could be served twice or skipped. The walk now keeps
// its order; the new order holds from the next phase.
TEST_F(TouchDispatcherTest, PriorityChangeDuringAPhaseTakesEffectAfterIt)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    Receiver* c = make("C", false);
    dispatcher->addTargetedDelegate(a, 1, false);
    dispatcher->addTargetedDelegate(b, 2, false);
    dispatcher->addTargetedDelegate(c, 3, false);
    b->actOn = "began";
    b->action = [&] {
        dispatcher->setPriority(0, c);
        dispatcher->setPriority(10, a);
    };
    phase('b', {0});
    EXPECT_EQ((Log{"A:began#0", "B:began#0", "C:began#0"}), take());
    EXPECT_EQ(0, dispatcher->findHandler(c)->getPriority());

    phase('b', {1});
    EXPECT_EQ((Log{"C:began#1", "B:began#1", "A:began#1"}), take());
}

TEST_F(TouchDispatcherTest, PriorityChangeOutsideAPhaseResortsAtOnce)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    dispatcher->addTargetedDelegate(a, 1, false);
    dispatcher->addTargetedDelegate(b, 2, false);
    dispatcher->setPriority(1, a);  // unchanged: nothing happens
    dispatcher->setPriority(5, a);
    phase('b', {0});
    EXPECT_EQ((Log{"B:began#0", "A:began#0"}), take());
}

// A callback that starts a nested phase (opening the keyboard cancels every
// touch) must not apply the deferred changes while the outer walk goes on;
// once they are made, the removed handlers' touches are cancelled.
TEST_F(TouchDispatcherTest, NestedPhaseLeavesChangesToTheOuterOne)
{
    Receiver* a = make("A");
    Receiver* b = make("B");
    Receiver* c = make("C");
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addTargetedDelegate(b, 1, false);
    dispatcher->addTargetedDelegate(c, 2, false);
    phase('b', {0});
    take();
    a->actOn = "moved";
    a->action = [&] {
        dispatcher->removeDelegate(a);
        dispatcher->removeDelegate(b);
        phase('c', {1});
    };
    phase('m', {0});
    EXPECT_EQ((Log{"A:moved#0", "B:moved#0", "C:moved#0", "A:cancelled#0", "B:cancelled#0"}), take());
    EXPECT_FALSE(dispatcher->isLocked());
    EXPECT_EQ(1u, dispatcher->getTargetedHandlers()->count());
    EXPECT_EQ(c, dispatcher->findHandler(c)->getDelegate());
}

TEST_F(TouchDispatcherTest, HandlersRetainTheirDelegateWhileRegistered)
{
    Receiver* a = make("A");
    unsigned int before = a->retainCount();
    dispatcher->addTargetedDelegate(a, 0, false);
    dispatcher->addStandardDelegate(a, 0);
    drain();
    EXPECT_EQ(before + 2, a->retainCount());
    dispatcher->removeDelegate(a);
    EXPECT_EQ(before, a->retainCount());
    dispatcher->removeDelegate(NULL);
}

TEST(TouchTest, DeltaIsZeroWhenThePointStaysAndTheFirstPreviousPointIsTheOrigin)
{
    CCTouch t;
    t.setTouchInfo(3, 5, 7);
    EXPECT_EQ(0.0f, t.getPreviousLocationInView().x);
    EXPECT_EQ(0.0f, t.getPreviousLocationInView().y);
    t.setTouchInfo(3, 5, 7);
    EXPECT_EQ(0.0f, t.getDelta().x);
    EXPECT_EQ(0.0f, t.getDelta().y);
}

class TouchDispatcherDeathTest : public TouchDispatcherTest
{
};

TEST_F(TouchDispatcherDeathTest, DuplicateRegistrationAndUnknownPriorityChangeStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Receiver* a = make("A");
    dispatcher->addTargetedDelegate(a, 0, false);
    EXPECT_DEATH(dispatcher->addTargetedDelegate(a, 3, true), "already registered");
    Receiver* b = make("B");
    EXPECT_DEATH(dispatcher->setPriority(1, b), "pHandler");
    EXPECT_DEATH(dispatcher->touches(NULL, NULL, 4), "uIndex < 4");
}

} // namespace
