/*
 * Checks textures from the conversion of pixel bytes to what ends up on screen. The first tests
 * compare converted bytes directly and need no drawing. The fixture's tests upload small pictures,
 * draw them enlarged or at natural size, and read single pixels back, so a wrong row stride,
 * format or program shows as a wrong colour. Textures and images are made with new and released by
 * the test that made them.
 */
#include <gtest/gtest.h>

#include "CCGLProgram.h"
#include "CCImage.h"
#include "CCTexture2D.h"
#include "CCTexturePixels.h"
#include "TextureTestFixture.h"

using namespace engine2d;

namespace {

// Takes ownership of the converted buffer and frees it. Reading the two bytes as one native short
// lets the tests compare packed values whatever the byte order.
unsigned short as16(unsigned char* p)
{
    unsigned short v = *reinterpret_cast<unsigned short*>(p);
    delete[] p;
    return v;
}

TEST(TexturePixelsTest, SixteenBitLayoutsOfARedPixel)
{
    const unsigned char red[] = {255, 0, 0, 255};
    // Full red fills the top bits: 31 << 11 is 0xF800 in 565, 15 << 12 plus alpha 15 is 0xF00F in
    // 4444, and 31 << 11 plus one alpha bit is 0xF801 in 5551.
    EXPECT_EQ(0xF800, as16(ccTextureConvertPixels(red, 1, true, kCCTexture2DPixelFormat_RGB565)));
    EXPECT_EQ(0xF00F, as16(ccTextureConvertPixels(red, 1, true, kCCTexture2DPixelFormat_RGBA4444)));
    EXPECT_EQ(0xF801, as16(ccTextureConvertPixels(red, 1, true, kCCTexture2DPixelFormat_RGB5A1)));
    const unsigned char halfAlpha[] = {255, 0, 0, 127};
    // Only one bit is left for alpha, and 127 must round down to transparent.
    EXPECT_EQ(0, as16(ccTextureConvertPixels(halfAlpha, 1, true, kCCTexture2DPixelFormat_RGB5A1)) & 1);
    const unsigned char rgb[] = {255, 0, 0};
    // The third argument says whether the source has an alpha byte, that is, whether it advances
    // by four or by three bytes per pixel.
    EXPECT_EQ(0xF800, as16(ccTextureConvertPixels(rgb, 1, false, kCCTexture2DPixelFormat_RGB565)));
}

TEST(TexturePixelsTest, ByteLayouts)
{
    // Two RGBA pixels: a dark one with alpha 40 and a white one with alpha 200.
    const unsigned char px[] = {10, 20, 30, 40, 255, 255, 255, 200};
    unsigned char* a8 = ccTextureConvertPixels(px, 2, true, kCCTexture2DPixelFormat_A8);
    EXPECT_EQ(40, a8[0]);
    EXPECT_EQ(200, a8[1]);
    delete[] a8;
    // Luminance and alpha (these formats would otherwise read raw RGBA bytes).
    unsigned char* ai = ccTextureConvertPixels(px, 2, true, kCCTexture2DPixelFormat_AI88);
    // Pairs of luminance then alpha, so indexes 2 and 3 belong to the white pixel and index 1 is
    // the dark pixel's alpha.
    EXPECT_EQ(255, ai[2]);
    EXPECT_EQ(200, ai[3]);
    EXPECT_EQ(40, ai[1]);
    delete[] ai;
    unsigned char* i8 = ccTextureConvertPixels(px, 2, true, kCCTexture2DPixelFormat_I8);
    EXPECT_EQ(255, i8[1]);
    delete[] i8;
    unsigned char* rgb = ccTextureConvertPixels(px, 2, true, kCCTexture2DPixelFormat_RGB888);
    EXPECT_EQ(std::vector<unsigned char>({10, 20, 30, 255, 255, 255}), std::vector<unsigned char>(rgb, rgb + 6));
    delete[] rgb;
    // Null means the source already has the wanted layout. The caller goes on with its own bytes
    // and has nothing to free.
    EXPECT_EQ(nullptr, ccTextureConvertPixels(px, 2, true, kCCTexture2DPixelFormat_RGBA8888));
}

TEST(Texture2DFormatTest, NamesAndBitsPerPixel)
{
    const char* names[] = {"RGBA8888", "RGB888", "RGB565", "A8", "I8", "AI88", "RGBA4444", "RGB5A1", "PVRTC4", "PVRTC2"};
    // Indexed by the enum's value, like the names. RGB888 is reported as 32 bits although its
    // texel data takes three bytes per texel.
    const unsigned bits[] = {32, 32, 16, 8, 8, 16, 16, 16, 4, 2};
    CCTexture2D t;
    for (int f = 0; f < 10; f++) {
        EXPECT_EQ(bits[f], t.bitsPerPixelForFormat((CCTexture2DPixelFormat)f)) << f;
    }
    EXPECT_STREQ(names[0], t.stringForFormat());
}

class Texture2DTest : public TextureTest
{
protected:
    // The caller owns the returned image and has to release it. The bytes are only needed during
    // this call.
    CCImage* image(const std::string& bytes)
    {
        CCImage* img = new CCImage();
        EXPECT_TRUE(img->initWithImageData((void*)bytes.data(), (int)bytes.size()));
        return img;
    }
    // A 3 x 3 image of nine distinct opaque colours.
    std::string nineColours()
    {
        std::vector<unsigned char> px;
        // Bits 0, 1 and 2 of i switch red, green and blue: i = 5 gives magenta. Channels are only
        // 0 or 255, values that survive the reduction to 16 bits exactly, so the drawn colours can
        // be compared with no tolerance.
        for (int i = 0; i < 9; i++) {
            px.insert(px.end(), {(unsigned char)(i & 1 ? 255 : 0), (unsigned char)(i & 2 ? 255 : 0),
                                 (unsigned char)(i & 4 ? 255 : 0), 255});
        }
        return png(3, 3, px);
    }
};

// Each format uploads rows of 3 pixels; a wrong unpack alignment shears the
// rows, which the drawn picture shows at once.
TEST_F(Texture2DTest, OddSizedImagesUploadInEveryFormat)
{
    const CCTexture2DPixelFormat formats[] = {kCCTexture2DPixelFormat_RGBA8888, kCCTexture2DPixelFormat_RGB565,
                                              kCCTexture2DPixelFormat_RGBA4444, kCCTexture2DPixelFormat_RGB5A1};
    for (CCTexture2DPixelFormat format : formats) {
        SCOPED_TRACE(format);
        // The default is static and is applied when an image is turned into a texture, so it has
        // to be set before initWithImage.
        CCTexture2D::setDefaultAlphaPixelFormat(format);
        CCImage* img = image(nineColours());
        CCTexture2D* t = new CCTexture2D();
        ASSERT_TRUE(t->initWithImage(img));
        img->release();
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // A row of three RGBA8888 texels is 12 bytes, a multiple of 4. In the 16-bit formats it is
        // 6 bytes, and an alignment of 4 would make GL skip to byte 8 for the next row.
        EXPECT_EQ(format == kCCTexture2DPixelFormat_RGBA8888 ? 4 : 1, alignment);
        EXPECT_EQ(format, t->getPixelFormat());
        // A maximum of 1 on both axes means the 3 x 3 image was not padded to a power of two.
        EXPECT_EQ(1.0f, t->getMaxS());
        EXPECT_EQ(1.0f, t->getMaxT());
        EXPECT_TRUE(CCSize(3, 3).equals(t->getContentSizeInPixels()));
        // Nearest sampling keeps each enlarged texel a flat square; smoothing would blend
        // neighbours.
        t->setAliasTexParameters();
        GLTestContext::get().reset();
        t->drawInRect(CCRect(0, 0, 96, 96));
        for (int i = 0; i < 9; i++) {
            int col = i % 3, row = i / 3; // row 0 is the top of the image
            GLTestContext::Rgba expected = {i & 1 ? 255 : 0, i & 2 ? 255 : 0, i & 4 ? 255 : 0, 255};
            // Each texel covers 32 x 32 pixels and is sampled at its centre. Screen y grows
            // upwards, so i = 5 (column 2, row 1) is read at (80, 48).
            EXPECT_TRUE(colorNear(pixel(col * 32 + 16, 96 - (row * 32 + 16)), expected, 0)) << "pixel " << i;
        }
        t->release();
    }
}

TEST_F(Texture2DTest, PowerOfTwoSidesUploadWithAlignmentFour)
{
    CCTexture2D* t = new CCTexture2D();
    std::vector<unsigned short> data(16, 0xF800);
    t->initWithData(data.data(), kCCTexture2DPixelFormat_RGB565, 4, 4, CCSize(4, 4));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(4, alignment);
    // Drawn at natural size, the texture covers 10 up to 14 on each axis. Pixel 12 is inside it,
    // and 15 is just outside and stays black.
    t->drawAtPoint(CCPoint(10, 10));
    EXPECT_TRUE(colorNear(pixel(12, 12), kRed, 0));
    EXPECT_TRUE(colorNear(pixel(15, 15), kBlack, 0));
    t->release();
}

// A texture draws through the built-in "position and texture" program until
// it is given another, and a texture made again goes back to the built-in
// one; the cache purged in between, the texture asks the new cache.
TEST_F(Texture2DTest, DrawsThroughTheBuiltInProgramUntilGivenAnother)
{
    CCTexture2D* t = new CCTexture2D();
    std::vector<unsigned short> red(16, 0xF800);
    ASSERT_TRUE(t->initWithData(red.data(), kCCTexture2DPixelFormat_RGB565, 4, 4, CCSize(4, 4)));
    CCShaderCache* cache = CCShaderCache::sharedShaderCache();
    EXPECT_EQ(cache->programForKey(kCCShader_PositionTexture), t->getShaderProgram());

    // Another program: the texel times a uniform colour that takes the red out.
    CCGLProgram* tinted = cache->programForKey(kCCShader_PositionTexture_uColor);
    t->setShaderProgram(tinted);
    EXPECT_EQ(tinted, t->getShaderProgram());
    const GLfloat noRed[4] = {0, 1, 1, 1};
    // Uniforms are stored in the program in use, so it has to be bound before the colour is set.
    tinted->use();
    tinted->setUniformLocationWith4fv(glGetUniformLocation(tinted->getProgram(), kCCUniformColor_s), noRed, 1);
    t->drawAtPoint(CCPoint(10, 10));
    // Red times (0, 1, 1, 1) is black, which proves that the draw went through the given program.
    EXPECT_TRUE(colorNear(pixel(12, 12), kBlack, 0));

    // The cache and program pointers fetched above are not used past this point; the last check
    // asks for the shared cache again.
    CCShaderCache::purgeSharedShaderCache();
    GLTestContext::get().reset();
    // The same object is initialised a second time. That must replace the tinted program as well
    // as the texels, or the red would still be filtered out.
    ASSERT_TRUE(t->initWithData(red.data(), kCCTexture2DPixelFormat_RGB565, 4, 4, CCSize(4, 4)));
    t->drawAtPoint(CCPoint(10, 10));
    EXPECT_TRUE(colorNear(pixel(12, 12), kRed, 0));
    EXPECT_EQ(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTexture), t->getShaderProgram());
    t->release();
}

