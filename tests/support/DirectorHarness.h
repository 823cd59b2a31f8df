#ifndef TARVEX_TEST_DIRECTOR_HARNESS_H
#define TARVEX_TEST_DIRECTOR_HARNESS_H

// The manual-tick director: an application object that records the
// director's calls into it, the shared director with the platform's GL view
// attached at a chosen design size, and frames stepped one at a time with a
// chosen delta time through the frame driver (no sleeping).

#include <functional>
#include <vector>

#include "CCApplication.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCManualClock.h"

class TestApplication : public engine2d::CCApplication
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    bool applicationMainLoop() override;
    void applicationWillGameOver() override
    {
        ++willGameOverCalls;
        if (onWillGameOver) {
            onWillGameOver();
        }
    }
    void setAnimationInterval(double interval) override;

    int mainLoopCalls = 0;
    int willGameOverCalls = 0;
    // Every interval the director asked for, in order.
    std::vector<double> intervals;
    // Runs inside each main-loop hook call.
    std::function<void()> onMainLoop;
    // Runs inside each will-game-over hook call.
    std::function<void()> onWillGameOver;
};

// For a test that needs the shared director as a new process has it (no
// scene run yet): it skips when an earlier test of the same process ran one.
// CTest runs each test in a process of its own, where it always runs.
#define SKIP_UNLESS_NO_SCENE_HAS_RUN()                                                           \
    do {                                                                                         \
        if (engine2d::CCDirector::sharedDirector()->getRunningScene()) {                         \
            GTEST_SKIP() << "needs a director that has run no scene (a process of its own)";     \
        }                                                                                        \
    } while (0)

class DirectorHarness
{
public:
    // Opens the offscreen GL test window, then attaches the shared GL view
    // (the window's size, or frameWidth x frameHeight when those are > 0) with
    // a show-all design resolution of designWidth x designHeight.
    // Time then moves only by ticks (and advance): a manual clock is the
    // engine clock while the harness lives.
    DirectorHarness(float designWidth = 800, float designHeight = 480, float frameWidth = 0,
                    float frameHeight = 0);
    ~DirectorHarness();
    DirectorHarness(const DirectorHarness&) = delete;
    DirectorHarness& operator=(const DirectorHarness&) = delete;

    engine2d::CCDirector* director() const { return engine2d::CCDirector::sharedDirector(); }
    engine2d::CCEGLView* view() const { return engine2d::CCEGLView::sharedOpenGLView(); }
    // Makes the scene the running one (run, or replace the one running) and
    // ticks once so that it has entered.
    void show(engine2d::CCScene* scene);
    // One tick of the frame driver, dt seconds after the previous one.
    void tick(double dt = 1.0 / 60);
    void ticks(int n, double dt = 1.0 / 60);
    // Moves the clock on without a tick.
    void advance(double seconds) { clock.advance(seconds); }

    engine2d::CCManualClock clock;

    TestApplication app;
};

#endif
