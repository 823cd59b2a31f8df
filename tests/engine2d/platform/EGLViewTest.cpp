#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CCEGLView.h"
#include "CCEGLViewProtocol.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "FakePlatformBackend.h"
#include "GLTestContext.h"
#include "SelfProcess.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

class TestView : public CCEGLViewProtocol
{
public:
    void end() override {}
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// Writes each delegate call as "phase id@(x,y)<(px,py) ..." with the touches
// sorted by id, and the reference count each touch had during the call.
class RecordingDelegate : public EGLTouchDelegate
{
public:
    void touchesBegan(CCSet* s, CCEvent* e) override { record("began", s, e); }
    void touchesMoved(CCSet* s, CCEvent* e) override { record("moved", s, e); }
    void touchesEnded(CCSet* s, CCEvent* e) override { record("ended", s, e); }
    void touchesCancelled(CCSet* s, CCEvent* e) override { record("cancelled", s, e); }

    std::vector<std::string> calls;
    std::vector<unsigned int> retainCounts;

private:
    void record(const char* phase, CCSet* set, CCEvent* event)
    {
        EXPECT_EQ(nullptr, event);
        std::vector<CCTouch*> touches;
        for (CCSetIterator it = set->begin(); it != set->end(); ++it) {
            touches.push_back(static_cast<CCTouch*>(*it));
        }
        std::sort(touches.begin(), touches.end(),
                  [](CCTouch* a, CCTouch* b) { return a->getID() < b->getID(); });
        std::string line = phase;
        for (CCTouch* t : touches) {
            char buf[96];
            CCPoint p = t->getLocationInView(), q = t->getPreviousLocationInView();
            snprintf(buf, sizeof(buf), " %d@(%g,%g)<(%g,%g)", t->getID(), p.x, p.y, q.x, q.y);
            line += buf;
            retainCounts.push_back(t->retainCount());
        }
        calls.push_back(line);
    }
};

struct Step
{
    char phase;  // b, m, e, c
    std::vector<int> ids;
    std::vector<float> xs, ys;
};

void run(CCEGLViewProtocol& view, const Step& step)
{
    std::vector<int> ids = step.ids;
    std::vector<float> xs = step.xs, ys = step.ys;
    xs.resize(ids.size());
    ys.resize(ids.size());
    int n = (int)ids.size();
    switch (step.phase) {
    case 'b': view.handleTouchesBegin(n, ids.data(), xs.data(), ys.data()); break;
    case 'm': view.handleTouchesMove(n, ids.data(), xs.data(), ys.data()); break;
    case 'e': view.handleTouchesEnd(n, ids.data(), xs.data(), ys.data()); break;
    default: view.handleTouchesCancel(n, ids.data(), xs.data(), ys.data()); break;
    }
}

} // namespace