// Texel data is tightly packed: rows of 2 or 6 bytes must not be read 4 or 8
// bytes apart (that shears the picture and reads past the buffer). Each
// texture is a diagonal checker of "on" and "off" texels followed by filler
// bytes, so a row read from the wrong place shows as filler.
TEST_F(Texture2DTest, TightlyPackedRowsUploadInEveryByteLayout)
{
    struct Case
    {
        CCTexture2DPixelFormat format;
        // The third number is bytes per texel. It serves only to check the size of the data built
        // below.
        unsigned int wide, high, bytes;
        std::vector<unsigned char> on, off;
        GLTestContext::Rgba onColour, offColour;
    };
    const GLTestContext::Rgba black = kBlack, clear = {0, 0, 0, 0};
    // Low byte first: 0xF800 is stored as 00 F8 and 0x07E0 as E0 07.
    const std::vector<unsigned char> red565 = {0x00, 0xF8}, green565 = {0xE0, 0x07};
    // Row lengths run over 2, 4, 6 and 12 bytes, so each layout is tried with rows that are a
    // multiple of 4 and with rows that are not.
    const Case cases[] = {
        {kCCTexture2DPixelFormat_A8, 2, 2, 1, {255}, {0}, black, clear},
        {kCCTexture2DPixelFormat_A8, 4, 2, 1, {255}, {0}, black, clear},
        {kCCTexture2DPixelFormat_AI88, 1, 4, 2, {255, 255}, {0, 255}, kWhite, black},
        {kCCTexture2DPixelFormat_AI88, 2, 2, 2, {255, 255}, {0, 255}, kWhite, black},
        {kCCTexture2DPixelFormat_RGB888, 2, 2, 3, {255, 0, 0}, {0, 0, 255}, kRed, kBlue},
        {kCCTexture2DPixelFormat_RGB888, 4, 4, 3, {255, 0, 0}, {0, 0, 255}, kRed, kBlue},
        {kCCTexture2DPixelFormat_RGB565, 1, 2, 2, red565, green565, kRed, kGreen},
        {kCCTexture2DPixelFormat_RGB565, 2, 2, 2, red565, green565, kRed, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << ", " << c.wide << " x " << c.high);
        std::vector<unsigned char> data;
        for (unsigned int row = 0; row < c.high; row++) {
            for (unsigned int col = 0; col < c.wide; col++) {
                // Equal parity of row and column picks "on". Neighbouring rows differ, so a
                // shifted row cannot pass for the right one.
                const std::vector<unsigned char>& texel = ((row ^ col) & 1) ? c.off : c.on;
                data.insert(data.end(), texel.begin(), texel.end());
            }
        }
        ASSERT_EQ(c.wide * c.high * c.bytes, data.size());
        // Added after the size check. With rows wrongly aligned to 4, the second row of the 2 x 2
        // RGB888 case would span bytes 8 to 13 of a 12-byte picture; the filler keeps such a read
        // inside the buffer and gives it a colour that matches neither texel.
        data.insert(data.end(), 32, 0x80);

        CCTexture2D* t = new CCTexture2D();
        ASSERT_TRUE(t->initWithData(data.data(), c.format, c.wide, c.high, CCSize((float)c.wide, (float)c.high)));
        t->setAliasTexParameters();
        // Drawn unblended: an alpha texel a reads back as (0, 0, 0, a).
        GLTestContext::get().reset(0, 0, 0, 1);
        t->drawInRect(CCRect(0, 0, 16.0f * c.wide, 16.0f * c.high));
        for (unsigned int row = 0; row < c.high; row++) {
            for (unsigned int col = 0; col < c.wide; col++) {
                // Row 0 is the top of the picture.
                const GLTestContext::Rgba& expected = ((row ^ col) & 1) ? c.offColour : c.onColour;
                // Each texel is 16 pixels wide. For two rows, row 0 is read at y = 24 and row 1 at
                // y = 8.
                EXPECT_TRUE(colorNear(pixel(col * 16 + 8, 16 * c.high - (row * 16 + 8)), expected, 0))
                    << "texel " << col << ", " << row;
            }
        }
        t->release();
    }
}

