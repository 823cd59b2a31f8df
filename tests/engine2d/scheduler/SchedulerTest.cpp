#include <gtest/gtest.h>

#include <cstdlib>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCScheduler.h"
#include "RecordingScriptEngine.h"
#include "ScopedAutoreleasePool.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

std::string fmt(const char* what, float v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s %g", what, v);
    return buf;
}

// A scheduling target that logs its update and its two timer callbacks, and
// runs an optional hook inside each (as a game callback would).
class Probe : public CCObject
{
public:
    Probe(const std::string& name, Log* log) : m_name(name), m_log(log) {}
    ~Probe() override
    {
        if (m_log) m_log->push_back(m_name + " dies");
    }
    void update(float dt) override
    {
        m_log->push_back(fmt((m_name + ".update").c_str(), dt));
        if (onUpdate) onUpdate();
    }
    void tick(float dt)
    {
        m_log->push_back(fmt((m_name + ".tick").c_str(), dt));
        if (onTick) onTick();
    }
    void tock(float dt)
    {
        m_log->push_back(fmt((m_name + ".tock").c_str(), dt));
        if (onTock) onTock();
    }
    std::function<void()> onUpdate, onTick, onTock;

private:
    std::string m_name;
    Log* m_log;
};

#define TICK schedule_selector(Probe::tick)
#define TOCK schedule_selector(Probe::tock)

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override { scheduler = new CCScheduler(); }
    void TearDown() override
    {
        scheduler->release();
        for (Probe* p : probes) p->release();
    }
    // A probe owned by the test (one reference) for the whole test.
    Probe* probe(const char* name)
    {
        Probe* p = new Probe(name, &log);
        probes.push_back(p);
        return p;
    }
    CCScheduler* scheduler;
    std::vector<Probe*> probes;
    Log log;
};

// ---- timers driven by a manual clock

struct TimerCase
{
    const char* name;
    float interval;
    unsigned int repeat;
    float delay;
    std::vector<float> dts;
    // (tick index, elapsed passed) of every firing.
    std::vector<std::pair<int, float>> firings;
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class TimerTable : public SchedulerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTable, FiresAtTheTicksAndWithTheElapsedTimeGiven)
{
    const TimerCase& c = GetParam();
    Probe* p = probe("p");
    std::vector<std::pair<int, float>> got;
    int tick = 0;
    p->onTick = [&] {
        float v = 0;
        sscanf(log.back().c_str(), "p.tick %g", &v);
        got.push_back({tick, v});
    };
    scheduler->scheduleSelector(TICK, p, c.interval, false, c.repeat, c.delay);
    for (tick = 0; tick < (int)c.dts.size(); ++tick) {
        scheduler->update(c.dts[tick]);
    }
    ASSERT_EQ(c.firings.size(), got.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(c.firings[i].first, got[i].first) << c.name << " firing " << i;
        EXPECT_FLOAT_EQ(c.firings[i].second, got[i].second) << c.name << " firing " << i;
    }
    // A limited timer has dropped itself, and with it the retain on its target.
    if (c.repeat != kCCRepeatForever && got.size() == c.repeat + 1) {
        EXPECT_EQ(1u, p->retainCount()) << c.name;
    }
}

std::vector<float> ticks(int n, float dt) { return std::vector<float>(n, dt); }

INSTANTIATE_TEST_SUITE_P(Timers, TimerTable, ::testing::Values(
    // The first tick only starts counting; then about 1 s of deltas fires it
    // with the accumulated time, and counting restarts from 0.
    TimerCase{"interval1", 1.0f, kCCRepeatForever, 0.0f, ticks(10, 0.25f), {{4, 1.0f}, {8, 1.0f}}},
    // A forever timer drops the overshoot.
    TimerCase{"overshootDropped", 1.0f, kCCRepeatForever, 0.0f, {0.75f, 0.75f, 0.75f, 0.75f, 0.75f},
              {{2, 1.5f}, {4, 1.5f}}},
    // Interval 0 fires on every tick after the first, with that tick's delta.
    TimerCase{"everyFrame", 0.0f, kCCRepeatForever, 0.0f, {0.5f, 0.25f, 0.125f}, {{1, 0.25f}, {2, 0.125f}}},
    // repeat 2, delay 0.5, interval 1: about 0.5, 1.5 and 2.5 s after the
    // first tick, then never again.
    TimerCase{"repeat2delay", 1.0f, 2, 0.5f, ticks(16, 0.25f), {{2, 0.5f}, {6, 1.0f}, {10, 1.0f}}},
    // repeat 0 fires once.
    TimerCase{"once", 0.5f, 0, 0.0f, ticks(8, 0.25f), {{2, 0.5f}}},
    // The delay's overshoot is carried into the first interval.
    TimerCase{"delayCarries", 1.0f, 1, 0.5f, {0.0f, 0.75f, 0.75f, 0.75f}, {{1, 0.75f}, {2, 1.0f}}},
    // A forever timer with a delay counts through the delay branch.
    TimerCase{"foreverDelayed", 1.0f, kCCRepeatForever, 0.25f, ticks(7, 0.25f), {{1, 0.25f}, {5, 1.0f}}}
), [](const ::testing::TestParamInfo<TimerCase>& i) { return std::string(i.param.name); });