TEST(EGLViewProtocolTest, DesignResolutionTable)
{
    struct Row
    {
        float frameW, frameH;
        ResolutionPolicy policy;
        float scaleX, scaleY;
        float vpX, vpY, vpW, vpH;
        float visW, visH, visX, visY;
    } rows[] = {
        {960, 640, kResolutionShowAll, 1.2f, 1.2f, 0, 32, 960, 576, 800, 480, 0, 0},
        {960, 640, kResolutionNoBorder, 4.f / 3, 4.f / 3, -53.333f, 0, 1066.667f, 640, 720, 480, 40, 0},
        {960, 640, kResolutionExactFit, 1.2f, 4.f / 3, 0, 0, 960, 640, 800, 480, 0, 0},
        {1136, 640, kResolutionShowAll, 4.f / 3, 4.f / 3, 34.667f, 0, 1066.667f, 640, 800, 480, 0, 0},
        {1136, 640, kResolutionNoBorder, 1.42f, 1.42f, 0, -20.8f, 1136, 681.6f, 800, 450.704f, 0, 14.648f},
        {1136, 640, kResolutionExactFit, 1.42f, 4.f / 3, 0, 0, 1136, 640, 800, 480, 0, 0},
        {800, 480, kResolutionShowAll, 1, 1, 0, 0, 800, 480, 800, 480, 0, 0},
        {1024, 768, kResolutionShowAll, 1.28f, 1.28f, 0, 76.8f, 1024, 614.4f, 800, 480, 0, 0},
        {1024, 768, kResolutionNoBorder, 1.6f, 1.6f, -128, 0, 1280, 768, 640, 480, 80, 0},
        {1024, 768, kResolutionExactFit, 1.28f, 1.6f, 0, 0, 1024, 768, 800, 480, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.frameW << "x" << r.frameH << " policy " << r.policy);
        TestView view;
        view.setFrameSize(r.frameW, r.frameH);
        view.setDesignResolutionSize(800, 480, r.policy);
        EXPECT_NEAR(r.scaleX, view.getScaleX(), 1e-4);
        EXPECT_NEAR(r.scaleY, view.getScaleY(), 1e-4);
        const CCRect& vp = view.getViewPortRect();
        EXPECT_NEAR(r.vpX, vp.origin.x, 1e-2);
        EXPECT_NEAR(r.vpY, vp.origin.y, 1e-2);
        EXPECT_NEAR(r.vpW, vp.size.width, 1e-2);
        EXPECT_NEAR(r.vpH, vp.size.height, 1e-2);
        EXPECT_NEAR(r.visW, view.getVisibleSize().width, 1e-2);
        EXPECT_NEAR(r.visH, view.getVisibleSize().height, 1e-2);
        EXPECT_NEAR(r.visX, view.getVisibleOrigin().x, 1e-2);
        EXPECT_NEAR(r.visY, view.getVisibleOrigin().y, 1e-2);
        EXPECT_EQ(r.policy, view.getResolutionPolicy());
        EXPECT_EQ(800.0f, view.getDesignResolutionSize().width);
        EXPECT_EQ(r.frameW, view.getFrameSize().width);
    }
}

