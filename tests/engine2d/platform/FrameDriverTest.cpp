#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCFramePacedClock.h"
#include "CCManualClock.h"
#include "CCThread.h"
#include "CCTime.h"
#include "CCCommon.h"
#include "FakePlatformBackend.h"

using namespace engine2d;

namespace {

// Installs a manual clock and records the clock time of every tick.
class FrameDriverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Unlinked, with the interval at 1, as a new process has it,
        // whatever a test before this one left.
        CCDirectorCaller::destroy();
        CCClock::setSource(&clock);
        CCDirectorCaller::setTickCallback([this] { ticks.push_back(CCClock::now()); });
    }
    void TearDown() override
    {
        CCDirectorCaller::setTickCallback(nullptr);
        CCClock::setSource(nullptr);
    }

    CCManualClock clock;
    FakePlatformBackend backend;
    std::vector<double> ticks;
};

} // namespace

TEST_F(FrameDriverTest, IntervalIsSecondsTimesSixtyTruncatedAndNeverZero)
{
    struct Row { double seconds; int interval; } rows[] = {
        {1.0 / 60, 1}, {1.0 / 30, 2}, {1.0 / 20, 3}, {0.05, 3}, {1.0 / 59, 1},
        {1.0 / 61, 1}, {0.0, 1}, {-1.0, 1}, {1e300, 216000},
    };
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    EXPECT_EQ(1, caller->getInterval());
    EXPECT_FALSE(caller->isLinked());
    for (const Row& row : rows) {
        caller->setAnimationInterval(row.seconds);
        EXPECT_EQ(row.interval, caller->getInterval()) << row.seconds;
        EXPECT_TRUE(caller->isLinked());
    }
}

TEST_F(FrameDriverTest, TicksAtTheIntervalOnTheEngineClock)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->setAnimationInterval(1.0 / 30);
    // One simulated second at interval 2 (every 1/30 s): 30 ticks.
    EXPECT_EQ(30u, caller->runLoop(30));
    ASSERT_EQ(30u, ticks.size());
    EXPECT_DOUBLE_EQ(0.0, ticks.front());
    EXPECT_NEAR(29.0 / 30, ticks.back(), 1e-9);
    EXPECT_GE(backend.pumps, 30);
}

TEST_F(FrameDriverTest, NewIntervalTakesEffectAtOnce)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->setAnimationInterval(1.0 / 10);  // interval 6
    EXPECT_TRUE(caller->pollTick());
    EXPECT_FALSE(caller->pollTick());
    EXPECT_NEAR(0.1, caller->secondsUntilNextTick(), 1e-9);
    clock.advance(0.02);
    caller->setAnimationInterval(1.0 / 60);  // relinks: due now
    EXPECT_TRUE(caller->pollTick());
    clock.advance(1.0 / 60);
    EXPECT_TRUE(caller->pollTick());
    EXPECT_EQ(3u, ticks.size());
}

TEST_F(FrameDriverTest, LateTicksAreNotMadeUp)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->startMainLoop();
    EXPECT_TRUE(caller->pollTick());
    clock.advance(0.5);  // thirty periods late
    EXPECT_TRUE(caller->pollTick());
    EXPECT_FALSE(caller->pollTick());
    EXPECT_NEAR(1.0 / 60, caller->secondsUntilNextTick(), 1e-9);
}

TEST_F(FrameDriverTest, LoopEndsOnQuitOnDestroyAndOnStop)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->startMainLoop();
    backend.quitRequested = true;
    EXPECT_EQ(0u, caller->runLoop());
    backend.quitRequested = false;

    // The director ending from inside a tick destroys the caller.
    CCDirectorCaller::setTickCallback([&] {
        ticks.push_back(CCClock::now());
        if (ticks.size() == 3) CCDirectorCaller::destroy();
    });
    EXPECT_EQ(3u, caller->runLoop());
    EXPECT_FALSE(caller->isLinked());
    EXPECT_EQ(1, caller->getInterval());

    caller->startMainLoop();
    CCDirectorCaller::setTickCallback([&] { caller->stopLoop(); });
    EXPECT_EQ(1u, caller->runLoop());
}

// Asked after each round of events, the stop before a tick ends the loop
// without running that tick: a frame that ends the game leaves its next tick
// to the loop's owner, and the ticks counted are the ones run.
TEST_F(FrameDriverTest, StopBeforeTickEndsTheLoopWithoutRunningTheTick)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->startMainLoop();
    const size_t stopAfter[] = {0, 1, 4};
    for (size_t n : stopAfter) {
        ticks.clear();
        std::vector<double> ends;
        caller->setTickEnds(&ends);
        caller->setStopBeforeTick([&] { return ticks.size() >= n; });
        EXPECT_EQ(n, caller->runLoop(100)) << n;
        EXPECT_EQ(n, ticks.size());
        EXPECT_EQ(n, ends.size());
    }
    caller->setStopBeforeTick(nullptr);
    caller->setTickEnds(NULL);
    ticks.clear();
    EXPECT_EQ(3u, caller->runLoop(3));
}