TEST_F(SchedulerTest, SchedulingTheSameSelectorAgainOnlyChangesTheInterval)
{
    Probe* p = probe("p");
    scheduler->scheduleSelector(TICK, p, 1.0f, false, 0, 0.0f);
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    EXPECT_EQ(2u, p->retainCount());
    // The repeat (0) and the elapsed time (0.25) stay.
    scheduler->scheduleSelector(TICK, p, 0.5f, false, kCCRepeatForever, 3.0f);
    scheduler->update(0.25f);
    EXPECT_EQ(Log{"p.tick 0.5"}, log);
    scheduler->update(0.25f);
    scheduler->update(0.5f);
    EXPECT_EQ(Log{"p.tick 0.5"}, log); // repeat 0: it fired once and went
    EXPECT_EQ(1u, p->retainCount());
}

TEST_F(SchedulerTest, TimerOfASeparateSchedulerEndsAfterItsRepeatLimit)
{
    // The timer asks the scheduler that owns it, not the director's, to drop it.
    Probe* p = probe("p");
    scheduler->scheduleSelector(TICK, p, 0.0f, false, 1, 0.0f);
    for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
    EXPECT_EQ(2u, log.size());
    EXPECT_EQ(1u, p->retainCount());
}

// ---- per-frame updates

TEST_F(SchedulerTest, UpdatesRunByPriorityThenRegistrationOrder)
{
    Probe *a = probe("a"), *b = probe("b"), *c = probe("c"), *d = probe("d"), *s = probe("sys");
    scheduler->scheduleUpdateForTarget(d, 3, false);
    scheduler->scheduleUpdateForTarget(a, -5, false);
    scheduler->scheduleUpdateForTarget(c, 0, false);
    scheduler->scheduleUpdateForTarget(b, -5, false);
    scheduler->scheduleUpdateForTarget(s, INT_MIN, false);
    // Registering again keeps the old priority.
    scheduler->scheduleUpdateForTarget(a, 10, false);
    scheduler->update(0.5f);
    EXPECT_EQ((Log{"sys.update 0.5", "a.update 0.5", "b.update 0.5", "c.update 0.5", "d.update 0.5"}), log);
    EXPECT_EQ(2u, a->retainCount());
    scheduler->unscheduleUpdateForTarget(a);
    EXPECT_EQ(1u, a->retainCount());
}

TEST_F(SchedulerTest, TimeScaleScalesUpdatesAndTimers)
{
    Probe* p = probe("p");
    scheduler->scheduleUpdateForTarget(p, 0, false);
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    scheduler->setTimeScale(0.5f);
    EXPECT_EQ(0.5f, scheduler->getTimeScale());
    scheduler->update(1.0f);
    scheduler->update(1.0f);
    EXPECT_EQ((Log{"p.update 0.5", "p.update 0.5", "p.tick 0.5"}), log);
}

TEST_F(SchedulerTest, PausedTargetsStandStillUntilResumed)
{
    Probe* p = probe("p");
    scheduler->scheduleUpdateForTarget(p, 0, true);
    scheduler->scheduleSelector(TICK, p, 0.0f, true);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_TRUE(log.empty());
    scheduler->resumeTarget(p);
    scheduler->update(0.25f); // the timer's first update only starts counting
    scheduler->update(0.25f);
    EXPECT_EQ((Log{"p.update 0.25", "p.update 0.25", "p.tick 0.25"}), log);
    scheduler->pauseTarget(p);
    scheduler->update(0.25f);
    EXPECT_EQ(3u, log.size());
}