TEST_F(Texture2DTest, A8TexturesHoldOnlyTheAlpha)
{
    // An opaque white source makes the loss of colour visible: were the RGB kept, the pixel would
    // read white.
    CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_A8);
    CCImage* img = image(png(1, 1, {255, 255, 255, 255}));
    CCTexture2D* t = new CCTexture2D();
    ASSERT_TRUE(t->initWithImage(img));
    img->release();
    EXPECT_EQ(8u, t->bitsPerPixelForFormat());
    t->drawInRect(CCRect(0, 0, 8, 8));
    // An alpha texture samples as (0, 0, 0, a).
    EXPECT_TRUE(colorNear(pixel(4, 4), GLTestContext::Rgba{0, 0, 0, 255}, 0));
    t->release();
}

TEST_F(Texture2DTest, ImagesUpToTheMaximumSizeAreAccepted)
{
    // Lowers the limit so that tiny images can stand on either side of it. Exactly 4 x 4 is still
    // accepted.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(4);
    CCImage* fits = image(png(4, 4, std::vector<unsigned char>(64, 255)));
    CCTexture2D* ok = new CCTexture2D();
    EXPECT_TRUE(ok->initWithImage(fits));
    ok->release();
    fits->release();

    // One side at a time goes over the limit, first 4 x 5 and then 5 x 4. Both have 20 pixels,
    // hence the same 80 bytes.
    for (int wide = 0; wide < 2; wide++) {
        CCImage* big = image(png(wide ? 5 : 4, wide ? 4 : 5, std::vector<unsigned char>(80, 255)));
        CCTexture2D* t = new CCTexture2D();
        t->retain(); // the test's own reference, to see the init give up exactly one
        // A failed init releases the texture itself: the count goes from 2 to 1, and without the
        // extra reference the object would be gone. No GL texture may have been created either.
        EXPECT_FALSE(t->initWithImage(big));
        EXPECT_EQ(1u, t->retainCount());
        EXPECT_EQ(0u, t->getName());
        t->release();
        big->release();
    }
}

