#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCDirectorCaller.h"
#include "CCDisplayLinkDirector.h"
#include "CCScene.h"
#include "CCScheduler.h"
#include "CCTouchDispatcher.h"
#include "DirectorHarness.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "GLTestContext.h"
#include "TrackedObject.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// A scene that logs its life: "A.enter", "A.entered" (transition did
// finish), "A.exit", "A.cleanup", "A.visit", "A.dies".
class RecScene : public CCScene
{
public:
    static RecScene* create(const std::string& name, Log* log)
    {
        RecScene* s = new RecScene(name, log);
        s->init();
        s->autorelease();
        return s;
    }
    ~RecScene() override { log->push_back(name + ".dies"); }
    void onEnter() override { log->push_back(name + ".enter"); CCScene::onEnter(); }
    void onEnterTransitionDidFinish() override
    {
        log->push_back(name + ".entered");
        CCScene::onEnterTransitionDidFinish();
    }
    void onExit() override { log->push_back(name + ".exit"); CCScene::onExit(); }
    void cleanup() override { log->push_back(name + ".cleanup"); CCScene::cleanup(); }
    void visit() override
    {
        if (logVisits) log->push_back(name + ".visit");
        CCScene::visit();
    }

    std::string name;
    Log* log;
    bool logVisits = false;

private:
    RecScene(const std::string& n, Log* l) : name(n), log(l) {}
};

// Counts the scheduler's per-frame updates.
class UpdateCounter : public CCObject
{
public:
    void update(float dt) override
    {
        ++updates;
        lastDt = dt;
    }
    int updates = 0;
    float lastDt = -1;
};

class DirectorTest : public ::testing::Test
{
protected:
    Log take()
    {
        Log l = log;
        log.clear();
        return l;
    }
    Log log;
};

// ---- projection

struct ProjectionCase
{
    float frameW, frameH;
    int viewport[4];
    float left, right, bottom, top;
};

TEST_F(DirectorTest, ViewportIsWidenedToTheScreenAspect)
{
    const ProjectionCase cases[] = {
        {800, 480, {0, 0, 800, 480}, 0, 800, 0, 480},
        // The wider screen: dx = (1136 - 800 * 4/3) / (4/3) = 52.
        {1136, 640, {0, 0, 1136, 640}, -26, 826, 0, 480},
        // Taller ones grow in y.
        {960, 640, {0, 0, 960, 640}, 0, 800, -80.0f / 3, 480 + 80.0f / 3},
        {1024, 768, {0, 0, 1024, 768}, 0, 800, -60, 540},
        // Within 0.01 of the design's aspect counts as equal.
        {801, 480, {0, 0, 800, 480}, 0, 800, 0, 480},
    };
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH);
        DirectorHarness h(800, 480, c.frameW, c.frameH);
        EXPECT_EQ(kCCDirectorProjection2D, h.director()->getProjection());
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.viewport[i], vp[i], 1) << "viewport " << i;
        }
        kmMat4 m;
        kmGLGetMatrix(KM_GL_PROJECTION, &m);
        // Orthographic: m0 = 2 / (r - l), m12 = -(r + l) / (r - l).
        float width = 2 / m.mat[0], sum = -m.mat[12] * width;
        float height = 2 / m.mat[5], sumY = -m.mat[13] * height;
        EXPECT_NEAR(c.left, (sum - width) / 2, 0.01);
        EXPECT_NEAR(c.right, (sum + width) / 2, 0.01);
        EXPECT_NEAR(c.bottom, (sumY - height) / 2, 0.01);
        EXPECT_NEAR(c.top, (sumY + height) / 2, 0.01);
        EXPECT_FLOAT_EQ(-2.0f / 2048, m.mat[10]);
    }
}

TEST_F(DirectorTest, OtherProjectionModesAndUnknownValues)
{
    DirectorHarness h(800, 480, 800, 480);
    CCDirector* d = h.director();
    EXPECT_FLOAT_EQ(480 / 1.1566f, d->getZEye());

    d->setProjection(kCCDirectorProjection3D);
    kmMat4 m3d;
    kmGLGetMatrix(KM_GL_PROJECTION, &m3d);
    // Perspective: the w row takes -z.
    EXPECT_FLOAT_EQ(-1.0f, m3d.mat[11]);
    EXPECT_EQ(kCCDirectorProjection3D, d->getProjection());

    // An unknown mode sets the viewport and is stored, but no matrix changes.
    glViewport(0, 0, 1, 1);
    d->setProjection((ccDirectorProjection)7);
    kmMat4 after;
    kmGLGetMatrix(KM_GL_PROJECTION, &after);
    EXPECT_EQ(0, memcmp(&m3d, &after, sizeof m3d));
    EXPECT_EQ(7, (int)d->getProjection());
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(800, vp[2]);
    // Later tests of the same process draw with the usual projection.
    d->setProjection(kCCDirectorProjectionDefault);
}

