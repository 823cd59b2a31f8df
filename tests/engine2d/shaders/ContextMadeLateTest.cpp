#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCDrawingPrimitives.h"
#include "CCLayerColor.h"
#include "CCPlatformBackend.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "CCTextureCache.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "TempDir.h"
#include "ccGLStateCache.h"

using namespace engine2d;

namespace {

// Reads the frame after the scene is drawn; draws a green rectangle with the
// drawing primitives over the window's left quarter first.
class FrameGrabber : public CCNode
{
public:
    void visit() override
    {
        ccDrawSolidRect(CCPoint(0, 0), CCPoint(32, 128), ccc4f(0, 1, 0, 1));
        pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    GLTestContext::Rgba at(int x, int y) const
    {
        size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
        return GLTestContext::Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    std::vector<uint8_t> pixels;
};

// A test that builds nodes, loads textures or draws before any other test
// made the GL context (a filtered run, or a script that makes a sprite before
// it opens a window) must not leave the shared context drawing black for the
// tests after it: the built-in programs, the drawing primitives' program, the
// cached textures and the state cache made without a context are made again
// with it. Needs a process of its own, where no context exists yet.
TEST(ContextMadeLateTest, WhatWasMadeBeforeTheContextDoesNotStopLaterDrawing)
{
    ASSERT_FALSE(CCPlatformBackend::defaultBackend()->isWindowOpen())
        << "run alone: another test of this process made the context already";
    TempDir dir;
    PngFixture blue;
    blue.width = blue.height = 2;
    blue.rows.assign(2 * 2 * 3, 0);
    for (size_t i = 2; i < blue.rows.size(); i += 3) {
        blue.rows[i] = 255;
    }
    dir.write("blue.png", makePng(blue));
    const std::string path = dir.file("blue.png");

    CCSprite* early = CCSprite::create(); // loads the built-in programs
    ASSERT_NE(nullptr, early);
    CCTextureCache::sharedTextureCache()->addImage(path.c_str());
    ccDrawSolidRect(CCPoint(0, 0), CCPoint(1, 1), ccc4f(1, 1, 1, 1));
    ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    ccGLEnable(CC_GL_BLEND);

    DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
    FrameGrabber* grabber = new FrameGrabber();
    harness.director()->setNotificationNode(grabber);
    grabber->release();
    CCScene* scene = CCScene::create();
    scene->addChild(CCLayerColor::create(ccc4(255, 0, 0, 255)));
    CCSprite* sprite = CCSprite::create(path.c_str());
    ASSERT_NE(nullptr, sprite);
    sprite->setScale(16);
    sprite->setPosition(CCPoint(96, 64));
    scene->addChild(sprite);
    harness.show(scene);
    ASSERT_EQ((size_t)GLTestContext::kWidth * GLTestContext::kHeight * 4, grabber->pixels.size());
    struct Row { int x, y; GLTestContext::Rgba want; const char* what; };
    const Row rows[] = {
        {64, 110, {255, 0, 0, 255}, "the colour layer"},
        {96, 64, {0, 0, 255, 255}, "the cached texture"},
        {16, 64, {0, 255, 0, 255}, "the drawing primitives"},
    };
    for (const Row& r : rows) {
        GLTestContext::Rgba got = grabber->at(r.x, r.y);
        EXPECT_EQ(r.want.r, got.r) << r.what;
        EXPECT_EQ(r.want.g, got.g) << r.what;
        EXPECT_EQ(r.want.b, got.b) << r.what;
    }
    harness.director()->setNotificationNode(nullptr);
}

} // namespace