// An alert raised by a frame is handed to the platform and the frames go on;
// quitting afterwards ends the loop as it would without one.
TEST_F(FrameDriverTest, AnAlertHoldsUpNeitherTheFramesNorTheQuit)
{
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->startMainLoop();
    CCDirectorCaller::setTickCallback([&] {
        ticks.push_back(CCClock::now());
        if (ticks.size() == 2) CCMessageBox("Get data from file(x) failed!", "Notification");
        if (ticks.size() == 5) backend.quitRequested = true;
    });
    EXPECT_EQ(5u, caller->runLoop());
    ASSERT_EQ(1u, backend.alerts.size());
    EXPECT_EQ("Notification", backend.alerts[0].first);
    backend.quitRequested = false;
}

namespace {

// The real time under a frame-paced clock: it records the sleeps asked of it.
class RecordingRealClock : public CCManualClock
{
public:
    void sleep(double seconds) override
    {
        sleeps.push_back(seconds);
        advance(seconds);
    }
    std::vector<double> sleeps;
};

} // namespace

// A run of a set number of frames: the game's clock moves by exactly one
// period a frame, and paced, the wait after a frame is what is left of the
// period after its work (none after a frame that took a period or more,
// and the pacing goes on from there); unpaced, nothing is waited for.
TEST_F(FrameDriverTest, AFramePacedRunWaitsForWhatIsLeftOfThePeriodAfterTheWork)
{
    const double period = 1.0 / 60;
    // Seconds of real time each frame's work takes.
    const std::vector<double> work = {0, 0.005, 0.010, 0.014, period, 0.030, 0.002, 0.001};
    for (bool unpaced : {false, true}) {
        RecordingRealClock real;
        CCFramePacedClock paced(0.0, unpaced, &real);
        CCClock::setSource(&paced);
        size_t n = 0;
        ticks.clear();
        CCDirectorCaller::setTickCallback([&] {
            ticks.push_back(CCClock::now());
            real.advance(work[n++]);
        });
        CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
        caller->setAnimationInterval(period);
        ASSERT_EQ(work.size(), caller->runLoop((unsigned)work.size())) << unpaced;
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(i * period, ticks[i], 1e-9) << "frame " << i << (unpaced ? ", unpaced" : "");
        }
        std::vector<double> expected;
        for (size_t i = 0; !unpaced && i + 1 < work.size(); ++i) {
            if (work[i] < period - 1e-12) {
                expected.push_back(period - work[i]);
            }
        }
        ASSERT_EQ(expected.size(), real.sleeps.size()) << (unpaced ? "unpaced" : "paced");
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(expected[i], real.sleeps[i], 1e-9) << "wait " << i;
        }
        CCClock::setSource(&clock);
    }
}

namespace {

// A real clock the test sets by hand, also back in time.
class SettableRealClock : public CCClockSource
{
public:
    double now() override { return t; }
    void sleep(double seconds) override
    {
        sleeps.push_back(seconds);
        t += seconds;
    }
    double t = 100.0;
    std::vector<double> sleeps;
};

} // namespace

// The real clock of a paced run goes back (set by hand), jumps ahead (the
// machine slept), or a wait of nothing or of no number is asked for: no
// wait is longer than the period asked for, none is negative, and after a
// jump the frames are paced again from there (no burst to catch up).
TEST(FramePacedClockTest, WaitsNeverExceedThePeriodNorCatchUpAfterAJump)
{
    const double period = 1.0 / 60;
    struct Row
    {
        const char* what;
        double jump;                  // real time moved during the frame's work
        double wait;                  // asked of the paced clock
        std::vector<double> expected; // waits asked of the real clock
        double moved;                 // how far the paced clock moved
    } rows[] = {
        {"the real clock went back", -10.0, period, {period}, period},
        {"the real clock jumped ahead", 1000.0, period, {}, period},
        {"a wait of nothing", 0.002, 0.0, {}, 0.0},
        {"a wait of no number", 0.002, std::nan(""), {}, 0.0},
        {"a negative wait", 0.002, -period, {}, 0.0},
    };
    for (const Row& row : rows) {
        SettableRealClock real;
        CCFramePacedClock paced(0.0, false, &real);
        real.t += row.jump;
        paced.sleep(row.wait);
        ASSERT_EQ(row.expected.size(), real.sleeps.size()) << row.what;
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_NEAR(row.expected[i], real.sleeps[i], 1e-9) << row.what;
        }
        EXPECT_NEAR(row.moved, paced.now(), 1e-12) << row.what;
        // The next frame, with 5 ms of work, waits what is left of a period
        // (after the work since the last wait, when nothing was waited for).
        real.sleeps.clear();
        real.t += 0.005;
        paced.sleep(period);
        ASSERT_EQ(1u, real.sleeps.size()) << row.what;
        EXPECT_NEAR(period - 0.005 - (row.moved > 0 ? 0 : row.jump), real.sleeps[0], 1e-9) << row.what;
    }
}

