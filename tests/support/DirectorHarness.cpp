#include "DirectorHarness.h"

#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCScene.h"
#include "CCTouchDispatcher.h"
#include "GLTestContext.h"

using namespace engine2d;

bool TestApplication::applicationMainLoop()
{
    ++mainLoopCalls;
    if (onMainLoop) {
        onMainLoop();
    }
    return true;
}

void TestApplication::setAnimationInterval(double interval)
{
    intervals.push_back(interval);
    CCApplication::setAnimationInterval(interval);
}

DirectorHarness::DirectorHarness(float designWidth, float designHeight, float frameWidth, float frameHeight)
    : clock(1000.0)
{
    CCClock::setSource(&clock);
    // The view takes the window's size when it is first made: open the
    // offscreen window (and its GL context) before.
    GLTestContext::get().reset();
    CCDirector* pDirector = CCDirector::sharedDirector();
    CCEGLView* pView = CCEGLView::sharedOpenGLView();
    // The window's size unless told otherwise: an earlier harness of the same
    // process may have left another one.
    if (frameWidth > 0 && frameHeight > 0) {
        pView->setFrameSize(frameWidth, frameHeight);
    } else {
        pView->setFrameSize((float)GLTestContext::kWidth, (float)GLTestContext::kHeight);
    }
    pDirector->setOpenGLView(pView);
    // The view may be the director's already, with its touches handed to
    // another delegate by an earlier test: they go to the director again.
    pView->setTouchDelegate(pDirector->getTouchDispatcher());
    // Frames run the director, whatever an earlier test did to the animation
    // or to the frame driver's tick (which the director sets only once).
    CCDirectorCaller::setTickCallback([] { CCDirector::sharedDirector()->mainLoop(); });
    pDirector->resume();
    pDirector->startAnimation();
    pView->setDesignResolutionSize(designWidth, designHeight, kResolutionShowAll);
}

DirectorHarness::~DirectorHarness()
{
    // The test's scene leaves with the test (exits, is cleaned up and
    // released), so that nothing of it runs on, registers touches or calls
    // handlers in a later test of the same process.
    CCDirector* pDirector = director();
    // The touch slots are the view's for the whole process: a finger the
    // test left down is let go here, quietly (nobody of the test's scene
    // hears of it), so that a later test's finger of the same identity is
    // not taken for it and ignored. The view's touches then go to the
    // director, as the harness set them up.
    CCEGLView* pView = view();
    pView->setTouchDelegate(NULL);
    pView->cancelAllTouches();
    pView->setTouchDelegate(pDirector->getTouchDispatcher());
    if (pDirector->getRunningScene()) {
        pDirector->replaceScene(CCScene::create());
        tick();
    }
    if (CCClock::getSource() == &clock) {
        CCClock::setSource(NULL);
    }
}

void DirectorHarness::tick(double dt)
{
    CCDirectorCaller::sharedDirectorCaller()->stepFrame(dt);
}

void DirectorHarness::ticks(int n, double dt)
{
    for (int i = 0; i < n; ++i) {
        tick(dt);
    }
}

void DirectorHarness::show(CCScene* scene)
{
    CCDirector* pDirector = director();
    // The touch slots are the view's for the whole process: a finger the
    // test left down is let go here, quietly (nobody of the test's scene
    // hears of it), so that a later test's finger of the same identity is
    // not taken for it and ignored. The view's touches then go to the
    // director, as the harness set them up.
    CCEGLView* pView = view();
    pView->setTouchDelegate(NULL);
    pView->cancelAllTouches();
    pView->setTouchDelegate(pDirector->getTouchDispatcher());
    if (pDirector->getRunningScene()) {
        pDirector->replaceScene(scene);
    } else {
        pDirector->runWithScene(scene);
    }
    tick();
}