TEST_F(Texture2DTest, ContentSizeIsInPoints)
{
    CCTexture2D* t = new CCTexture2D();
    std::vector<unsigned char> data(100 * 50 * 4, 0);
    t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 100, 50, CCSize(100, 50));
    // Set after the upload, which shows that the size in points is worked out when asked for: 100
    // x 50 pixels at scale 2 is 50 x 25, while the size in pixels stays put.
    CCDirector::sharedDirector()->setContentScaleFactor(2.0f);
    EXPECT_TRUE(CCSize(50, 25).equals(t->getContentSize()));
    EXPECT_TRUE(CCSize(100, 50).equals(t->getContentSizeInPixels()));
    t->release();
}

TEST_F(Texture2DTest, TextBecomesATexture)
{
    CCTexture2D* t = new CCTexture2D();
    // Zero dimensions set no box, so the texture takes its size from the text. The exact width
    // depends on the font, so only a nonzero one is required.
    ASSERT_TRUE(t->initWithString("Hi", CCSize(0, 0), kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop, "Arial",
                                  16));
    EXPECT_GT(t->getPixelsWide(), 0u);
    EXPECT_TRUE(t->hasPremultipliedAlpha());
    t->release();
}

TEST_F(Texture2DTest, WrapModesAndMipmaps)
{
    CCTexture2D* t = new CCTexture2D();
    // Both sides are powers of two, which repeating and mipmaps require.
    std::vector<unsigned char> data(128 * 64 * 4, 0);
    t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 128, 64, CCSize(128, 64));
    ccTexParams repeat = {GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    t->setTexParameters(&repeat);
    EXPECT_FALSE(t->hasMipmaps());
    t->generateMipmap();
    EXPECT_TRUE(t->hasMipmaps());
    t->setAntiAliasTexParameters();
    GLint minFilter = 0;
    // The query reads whichever texture is bound, so it relies on the call above leaving this one
    // bound. With mipmaps present, smoothing must choose a filter that uses them.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, minFilter);
    t->release();
}

TEST_F(Texture2DTest, NonPowerOfTwoPreconditionsStop)
{
    // This style runs the test binary again for each death check, which does not depend on forking
    // a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Called inside the death statements, so each texture is made in the child process that is
    // expected to stop.
    auto npot = [] {
        CCTexture2D* t = new CCTexture2D();
        std::vector<unsigned char> data(100 * 64 * 4, 0);
        t->initWithData(data.data(), kCCTexture2DPixelFormat_RGBA8888, 100, 64, CCSize(100, 64));
        return t;
    };
    // Only the horizontal axis repeats: one axis is enough to break the rule when the width is
    // 100.
    ccTexParams repeat = {GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE};
    // The pattern is matched against the failed condition as printed, where GL_CLAMP_TO_EDGE
    // appears as its value 0x812F.
    EXPECT_DEATH(npot()->setTexParameters(&repeat), "texParams->wrapS == 0x812F");
    EXPECT_DEATH(npot()->generateMipmap(), "m_uPixelsWide == ccNextPOT");
}

} // namespace