TEST(EGLViewProtocolTest, ZeroDesignSizeChangesNothingAndTheDirectorHearsOfChanges)
{
    // The handler replaces the director's own (set once, when it is made):
    // in a process of its own, so that later tests keep the director's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::string> heard;
            CCEGLViewProtocol::setResolutionChangedHandler([&](const CCSize& s) {
                heard.push_back(std::to_string((int)s.width) + "x" + std::to_string((int)s.height));
            });
            TestView view;
            view.setFrameSize(960, 640);
            bool ok = view.getDesignResolutionSize().width == 960.0f;
            view.setDesignResolutionSize(0, 480, kResolutionShowAll);
            view.setDesignResolutionSize(800, -1, kResolutionShowAll);
            ok = ok && view.getResolutionPolicy() == kResolutionUnKnown && view.getScaleX() == 1.0f
                 && view.getDesignResolutionSize().width == 960.0f;
            view.setDesignResolutionSize(800, 480, kResolutionShowAll);
            ok = ok && heard == std::vector<std::string>{"800x480"};
            CCEGLViewProtocol::setResolutionChangedHandler(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EGLViewProtocolDeathTest, UnknownPolicyAndLateContentScaleAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestView view;
    view.setFrameSize(960, 640);
    EXPECT_DEATH(view.setDesignResolutionSize(800, 480, kResolutionUnKnown), "resolutionPolicy != kResolutionUnKnown");
    EXPECT_DEATH({
        FakePlatformBackend backend;
        CCEGLView* v = CCEGLView::sharedOpenGLView();
        v->setDesignResolutionSize(800, 480, kResolutionShowAll);
        v->setContentScaleFactor(2.0f);
    }, "m_eResolutionPolicy == kResolutionUnKnown");
}

TEST(EGLViewProtocolTest, ViewportAndScissorReachGlTruncated)
{
    GLTestContext::get().reset();
    struct Row
    {
        ResolutionPolicy policy;
        float x, y, w, h;
        GLint box[4];
    } rows[] = {
        {kResolutionShowAll, 0, 0, 800, 480, {0, 32, 960, 576}},
        {kResolutionShowAll, 0.5f, 0.5f, 10.9f, 10.9f, {0, 32, 13, 13}},
        {kResolutionShowAll, 100.5f, 50.5f, 200, 100, {120, 92, 240, 120}},
        {kResolutionNoBorder, 0, 0, 800, 480, {-53, 0, 1066, 640}},
        {kResolutionExactFit, 10.5f, 10.4f, 100, 100, {12, 13, 120, 133}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "policy " << r.policy << " box " << r.x << "," << r.y);
        TestView view;
        view.setFrameSize(960, 640);
        view.setDesignResolutionSize(800, 480, r.policy);
        GLint got[4];
        view.setViewPortInPoints(r.x, r.y, r.w, r.h);
        glGetIntegerv(GL_VIEWPORT, got);
        EXPECT_EQ(std::vector<GLint>(r.box, r.box + 4), std::vector<GLint>(got, got + 4));
        view.setScissorInPoints(r.x, r.y, r.w, r.h);
        glGetIntegerv(GL_SCISSOR_BOX, got);
        EXPECT_EQ(std::vector<GLint>(r.box, r.box + 4), std::vector<GLint>(got, got + 4));
    }
    GLTestContext::get().reset();
}

TEST(EGLViewProtocolTest, ViewNameKeepsItsTerminator)
{
    TestView view;
    view.setViewName(nullptr);
    view.setViewName("");
    EXPECT_STREQ("", view.getViewName());
    view.setViewName("main");
    EXPECT_STREQ("main", view.getViewName());
    std::string longName(60, 'n');
    view.setViewName(longName.c_str());
    EXPECT_EQ(std::string(49, 'n'), view.getViewName());
}

TEST(EGLViewTouchTest, TouchSequences)
{
    struct Case
    {
        float frameW, frameH;
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {960, 640, "pixels become design units; a new touch's previous point is (0,0)",
         {{'b', {7}, {480}, {32}}, {'m', {7}, {492}, {44}}, {'e', {7}, {504}, {56}}},
         {"began 0@(400,0)<(0,0)", "moved 0@(410,10)<(400,0)", "ended 0@(420,20)<(410,10)"}},
        {800, 480, "a sixth finger is ignored for its whole life",
         {{'b', {10, 11, 12, 13, 14, 15}, {0, 10, 20, 30, 40, 50}, {0, 0, 0, 0, 0, 0}},
          {'m', {15}, {1}, {1}},
          {'e', {15}, {1}, {1}},
          {'c', {10, 11, 12, 13, 14}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
         {"began 0@(0,0)<(0,0) 1@(10,0)<(0,0) 2@(20,0)<(0,0) 3@(30,0)<(0,0) 4@(40,0)<(0,0)",
          "ended",
          "cancelled 0@(0,0)<(0,0) 1@(0,0)<(10,0) 2@(0,0)<(20,0) 3@(0,0)<(30,0) 4@(0,0)<(40,0)"}},
        {800, 480, "the lowest free slot is taken",
         {{'b', {1}, {0}, {0}}, {'b', {2}, {0}, {0}}, {'e', {1}, {0}, {0}}, {'b', {3}, {10}, {0}},
          {'c', {2, 3}, {0, 0}, {0, 0}}},
         {"began 0@(0,0)<(0,0)", "began 1@(0,0)<(0,0)", "ended 0@(0,0)<(0,0)", "began 0@(10,0)<(0,0)",
          "cancelled 0@(0,0)<(10,0) 1@(0,0)<(0,0)"}},
        {800, 480, "untracked ends still call with an empty set; untracked moves call nothing",
         {{'m', {4}, {0}, {0}}, {'e', {4}, {0}, {0}}, {'c', {4}, {0}, {0}}},
         {"ended", "cancelled"}},
        {800, 480, "a began for a tracked identity is ignored",
         {{'b', {5}, {0}, {0}}, {'b', {5}, {100}, {0}}, {'b', {5, 6}, {100, 100}, {0, 0}},
          {'e', {5, 6}, {0, 0}, {0, 0}}},
         {"began 0@(0,0)<(0,0)", "began 1@(100,0)<(0,0)", "ended 0@(0,0)<(0,0) 1@(0,0)<(100,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestView view;
        view.setFrameSize(c.frameW, c.frameH);
        view.setDesignResolutionSize(800, 480, kResolutionShowAll);
        // The touch slots are the process's: a touch an earlier test left
        // down is let go (no delegate yet, so nobody hears of it).
        view.cancelAllTouches();
        RecordingDelegate delegate;
        view.setTouchDelegate(&delegate);
        for (const Step& s : c.steps) {
            run(view, s);
        }
        EXPECT_EQ(c.calls, delegate.calls);
        // Nothing may stay tracked into the next case.
        view.cancelAllTouches();
        EXPECT_EQ(c.calls.size(), delegate.calls.size());
    }
}

TEST(EGLViewTouchTest, EndedTouchesLiveOnlyInTheSetUnlessRetained)
{
    TestView view;
    view.setFrameSize(800, 480);
    view.setDesignResolutionSize(800, 480, kResolutionShowAll);
    view.cancelAllTouches(); // no touch of an earlier test stays in the slots
    RecordingDelegate delegate;
    view.setTouchDelegate(&delegate);
    run(view, {'b', {1}, {5}, {5}});
    run(view, {'e', {1}, {6}, {6}});
    // Began: the slot and the set; ended: the set only.
    EXPECT_EQ((std::vector<unsigned int>{2, 1}), delegate.retainCounts);
}

TEST(EGLViewTouchTest, CancelAllFreesEverySlot)
{
    TestView view;
    view.setFrameSize(800, 480);
    view.setDesignResolutionSize(800, 480, kResolutionShowAll);
    view.cancelAllTouches(); // no touch of an earlier test stays in the slots
    RecordingDelegate delegate;
    view.setTouchDelegate(&delegate);
    for (int finger = 0; finger < 5; ++finger) {
        run(view, {'b', {100 + finger}, {(float)finger}, {1}});
    }
    view.cancelAllTouches();
    view.cancelAllTouches();  // nothing tracked: no call
    run(view, {'b', {200}, {9}, {9}});
    ASSERT_EQ(7u, delegate.calls.size());
    EXPECT_EQ("cancelled 0@(0,1)<(0,1) 1@(1,1)<(1,1) 2@(2,1)<(2,1) 3@(3,1)<(3,1) 4@(4,1)<(4,1)", delegate.calls[5]);
    EXPECT_EQ("began 0@(9,9)<(0,0)", delegate.calls[6]);
}

TEST(EGLViewTouchTest, NoDelegateNoCrash)
{
    TestView view;
    view.setFrameSize(800, 480);
    run(view, {'b', {1}, {5}, {5}});
    run(view, {'m', {1}, {6}, {6}});
    run(view, {'e', {1}, {6}, {6}});
    view.cancelAllTouches();
}

TEST(EGLViewTest, TakesTheWindowSizeAndCancelsTouchesOnFocusLossAndKeyboard)
{
    // The shared view takes the window's size when it is first made: that is
    // checked in a process of its own, where nothing made it before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FakePlatformBackend first;
            first.openWindow("t", 960, 640);
            CCEGLView* made = CCEGLView::sharedOpenGLView();
            const bool ok = made->getFrameSize().width == 960.0f && made->getDesignResolutionSize().height == 640.0f
                            && first.getEventListener() == made;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    FakePlatformBackend backend;
    backend.openWindow("t", 960, 640);
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    // An earlier test of this process may have made the view: it is told of
    // this backend and this window here.
    backend.setEventListener(view);
    view->setFrameSize(960, 640);
    EXPECT_TRUE(view->isOpenGLReady());
    view->setDesignResolutionSize(800, 480, kResolutionShowAll);

    struct Forwarded : CCPlatformEventListener
    {
        std::vector<std::string> events;
        void onFocusLost() override { events.push_back("focus lost"); }
        void onTextInput(const char* t) override { events.push_back(std::string("text ") + t); }
    } forwarder;
    view->setEventForwarder(&forwarder);
    RecordingDelegate delegate;
    view->setTouchDelegate(&delegate);

    // Events arrive through the backend's listener.
    int id = 0;
    float x = 480, y = 32;
    backend.getEventListener()->onTouchesBegin(1, &id, &x, &y);
    backend.getEventListener()->onFocusLost();
    backend.getEventListener()->onTextInput("a");
    backend.getEventListener()->onTouchesBegin(1, &id, &x, &y);
    view->setIMEKeyboardState(true);
    EXPECT_TRUE(backend.textInput);
    view->setIMEKeyboardState(false);
    EXPECT_FALSE(backend.textInput);
    EXPECT_EQ((std::vector<std::string>{"began 0@(400,0)<(0,0)", "cancelled 0@(400,0)<(400,0)",
                                        "began 0@(400,0)<(0,0)", "cancelled 0@(400,0)<(400,0)"}),
              delegate.calls);
    EXPECT_EQ((std::vector<std::string>{"focus lost", "text a"}), forwarder.events);

    view->swapBuffers();
    EXPECT_EQ(1, backend.swaps);
    // The observer sees each frame before its swap, until it is removed.
    std::vector<int> swapsSeen;
    CCEGLView::setBeforeSwap([&] { swapsSeen.push_back(backend.swaps); });
    view->swapBuffers();
    view->swapBuffers();
    CCEGLView::setBeforeSwap(nullptr);
    view->swapBuffers();
    EXPECT_EQ((std::vector<int>{1, 2}), swapsSeen);
    EXPECT_EQ(4, backend.swaps);
    view->end();
    EXPECT_FALSE(view->isOpenGLReady());
    view->setTouchDelegate(nullptr);
    view->setEventForwarder(nullptr);
}

int g_dismissCalls = 0;
bool countDismiss()
{
    ++g_dismissCalls;
    return true;
}

TEST(EGLViewTest, TouchesWhileTheKeyboardIsUpOnlyLowerIt)
{
    FakePlatformBackend backend;
    backend.openWindow("t", 800, 480);
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    // The shared view listens to the backend installed when it was first
    // used, which an earlier test of this process may have owned.
    backend.setEventListener(view);
    view->setDesignResolutionSize(800, 480, kResolutionShowAll);
    // The touch slots are the process's: a touch an earlier test left down
    // is let go before the delegate listens (raising the keyboard would
    // report it cancelled).
    view->setTouchDelegate(nullptr);
    view->cancelAllTouches();
    RecordingDelegate delegate;
    view->setTouchDelegate(&delegate);
    CCEGLView::setKeyboardDismissHandler(&countDismiss);
    g_dismissCalls = 0;

    int id = 0;
    float x = 10, y = 20;
    view->setIMEKeyboardState(true);
    backend.getEventListener()->onTouchesBegin(1, &id, &x, &y);
    backend.getEventListener()->onTouchesMove(1, &id, &x, &y);
    backend.getEventListener()->onTouchesEnd(1, &id, &x, &y);
    EXPECT_EQ(1, g_dismissCalls);
    EXPECT_TRUE(delegate.calls.empty());

    // Keyboard down: touches reach the engine again.
    view->setIMEKeyboardState(false);
    backend.getEventListener()->onTouchesBegin(1, &id, &x, &y);
    backend.getEventListener()->onTouchesEnd(1, &id, &x, &y);
    EXPECT_EQ(2u, delegate.calls.size());
    EXPECT_EQ(1, g_dismissCalls);

    CCEGLView::setKeyboardDismissHandler(NULL);
    view->end();
    view->setTouchDelegate(nullptr);
}

TEST(TouchTest, PointsAndDeltaInGlCoordinates)
{
    CCTouch touch;
    EXPECT_EQ(0, touch.getID());
    touch.setTouchInfo(3, 10, 20);
    EXPECT_EQ(3, touch.getID());
    EXPECT_TRUE(touch.getPreviousLocationInView().equals(CCPoint(0, 0)));
    touch.setTouchInfo(3, 10, 20);
    EXPECT_TRUE(touch.getDelta().equals(CCPoint(0, 0)));
    touch.setTouchInfo(3, 15, 30);
    // The director's conversion (when one was made) comes back afterwards.
    const CCTouch::ConvertToGL previous = CCTouch::getConvertToGL();
    CCTouch::setConvertToGL([](const CCPoint& p) { return CCPoint(p.x, 480 - p.y); });
    EXPECT_TRUE(touch.getLocation().equals(CCPoint(15, 450)));
    EXPECT_TRUE(touch.getPreviousLocation().equals(CCPoint(10, 460)));
    EXPECT_TRUE(touch.getDelta().equals(CCPoint(5, -10)));
    CCTouch::setConvertToGL(previous);
}

// The heap's helper, run by EGLViewTest.AnOpenWindowKeepsWhatAFrameGivesBackInTheHeap
// in a process of its own, with the environment of one of its cases: it
// opens the window, takes a block of 12 MiB and gives it back, and ends with
// one of these.
namespace {
const char kHeapHelper[] = "TARVEX_HEAP_HELPER";
enum HeapOutcome
{
    kKeptInTheHeap = 0, // taken from the heap, which kept it when it came back
    kHeapShrank = 1,    // taken from the heap, handed back to the system when it came back
    kMappedOnItsOwn = 2 // mapped for itself, and unmapped at its return
};
} // namespace

TEST(EGLViewTest, HelperTakesAndGivesBackABlock)
{
    if (!getenv(kHeapHelper)) {
        GTEST_SKIP() << "run by EGLViewTest.AnOpenWindowKeepsWhatAFrameGivesBackInTheHeap";
    }
    GLTestContext::get();
    const size_t size = 12u << 20;
    const struct mallinfo2 before = mallinfo2();
    char* block = static_cast<char*>(malloc(size));
    if (!block) {
        _exit(3);
    }
    memset(block, 1, size);
    const struct mallinfo2 held = mallinfo2();
    free(block);
    const struct mallinfo2 after = mallinfo2();
    if (held.hblkhd != before.hblkhd || held.uordblks < before.uordblks + size) {
        _exit(kMappedOnItsOwn);
    }
    _exit(after.arena < held.arena ? kHeapShrank : kKeptInTheHeap);
}

// With the window open, a block of a few megabytes given back (as the GL
// driver gives back its vertex buffers at each frame's end) stays in the
// heap for the next frame instead of going back to the system, to be
// faulted in again page by page; unless the process was started with
// thresholds of its own for the heap, which are left as they are.
TEST(EGLViewTest, AnOpenWindowKeepsWhatAFrameGivesBackInTheHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#else
    struct Case
    {
        const char* name;
        std::vector<std::string> environment;
        int outcome;
    };
    const std::string small = "=131072";
    const Case cases[] = {
        {"no setting", {"GLIBC_TUNABLES="}, kKeptInTheHeap},
        {"other tunables", {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0"}, kKeptInTheHeap},
        {"malformed tunables", {"GLIBC_TUNABLES=::glibc.malloc=:=x"}, kKeptInTheHeap},
        {"trim threshold tunable", {"GLIBC_TUNABLES=glibc.malloc.trim_threshold" + small}, kMappedOnItsOwn},
        {"mapping threshold tunable", {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold" + small}, kMappedOnItsOwn},
        {"trim threshold variable", {"GLIBC_TUNABLES=", "MALLOC_TRIM_THRESHOLD_" + small}, kMappedOnItsOwn},
        {"mapping threshold variable", {"GLIBC_TUNABLES=", "MALLOC_MMAP_THRESHOLD_" + small}, kMappedOnItsOwn},
    };
    TempDir logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = c.environment;
        environment.push_back(std::string(kHeapHelper) + "=1");
        std::string error;
        // The heap's settings of this process do not go along.
        const int status = runThisTestBinary("EGLViewTest.HelperTakesAndGivesBackABlock", environment, "MALLOC_",
                                             logs.file("helper.out"), &error);
        ASSERT_NE(-1, status) << error;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.outcome)
            << "status " << status << "\n" << logs.read("helper.out");
    }
#endif
}
