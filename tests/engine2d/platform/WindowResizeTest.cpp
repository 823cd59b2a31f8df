#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <string>
#include <vector>

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCPlatformBackend.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"
#include "DirectorHarness.h"
#include "FakePlatformBackend.h"
#include "GLTestContext.h"

using namespace engine2d;

namespace {

// Where each began touch landed: in view coordinates and in GL coordinates.
struct TouchRecorder : EGLTouchDelegate
{
    void touchesBegan(CCSet* set, CCEvent*) override
    {
        for (CCSetIterator it = set->begin(); it != set->end(); ++it) {
            CCTouch* t = static_cast<CCTouch*>(*it);
            inView.push_back(t->getLocationInView());
            inGL.push_back(t->getLocation());
        }
    }
    void touchesMoved(CCSet*, CCEvent*) override {}
    void touchesEnded(CCSet*, CCEvent*) override {}
    void touchesCancelled(CCSet*, CCEvent*) override {}
    std::vector<CCPoint> inView, inGL;
};

void pushMouse(Uint32 type, int x, int y)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

struct SizeRecorder : CCPlatformEventListener
{
    void onResized(int w, int h) override { sizes.push_back(std::to_string(w) + "x" + std::to_string(h)); }
    std::vector<std::string> sizes;
};

} // namespace

// The SDL window can be resized, and each change reaches the listener once
// with the surface's new size in pixels.
TEST(WindowResizeTest, TheBackendReportsNewSurfaceSizes)
{
    GLTestContext::get();
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);

    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    CCPlatformEventListener* previous = backend->getEventListener();
    SizeRecorder recorder;
    backend->setEventListener(&recorder);
    backend->pumpEvents();
    recorder.sizes.clear();

    SDL_SetWindowSize(window, 300, 200);
    backend->pumpEvents();
    SDL_SetWindowSize(window, GLTestContext::kWidth, GLTestContext::kHeight);
    backend->pumpEvents();
    EXPECT_EQ((std::vector<std::string>{"300x200", "128x128"}), recorder.sizes);
    EXPECT_EQ((int)GLTestContext::kWidth, backend->getDrawableWidth());
    backend->setEventListener(previous);
}

