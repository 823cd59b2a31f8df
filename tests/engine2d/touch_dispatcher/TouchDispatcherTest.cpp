/*
 * Checks CCTouchDispatcher by what its delegates are told and in which order. The first tests feed
 * hand-made touch phases through a fixture; recording receivers append a line per callback to a
 * shared log, which a test takes and compares whole, so a missing, extra or misplaced call shows
 * up. Some receivers change the registrations from inside a callback, to test what waits for the
 * end of the phase. The last part runs seeded random scripts twice, once against the dispatcher
 * and once against a plain sorted-list model, and compares the two logs. Both runs must make
 * identical calls to stay in step, because callbacks draw from the same generator as the script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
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
    // The log is borrowed and written on every callback, so it must outlive the receiver.
    Receiver(const std::string& name, Log* log, bool claim = true)
        : name(name), log(log), claim(claim)
    {
    }

    // The claim flag is read after one() returns, so an action that runs in this callback can
    // still change the answer.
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
    // Tests flip this between phases to claim one touch and decline another.
    bool claim;
    // Runs once, on the first callback of the given phase name.
    std::string actOn;
    // Empty means nothing to do. The tests capture their locals by reference, so the action has to
    // run while the test body is still active.
    std::function<void()> action;

private:
    void one(const char* phase, CCTouch* t)
    {
        // The line is written before the action runs, so whatever the action causes is logged
        // after the callback that caused it.
        log->push_back(name + ":" + phase + "#" + std::to_string(t->getID()));
        act(phase);
    }
    void many(const char* phase, CCSet* s)
    {
        // The map sorts the ids, so the text does not depend on the order in which the set walks
        // its touches: touches 1 and 0 give "[0,1]" either way.
        std::map<int, bool> ids;
        for (CCSetIterator it = s->begin(); it != s->end(); ++it) {
            ids[static_cast<CCTouch*>(*it)->getID()] = true;
        }
        std::string line = name + ":" + phase + "[";
        for (auto& kv : ids) {
            // The line ends in '[' only before the first id, which is therefore the one without a
            // comma.
            line += (line.back() == '[' ? "" : ",") + std::to_string(kv.first);
        }
        log->push_back(line + "]");
        act(phase);
    }
    void act(const std::string& phase)
    {
        // The member is cleared before the call, so a callback of the same phase nested in the
        // action does not start it again. The local copy keeps the function and its captures alive
        // while it runs.
        if (action && phase == actOn) {
            std::function<void()> a = action;
            action = nullptr;
            a();
        }
    }
};

// Owns a dispatcher, three touches and the receivers of one test. Receivers are created with
// make(), phases sent with phase(), and the resulting lines collected with take().
class TouchDispatcherTest : public ::testing::Test
{
protected:
    TouchDispatcherTest()
    {
        dispatcher = new CCTouchDispatcher();
        dispatcher->init();
        for (int i = 0; i < 3; ++i) {
            touch[i] = new CCTouch();
            // The id equals the index, so phase() can pick touches by id.
            touch[i]->setTouchInfo(i, 10.0f * i, 20.0f * i);
        }
    }
    ~TouchDispatcherTest() override
    {
        // The dispatcher goes first, while the delegates its handlers point to still hold their
        // creation reference.
        dispatcher->release();
        for (CCTouch* t : touch) {
            t->release();
        }
        receivers.clear();
    }

    // The returned pointer is borrowed; the vector keeps the creation reference until the fixture
    // goes. Growth of the vector moves the owners, not the receivers, so earlier pointers stay
    // valid.
    Receiver* make(const std::string& name, bool claim = true)
    {
        // The deleter releases instead of deleting, because a handler may hold a reference of its
        // own.
        receivers.emplace_back(new Receiver(name, &log, claim), [](Receiver* r) { r->release(); });
        return receivers.back().get();
    }

    // A phase ('b', 'm', 'e', 'c') for the given touch ids.
    void phase(char p, std::vector<int> ids)
    {
        // All the ids go into one set and so into one dispatcher call. Sending touches one after
        // another takes several phase() calls.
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

    // Emptying the log here means that each expectation covers just the lines written since the
    // previous take().
    Log take()
    {
        Log l = log;
        log.clear();
        return l;
    }

    CCTouchDispatcher* dispatcher;
    CCTouch* touch[3];
    Log log;
    // The captureless lambda in make() converts to this function pointer type.
    std::vector<std::unique_ptr<Receiver, void (*)(Receiver*)> > receivers;
};

TEST_F(TouchDispatcherTest, OrderByPriorityNewestFirstAmongEqualsStandardAfterTargeted)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    Receiver* c = make("C", false);
    Receiver* s1 = make("S1");
    Receiver* s2 = make("S2");
    // S2 has the lowest number of all, -5, and is still called after C, B and A: priorities order
    // receivers within one kind, and the targeted kind comes first. Nobody claims, so the touch
    // reaches everyone.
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
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool aClaims, aSwallows, bClaims, bSwallows;
    Log expected;
};

// WithParamInterface adds GetParam() to the ordinary fixture, so the table tests can use make(),
// phase() and take() as well.
class TouchClaimTable : public TouchDispatcherTest, public ::testing::WithParamInterface<ClaimCase>
{
};

TEST_P(TouchClaimTable, ClaimsAndSwallows)
{
    const ClaimCase& c = GetParam();
    Receiver* a = make("A", c.aClaims);
    Receiver* b = make("B", c.bClaims);
    Receiver* s = make("S");
    // A is asked before B because 1 is below 2. S has 0 but is standard, so it still comes last.
    dispatcher->addTargetedDelegate(a, 1, c.aSwallows);
    dispatcher->addTargetedDelegate(b, 2, c.bSwallows);
    dispatcher->addStandardDelegate(s, 0);

    // The same touch goes through its whole life, since the answers given to began decide who
    // hears moved and ended.
    phase('b', {0});
    phase('m', {0});
    phase('e', {0});
    EXPECT_EQ(c.expected, take());
    // Every claim is over once the touch ended.
    for (unsigned i = 0; i < dispatcher->getTargetedHandlers()->count(); ++i) {
        // The unchecked cast relies on this list holding targeted handlers only.
        auto* h = static_cast<CCTargetedTouchHandler*>(dispatcher->getTargetedHandlers()->objectAtIndex(i));
        EXPECT_EQ(0, h->getClaimedTouches()->count());
    }
}

// Each row becomes a test of its own, such as
// Cases/TouchClaimTable.ClaimsAndSwallows/FirstSwallows. The lambda at the end supplies the last
// part from the row's name.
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
    // Touch 0 is claimed and swallowed, so S never hears that it began. Touch 1 is declined below
    // and does reach S.
    phase('b', {0});
    a->claim = false;
    phase('b', {1});
    take();

    // Both touches now move in one set. A takes 0 out of what the standard receivers get, and S is
    // called with 1 alone.
    phase('m', {0, 1});
    EXPECT_EQ((Log{"A:moved#0", "S:touchesMoved[1]"}), take());
}

TEST_F(TouchDispatcherTest, WithoutStandardReceiversTheGivenSetIsUsedAsIs)
{
    Receiver* a = make("A");
    dispatcher->addTargetedDelegate(a, 0, true);
    // The dispatcher is called directly instead of through phase(), whose set is gone once it
    // returns; this one can be inspected afterwards.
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
    // With priority -10 Late belongs in front of A. It is missing from the phase that registers it
    // and leads the next one.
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
    // Registration leaves autoreleased references behind. Without this drain they would count in
    // "before" and the comparison below would mix them with the handler's own reference.
    drain();
    unsigned int before = b->retainCount();

    phase('b', {0});
    drain();
    EXPECT_EQ((Log{"A:began#0", "B:began#0", "S:touchesBegan[0]", "S:touchesCancelled[0]"}), take());
    // Exactly the handler's reference is gone: the creation reference remains, held by the
    // fixture.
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
    // The later add just takes back the pending removal. Its own arguments are dropped, so B stays
    // targeted with priority 5 and swallowing, and does not become standard with -3.
    a->action = [&] {
        dispatcher->removeDelegate(b);
        dispatcher->addStandardDelegate(b, -3);
    };
    phase('b', {0});

    ASSERT_EQ(2u, dispatcher->getTargetedHandlers()->count());
    EXPECT_EQ(0u, dispatcher->getStandardHandlers()->count());
    // The cast to the targeted type is valid only if the old handler survived, which the counts
    // above have checked.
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
    // The removal finds the registration still pending and discards it, so B never enters a list.
    a->action = [&] {
        dispatcher->addTargetedDelegate(b, 0, false);
        dispatcher->removeDelegate(b);
    };
    unsigned int before = b->retainCount();
    phase('b', {0});
    // The discarded handler may sit in the autorelease pool and still retain B, so the pool is
    // drained before the counts are compared.
    drain();
    EXPECT_EQ(nullptr, dispatcher->findHandler(b));
    EXPECT_EQ(before, b->retainCount());
}

// Removing a delegate that has no handler does nothing, in a phase too: a
// field that leaves the stage unregistered and enters again in one callback
// is registered after it (and a removal kept for a delegate freed meanwhile
// would cancel the registration of a new one at its address).
TEST_F(TouchDispatcherTest, RemovingAnUnregisteredDelegateInAPhaseDoesNotCancelItsNextRegistration)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B", false);
    dispatcher->addTargetedDelegate(a, 0, false);
    a->actOn = "began";
    a->action = [&] {
        dispatcher->removeDelegate(b);
        dispatcher->addTargetedDelegate(b, 1, false);
        // This asks about the state after the phase, so a registration that is still waiting has
        // to count.
        EXPECT_TRUE(dispatcher->willHaveHandler(b));
    };
    phase('b', {0});
    ASSERT_NE(nullptr, dispatcher->findHandler(b));
    take();
    phase('b', {1});
    EXPECT_EQ((Log{"A:began#1", "B:began#1"}), take());
}

TEST_F(TouchDispatcherTest, RemoveAllDuringAPhaseComesAfterTheDeferredAdditions)
{
    Receiver* a = make("A", false);
    Receiver* b = make("B");
    dispatcher->addTargetedDelegate(a, 0, false);
    a->actOn = "began";
    // B is added after the removeAllDelegates() call and is gone all the same: the clearing is put
    // off to the end of the phase and then comes after the additions.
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
    // The touch ends while dispatch is off, so A is not told and its claim remains. That is why
    // the second end, sent after dispatch is on again, still reaches A.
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
    // With priorities 0 for C, 2 for B and 10 for A the sorted list is C, B, A. Sorting it here,
    // with the walk at index 1, would put A at index 2: A would be called again and C skipped.
    b->action = [&] {
        dispatcher->setPriority(0, c);
        dispatcher->setPriority(10, a);
    };
    phase('b', {0});
    EXPECT_EQ((Log{"A:began#0", "B:began#0", "C:began#0"}), take());
    // The new value is already in the handler, though the phase above ran in the old order.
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
    // A moves from 1 to 5 and so behind B at 2. No phase is running, so the very next one must
    // show the new order.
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
    // All three claim touch 0 without swallowing, so each of them hears it move and holds it when
    // the removals are carried out.
    phase('b', {0});
    take();
    a->actOn = "moved";
    a->action = [&] {
        dispatcher->removeDelegate(a);
        dispatcher->removeDelegate(b);
        // Nobody holds touch 1, so this phase calls no one. What matters is its end: if that
        // applied the pending removals, B would miss its moved call in the outer walk.
        phase('c', {1});
    };
    phase('m', {0});
    EXPECT_EQ((Log{"A:moved#0", "B:moved#0", "C:moved#0", "A:cancelled#0", "B:cancelled#0"}), take());
    // The lock must be gone after the outer phase; otherwise later changes would go on waiting.
    EXPECT_FALSE(dispatcher->isLocked());
    EXPECT_EQ(1u, dispatcher->getTargetedHandlers()->count());
    EXPECT_EQ(c, dispatcher->findHandler(c)->getDelegate());
}

TEST_F(TouchDispatcherTest, HandlersRetainTheirDelegateWhileRegistered)
{
    Receiver* a = make("A");
    unsigned int before = a->retainCount();
    dispatcher->addTargetedDelegate(a, 0, false);
    // One delegate may have a targeted and a standard handler at the same time. Each retains it,
    // hence the two extra references below.
    dispatcher->addStandardDelegate(a, 0);
    drain();
    EXPECT_EQ(before + 2, a->retainCount());
    // A single call removes both handlers, and both references go with them.
    dispatcher->removeDelegate(a);
    EXPECT_EQ(before, a->retainCount());
    // No expectation follows: the call just has to return.
    dispatcher->removeDelegate(NULL);
}

// The places a dispatcher keeps for its handlers, taken or not.
class SlotCountingDispatcher : public CCTouchDispatcher
{
public:
    // Counts the places in the dispatcher's own containers, which getTargetedHandlers()->count()
    // would not reveal if some of them were empty.
    size_t slots() { return m_targeted.count() + m_standard.count(); }
};

// A game that registers and drops handlers (or moves one's priority) for a
// long time with no touch in between keeps as many places as it has
// handlers, give or take a constant factor, not one per change.
TEST(TouchDispatcherChurnTest, ChangesWithoutAPhaseDoNotGrowTheLists)
{
    struct Churn
    {
        const char* name;
        // Added to the expected number of callbacks as 0 or 1, so every step must leave the
        // delegate registered exactly as it found it.
        bool registered;  // the churned delegate, before and after
        // The int is the round number. The priority row turns it into -3 to 3 in turn, so each
        // call brings a value different from the last and is a real change.
        std::function<void(CCTouchDispatcher*, CCTouchDelegate*, int)> step;
    };
    const Churn churns[] = {
        {"targeted add and remove", false,
         [](CCTouchDispatcher* d, CCTouchDelegate* r, int) {
             d->addTargetedDelegate(r, 0, true);
             d->removeDelegate(r);
         }},
        {"standard add and remove", false,
         [](CCTouchDispatcher* d, CCTouchDelegate* r, int) {
             d->addStandardDelegate(r, 0);
             d->removeDelegate(r);
         }},
        {"priority changes", true, [](CCTouchDispatcher* d, CCTouchDelegate* r, int i) { d->setPriority(i % 7 - 3, r); }},
    };
    Log log;
    for (const Churn& churn : churns) {
        SlotCountingDispatcher* dispatcher = new SlotCountingDispatcher();
        dispatcher->init();
        std::vector<Receiver*> kept;
        for (int i = 0; i < 4; ++i) {
            kept.push_back(new Receiver("K" + std::to_string(i), &log));
            // These four stay registered throughout, with priorities 0 to 3, so the churned
            // delegate comes and goes among live neighbours.
            dispatcher->addTargetedDelegate(kept.back(), i, false);
        }
        Receiver* r = new Receiver("R", &log);
        dispatcher->addTargetedDelegate(r, 1, false);
        if (!churn.registered) {
            dispatcher->removeDelegate(r);
        }
        for (int i = 0; i < 20000; ++i) {
            churn.step(dispatcher, r, i);
        }
        // At most five handlers are registered here. One place kept per change would give
        // thousands after 20000 rounds, far beyond this limit.
        EXPECT_LE(dispatcher->slots(), 100u) << churn.name;
        CCSet set;
        CCTouch* t = new CCTouch();
        set.addObject(t);
        dispatcher->touchesBegan(&set, NULL);
        // One began line per registered receiver, 4 or 5. None of those left swallows, so all of
        // them are asked, and an empty place must not stop the walk.
        EXPECT_EQ(kept.size() + churn.registered, log.size()) << churn.name;
        log.clear();
        dispatcher->removeAllDelegates();
        dispatcher->release();
        t->release();
        r->release();
        for (Receiver* k : kept) {
            k->release();
        }
    }
}

TEST(TouchTest, DeltaIsZeroWhenThePointStaysAndTheFirstPreviousPointIsTheOrigin)
{
    CCTouch t;
    t.setTouchInfo(3, 5, 7);
    EXPECT_EQ(0.0f, t.getPreviousLocationInView().x);
    EXPECT_EQ(0.0f, t.getPreviousLocationInView().y);
    // The second call with the same point makes (5, 7) the previous point as well, so the
    // difference is zero. After the first call alone the previous point was still (0, 0).
    t.setTouchInfo(3, 5, 7);
    EXPECT_EQ(0.0f, t.getDelta().x);
    EXPECT_EQ(0.0f, t.getDelta().y);
}

// ---- random changes against one sorted list
//
// The order a caller sees is the one of a single list sorted by priority: a
// registration goes before the first handler of equal or higher priority, a
// priority change re-sorts stably, changes made while a phase is dispatched
// wait for its end, a removed handler's touches are cancelled. ListModel is
// that list, walked per change; the dispatcher must call the same delegates
// in the same order with the same touches, whatever it keeps inside.

// What a run asks of the dispatcher, or of the model.
class TouchRegistry
{
public:
    // runTouchScript() deletes both kinds of registry through this base type.
    virtual ~TouchRegistry() {}
    // The caller must have seen willHave(d) return false; registering a delegate twice stops the
    // dispatcher.
    virtual void add(int d, bool targeted, int priority, bool swallows) = 0;
    virtual void remove(int d) = 0;
    virtual void removeAll() = 0;
    // Needs a handler that found() can see: the model uses the result of its search unchecked, and
    // the dispatcher stops on an unknown delegate.
    virtual void setPriority(int d, int priority) = 0;
    // "-" without a handler, else "T" or "S" and the priority.
    virtual std::string found(int d) = 0;
    virtual bool willHave(int d) = 0;
    // Delegates and priorities of both lists, targeted first.
    virtual std::string lists() = 0;
    // p runs from 0 to 3, began, moved, ended, cancelled, and ids are in ascending order.
    virtual void phase(unsigned int p, const std::vector<int>& ids) = 0;
};

// Draws the changes, and the delegates' answers and changes made from
// inside their callbacks, from one seed: two registries that make the same
// calls get the same script.
class TouchScript
{
public:
    TouchScript(unsigned int seed, TouchRegistry* registry) : rng(seed), registry(registry) {}

    // With so few delegates, random changes keep meeting ones that are registered or have a change
    // pending.
    static const int kDelegates = 8;

    // A callback at delegate d; the answer claims a began touch.
    bool called(int d, const std::string& what, const std::vector<int>& ids)
    {
        // A line reads like "3:touchesMoved 0 2".
        std::string line = std::to_string(d) + ":" + what;
        for (int id : ids) {
            line += " " + std::to_string(id);
        }
        log.push_back(line);
        // One callback in three makes a change before it answers. The change draws from the same
        // generator, so one differing call shifts all later draws and the logs part soon after.
        if (rng() % 3 == 0) {
            change(true);
        }
        // The answer is drawn for every phase, even where the caller ignores it, so the number of
        // draws depends only on the calls made.
        return rng() % 2 == 0;
    }

    // One change; from a callback, nested phases go one level deep.
    void change(bool inside)
    {
        const int d = (int)(rng() % kDelegates);
        // Out of twenty values, 0 to 5 add, 6 to 9 remove, 10 to 13 change a priority, 14 may
        // clear everything, 15 and 16 only look, and 17 to 19 send a phase.
        const unsigned int what = rng() % 20;
        if (what < 6) {
            if (!registry->willHave(d)) {
                // C++ leaves the order of these draws open, but both runs pass through this same
                // call and so agree. Two in three are targeted, and priorities lie between -2 and
                // 2, which makes equal ones common.
                registry->add(d, rng() % 3 != 0, (int)(rng() % 5) - 2, rng() % 2 == 0);
            }
        } else if (what < 10) {
            // No check first: removing a delegate that has no handler is allowed and part of what
            // is compared.
            registry->remove(d);
        } else if (what < 14) {
            // A delegate whose removal is pending still has its handler, so its priority may
            // change too.
            if (registry->found(d) != "-") {
                registry->setPriority(d, (int)(rng() % 5) - 2);
            }
        } else if (what == 14) {
            if (rng() % 4 == 0) {
                registry->removeAll();
            }
        } else if (what < 17) {
            // Logs both views of the delegate, the handler it has now and whether it will have one
            // once pending changes are made.
            log.push_back("find " + std::to_string(d) + " " + registry->found(d) +
                          (registry->willHave(d) ? " will" : " won't"));
        } else if (!inside || nested == 0) {
            // nested is already 1 while a phase started here runs. A callback therefore starts
            // another only if it comes from a removal made outside any phase, when the removed
            // handler's touches are cancelled.
            std::vector<int> ids;
            // Each touch is in with an even chance, so about one phase in eight has none. Such a
            // phase calls nobody but still takes and releases the lock.
            for (int id = 0; id < 3; ++id) {
                if (rng() % 2 == 0) {
                    ids.push_back(id);
                }
            }
            const unsigned int p = inside ? (unsigned int)CCTOUCHCANCELLED : rng() % 4;
            log.push_back("phase " + std::to_string(p));
            ++nested;
            registry->phase(p, ids);
            --nested;
        }
    }

    std::mt19937 rng;
    TouchRegistry* registry;
    Log log;
    int nested = 0;
};

// The reference behaviour in its simplest form: two sorted vectors and, while locked, notes of the
// changes to make later. phase() and cancel() take the lock, and the outermost unlock() applies
// the notes.
class ListModel : public TouchRegistry
{
public:
    // Takes the address of a pointer because the registry is built first: the script needs the
    // registry in its constructor, and the pointer is filled in afterwards.
    explicit ListModel(TouchScript** script) : script(script) {}

    void add(int d, bool targeted, int priority, bool swallows) override
    {
        H h{d, targeted, priority, swallows, {}};
        if (!locked) {
            insert(h);
            return;
        }
        // Taking back a pending removal keeps the old handler with its kind, priority, swallow
        // flag and held touches; the new arguments are dropped.
        auto r = std::find(toRemove.begin(), toRemove.end(), d);
        if (r != toRemove.end()) {
            toRemove.erase(r);
            return;
        }
        toAdd.push_back(h);
    }
    void remove(int d) override
    {
        if (!locked) {
            std::vector<H> removed;
            // The handler leaves the list before its touches are cancelled, so callbacks made by
            // cancel() no longer find it.
            detach(d, removed);
            cancel(removed);
            return;
        }
        // A registration still waiting is simply forgotten. It has received no touches, so there
        // is nothing to cancel.
        for (auto it = toAdd.begin(); it != toAdd.end(); ++it) {
            if (it->d == d) {
                toAdd.erase(it);
                return;
            }
        }
        // An unregistered delegate leaves no note behind; a stale one would undo its next
        // registration.
        if (find(d)) {
            toRemove.push_back(d);
        }
    }
    void removeAll() override
    {
        if (locked) {
            toQuit = true;
        } else {
            // Nobody is told about touches still held; they are dropped with the entries.
            list[0].clear();
            list[1].clear();
        }
    }
    void setPriority(int d, int priority) override
    {
        H* h = find(d);
        if (h->priority == priority) {
            return;
        }
        // The value changes at once and found() shows it, while the order of the list waits if a
        // phase is walking it.
        h->priority = priority;
        if (locked) {
            toSort = true;
        } else {
            sort();
        }
    }
    std::string found(int d) override
    {
        H* h = find(d);
        return h ? (h->targeted ? "T" : "S") + std::to_string(h->priority) : "-";
    }
    // Looks past the pending additions and removals of single delegates. A pending removeAll() is
    // not considered.
    bool willHave(int d) override
    {
        for (const H& h : toAdd) {
            if (h.d == d) {
                return true;
            }
        }
        return find(d) && std::find(toRemove.begin(), toRemove.end(), d) == toRemove.end();
    }
    std::string lists() override
    {
        std::string s;
        // Each list ends in a bar, as in "3/-1 0/2 | 5/0 | ", so an entry in the wrong list gives
        // different text. DispatcherRegistry builds the same format.
        for (auto& l : list) {
            for (const H& h : l) {
                s += std::to_string(h.d) + "/" + std::to_string(h.priority) + " ";
            }
            s += "| ";
        }
        return s;
    }
    void phase(unsigned int p, const std::vector<int>& ids) override
    {
        ++depth;
        locked = true;
        // The references and the indexes below stay valid across callbacks because every change to
        // the vectors is put off while locked is set.
        std::vector<H>& targeted = list[0];
        std::vector<H>& standard = list[1];
        // The touches still to be offered to standard receivers; swallowed ones are taken out.
        std::set<int> left(ids.begin(), ids.end());
        if (!targeted.empty()) {
            // Touch by touch: one id passes through the whole targeted list before the next id
            // starts.
            for (int id : ids) {
                for (size_t i = 0; i < targeted.size(); ++i) {
                    bool claimed = false;
                    if (p == CCTOUCHBEGAN) {
                        claimed = call(targeted[i].d, "began", {id});
                        if (claimed) {
                            targeted[i].held.insert(id);
                        }
                    } else if (targeted[i].held.count(id)) {
                        claimed = true;
                        call(targeted[i].d, kOne[p], {id});
                        // A move keeps the claim; an end or a cancel gives it up once the receiver
                        // has been told.
                        if (p != CCTOUCHMOVED) {
                            targeted[i].held.erase(id);
                        }
                    }
                    // Swallowing takes effect only together with a claim. If the first of three
                    // handlers claims and swallows touch 0, the other two are not asked and the
                    // standard receivers do not get it.
                    if (claimed && targeted[i].swallows) {
                        left.erase(id);
                        break;
                    }
                }
            }
        }
        if (!standard.empty() && !left.empty()) {
            for (size_t i = 0; i < standard.size(); ++i) {
                std::set<int>& held = standard[i].held;
                std::vector<int> own;
                for (int id : left) {
                    // After began, a standard receiver hears only of touches whose beginning it
                    // was told of, so one registered in mid-touch gets nothing until a new touch
                    // begins.
                    if (p == CCTOUCHBEGAN || held.count(id)) {
                        own.push_back(id);
                    }
                }
                // The held touches are updated before the callback here, whereas a targeted
                // handler's are updated after it.
                for (int id : own) {
                    if (p == CCTOUCHBEGAN) {
                        held.insert(id);
                    } else if (p != CCTOUCHMOVED) {
                        held.erase(id);
                    }
                }
                // Nobody is called with an empty set.
                if (!own.empty()) {
                    call(standard[i].d, kMany[p], own);
                }
            }
        }
        unlock();
    }

private:
    struct H
    {
        int d;
        bool targeted;
        int priority;
        bool swallows;
        // For a targeted handler the touches it claimed, for a standard one those it saw begin.
        // These are the touches cancelled on removal.
        std::set<int> held;
    };
    // Indexed by the phase number. The words must equal those ScriptedDelegate passes, or the two
    // logs would differ in text alone.
    const char* const kOne[4] = {"began", "moved", "ended", "cancelled"};
    const char* const kMany[4] = {"touchesBegan", "touchesMoved", "touchesEnded", "touchesCancelled"};

    bool call(int d, const char* what, const std::vector<int>& ids) { return (*script)->called(d, what, ids); }

    // Searches the targeted list first. The pointer is good only until a list changes; null means
    // no handler.
    H* find(int d)
    {
        for (auto& l : list) {
            for (H& h : l) {
                if (h.d == d) {
                    return &h;
                }
            }
        }
        return nullptr;
    }
    void insert(const H& h)
    {
        std::vector<H>& l = list[h.targeted ? 0 : 1];
        size_t at = 0;
        for (const H& other : l) {
            // Counts the entries of strictly lower priority, which in a sorted list is the place
            // before the first equal one. Adding 0 to -1, 0, 0, 2 gives position 1, ahead of the
            // older zeros.
            at += other.priority < h.priority;
        }
        l.insert(l.begin() + (long)at, h);
    }
    void sort()
    {
        for (auto& l : list) {
            // The sort must be stable: entries of equal priority keep the order they had.
            std::stable_sort(l.begin(), l.end(), [](const H& a, const H& b) { return a.priority < b.priority; });
        }
    }
    void detach(int d, std::vector<H>& removed)
    {
        for (int k : {1, 0}) {
            for (auto it = list[k].begin(); it != list[k].end(); ++it) {
                if (it->d == d) {
                    // The copy carries the held touches along, since cancel() needs them after the
                    // entry is erased.
                    removed.push_back(*it);
                    list[k].erase(it);
                    break;
                }
            }
        }
    }
    void cancel(std::vector<H>& removed)
    {
        // This also ends the mutual recursion: unlock() calls cancel(), whose callbacks may queue
        // further removals for its own unlock(), until a round removes nothing.
        if (removed.empty()) {
            return;
        }
        // Locked like a phase, so changes made by these callbacks wait until everyone has been
        // told.
        ++depth;
        locked = true;
        for (H& h : removed) {
            if (h.targeted) {
                // A targeted handler gets one callback per touch, a standard one a single callback
                // with all of them. The touch is forgotten before the call in both cases.
                while (!h.held.empty()) {
                    int id = *h.held.begin();
                    h.held.erase(h.held.begin());
                    call(h.d, "cancelled", {id});
                }
            } else if (!h.held.empty()) {
                std::vector<int> ids(h.held.begin(), h.held.end());
                h.held.clear();
                call(h.d, "touchesCancelled", ids);
            }
        }
        unlock();
    }
    void unlock()
    {
        // Only the outermost phase applies the changes; an inner one returns here because an outer
        // walk is still using the lists.
        if (--depth > 0) {
            return;
        }
        // Cleared before the changes are applied, so that removeAll() further down really clears
        // the lists instead of setting its flag again.
        locked = false;
        std::vector<H> removed;
        std::vector<int> removing;
        // Swapping empties the pending list first, so removals asked for later, from the cancel
        // callbacks, are collected afresh.
        removing.swap(toRemove);
        for (int d : removing) {
            detach(d, removed);
        }
        // Sorting comes before the additions because insert() relies on a sorted list, and so that
        // a new entry lands ahead of older ones of equal priority.
        if (toSort) {
            toSort = false;
            sort();
        }
        std::vector<H> adding;
        adding.swap(toAdd);
        for (const H& h : adding) {
            insert(h);
        }
        // Runs after the additions and so drops them too.
        if (toQuit) {
            toQuit = false;
            removeAll();
        }
        // Comes last, so the callbacks see the finished lists. Handlers removed one by one still
        // get their cancels even when everything was cleared just above.
        cancel(removed);
    }

    TouchScript** script;
    // Index 0 holds the targeted entries, index 1 the standard ones, each sorted by ascending
    // priority except while a sort is pending.
    std::vector<H> list[2];
    bool locked = false;
    int depth = 0;
    std::vector<H> toAdd;
    std::vector<int> toRemove;
    bool toSort = false;
    bool toQuit = false;
};

// The dispatcher's side of the comparison: every callback is turned into the call to TouchScript
// that ListModel makes directly.
class ScriptedDelegate : public CCObject, public CCTouchDelegate
{
public:
    ScriptedDelegate(int d, TouchScript** script) : d(d), script(script) {}

    bool ccTouchBegan(CCTouch* t, CCEvent*) override { return call("began", ids(t)); }
    void ccTouchMoved(CCTouch* t, CCEvent*) override { call("moved", ids(t)); }
    void ccTouchEnded(CCTouch* t, CCEvent*) override { call("ended", ids(t)); }
    void ccTouchCancelled(CCTouch* t, CCEvent*) override { call("cancelled", ids(t)); }
    void ccTouchesBegan(CCSet* s, CCEvent*) override { call("touchesBegan", ids(s)); }
    void ccTouchesMoved(CCSet* s, CCEvent*) override { call("touchesMoved", ids(s)); }
    void ccTouchesEnded(CCSet* s, CCEvent*) override { call("touchesEnded", ids(s)); }
    void ccTouchesCancelled(CCSet* s, CCEvent*) override { call("touchesCancelled", ids(s)); }

    // Lets DispatcherRegistry::lists() get from a handler's delegate back to its number.
    const int d;

private:
    bool call(const char* what, const std::vector<int>& ids) { return (*script)->called(d, what, ids); }
    static std::vector<int> ids(CCTouch* t) { return {t->getID()}; }
    // Keeps the order of the set instead of sorting, so the touches must have ids that rise with
    // their addresses, as DispatcherRegistry arranges.
    static std::vector<int> ids(CCSet* s)
    {
        std::vector<int> out;
        for (CCSetIterator it = s->begin(); it != s->end(); ++it) {
            out.push_back(static_cast<CCTouch*>(*it)->getID());
        }
        return out;
    }
    TouchScript** script;
};

// Passes the script's requests on to a real dispatcher and words its state exactly as ListModel
// does.
class DispatcherRegistry : public TouchRegistry
{
public:
    explicit DispatcherRegistry(TouchScript** script)
    {
        dispatcher->init();
        for (int d = 0; d < TouchScript::kDelegates; ++d) {
            delegates.push_back(new ScriptedDelegate(d, script));
        }
        // A set walks its touches by address: ids in that order too, as
        // the model walks them by id.
        for (CCTouch*& t : touches) {
            t = new CCTouch();
        }
        std::sort(std::begin(touches), std::end(touches));
        for (int id = 0; id < 3; ++id) {
            touches[id]->setTouchInfo(id, 0, 0);
        }
    }
    ~DispatcherRegistry() override
    {
        dispatcher->release();
        for (ScriptedDelegate* d : delegates) {
            d->release();
        }
        for (CCTouch* t : touches) {
            t->release();
        }
    }

    void add(int d, bool targeted, int priority, bool swallows) override
    {
        if (targeted) {
            dispatcher->addTargetedDelegate(delegates[d], priority, swallows);
        } else {
            dispatcher->addStandardDelegate(delegates[d], priority);
        }
    }
    void remove(int d) override { dispatcher->removeDelegate(delegates[d]); }
    void removeAll() override { dispatcher->removeAllDelegates(); }
    void setPriority(int d, int priority) override { dispatcher->setPriority(priority, delegates[d]); }
    std::string found(int d) override
    {
        CCTouchHandler* h = dispatcher->findHandler(delegates[d]);
        // The handler's dynamic type tells which kind of registration it is.
        return h ? (dynamic_cast<CCTargetedTouchHandler*>(h) ? "T" : "S") + std::to_string(h->getPriority()) : "-";
    }
    bool willHave(int d) override { return dispatcher->willHaveHandler(delegates[d]); }
    std::string lists() override
    {
        std::string s;
        for (CCArray* l : {dispatcher->getTargetedHandlers(), dispatcher->getStandardHandlers()}) {
            for (unsigned int i = 0; i < l->count(); ++i) {
                auto* h = static_cast<CCTouchHandler*>(l->objectAtIndex(i));
                // Valid because add() registers nothing but ScriptedDelegate objects.
                s += std::to_string(static_cast<ScriptedDelegate*>(h->getDelegate())->d) + "/" +
                     std::to_string(h->getPriority()) + " ";
            }
            s += "| ";
        }
        return s;
    }
    void phase(unsigned int p, const std::vector<int>& ids) override
    {
        CCSet set;
        for (int id : ids) {
            set.addObject(touches[id]);
        }
        dispatcher->touches(&set, NULL, p);
    }

private:
    CCTouchDispatcher* dispatcher = new CCTouchDispatcher();
    std::vector<ScriptedDelegate*> delegates;
    CCTouch* touches[3];
};

// Plays one seed against either registry and returns everything logged.
Log runTouchScript(unsigned int seed, bool model)
{
    TouchScript* script = nullptr;
    std::unique_ptr<TouchRegistry> registry;
    if (model) {
        registry.reset(new ListModel(&script));
    } else {
        registry.reset(new DispatcherRegistry(&script));
    }
    // Declared after the registry, so it is destroyed first. No delegate may be called from then
    // on, because the shared pointer would lead to a script that is gone.
    TouchScript s(seed, registry.get());
    script = &s;
    for (int step = 0; step < 150; ++step) {
        s.change(false);
        // Logging the lists after every step shows a wrong order where it arises, not only when a
        // later phase happens to reveal it.
        s.log.push_back(registry->lists());
    }
    // Delegates may still hold touches: removing everything tells nobody.
    registry->removeAll();
    return s.log;
}

TEST(TouchDispatcherOrderTest, RandomChangesCallTheSameDelegatesInTheSameOrderAsOneSortedList)
{
    for (unsigned int seed = 1; seed <= 300; ++seed) {
        const Log expected = runTouchScript(seed, true);
        const Log got = runTouchScript(seed, false);
        size_t i = 0;
        // Stops at the first difference or at the end of the shorter log.
        while (i < expected.size() && i < got.size() && expected[i] == got[i]) {
            ++i;
        }
        // Both logs must be used up, so one that is merely the beginning of the other fails too.
        // The message then shows "(end)" for the shorter one.
        ASSERT_TRUE(i == expected.size() && i == got.size())
            << "seed " << seed << ", line " << i << ": expected \""
            << (i < expected.size() ? expected[i] : "(end)") << "\", got \"" << (i < got.size() ? got[i] : "(end)")
            << "\"";
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others.
class TouchDispatcherDeathTest : public TouchDispatcherTest
{
};

TEST_F(TouchDispatcherDeathTest, DuplicateRegistrationAndUnknownPriorityChangeStop)
{
    // In this style the child process starts the test binary anew and runs this test up to the
    // statement, so the setup before each check is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Receiver* a = make("A");
    dispatcher->addTargetedDelegate(a, 0, false);
    // The statement runs in the child only, so the parent's dispatcher keeps its single handler.
    // The text is a pattern looked for in what the child writes to stderr.
    EXPECT_DEATH(dispatcher->addTargetedDelegate(a, 3, true), "already registered");
    Receiver* b = make("B");
    EXPECT_DEATH(dispatcher->setPriority(1, b), "pHandler");
    // Phases are numbered 0 to 3, so 4 is the first value out of range.
    EXPECT_DEATH(dispatcher->touches(NULL, NULL, 4), "uIndex < 4");
}

} // namespace