TEST_F(DirectorTest, SizesAndCoordinates)
{
    DirectorHarness h(800, 480, 800, 480);
    CCDirector* d = h.director();
    EXPECT_EQ(800, d->getWinSize().width);
    EXPECT_EQ(480, d->getWinSizeInPixels().height);
    EXPECT_EQ(480, d->getVisibleSize().height);
    EXPECT_EQ(0, d->getVisibleOrigin().x);
    EXPECT_EQ(1.0f, d->getContentScaleFactor());
    CCPoint gl = d->convertToGL(CCPoint(10, 30));
    EXPECT_EQ(10, gl.x);
    EXPECT_EQ(450, gl.y);
    EXPECT_EQ(30, d->convertToUI(gl).y);
    EXPECT_EQ((long)TypeInfo::hashClassName("CCDirector"), d->getClassTypeInfo());
    EXPECT_EQ(TypeInfo::hashClassName("ccdirector"), TypeInfo::hashClassName("CCDirector"));
}

// ---- scene stack

TEST_F(DirectorTest, SceneStackSwitchesAtTheNextFrame)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    CCDirector* d = h.director();
    RecScene* a = RecScene::create("A", &log);
    d->runWithScene(a);
    EXPECT_TRUE(take().empty()) << "nothing happens before the frame";
    h.tick();
    EXPECT_EQ((Log{"A.enter", "A.entered"}), take());
    EXPECT_EQ(a, d->getRunningScene());

    // Pushed over: exited, not cleaned up; back on top: entered again.
    d->pushScene(RecScene::create("B", &log));
    h.tick();
    EXPECT_EQ((Log{"A.exit", "B.enter", "B.entered"}), take());
    d->popScene();
    h.tick();
    EXPECT_EQ((Log{"B.exit", "B.cleanup", "B.dies", "A.enter", "A.entered"}), take());

    RecScene* c = RecScene::create("C", &log);
    d->replaceScene(c);
    h.tick();
    EXPECT_EQ((Log{"A.exit", "A.cleanup", "A.dies", "C.enter", "C.entered"}), take());
    EXPECT_EQ(c, d->getRunningScene());
}

// Scripts may replace a scene before any runs: the scene then simply runs.
TEST_F(DirectorTest, ReplaceSceneWithAnEmptyStackRunsTheScene)
{
    DirectorHarness h;
    CCDirector* d = h.director();
    d->replaceScene(RecScene::create("A", &log));
    h.tick();
    EXPECT_EQ((Log{"A.enter", "A.entered"}), take());
    ASSERT_NE(nullptr, d->getRunningScene());
    d->replaceScene(RecScene::create("B", &log));
    h.tick();
    EXPECT_EQ((Log{"A.exit", "A.cleanup", "A.dies", "B.enter", "B.entered"}), take());
}

// ---- the frame loop

TEST_F(DirectorTest, StoppedAnimationRunsOnlyTheHookAndKeepsThePool)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    auto* d = static_cast<CCDisplayLinkDirector*>(h.director());
    d->runWithScene(CCScene::create());
    h.tick();
    unsigned int frames = d->getTotalFrames();
    int hooks = h.app.mainLoopCalls;

    d->stopAnimation();
    std::vector<std::string> deaths;
    (new TrackedObject("kept", &deaths))->autorelease();
    h.ticks(3);
    EXPECT_EQ(hooks + 3, h.app.mainLoopCalls);
    EXPECT_EQ(frames, d->getTotalFrames());
    EXPECT_TRUE(deaths.empty()) << "the pool is not drained while stopped";

    d->startAnimation();
    h.tick();
    EXPECT_EQ(frames + 1, d->getTotalFrames());
    EXPECT_EQ(std::vector<std::string>{"kept"}, deaths);
}