// A resized window keeps the 800 x 480 design shown whole: scales, viewport,
// the director's GL viewport and the touch conversion all follow the new
// size, through the real event path (SDL window event, backend, GL view).
TEST(WindowResizeTest, TheDesignResolutionPolicyFollowsTheWindow)
{
    DirectorHarness harness(800, 480, GLTestContext::kWidth, GLTestContext::kHeight);
    harness.director()->startAnimation();  // whatever an earlier test left
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(nullptr, window);
    CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
    CCEGLView* view = harness.view();
    CCPlatformEventListener* previous = backend->getEventListener();
    backend->setEventListener(view);
    backend->pumpEvents();
    TouchRecorder touches;
    view->setTouchDelegate(&touches);

    struct Row
    {
        int w, h;
        float scale, vpX, vpY;
        int mouseX, mouseY;     // a click, in window pixels
        CCPoint inView, inGL;   // where it lands in design units
    } rows[] = {
        // Taller than the design: bars above and below.
        {960, 640, 1.2f, 0, 32, 480, 32, CCPoint(400, 0), CCPoint(400, 480)},
        // Wider: bars left and right.
        {1136, 640, 4.f / 3, 34.667f, 0, 568, 320, CCPoint(400, 240), CCPoint(400, 240)},
        // The design's own aspect, twice as large.
        {1600, 960, 2, 0, 0, 10, 950, CCPoint(5, 475), CCPoint(5, 5)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        touches.inView.clear();
        touches.inGL.clear();
        unsigned int frames = harness.director()->getTotalFrames();
        SDL_SetWindowSize(window, r.w, r.h);
        backend->pumpEvents();

        EXPECT_EQ((float)r.w, view->getFrameSize().width);
        EXPECT_EQ((float)r.h, view->getFrameSize().height);
        EXPECT_EQ(800.0f, view->getDesignResolutionSize().width);
        EXPECT_EQ(kResolutionShowAll, view->getResolutionPolicy());
        EXPECT_NEAR(r.scale, view->getScaleX(), 1e-4);
        EXPECT_NEAR(r.scale, view->getScaleY(), 1e-4);
        EXPECT_NEAR(r.vpX, view->getViewPortRect().origin.x, 1e-2);
        EXPECT_NEAR(r.vpY, view->getViewPortRect().origin.y, 1e-2);
        EXPECT_EQ(800.0f, harness.director()->getWinSize().width);
        EXPECT_EQ(480.0f, harness.director()->getWinSize().height);
        // The director widens the viewport over the bars: the whole window.
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ((std::vector<GLint>{0, 0, r.w, r.h}), std::vector<GLint>(vp, vp + 4));
        // A frame was drawn at once for the new size.
        EXPECT_EQ(frames + 1, harness.director()->getTotalFrames());

        pushMouse(SDL_MOUSEBUTTONDOWN, r.mouseX, r.mouseY);
        pushMouse(SDL_MOUSEBUTTONUP, r.mouseX, r.mouseY);
        backend->pumpEvents();
        ASSERT_EQ(1u, touches.inView.size());
        EXPECT_NEAR(r.inView.x, touches.inView[0].x, 0.01);
        EXPECT_NEAR(r.inView.y, touches.inView[0].y, 0.01);
        EXPECT_NEAR(r.inGL.x, touches.inGL[0].x, 0.01);
        EXPECT_NEAR(r.inGL.y, touches.inGL[0].y, 0.01);
    }

    // While drawing is stopped (minimised) the layout follows, but nothing
    // is drawn.
    harness.director()->stopAnimation();
    unsigned int frames = harness.director()->getTotalFrames();
    SDL_SetWindowSize(window, 960, 640);
    backend->pumpEvents();
    EXPECT_NEAR(1.2f, view->getScaleX(), 1e-4);
    EXPECT_EQ(frames, harness.director()->getTotalFrames());
    harness.director()->startAnimation();

    SDL_SetWindowSize(window, GLTestContext::kWidth, GLTestContext::kHeight);
    backend->pumpEvents();
    EXPECT_EQ((float)GLTestContext::kWidth, view->getFrameSize().width);
    view->setTouchDelegate(harness.director()->getTouchDispatcher());
    backend->setEventListener(previous);
}

// The view on its own: an empty surface changes nothing; the view's own
// listeners hear of every size.
TEST(WindowResizeTest, EmptySurfacesChangeNothingAndListenersHearOfSizes)
{
    FakePlatformBackend backend;
    backend.openWindow("t", 800, 480);
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    // The view listens to the backend it was made with; this one is new.
    backend.setEventListener(view);
    view->setFrameSize(800, 480);
    backend.getEventListener()->onResized(0, 300);
    backend.getEventListener()->onResized(300, -1);
    EXPECT_EQ(800.0f, view->getFrameSize().width);
    EXPECT_EQ(480.0f, view->getFrameSize().height);

    struct Forwarded : CCPlatformEventListener
    {
        void onResized(int w, int h) override { sizes.push_back(std::to_string(w) + "x" + std::to_string(h)); }
        std::vector<std::string> sizes;
    } forwarder;
    view->setEventForwarder(&forwarder);
    view->setDesignResolutionSize(800, 480, kResolutionShowAll);
    backend.getEventListener()->onResized(1600, 960);
    EXPECT_EQ(2.0f, view->getScaleX());
    EXPECT_EQ(800.0f, view->getDesignResolutionSize().width);
    EXPECT_EQ((std::vector<std::string>{"1600x960"}), forwarder.sizes);
    view->setEventForwarder(nullptr);
}