TEST_F(SchedulerTest, UnschedulingAllForTargetDropsTimersAndUpdateAndReleasesIt)
{
    Probe* p = probe("p");
    scheduler->scheduleUpdateForTarget(p, 0, false);
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    scheduler->scheduleSelector(TOCK, p, 0.0f, false);
    EXPECT_EQ(3u, p->retainCount());
    scheduler->unscheduleAllSelectorsForTarget(p);
    EXPECT_EQ(1u, p->retainCount());
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_TRUE(log.empty());
    // Unscheduling what is not scheduled is ignored.
    scheduler->unscheduleSelector(TICK, p);
    scheduler->unscheduleUpdateForTarget(p);
    scheduler->unscheduleAllSelectorsForTarget(NULL);
}

TEST_F(SchedulerTest, UnscheduleAllWithMinPriorityKeepsLowerUpdates)
{
    Probe *sys = probe("sys"), *neg = probe("neg"), *zero = probe("zero"), *pos = probe("pos");
    scheduler->scheduleUpdateForTarget(sys, INT_MIN, false);
    scheduler->scheduleUpdateForTarget(neg, -3, false);
    scheduler->scheduleUpdateForTarget(zero, 0, false);
    scheduler->scheduleUpdateForTarget(pos, 4, false);
    scheduler->unscheduleAllSelectorsWithMinPriority(-3);
    scheduler->update(1.0f);
    EXPECT_EQ(Log{"sys.update 1"}, log);
    scheduler->unscheduleAllSelectors();
    EXPECT_EQ(1u, sys->retainCount());
}

TEST_F(SchedulerTest, DestroyingTheSchedulerReleasesEveryTarget)
{
    Probe* p = new Probe("p", &log);
    scheduler->scheduleUpdateForTarget(p, 2, false);
    scheduler->scheduleSelector(TICK, p, 1.0f, false);
    p->release();
    EXPECT_TRUE(log.empty());
    scheduler->release();
    scheduler = new CCScheduler();
    EXPECT_EQ(Log{"p dies"}, log);
}

// ---- changes made from inside callbacks

TEST_F(SchedulerTest, TimerThatUnschedulesItselfFinishesItsStepAndTheNextTimerStillRuns)
{
    Probe* p = probe("p");
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    scheduler->scheduleSelector(TOCK, p, 0.0f, false);
    p->onTick = [&] { scheduler->unscheduleSelector(TICK, p); };
    scheduler->update(0.1f);
    scheduler->update(0.25f);
    scheduler->update(0.5f);
    EXPECT_EQ((Log{"p.tick 0.25", "p.tock 0.25", "p.tock 0.5"}), log);
    EXPECT_EQ(2u, p->retainCount());
}

TEST_F(SchedulerTest, TimerThatUnschedulesTheTimerBeforeItDoesNotSkipTheOneAfter)
{
    Probe *p = probe("p"), *q = probe("q");
    auto third = schedule_selector(Probe::update);
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    scheduler->scheduleSelector(TOCK, p, 0.0f, false);
    scheduler->scheduleSelector(third, p, 0.0f, false);
    scheduler->scheduleSelector(TICK, q, 0.0f, false);
    p->onTock = [&] { scheduler->unscheduleSelector(TICK, p); };
    scheduler->update(0.1f);
    scheduler->update(0.5f);
    EXPECT_EQ((Log{"p.tick 0.5", "p.tock 0.5", "p.update 0.5", "q.tick 0.5"}), log);
}

TEST_F(SchedulerTest, TimerThatUnschedulesEverythingOfItsTargetReleasesItAfterTheTurn)
{
    Probe* p = new Probe("p", &log);
    Probe* q = probe("q");
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    scheduler->scheduleSelector(TOCK, p, 0.0f, false);
    scheduler->scheduleUpdateForTarget(p, 0, false);
    scheduler->scheduleSelector(TICK, q, 0.0f, false);
    p->onTick = [&] { scheduler->unscheduleAllSelectorsForTarget(p); };
    p->release(); // only the scheduler holds it now
    scheduler->update(0.1f);
    scheduler->update(0.5f);
    // The tock timer is not run; q still is; p goes when its turn ends.
    EXPECT_EQ((Log{"p.update 0.1", "p.update 0.5", "p.tick 0.5", "q.tick 0.5", "p dies"}), log);
    scheduler->update(0.5f);
    EXPECT_EQ("q.tick 0.5", log.back());
}

TEST_F(SchedulerTest, TimerThatSchedulesANewTimerOnItsTargetKeepsTheTargetElement)
{
    Probe* p = probe("p");
    scheduler->scheduleSelector(TICK, p, 0.0f, false);
    p->onTick = [&] {
        scheduler->unscheduleSelector(TICK, p);
        scheduler->scheduleSelector(TOCK, p, 0.0f, false);
    };
    scheduler->update(0.1f);
    scheduler->update(0.25f); // tick fires and goes; tock is appended and started this tick
    scheduler->update(0.5f);
    EXPECT_EQ((Log{"p.tick 0.25", "p.tock 0.5"}), log);
    EXPECT_EQ(2u, p->retainCount());
}

