/*
 * Pins down how a single action behaves when driven by hand, with no manager: how step() turns
 * time into progress, what stop, restart and copy keep or reset, and which base methods abort.
 * Probe actions write each progress value they receive into a log, and the tests compare that log
 * with an expected list. A table covers the timing cases, and the other tests take one rule each.
 * Actions made with new or copy() are released by the test; those from create() or reverse() go
 * when the pool is popped.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCAutoreleasePool.h"
#include "CCNode.h"
#include "ProbeAction.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// An instant action that logs its updates.
class ProbeInstant : public CCActionInstant
{
public:
    explicit ProbeInstant(Log* log) : m_log(log) {}
    // The cast drops any fraction, so a progress of 0.9 would be logged as 0; only a full 1 gives
    // the expected line.
    void update(float t) override { m_log->push_back("instant.update " + std::to_string((int)t)); }
    Log* m_log;
};

// A subclass that adds nothing to the copy protocol.
class PlainSubclass : public CCActionInterval {};

struct StepCase
{
    // Also becomes the last part of the generated test's name, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    float duration;
    std::vector<float> dts;
    Log updates;           // what update() received, in order
    std::vector<bool> done; // isDone after each step
};

// Found by googletest through the namespace of StepCase, so it has to stay beside the type;
// failures then show the case name instead of raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class IntervalSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(IntervalSteps, TurnTimeIntoProgress)
{
    const StepCase& c = GetParam();
    Log log;
    ProbeAction* a = new ProbeAction("a", c.duration, &log);
    CCNode* node = new CCNode();
    a->startWithTarget(node);
    // Drops what starting the action logged, leaving just the updates to compare.
    log.clear();
    std::vector<bool> done;
    for (float dt : c.dts) {
        a->step(dt);
        // Read after every step, not just at the end, so that an action finishing a step early or
        // late is caught.
        done.push_back(a->isDone());
    }
    Log expected;
    for (const std::string& u : c.updates) expected.push_back("a.update " + u);
    EXPECT_EQ(expected, log);
    EXPECT_EQ(c.done, done);
    a->release();
    node->release();
}

// Each row lists the name, duration, step times, expected progress and expected isDone. In
// oneSecond the 5.0 is dropped, 0.5 gives 0.5, and 0.5 + 0.6 = 1.1 is cut to 1 and ends the
// action.
INSTANTIATE_TEST_SUITE_P(Interval, IntervalSteps, ::testing::Values(
    // The first step ignores its dt and applies 0.
    StepCase{"oneSecond", 1.0f, {5.0f, 0.5f, 0.6f}, {"0", "0.5", "1"}, {false, false, true}},
    // Far past the end still gives exactly 1.
    StepCase{"overshoot", 1.0f, {0.0f, 1000.0f}, {"0", "1"}, {false, true}},
    // Duration 0 is stored as FLT_EPSILON: two frames, 0 then 1.
    StepCase{"zero", 0.0f, {0.016f, 0.016f}, {"0", "1"}, {false, true}},
    // A negative duration is done at once, after update(0).
    StepCase{"negative", -1.0f, {0.5f}, {"0"}, {true}}
), [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST(Action, ZeroDurationIsStoredAsEpsilonButTheSetterStoresZero)
{
    CCActionInterval* a = CCActionInterval::create(0.0f);
    EXPECT_EQ(FLT_EPSILON, a->getDuration());
    a->setDuration(0.0f);
    EXPECT_EQ(0.0f, a->getDuration());
    // Even then the progress stays a number.
    Log log;
    ProbeAction* p = new ProbeAction("p", 1.0f, &log);
    // Gets past the epsilon that creation puts in, so elapsed / duration would be 0 / 0 on the
    // first step. The expected 0 and then 1 show that the division is guarded.
    p->setDuration(0.0f);
    p->step(0.1f);
    p->step(0.1f);
    EXPECT_EQ((Log{"p.update 0", "p.update 1"}), log);
    p->release();
    CCPoolManager::sharedPoolManager()->pop();
}

// An instant action counts as done even before its first step, and the dt of 0.3 has no influence
// on the progress it receives.
TEST(Action, InstantActionUpdatesOnceWithOneAndIsDone)
{
    Log log;
    ProbeInstant* a = new ProbeInstant(&log);
    EXPECT_TRUE(a->isDone());
    a->step(0.3f);
    EXPECT_EQ(Log{"instant.update 1"}, log);
    EXPECT_EQ(0.0f, a->getDuration());
    a->release();
}

TEST(Action, StopUnbindsTheTargetButKeepsTheOriginalTarget)
{
    Log log;
    CCNode* node = new CCNode();
    ProbeAction* a = new ProbeAction("a", 1.0f, &log);
    EXPECT_EQ(kCCActionTagInvalid, a->getTag());
    a->startWithTarget(node);
    EXPECT_EQ(node, a->getTarget());
    // Clears just the current target. The original one stays readable, so a caller can still tell
    // which node a stopped action ran on.
    a->stop();
    EXPECT_EQ(nullptr, a->getTarget());
    EXPECT_EQ(node, a->getOriginalTarget());
    a->release();
    node->release();
}

TEST(Action, RestartResetsElapsedAndFirstTick)
{
    Log log;
    CCNode* node = new CCNode();
    ProbeAction* a = new ProbeAction("a", 1.0f, &log);
    a->startWithTarget(node);
    a->step(0.1f);
    // The 0.1 before only started the clock, so elapsed is now 2.0, past the duration of 1.
    a->step(2.0f);
    ASSERT_TRUE(a->isDone());
    a->startWithTarget(node);
    EXPECT_EQ(0.0f, a->getElapsed());
    EXPECT_TRUE(a->firstTick());
    log.clear();
    // Had the first-tick flag not been reset, this step would log 0.7 instead of 0.
    a->step(0.7f);
    EXPECT_EQ(Log{"a.update 0"}, log);
    EXPECT_FALSE(a->isDone());
    a->release();
    node->release();
}

TEST(Action, CopyHasTagAndDurationButNoTargetAndFreshRunState)
{
    CCNode* node = new CCNode();
    CCActionInterval* a = CCActionInterval::create(2.0f);
    a->setTag(42);
    a->startWithTarget(node);
    a->step(0.0f);
    // Leaves the original at 1.5 of 2 seconds, so a copy that took over the elapsed time would
    // show it below.
    a->step(1.5f);

    CCActionInterval* c = (CCActionInterval*)a->copy();
    EXPECT_EQ(1u, c->retainCount());
    EXPECT_EQ(42, c->getTag());
    EXPECT_EQ(2.0f, c->getDuration());
    EXPECT_EQ(nullptr, c->getTarget());
    EXPECT_EQ(nullptr, c->getOriginalTarget());
    EXPECT_EQ(0.0f, c->getElapsed());
    EXPECT_FALSE(c->isDone());
    c->release();

    // A class that does not take part in the copy protocol copies as its base.
    PlainSubclass* s = new PlainSubclass();
    s->initWithDuration(3.0f);
    // The result is a plain CCActionInterval, which is why the static_cast below is valid although
    // the source was a subclass.
    CCObject* sc = s->copy();
    EXPECT_EQ(nullptr, dynamic_cast<PlainSubclass*>(sc));
    EXPECT_EQ(3.0f, static_cast<CCActionInterval*>(sc)->getDuration());
    sc->release();
    s->release();

    // Instant actions copy the tag; the reverse is an autoreleased copy.
    CCActionInstant* i = new CCActionInstant();
    i->setTag(7);
    // Not released by the test: the pop at the end drops it together with the interval from
    // create().
    CCFiniteTimeAction* r = i->reverse();
    EXPECT_NE(i, r);
    EXPECT_EQ(7, r->getTag());
    i->release();
    node->release();
    CCPoolManager::sharedPoolManager()->pop();
}

// Each statement dies in a child process, so the same action can serve all three checks. The
// patterns include the method name, so an abort from elsewhere does not count, and a build without
// these asserts fails the test.
TEST(ActionDeathTest, BaseIntervalHasNoReverseAndNoAmplitude)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCActionInterval* a = CCActionInterval::create(1.0f);
    EXPECT_DEATH(a->reverse(), "\\(false\\), function reverse");
    EXPECT_DEATH(a->setAmplitudeRate(0.5f), "\\(0\\), function setAmplitudeRate");
    EXPECT_DEATH(a->getAmplitudeRate(), "\\(0\\), function getAmplitudeRate");
}

} // namespace
