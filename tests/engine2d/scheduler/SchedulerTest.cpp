#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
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

// The update lists against the walks they replaced (an entry of a sorted list
// goes before the first of greater priority; priority 0 is appended):
// random registrations and removals, with updates that unschedule and
// reschedule other targets during the tick, call the same updates in the same
// order.
TEST_F(SchedulerTest, RandomRegistrationsRunInTheOrderOfASortedWalk)
{
    const int kTargets = 24;
    const int priorities[] = {INT_MIN, -7, -3, -3, -1, 0, 0, 0, 1, 2, 2, 9, INT_MAX};
    for (unsigned int seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        scheduler->release();
        scheduler = new CCScheduler();
        for (Probe* p : probes) p->release();
        probes.clear();
        log.clear();
        std::vector<Probe*> targets;
        for (int t = 0; t < kTargets; ++t) targets.push_back(probe(std::to_string(t).c_str()));

        struct Entry
        {
            int target;
            int priority;
            bool marked;
        };
        std::vector<Entry> bands[3]; // negative, zero, positive
        auto bandOf = [](int priority) { return priority < 0 ? 0 : (priority == 0 ? 1 : 2); };
        auto find = [&](int t) -> Entry* {
            for (auto& band : bands)
                for (Entry& e : band)
                    if (e.target == t) return &e;
            return nullptr;
        };
        auto modelSchedule = [&](int t, int priority) {
            if (Entry* e = find(t)) {
                e->marked = false;
                return;
            }
            std::vector<Entry>& band = bands[bandOf(priority)];
            size_t at = band.size();
            if (priority != 0) {
                for (size_t i = 0; i < band.size(); ++i) {
                    if (priority < band[i].priority) {
                        at = i;
                        break;
                    }
                }
            }
            band.insert(band.begin() + (long)at, Entry{t, priority, false});
        };
        bool ticking = false;
        auto modelUnschedule = [&](int t) {
            for (auto& band : bands) {
                for (size_t i = 0; i < band.size(); ++i) {
                    if (band[i].target != t) continue;
                    if (ticking) {
                        band[i].marked = true;
                    } else {
                        band.erase(band.begin() + (long)i);
                    }
                    return;
                }
            }
        };
        Log model;
        // An update of target t unschedules the next target; one of every
        // five reschedules the one after (undoing a pending removal).
        for (int t = 0; t < kTargets; ++t) {
            targets[t]->onUpdate = [&, t] {
                scheduler->unscheduleUpdateForTarget(targets[(t + 1) % kTargets]);
                if (t % 5 == 0) scheduler->scheduleUpdateForTarget(targets[(t + 2) % kTargets], 0, false);
            };
        }
        std::mt19937 rng(seed);
        auto next = [&rng](unsigned int n) { return (unsigned int)(rng() % n); };
        for (int step = 0; step < 200; ++step) {
            const int t = (int)next(kTargets);
            switch (next(5)) {
            case 0:
            case 1:
            case 2: {
                const int priority = priorities[next(sizeof priorities / sizeof priorities[0])];
                modelSchedule(t, priority);
                scheduler->scheduleUpdateForTarget(targets[t], priority, false);
                break;
            }
            case 3:
                modelUnschedule(t);
                scheduler->unscheduleUpdateForTarget(targets[t]);
                break;
            default:
                ticking = true;
                for (auto& band : bands) {
                    for (size_t i = 0; i < band.size(); ++i) {
                        if (band[i].marked) continue;
                        // The walk reads the successor before the call: an
                        // entry appended behind the last one waits a tick.
                        const bool last = i + 1 == band.size();
                        const int u = band[i].target;
                        model.push_back(fmt((std::to_string(u) + ".update").c_str(), 0.5f));
                        modelUnschedule((u + 1) % kTargets);
                        if (u % 5 == 0) {
                            modelSchedule((u + 2) % kTargets, 0);
                        }
                        if (last) break;
                    }
                }
                ticking = false;
                for (auto& band : bands) {
                    for (size_t i = band.size(); i-- > 0;) {
                        if (band[i].marked) band.erase(band.begin() + (long)i);
                    }
                }
                scheduler->update(0.5f);
                break;
            }
        }
        EXPECT_EQ(model, log);
        EXPECT_FALSE(log.empty());
    }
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

// The script entries against the walk they replaced (one array walked last
// to first, a marked entry taken out at its turn, an unschedule walking it
// from the end): the same random schedules, unschedules and ticks, with
// handlers that unschedule another entry and schedule new ones, make the same
// calls and release the same handlers in the same order.
TEST_F(SchedulerScriptTest, RandomEntriesFireAndGoInTheOrderOfTheArrayWalk)
{
    // Handler h unschedules the entry of handler h + 1 (when there is one);
    // every seventh schedules a new entry.
    auto unschedulesNext = [](int h) { return h % 3 == 0; };
    auto schedulesNew = [](int h) { return h % 7 == 0; };

    for (unsigned int seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const int firstHandler = 1000 * (int)seed;
        // The same random steps for the model and the scheduler: a schedule
        // (paused one time in five), an unschedule of a handler handed out or
        // of one never handed out, or a tick.
        auto drive = [firstHandler](unsigned int state, const std::function<void(bool)>& schedule,
                                    const std::function<int()>& handedOut, const std::function<void(int)>& unschedule,
                                    const std::function<void()>& tick) {
            std::mt19937 rng(state);
            for (int step = 0; step < 150; ++step) {
                switch (rng() % 6) {
                case 0:
                case 1:
                    schedule(rng() % 5 == 0);
                    break;
                case 2:
                case 3:
                    unschedule(firstHandler + (int)(rng() % (unsigned int)(handedOut() - firstHandler + 2)));
                    break;
                default:
                    tick();
                    break;
                }
            }
        };

        // The old walk, written plainly.
        std::vector<std::string> expected;
        {
            struct Entry
            {
                int handler;
                bool paused, started, marked;
            };
            std::vector<Entry> entries;
            int nextHandler = firstHandler;
            auto unschedule = [&](int h) {
                for (size_t i = entries.size(); i-- > 0;) {
                    if (entries[i].handler == h) {
                        entries[i].marked = true;
                        return;
                    }
                }
            };
            drive(seed, [&](bool paused) { entries.push_back(Entry{nextHandler++, paused, false, false}); },
                  [&] { return nextHandler; }, unschedule, [&] {
                      for (int i = (int)entries.size() - 1; i >= 0; --i) {
                          if ((size_t)i >= entries.size()) continue;
                          if (entries[i].marked) {
                              expected.push_back("remove " + std::to_string(entries[i].handler));
                              entries.erase(entries.begin() + i);
                          } else if (!entries[i].paused && !entries[i].started) {
                              entries[i].started = true;
                          } else if (!entries[i].paused) {
                              const int h = entries[i].handler;
                              expected.push_back("call " + std::to_string(h));
                              if (unschedulesNext(h)) unschedule(h + 1);
                              if (schedulesNew(h)) entries.push_back(Entry{nextHandler++, false, false, false});
                          }
                      }
                  });
        }

        // The scheduler.
        scheduler->release();
        scheduler = new CCScheduler();
        drain();
        engine->clear();
        handlers.clear();
        std::map<int, unsigned int> idOf;
        int nextHandler = firstHandler;
        auto schedule = [&](bool paused) {
            const int h = nextHandler++;
            idOf[h] = scheduler->scheduleScriptFunc((unsigned int)h, 0.0f, paused);
        };
        auto unschedule = [&](int h) {
            auto it = idOf.find(h);
            scheduler->unscheduleScriptEntry(it == idOf.end() ? 0xFFFFFFFu : it->second);
        };
        // The handler of each call, in order (timers' addresses are reused
        // once freed, so they do not name a handler afterwards).
        std::vector<int> calledHandlers;
        onSchedule = [&](int h) {
            calledHandlers.push_back(h);
            if (unschedulesNext(h)) unschedule(h + 1);
            if (schedulesNew(h)) schedule(false);
        };
        // Drained around each tick, as frames are: the scheduler holds the
        // entries alone, so an entry taken out releases its handler at once.
        drive(seed, schedule, [&] { return nextHandler; }, unschedule, [&] {
            drain();
            scheduler->update(0.1f);
            drain();
        });
        onSchedule = nullptr;
        std::vector<std::string> actual;
        size_t call = 0;
        for (const ScriptCall& c : engine->calls()) {
            if (c.op == "executeSchedule") {
                actual.push_back("call " + std::to_string(calledHandlers.at(call++)));
            } else if (c.op == "removeScriptHandler") {
                actual.push_back("remove " + std::to_string(c.ints[0]));
            }
        }
        EXPECT_EQ(expected, actual);
        EXPECT_GT(std::count_if(expected.begin(), expected.end(),
                                [](const std::string& e) { return e.compare(0, 7, "remove ") == 0; }),
                  0);
        scheduler->unscheduleAllSelectors();
        drain();
    }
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