TEST(FrameStepTest, SteppingMovesTimeOnlyByTheGivenDelta)
{
    std::vector<double> ticks;
    CCDirectorCaller::setTickCallback([&] { ticks.push_back(CCClock::now()); });
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    caller->stepFrame(0.0);
    double start = ticks[0];
    caller->stepFrame(0.25);
    caller->stepFrame(1.0 / 60);
    ASSERT_EQ(3u, ticks.size());
    EXPECT_DOUBLE_EQ(start + 0.25, ticks[1]);
    EXPECT_DOUBLE_EQ(start + 0.25 + 1.0 / 60, ticks[2]);
    EXPECT_DOUBLE_EQ(ticks[2], CCClock::now());
    CCDirectorCaller::setTickCallback(nullptr);
    // Stepping left its own clock in place, stopped a quarter of a second
    // ahead of real time: the tests after this one read the system's.
    CCClock::setSource(nullptr);
}

// How long this process has run, from the kernel's record of its start (in
// clock ticks since boot) and the boot-time clock: no assumption about how
// long the process or the machine has been up.
static double processAgeSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces; the fields after it are plain.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // starttime is field 22; the state (field 3) is the first after the name.
    for (int i = 3; i < 22; ++i) {
        fields >> field;
    }
    unsigned long long startTicks = 0;
    fields >> startTicks;
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return (double)boot.tv_sec + boot.tv_nsec / 1e9 - (double)startTicks / (double)sysconf(_SC_CLK_TCK);
}

TEST(TimeTest, MillisecondsCountFromProcessStart)
{
    // The count is the engine clock's, which starts with the process (not
    // with the machine): it never exceeds the process's own age, give or
    // take the second the start is aligned to and a clock tick.
    CCClock::setSource(nullptr);
    const double before = CCClock::now();
    int ms = CCTime::getNowMSTime();
    const double after = CCClock::now();
    const double age = processAgeSeconds();
    EXPECT_GE(ms, 0);
    EXPECT_GE(ms, (int)std::floor(before * 1000.0));
    EXPECT_LE(ms, (int)std::floor(after * 1000.0));
    EXPECT_GT(age, 0.0);
    EXPECT_LE(ms / 1000.0, age + 1.0 + 1.0 / (double)sysconf(_SC_CLK_TCK));
    EXPECT_LE(ms, CCTime::getNowMSTime());
}

TEST(TimeTest, MillisecondsFollowTheEngineClockAndSaturate)
{
    CCManualClock clock(1.5);
    CCClock::setSource(&clock);
    EXPECT_EQ(1500, CCTime::getNowMSTime());
    clock.advance(20 * 86400.0);  // twenty days of running still fits
    EXPECT_EQ(1728001500, CCTime::getNowMSTime());
    clock.advance(10 * 86400.0);
    EXPECT_EQ(INT_MAX, CCTime::getNowMSTime());
    CCClock::setSource(nullptr);
}

TEST(TimeTest, TimeOfDayMovesWithTheEngineClock)
{
    CCManualClock clock(0.0);
    CCClock::setSource(&clock);
    cc_timeval a, b;
    EXPECT_EQ(0, CCTime::gettimeofdayEngine2d(&a, nullptr));
    clock.advance(2.25);
    CCTime::gettimeofdayEngine2d(&b, nullptr);
    EXPECT_NEAR(2.25, CCTime::timersubEngine2d(&a, &b), 1e-5);
    EXPECT_GT(a.tv_sec, 1600000000L);  // a real wall-clock time
    EXPECT_EQ(0, CCTime::gettimeofdayEngine2d(nullptr, nullptr));
    CCClock::setSource(nullptr);
}

TEST(TimeTest, ManualFrameDeltasRoundTheSameWayOnEveryRun)
{
    // The wall base is a whole second, so under a manual clock the time of
    // day has no fraction of its own: sixty steps of 1/60 s always measure
    // the same microseconds, whenever the process started.
    EXPECT_EQ(CCClock::wallTimeAtStart(), std::floor(CCClock::wallTimeAtStart()));
    CCManualClock clock(0.0);
    CCClock::setSource(&clock);
    cc_timeval prev, now;
    CCTime::gettimeofdayEngine2d(&prev, nullptr);
    EXPECT_EQ(0, prev.tv_usec);
    std::vector<long> deltas;
    for (int i = 0; i < 60; ++i) {
        clock.advance(1.0 / 60);
        CCTime::gettimeofdayEngine2d(&now, nullptr);
        deltas.push_back((now.tv_sec - prev.tv_sec) * 1000000L + (now.tv_usec - prev.tv_usec));
        prev = now;
    }
    long total = 0;
    for (long d : deltas) total += d;
    EXPECT_EQ(1000000L, total);
    CCClock::setSource(nullptr);
}

TEST(TimeTest, WorkerPoolIsKeptByItsHolder)
{
    CCThread holder;
    EXPECT_FALSE(holder.hasAutoreleasePool());
    holder.createAutoreleasePool();
    EXPECT_TRUE(holder.hasAutoreleasePool());
}