TEST_F(DirectorTest, PausedDirectorDrawsFourTimesASecondWithoutTicking)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    CCDirector* d = h.director();
    d->runWithScene(CCScene::create());
    UpdateCounter counter;
    d->getScheduler()->scheduleUpdateForTarget(&counter, 0, false);
    h.tick();
    EXPECT_EQ(1, counter.updates);

    d->pause();
    d->pause();
    EXPECT_TRUE(d->isPaused());
    EXPECT_DOUBLE_EQ(0.25, h.app.intervals.back());
    // The frame driver now ticks every 15th display refresh.
    EXPECT_EQ(15, CCDirectorCaller::sharedDirectorCaller()->getInterval());
    unsigned int frames = d->getTotalFrames();
    h.ticks(4, 0.25);
    EXPECT_EQ(frames + 4, d->getTotalFrames());
    EXPECT_EQ(1, counter.updates);

    // The first delta after resuming counts from the resume, not from the
    // last frame drawn.
    h.advance(2.0);
    d->resume();
    EXPECT_DOUBLE_EQ(1.0 / 60, h.app.intervals.back());
    h.tick(0.5);
    EXPECT_EQ(2, counter.updates);
    EXPECT_NEAR(0.5, counter.lastDt, 1e-4);
    d->getScheduler()->unscheduleUpdateForTarget(&counter);
}

// A clock that a test sets freely, also backwards.
class SettableClock : public CCClockSource
{
public:
    double now() override { return t; }
    void sleep(double s) override { t += s; }
    double t = 100;
};

TEST_F(DirectorTest, DeltaTimeIsNeverNegativeAndNeverClamped)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    SettableClock clock;
    CCClock::setSource(&clock);
    CCDirector* d = h.director();
    d->runWithScene(CCScene::create());

    clock.t += 0.5;
    d->mainLoop();
    EXPECT_NEAR(0.5, d->getDeltaTime(), 1e-4);
    clock.t -= 3;
    d->mainLoop();
    EXPECT_EQ(0.0f, d->getDeltaTime());
    clock.t += 120;  // counted from the backward reading
    d->mainLoop();
    EXPECT_NEAR(120.0, d->getDeltaTime(), 1e-3);
    CCClock::setSource(&h.clock);
}

// A clock that moves by frame periods: the director takes each frame's delta
// as its animation interval, exactly, whatever the clock's rounding; a frame
// the clock did not move to (the first after a resume) gets 0.
class FramePacedSettableClock : public SettableClock
{
public:
    bool isFramePaced() const override { return true; }
};

TEST_F(DirectorTest, AFramePacedClockGivesEveryFrameTheFramePeriod)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    FramePacedSettableClock clock;
    // Far from a whole second, where the time of day's microseconds round
    // differently from one frame to the next.
    clock.t = 1234.567891;
    CCClock::setSource(&clock);
    CCDirector* d = h.director();
    d->runWithScene(CCScene::create());
    struct Step
    {
        double interval; // set before the frames (0: unchanged)
        double advance;  // the clock's move before each frame
        int frames;
        float delta;
    };
    const Step steps[] = {
        {0, 1.0 / 60, 50, (float)(1.0 / 60)},
        {0, 0.0, 2, 0.0f},
        {1.0 / 30, 2.0 / 60, 20, (float)(1.0 / 30)},
        {1.0 / 60, 1.0 / 60, 20, (float)(1.0 / 60)},
    };
    for (const Step& step : steps) {
        if (step.interval > 0) {
            d->setAnimationInterval(step.interval);
        }
        for (int i = 0; i < step.frames; ++i) {
            clock.t += step.advance;
            d->mainLoop();
            ASSERT_EQ(step.delta, d->getDeltaTime()) << "interval " << step.interval << ", frame " << i;
        }
    }
    // The first frame after a resume counts from the resume: nothing yet.
    d->pause();
    d->resume();
    d->mainLoop();
    EXPECT_EQ(0.0f, d->getDeltaTime());
    clock.t += 1.0 / 60;
    d->mainLoop();
    EXPECT_EQ((float)(1.0 / 60), d->getDeltaTime());
    CCClock::setSource(&h.clock);
}

TEST_F(DirectorTest, StatisticsSwitchCountsWithoutLabels)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    DirectorHarness h;
    CCDirector* d = h.director();
    d->runWithScene(CCScene::create());
    d->setDisplayStats(true);
    EXPECT_TRUE(d->isDisplayStats());
    g_uNumberOfDraws = 42;
    h.ticks(2);
    EXPECT_EQ(0u, g_uNumberOfDraws);
    d->setDisplayStats(false);
}