TEST_F(SchedulerTest, UpdateThatUnschedulesAnotherTargetSkipsItAndRemovesItAtTheEndOfTheTick)
{
    Probe *a = probe("a"), *b = probe("b"), *c = probe("c");
    scheduler->scheduleUpdateForTarget(a, 0, false);
    scheduler->scheduleUpdateForTarget(b, 0, false);
    scheduler->scheduleUpdateForTarget(c, 0, false);
    a->onUpdate = [&] {
        scheduler->unscheduleUpdateForTarget(b);
        // Still held while the tick runs.
        EXPECT_EQ(2u, b->retainCount());
    };
    scheduler->update(1.0f);
    EXPECT_EQ((Log{"a.update 1", "c.update 1"}), log);
    EXPECT_EQ(1u, b->retainCount());
}

TEST_F(SchedulerTest, UpdateThatUnschedulesAndReschedulesItselfStaysScheduled)
{
    Probe* a = probe("a");
    scheduler->scheduleUpdateForTarget(a, 0, false);
    a->onUpdate = [&] {
        scheduler->unscheduleUpdateForTarget(a);
        scheduler->scheduleUpdateForTarget(a, 7, false);
    };
    scheduler->update(1.0f);
    scheduler->update(1.0f);
    EXPECT_EQ((Log{"a.update 1", "a.update 1"}), log);
    EXPECT_EQ(2u, a->retainCount());
}

TEST_F(SchedulerTest, CallbackThatUnschedulesEverythingStopsTheRestOfTheTick)
{
    Probe *a = probe("a"), *b = probe("b"), *c = probe("c");
    scheduler->scheduleUpdateForTarget(a, -1, false);
    scheduler->scheduleUpdateForTarget(b, 1, false);
    scheduler->scheduleSelector(TICK, a, 0.0f, false);
    scheduler->scheduleSelector(TICK, c, 0.0f, false);
    scheduler->update(0.1f);
    a->onTick = [&] { scheduler->unscheduleAllSelectors(); };
    log.clear();
    scheduler->update(0.5f);
    EXPECT_EQ((Log{"a.update 0.5", "b.update 0.5", "a.tick 0.5"}), log);
    for (Probe* p : {a, b, c}) EXPECT_EQ(1u, p->retainCount());
    scheduler->update(0.5f);
    EXPECT_EQ(3u, log.size());
}

// ---- script functions

class SchedulerScriptTest : public SchedulerTest
{
protected:
    // The entries are autoreleased: drain the pool as a frame would (the
    // test's own pool: objects earlier tests left in the shared one are not
    // released, and counted, here).
    void drain() { CCPoolManager::sharedPoolManager()->currentPool()->clear(); }
    // The handler id of every script call of the schedule event, in order.
    std::vector<int> fired()
    {
        std::vector<int> out;
        for (const ScriptCall& c : engine->callsOf("executeSchedule")) {
            out.push_back(handlers.at(c.objects[0]));
        }
        return out;
    }
    void SetUp() override
    {
        SchedulerTest::SetUp();
        engine->setHook([this](const ScriptCall& c) {
            if (c.op == "executeSchedule") {
                const CCTimer* t = static_cast<const CCTimer*>(c.objects[0]);
                handlers[t] = t->getScriptHandler();
                if (onSchedule) onSchedule(t->getScriptHandler());
            }
        });
    }
    ScopedScriptEngine engine;
    std::map<const void*, int> handlers;
    std::function<void(int)> onSchedule;
    // After the engine: the entries left in it are released (and their
    // handlers removed) while the test's engine is still the shared one.
    ScopedAutoreleasePool pool;
};

TEST_F(SchedulerScriptTest, ScriptFunctionsFireEveryIntervalLastScheduledFirst)
{
    unsigned int first = scheduler->scheduleScriptFunc(11, 0.5f, false);
    unsigned int second = scheduler->scheduleScriptFunc(22, 0.0f, false);
    scheduler->scheduleScriptFunc(33, 0.0f, true); // paused: never called
    EXPECT_EQ(first + 1, second);
    for (int i = 0; i < 5; ++i) scheduler->update(0.25f);
    // Ticks 1..4: 22 every tick; 11 at ticks 2 and 4, with its elapsed time.
    EXPECT_EQ((std::vector<int>{22, 22, 11, 22, 22, 11}), fired());
    for (const ScriptCall& c : engine->callsOf("executeSchedule")) {
        EXPECT_FLOAT_EQ(handlers[c.objects[0]] == 11 ? 0.5f : 0.25f, (float)c.floats[0]);
        EXPECT_EQ(nullptr, c.objects[1]);
    }
}

