#include <gtest/gtest.h>

#include <memory>

#include "../textures/TextureTestFixture.h"
#include "CCDrawingPrimitives.h"
#include "CCPointExtension.h"
#include "CCRenderTexture.h"
#include "CCSprite.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// The director on a 128 x 128 window (one pixel per point) with a 2D
// projection, a temporary writable directory, and the texture fixture's
// clean caches.
class RenderTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        harness.director()->setProjection(kCCDirectorProjection2D);
        CCFileUtils::setWriteablePath(writable.path().c_str());
    }
    void TearDown() override
    {
        CCFileUtils::setWriteablePath(NULL);
        TextureTest::TearDown();
    }
    // The image's pixel at (x, y), rows from the top.
    static GLTestContext::Rgba imagePixel(CCImage* img, int x, int y)
    {
        const unsigned char* p = img->getData() + ((size_t)y * img->getWidth() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The colour type byte of a PNG file's header: 2 RGB, 6 RGBA.
    static int pngColorType(const std::string& bytes) { return bytes.size() > 25 ? (unsigned char)bytes[25] : -1; }

    DirectorHarness harness{GLTestContext::kWidth, GLTestContext::kHeight};
    TempDir writable;
};

TEST_F(RenderTextureTest, ANewRenderTexture)
{
    CCRenderTexture* rt = CCRenderTexture::create(100, 50);
    ASSERT_NE(nullptr, rt);
    CCSprite* s = rt->getSprite();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(s, rt->getChildren()->objectAtIndex(0));
    EXPECT_TRUE(CCSize(100, 50).equals(s->getTexture()->getContentSizeInPixels()));
    EXPECT_EQ(-1.0f, s->getScaleY());
    EXPECT_EQ((GLenum)GL_ONE, s->getBlendFunc().src);
    EXPECT_EQ(0x0303u, s->getBlendFunc().dst);
    EXPECT_EQ(0u, rt->getDepthRenderBuffer());
    EXPECT_EQ(kCCTexture2DPixelFormat_RGBA8888, rt->getPixelFormat());
    // A new one is transparent black.
    std::unique_ptr<CCImage, void (*)(CCImage*)> img(rt->newCCImage(), [](CCImage* i) { i->release(); });
    ASSERT_TRUE(img);
    EXPECT_EQ(100, img->getWidth());
    EXPECT_EQ(50, img->getHeight());
    EXPECT_EQ((GLTestContext::Rgba{0, 0, 0, 0}), imagePixel(img.get(), 50, 25));
}

// Every new render texture starts transparent black in every pixel, also
// after others were drawn into, whatever its format, and past the size whose
// zeros are shared.
TEST_F(RenderTextureTest, EveryNewRenderTextureStartsTransparent)
{
    struct Case
    {
        int w, h;
        CCTexture2DPixelFormat format;
    } cases[] = {
        {37, 11, kCCTexture2DPixelFormat_RGBA8888}, {37, 11, kCCTexture2DPixelFormat_RGB565},
        {64, 64, kCCTexture2DPixelFormat_RGBA4444}, {33, 7, kCCTexture2DPixelFormat_RGB888},
        {512, 512, kCCTexture2DPixelFormat_RGBA8888}, {600, 500, kCCTexture2DPixelFormat_RGBA8888},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            CCRenderTexture* rt = CCRenderTexture::create(c.w, c.h, c.format);
            ASSERT_NE(nullptr, rt) << c.w << "x" << c.h;
            CCImage* img = rt->newCCImage();
            ASSERT_NE(nullptr, img);
            // Formats without alpha read back opaque.
            const bool alpha = c.format != kCCTexture2DPixelFormat_RGB565 && c.format != kCCTexture2DPixelFormat_RGB888;
            size_t wrong = 0;
            for (size_t i = 0; i < (size_t)c.w * c.h * 4; ++i) {
                wrong += img->getData()[i] != (i % 4 == 3 && !alpha ? 255 : 0);
            }
            img->release();
            EXPECT_EQ(0u, wrong) << c.w << "x" << c.h << " format " << c.format << ", round " << round;
            // Drawn into before the next one is made.
            rt->clear(1, 1, 1, 1);
        }
    }
}

TEST_F(RenderTextureTest, ClearFillsEveryPixelAndRestoresTheClearColour)
{
    CCRenderTexture* rt = CCRenderTexture::create(16, 8);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    rt->clear(1, 0, 0, 1);
    GLfloat after[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, after);
    EXPECT_FLOAT_EQ(0.25f, after[0]);
    EXPECT_FLOAT_EQ(0.75f, after[2]);
    CCImage* img = rt->newCCImage();
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 16; x++) {
            ASSERT_EQ(kRed, imagePixel(img, x, y)) << x << "," << y;
        }
    }
    img->release();
}

TEST_F(RenderTextureTest, SceneCoordinatesLandOnTheTextureBottomUp)
{
    CCRenderTexture* rt = CCRenderTexture::create(64, 32);
    GLint before = 0;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    // end() rebinds what was bound before begin(), here frame buffer 0.
    rt->beginWithClear(0, 0, 0, 1);
    GLint inside = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &inside);
    EXPECT_EQ((GLint)rt->getFramebuffer(), inside);
    // A square at the window's bottom left.
    ccDrawSolidRect(ccp(0, 0), ccp(8, 8), ccc4f(0, 1, 0, 1));
    rt->end();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    EXPECT_EQ(0, before);

    CCImage* img = rt->newCCImage();
    // The bottom rows of the texture are the last rows of the image.
    EXPECT_EQ(kGreen, imagePixel(img, 4, 31 - 4));
    EXPECT_EQ(kBlack, imagePixel(img, 4, 4));
    EXPECT_EQ(kBlack, imagePixel(img, 20, 31 - 4));
    img->release();

    // Shown in the scene the sprite is upright: the square is at the
    // bottom left of the render texture's area.
    GLTestContext::get().reset(0, 0, 0, 1);
    rt->setPosition(ccp(32, 16));
    rt->visit();
    EXPECT_TRUE(colorNear(pixel(4, 4), kGreen, 0));
    EXPECT_TRUE(colorNear(pixel(4, 28), kBlack, 0));
    glDeleteFramebuffers(1, &fbo);
}

