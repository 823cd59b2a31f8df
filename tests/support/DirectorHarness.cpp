#include "DirectorHarness.h"

#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCScene.h"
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
    if (frameWidth > 0 && frameHeight > 0) {
        pView->setFrameSize(frameWidth, frameHeight);
    }
    pDirector->setOpenGLView(pView);
    pView->setDesignResolutionSize(designWidth, designHeight, kResolutionShowAll);
}

DirectorHarness::~DirectorHarness()
{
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
    if (pDirector->getRunningScene()) {
        pDirector->replaceScene(scene);
    } else {
        pDirector->runWithScene(scene);
    }
    tick();
}
