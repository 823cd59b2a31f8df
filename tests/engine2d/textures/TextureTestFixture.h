#ifndef TARVEX_TEST_TEXTURE_FIXTURE_H
#define TARVEX_TEST_TEXTURE_FIXTURE_H

// Shared set-up of the texture and sprite tests: the offscreen GL context
// with a pixel-exact orthographic projection (one unit per pixel, origin at
// the bottom left), a temporary resource root for generated image files,
// and a clean slate of every cache afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCAnimationCache.h"
#include "CCAutoreleasePool.h"
#include "CCConfiguration.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCShaderCache.h"
#include "CCSpriteFrameCache.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "TempDir.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/mat4.h"

class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GLTestContext::get().reset(0, 0, 0, 1);
        engine2d::CCFileUtils::purgeFileUtils();
        engine2d::CCFileUtils::setResourceRoot(root.path().c_str());
        engine2d::CCFileUtils::setPopupNotify(false);
        kmGLFreeAll();
        engine2d::ccGLInvalidateStateCache();
        kmGLMatrixMode(KM_GL_PROJECTION);
        kmGLLoadIdentity();
        kmMat4 ortho;
        kmMat4OrthographicProjection(&ortho, 0, GLTestContext::kWidth, 0, GLTestContext::kHeight, -1024, 1024);
        kmGLMultMatrix(&ortho);
        kmGLMatrixMode(KM_GL_MODELVIEW);
        kmGLLoadIdentity();
    }

    void TearDown() override
    {
        engine2d::CCAnimationCache::purgeSharedAnimationCache();
        engine2d::CCSpriteFrameCache::purgeSharedSpriteFrameCache();
        engine2d::CCTextureCache::purgeSharedTextureCache();
        engine2d::CCPoolManager::purgePoolManager();
        engine2d::CCTexture2D::setDefaultAlphaPixelFormat(engine2d::kCCTexture2DPixelFormat_RGBA8888);
        engine2d::CCDirector::sharedDirector()->setContentScaleFactor(1.0f);
        engine2d::CCConfiguration::purgeConfiguration();
        engine2d::CCShaderCache::purgeSharedShaderCache();
        engine2d::CCFileUtils::purgeFileUtils();
        engine2d::CCFileUtils::setResourceRoot(NULL);
        engine2d::ccGLInvalidateStateCache();
    }

    // An RGBA PNG of the given pixels (row by row from the top, r g b a).
    std::string png(int w, int h, const std::vector<unsigned char>& rgba)
    {
        PngFixture f;
        f.width = w;
        f.height = h;
        f.colorType = 6;
        f.bitDepth = 8;
        f.rows = rgba;
        return makePng(f);
    }
    // A w x h PNG of one opaque colour, written below the resource root.
    std::string writeSolidPng(const std::string& name, int w, int h, unsigned char r, unsigned char g,
                              unsigned char b)
    {
        std::vector<unsigned char> px;
        for (int i = 0; i < w * h; i++) {
            px.insert(px.end(), {r, g, b, 255});
        }
        root.write(name, png(w, h, px));
        return root.file(name);
    }
    // 2 x 2 picture: red top-left, green top-right, blue bottom-left, white
    // bottom-right.
    std::string writeQuadrantsPng(const std::string& name)
    {
        root.write(name, png(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
        return root.file(name);
    }

    GLTestContext::Rgba pixel(int x, int y) { return GLTestContext::get().readPixel(x, y); }

    TempDir root;
};

static const GLTestContext::Rgba kRed = {255, 0, 0, 255};
static const GLTestContext::Rgba kGreen = {0, 255, 0, 255};
static const GLTestContext::Rgba kBlue = {0, 0, 255, 255};
static const GLTestContext::Rgba kWhite = {255, 255, 255, 255};
static const GLTestContext::Rgba kBlack = {0, 0, 0, 255};

#endif