TEST_F(DirectorTest, ServiceSettersAndNotificationNode)
{
    DirectorHarness h;
    CCDirector* d = h.director();
    CCTouchDispatcher* td = d->getTouchDispatcher();
    unsigned int before = td->retainCount();
    d->setTouchDispatcher(td);
    EXPECT_EQ(before, td->retainCount());

    CCNode* node = CCNode::create();
    d->setNotificationNode(node);
    d->setNotificationNode(node);
    EXPECT_EQ(node, d->getNotificationNode());
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(1u, node->retainCount());
    d->setNotificationNode(NULL);
}

// ---- the end

// Writes its exit, cleanup and visits to stderr once told to, so that a
// death test can see what the last tick did.
class StderrScene : public CCScene
{
public:
    static StderrScene* create()
    {
        StderrScene* s = new StderrScene();
        s->init();
        s->autorelease();
        return s;
    }
    void onExit() override { say("exit;"); CCScene::onExit(); }
    void cleanup() override { say("cleanup;"); CCScene::cleanup(); }
    void visit() override { say("visit;"); CCScene::visit(); }
    bool speak = false;

private:
    void say(const char* what)
    {
        if (speak) {
            fputs(what, stderr);
        }
    }
};

TEST_F(DirectorTest, PoppingTheLastSceneEndsAtTheNextTickWithoutDrawing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DirectorHarness h;
            StderrScene* a = StderrScene::create();
            h.director()->runWithScene(a);
            h.tick();
            h.director()->popScene();
            if (h.app.willGameOverCalls != 1) {
                fputs("no will-game-over call;", stderr);
            }
            a->speak = true;
            h.app.onMainLoop = [] { fputs("hook;", stderr); };
            h.tick();
            fputs("returned", stderr);
        },
        ::testing::ExitedWithCode(0), "^hook;exit;cleanup;$");
}

// The game ends once: the will-game-over hook runs for the first end() only;
// a second end(), and one from inside the hook, change nothing, and the next
// tick still purges and exits.
TEST_F(DirectorTest, EndingAgainChangesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DirectorHarness h;
            h.director()->runWithScene(CCScene::create());
            h.tick();
            h.app.onWillGameOver = [&h] { h.director()->end(); };
            h.director()->end();
            h.director()->end();
            fprintf(stderr, "calls=%d;", h.app.willGameOverCalls);
            h.tick();
            fputs("returned", stderr);
        },
        ::testing::ExitedWithCode(0), "^calls=1;$");
}

TEST_F(DirectorTest, SceneAssertions)
{
    SKIP_UNLESS_NO_SCENE_HAS_RUN();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DirectorHarness h;
    CCDirector* d = h.director();
    EXPECT_DEATH(d->popScene(), "m_pRunningScene != __null");
    EXPECT_DEATH(d->runWithScene(NULL), "pScene != __null");
    d->runWithScene(CCScene::create());
    h.tick();
    EXPECT_DEATH(d->runWithScene(CCScene::create()), "m_pRunningScene == __null");
    EXPECT_DEATH(d->setOpenGLView(NULL), "pobOpenGLView");
}

} // namespace

// The GL driver keeps compiled shaders in a cache folder of the user's
// ($XDG_CACHE_HOME, else ~/.cache) and says on standard error when it cannot
// make it there. The tests keep it in the build folder: they write nothing
// into the user's folders, and what a test reads from standard error (the
// death tests above) holds with any cache folder. The director's tests run
// again in a process of their own, with a cache folder of their own and
// with one that cannot be made.
TEST(DirectorCacheTest, TheTestsKeepTheShaderCacheOutOfTheUsersFolders)
{
    TempDir folder;
    folder.write("cache/.keep", "");
    folder.write("cache-is-a-file", "");
    const char* const cases[] = {"cache", "cache-is-a-file/cache"};
    for (const char* cache : cases) {
        std::string error;
        const int status = runThisTestBinary("DirectorTest.*", {"XDG_CACHE_HOME=" + folder.file(cache)}, "",
                                             folder.file("run.log"), &error);
        ASSERT_TRUE(error.empty()) << cache << ": " << error;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cache << ":\n" << folder.read("run.log");
    }
    EXPECT_FALSE(folder.exists("cache/mesa_shader_cache"));
}