TEST_F(RenderTextureTest, EndRebindsTheFramebufferBoundBefore)
{
    CCRenderTexture* outer = CCRenderTexture::create(8, 8);
    CCRenderTexture* inner = CCRenderTexture::create(8, 8);
    outer->begin();
    inner->begin();
    inner->end();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLint)outer->getFramebuffer(), bound);
    outer->end();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);
}

// A stray nested pair on one render texture, or an end() without begin(),
// leaves the bindings alone (only the outermost pair switches).
TEST_F(RenderTextureTest, UnbalancedPairsAreHarmless)
{
    LogCapture log;
    CCRenderTexture* rt = CCRenderTexture::create(8, 8);
    rt->end();
    EXPECT_TRUE(log.contains("end() without begin()"));
    rt->begin();
    rt->clear(0, 0, 1, 1);
    CCImage* img = rt->newCCImage();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLint)rt->getFramebuffer(), bound);
    rt->end();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);
    EXPECT_EQ(kBlue, imagePixel(img, 3, 3));
    img->release();
}

TEST_F(RenderTextureTest, SnapshotsWithAndWithoutAlpha)
{
    CCRenderTexture* rt = CCRenderTexture::create(8, 8);
    rt->clear(1, 0, 0, 0.5f);
    std::string path = writable.file("with-alpha.png");
    EXPECT_TRUE(rt->saveToFile(path.c_str()));
    EXPECT_EQ(6, pngColorType(writable.read("with-alpha.png")));
    EXPECT_TRUE(rt->saveToFile("shot.png", kCCImageFormatPNG));
    EXPECT_EQ(2, pngColorType(writable.read("shot.png")));
    EXPECT_TRUE(rt->saveToFile("shot.jpg", kCCImageFormatJPEG));
    EXPECT_EQ(std::string("\xff\xd8"), writable.read("shot.jpg").substr(0, 2));
    EXPECT_FALSE(rt->saveToFile(writable.file("missing/folder/x.png").c_str()));
}

TEST_F(RenderTextureTest, DepthStencilAttachments)
{
    CCRenderTexture* plain = CCRenderTexture::create(8, 8, kCCTexture2DPixelFormat_RGBA8888, 0);
    CCRenderTexture* ds = CCRenderTexture::create(8, 8, kCCTexture2DPixelFormat_RGBA8888, 0x88F0);
    ASSERT_NE(nullptr, ds);
    EXPECT_EQ(0u, plain->getDepthRenderBuffer());
    ASSERT_NE(0u, ds->getDepthRenderBuffer());
    GLint depth = 0, stencil = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, ds->getFramebuffer());
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &stencil);
    glBindFramebuffer(GL_FRAMEBUFFER, plain->getFramebuffer());
    GLint none = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &none);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ((GLint)ds->getDepthRenderBuffer(), depth);
    EXPECT_EQ((GLint)ds->getDepthRenderBuffer(), stencil);
    EXPECT_EQ(GL_NONE, none);
    // Clearing all three buffers inside a pair keeps the clear values.
    glClearStencil(3);
    ds->beginWithClear(0, 1, 0, 1, 0.5f, 7);
    ds->clearStencil(1);
    ds->end();
    GLint s = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &s);
    EXPECT_EQ(3, s);
    ds->clearDepth(0.25f);
}

// Sizes a texture cannot have and formats a framebuffer cannot draw into
// fail with a log line (scripts pass any numbers).
TEST_F(RenderTextureTest, ImpossibleRenderTexturesAreRefused)
{
    LogCapture log;
    struct Case
    {
        int w, h;
        CCTexture2DPixelFormat format;
    } cases[] = {
        {0, 10, kCCTexture2DPixelFormat_RGBA8888},
        {10, -4, kCCTexture2DPixelFormat_RGBA8888},
        {100000, 10, kCCTexture2DPixelFormat_RGBA8888},
        {2147483647, 2147483647, kCCTexture2DPixelFormat_RGBA8888},
        {8, 8, kCCTexture2DPixelFormat_I8},
        {8, 8, kCCTexture2DPixelFormat_PVRTC4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, CCRenderTexture::create(c.w, c.h, c.format)) << c.w << " " << c.h << " " << c.format;
    }
    EXPECT_TRUE(log.contains("CCRenderTexture"));
    // An unknown depth format leaves an incomplete framebuffer.
    EXPECT_EQ(nullptr, CCRenderTexture::create(8, 8, kCCTexture2DPixelFormat_RGBA8888, 0x1234));
    EXPECT_NE(nullptr, CCRenderTexture::create(8, 8, kCCTexture2DPixelFormat_RGB565));
}

TEST_F(RenderTextureTest, AnAlphaOnlyFormatIsAStoppingPrecondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CCRenderTexture::create(8, 8, kCCTexture2DPixelFormat_A8),
                 "only RGB and RGBA formats are valid for a render texture");
}

} // namespace