TEST_F(SchedulerScriptTest, UnscheduledEntryFinishesItsRunAndIsReleasedAtTheNextTick)
{
    unsigned int id = scheduler->scheduleScriptFunc(7, 0.0f, false);
    drain();
    scheduler->update(0.1f);
    onSchedule = [&](int) { scheduler->unscheduleScriptEntry(id); };
    scheduler->update(0.1f);
    EXPECT_EQ(1u, engine->count("executeSchedule"));
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    scheduler->update(0.1f);
    EXPECT_EQ(1u, engine->count("executeSchedule"));
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(7, engine->last("removeScriptHandler").ints[0]);
    // Unknown ids are ignored.
    scheduler->unscheduleScriptEntry(id);
    scheduler->unscheduleScriptEntry(123456);
}

TEST_F(SchedulerScriptTest, EntryAddedDuringTheWalkWaitsForTheNextTick)
{
    scheduler->scheduleScriptFunc(1, 0.0f, false);
    scheduler->update(0.1f);
    onSchedule = [&](int h) {
        if (h == 1 && fired().size() == 1) scheduler->scheduleScriptFunc(2, 0.0f, false);
    };
    scheduler->update(0.1f);
    EXPECT_EQ(std::vector<int>{1}, fired());
    scheduler->update(0.1f); // 2's first update only starts counting
    scheduler->update(0.1f);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 1}), fired());
}

TEST_F(SchedulerScriptTest, ScriptHandlerThatClearsAllEntriesDuringTheWalkIsSafe)
{
    scheduler->scheduleScriptFunc(1, 0.0f, false);
    scheduler->scheduleScriptFunc(2, 0.0f, false);
    scheduler->scheduleScriptFunc(3, 0.0f, false);
    drain();
    scheduler->update(0.1f);
    onSchedule = [&](int h) { if (h == 3) scheduler->unscheduleAllSelectors(); };
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(std::vector<int>{3}, fired());
    EXPECT_EQ(3u, engine->count("removeScriptHandler"));
}

TEST(SchedulerScriptTimer, TimerMadeForAScriptFiresEveryIntervalUntilDropped)
{
    ScopedScriptEngine engine;
    // A pool of the test's own: what earlier tests left in the shared one
    // is not released, and counted, here.
    CCPoolManager::sharedPoolManager()->push();
    CCTimer* t = CCTimer::timerWithScriptHandler(5, 1.0f);
    t->retain();
    EXPECT_EQ(1.0f, t->getInterval());
    for (int i = 0; i < 9; ++i) t->update(0.5f);
    EXPECT_EQ(4u, engine->count("executeSchedule"));
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    // The timer took the id over: it goes with the timer.
    t->release();
    CCPoolManager::sharedPoolManager()->pop();
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(5, engine->last("removeScriptHandler").ints[0]);
}

// ---- the director's scheduler

TEST(DirectorScheduler, ActionManagerIsTheFirstUpdateTarget)
{
    // Every node holds the director's action manager too: its count is read
    // in a process of its own, where no node was made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Log log;
            CCDirector* director = CCDirector::sharedDirector();
            CCScheduler* scheduler = director->getScheduler();
            bool ok = scheduler != nullptr && director->getActionManager() != nullptr
                      && director->getContentScaleFactor() == 1.0f;
            Probe* p = new Probe("p", &log);
            scheduler->scheduleUpdateForTarget(p, INT_MIN + 1, false);
            scheduler->unscheduleAllSelectorsWithMinPriority(INT_MIN + 1);
            // The manager (INT_MIN) stays registered: it is retained by the scheduler.
            ok = ok && director->getActionManager()->retainCount() == 2u && p->retainCount() == 1u;
            p->release();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- broken preconditions

TEST(SchedulerDeathTest, SchedulingForANullTargetOrWithAnotherPausedFlagStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCScheduler* s = new CCScheduler();
    Probe* p = new Probe("p", nullptr);
    EXPECT_DEATH(s->scheduleSelector(TICK, NULL, 1.0f, false), "pTarget");
    s->scheduleSelector(TICK, p, 1.0f, false);
    EXPECT_DEATH(s->scheduleSelector(TOCK, p, 1.0f, true), "pElement->paused == bPaused");
    EXPECT_DEATH(s->pauseTarget(NULL), "pTarget != __null");
    s->release();
    p->release();
}

} // namespace
