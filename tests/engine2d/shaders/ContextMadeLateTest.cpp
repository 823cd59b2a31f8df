#include <gtest/gtest.h>

#include <vector>

#include "CCLayerColor.h"
#include "CCPlatformBackend.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "ccGLStateCache.h"

using namespace engine2d;

namespace {

class FrameGrabber : public CCNode
{
public:
    void visit() override
    {
        pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    std::vector<uint8_t> pixels;
};

// A test that builds nodes before any other test made the GL context (a
// filtered run, or a script that makes a sprite before it opens a window)
// must not leave the shared context drawing black for the tests after it:
// the built-in programs and the state cache made without a context are made
// again with it. Needs a process of its own, where no context exists yet.
TEST(ContextMadeLateTest, WhatWasMadeBeforeTheContextDoesNotStopLaterDrawing)
{
    ASSERT_FALSE(CCPlatformBackend::defaultBackend()->isWindowOpen())
        << "run alone: another test of this process made the context already";
    CCSprite* early = CCSprite::create(); // loads the built-in programs
    ASSERT_NE(nullptr, early);
    ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    ccGLEnable(CC_GL_BLEND);

    DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
    FrameGrabber* grabber = new FrameGrabber();
    harness.director()->setNotificationNode(grabber);
    grabber->release();
    CCScene* scene = CCScene::create();
    scene->addChild(CCLayerColor::create(ccc4(255, 0, 0, 255)));
    harness.show(scene);
    ASSERT_EQ((size_t)GLTestContext::kWidth * GLTestContext::kHeight * 4, grabber->pixels.size());
    const size_t mid = ((size_t)(GLTestContext::kHeight / 2) * GLTestContext::kWidth + GLTestContext::kWidth / 2) * 4;
    EXPECT_EQ(255, grabber->pixels[mid]);
    EXPECT_EQ(0, grabber->pixels[mid + 1]);
    harness.director()->setNotificationNode(nullptr);
}

} // namespace
