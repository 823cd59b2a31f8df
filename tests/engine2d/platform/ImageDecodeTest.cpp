/*
 * Decodes PNG, JPEG, TIFF and raw pixel data held in memory through CCImage and checks the RGBA
 * bytes, size and alpha flags that come out. Input is built by the fixture makers, or starts as a
 * good file that is then cut or altered, and goes through decode; pixelAt reads the result back.
 * Good input is compared pixel by pixel, bad input must fail and leave the image without pixels.
 * Premultiplying is checked twice, as part of a PNG decode and by calling ccPremultiplyAlpha
 * directly.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "CCImage.h"
#include "CCImageCodec.h"
#include "ImageFixtures.h"
#include "LogCapture.h"

USING_NS_CC;

namespace {

// Reads four bytes per pixel from rows without padding: in an image 3 wide, (1, 2) starts at byte
// (2 * 3 + 1) * 4 = 28. The image must hold pixels and the position must lie inside it, as nothing
// here checks either.
Rgba pixelAt(CCImage& image, int x, int y)
{
    const unsigned char* p = image.getData() + ((size_t)y * image.getWidth() + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Callers that leave the format out depend on the decoder recognising the content by itself.
bool decode(CCImage& image, const std::string& bytes,
            CCImage::EImageFormat format = CCImage::kFmtUnKnown)
{
    // A buffer of exactly the file's size, so ASan sees any read past it.
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    return image.initWithImageData(data.data(), (int)data.size(), format);
}

// One PNG to build and the pixels it must decode to, after expansion to RGBA and premultiplying.
// PngLayouts indexes expected up to width * height without a bounds check, so a new case must list
// every pixel.
struct PngCase
{
    const char* name;
    PngFixture spec;
    // The format passed to the decoder as a hint; it need not match the bytes, which are PNG in
    // every case.
    CCImage::EImageFormat format;
    std::vector<Rgba> expected; // every pixel, row by row
    bool premultiplied;         // whether the source had alpha
};

// Rows hold the samples packed as the colour type and depth ask for, so one 16-bit RGB pixel takes
// six bytes, high byte first. Palette, transparency and interlacing keep the fixture's defaults
// unless the caller sets them afterwards.
PngFixture png(int w, int h, int colorType, int depth, std::vector<unsigned char> rows)
{
    PngFixture f;
    f.width = w;
    f.height = h;
    f.colorType = colorType;
    f.bitDepth = depth;
    f.rows = std::move(rows);
    return f;
}

std::vector<PngCase> pngCases()
{
    std::vector<PngCase> cases;
    // Red 255 at alpha 128 becomes (255 * 128 + 127) / 255 = 128; the second pixel has alpha 255
    // and keeps its colour.
    cases.push_back({"rgba partial alpha is premultiplied",
                     png(2, 1, PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 128, 10, 200, 30, 255}),
                     CCImage::kFmtPng, {{128, 0, 0, 128}, {10, 200, 30, 255}}, true});
    cases.push_back({"opaque rgb gets alpha 255",
                     png(1, 2, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 40, 50, 60}), CCImage::kFmtPng,
                     {{10, 20, 30, 255}, {40, 50, 60, 255}}, false});
    PngFixture palette = png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1});
    palette.palette = {255, 255, 255, 0, 0, 255};
    // The transparency table is shorter than the palette: index 0 gets alpha 0 and index 1, having
    // no entry, stays opaque. White at alpha 0 then premultiplies to four zero bytes.
    palette.trns = {0};
    cases.push_back({"palette with transparency", palette, CCImage::kFmtPng,
                     {{0, 0, 0, 0}, {0, 0, 255, 255}}, true});
    cases.push_back({"grey", png(1, 1, PNG_COLOR_TYPE_GRAY, 8, {77}), CCImage::kFmtPng,
                     {{77, 77, 77, 255}}, false});
    // Grey 200 at alpha 100 gives (20000 + 127) / 255 = 78, repeated in all three colour channels.
    cases.push_back({"grey with alpha", png(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 100}),
                     CCImage::kFmtPng, {{78, 78, 78, 100}}, true});
    // 0x8080 is 128 * 257, so dropping the low byte and scaling by 257 both give 128.
    cases.push_back({"16-bit rgb is reduced to 8 bits",
                     png(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xFF, 0xFF, 0x80, 0x80, 0, 0}),
                     CCImage::kFmtPng, {{255, 128, 0, 255}}, false});
    // Every value differs, so a pixel put back in the wrong place shows. An image this small
    // leaves two of the seven interlace passes empty, the ones starting at column 4 and at row 4.
    PngFixture interlaced = png(3, 3, PNG_COLOR_TYPE_GRAY, 8, {0, 10, 20, 30, 40, 50, 60, 70, 80});
    interlaced.interlaced = true;
    cases.push_back({"interlaced", interlaced, CCImage::kFmtPng,
                     {{0, 0, 0, 255}, {10, 10, 10, 255}, {20, 20, 20, 255},
                      {30, 30, 30, 255}, {40, 40, 40, 255}, {50, 50, 50, 255},
                      {60, 60, 60, 255}, {70, 70, 70, 255}, {80, 80, 80, 255}},
                     false});
    cases.push_back({"abb images are png", png(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}),
                     CCImage::kFmtAbb, {{1, 2, 3, 255}}, false});
    cases.push_back({"content wins over a wrong format guess",
                     png(1, 1, PNG_COLOR_TYPE_RGB, 8, {4, 5, 6}), CCImage::kFmtJpg,
                     {{4, 5, 6, 255}}, false});
    return cases;
}

TEST(ImageDecode, PngLayouts)
{
    for (const PngCase& c : pngCases()) {
        SCOPED_TRACE(c.name);
        CCImage image;
        // Must be an ASSERT: after a failed decode there would be no pixels for the checks below
        // to read.
        ASSERT_TRUE(decode(image, makePng(c.spec), c.format));
        EXPECT_EQ(c.spec.width, image.getWidth());
        EXPECT_EQ(c.spec.height, image.getHeight());
        EXPECT_EQ(8, image.getBitsPerComponent());
        // Holds for opaque sources too, since the output has an alpha byte regardless. The
        // premultiplied flag is what tells the two kinds of source apart.
        EXPECT_TRUE(image.hasAlpha());
        EXPECT_EQ(c.premultiplied, image.isPremultipliedAlpha());
        for (int i = 0; i < c.spec.width * c.spec.height; ++i) {
            // Turns the running index into column and row: in the 3 x 3 case, i = 5 is column 2,
            // row 1, where 50 is expected.
            EXPECT_EQ(c.expected[i], pixelAt(image, i % c.spec.width, i / c.spec.width))
                << "pixel " << i;
        }
    }
}

// Premultiplied bytes are pinned: colour 200 and 255 (and 1) under a table
// of alphas, through a PNG and through the premultiplying step itself.
TEST(ImageDecode, PremultipliedBytesForATableOfAlphas)
{
    struct Case
    {
        // The alpha, then the results expected for source colours 200, 255 and 1 at that alpha.
        unsigned char alpha, of200, of255, of1;
    };
    // Alphas 127 and 128 sit on either side of a rounding step: colour 1 gives (127 + 127) / 255 =
    // 0 and then (128 + 127) / 255 = 1.
    const Case cases[] = {
        {0, 0, 0, 0},       {1, 1, 1, 0},       {2, 2, 2, 0},       {64, 50, 64, 0},
        {127, 100, 127, 0}, {128, 100, 128, 1}, {129, 101, 129, 1}, {191, 150, 191, 1},
        {200, 157, 200, 1}, {254, 199, 254, 1}, {255, 200, 255, 1},
    };
    std::vector<unsigned char> rows;
    for (const Case& c : cases) {
        rows.insert(rows.end(), {200, 255, 1, c.alpha});
    }
    const int n = (int)(sizeof(cases) / sizeof(cases[0]));
    CCImage image;
    ASSERT_TRUE(decode(image, makePng(png(n, 1, PNG_COLOR_TYPE_RGBA, 8, rows)), CCImage::kFmtPng));
    // The step works in place, so it gets its own copy of the unmultiplied source. Its second
    // argument counts pixels, not bytes.
    std::vector<unsigned char> step = rows;
    ccPremultiplyAlpha(step.data(), (size_t)n);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "alpha " << (int)c.alpha);
        EXPECT_EQ((Rgba{c.of200, c.of255, c.of1, c.alpha}), pixelAt(image, i, 0));
        EXPECT_EQ((Rgba{c.of200, c.of255, c.of1, c.alpha}),
                  (Rgba{step[i * 4], step[i * 4 + 1], step[i * 4 + 2], step[i * 4 + 3]}));
    }
}

// The premultiplying step gives, for every colour and alpha byte, what the
// plain formula round(c * a / 255) = (c * a + 127) / 255 gives, whether the
// pixel falls in a group worked on together or in the ragged end, and with
// opaque pixels in between left alone.
TEST(ImageDecode, PremultiplyingMatchesTheFormulaForEveryColourAndAlpha)
{
    std::vector<unsigned char> pixels;
    for (unsigned int a = 0; a < 256; ++a) {
        for (unsigned int c = 0; c < 256; ++c) {
            // c, 255 - c and c ^ 0x5a each run through all 256 values, so every colour channel
            // meets every colour at every alpha.
            pixels.insert(pixels.end(), {(unsigned char)c, (unsigned char)(255 - c), (unsigned char)(c ^ 0x5a),
                                         (unsigned char)a});
            // Adds an opaque pixel after c = 3, 11, 19 and so on, 32 for each alpha. That makes
            // nine pixels for every eight colours, so the neighbours of a given colour shift along
            // any fixed grouping.
            if ((c & 7) == 3) {
                pixels.insert(pixels.end(), {(unsigned char)c, 9, 250, 255});
            }
        }
    }
    const size_t total = pixels.size() / 4;
    for (size_t skip = 0; skip < 3; ++skip) { // offsets and ragged ends
        std::vector<unsigned char> ours(pixels.begin() + skip * 4, pixels.end());
        // With 73728 pixels in total, the three rounds process 73728, 73727 and 73725. For groups
        // of four, say, that leaves 0, 3 and 1 pixels over.
        const size_t count = total - skip - (skip == 2 ? 1 : 0);
        ccPremultiplyAlpha(ours.data(), count);
        for (size_t i = 0; i < ours.size() / 4; ++i) {
            const unsigned char* in = &pixels[(i + skip) * 4];
            const unsigned char* out = &ours[i * 4];
            const unsigned int a = in[3];
            for (int k = 0; k < 3; ++k) {
                // Pixels from count onwards were not handed to the step, so they must equal their
                // source.
                const unsigned int expected = i < count ? (in[k] * a + 127) / 255 : in[k];
                ASSERT_EQ(expected, out[k]) << "colour " << (int)in[k] << ", alpha " << a << ", pixel " << i;
            }
            ASSERT_EQ(in[3], out[3]);
        }
    }
}

TEST(ImageDecode, JpegColourAndGrey)
{
    std::vector<unsigned char> rgb;
    for (int i = 0; i < 16; ++i) {
        // One flat colour keeps the loss from JPEG compression small enough for the narrow
        // tolerances below.
        rgb.insert(rgb.end(), {200, 100, 50});
    }
    CCImage colour;
    ASSERT_TRUE(decode(colour, makeJpeg(4, 4, 3, rgb), CCImage::kFmtJpg));
    EXPECT_EQ(4, colour.getWidth());
    EXPECT_EQ(4, colour.getHeight());
    EXPECT_TRUE(colour.hasAlpha());
    EXPECT_FALSE(colour.isPremultipliedAlpha());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            Rgba p = pixelAt(colour, x, y);
            EXPECT_NEAR(200, p.r, 4);
            EXPECT_NEAR(100, p.g, 4);
            EXPECT_NEAR(50, p.b, 4);
            EXPECT_EQ(255, p.a);
        }
    }

    CCImage grey;
    // No format is given here, so the JPEG has to be recognised from its bytes. The single grey
    // component must reach all three channels unchanged, hence the exact comparisons between them.
    ASSERT_TRUE(decode(grey, makeJpeg(2, 2, 1, {90, 90, 90, 90})));
    Rgba p = pixelAt(grey, 1, 1);
    EXPECT_NEAR(90, p.r, 2);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.r, p.b);
    EXPECT_EQ(255, p.a);
}

TEST(ImageDecode, TiffRgbAndUnassociatedAlpha)
{
    CCImage rgb;
    ASSERT_TRUE(decode(rgb, makeTiff(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                       CCImage::kFmtTiff));
    EXPECT_EQ(2, rgb.getWidth());
    EXPECT_EQ(2, rgb.getHeight());
    EXPECT_FALSE(rgb.isPremultipliedAlpha());
    // The samples all differ, so swapped channels or rows in upside-down order would fail one of
    // these three corners.
    EXPECT_EQ((Rgba{1, 2, 3, 255}), pixelAt(rgb, 0, 0));
    EXPECT_EQ((Rgba{4, 5, 6, 255}), pixelAt(rgb, 1, 0));
    EXPECT_EQ((Rgba{10, 11, 12, 255}), pixelAt(rgb, 1, 1));

    CCImage alpha;
    ASSERT_TRUE(decode(alpha, makeTiff(1, 2, 4, {255, 0, 0, 128, 0, 255, 0, 255})));
    EXPECT_TRUE(alpha.isPremultipliedAlpha());
    EXPECT_EQ((Rgba{128, 0, 0, 128}), pixelAt(alpha, 0, 0));
    EXPECT_EQ((Rgba{0, 255, 0, 255}), pixelAt(alpha, 0, 1));
}

std::string validPng()
{
    std::vector<unsigned char> rows;
    for (int i = 0; i < 16 * 16; ++i) {
        // The products wrap modulo 256 in the cast, which gives varied pixel data rather than a
        // flat colour.
        rows.insert(rows.end(), {(unsigned char)i, (unsigned char)(i * 7), 3});
    }
    return makePng(png(16, 16, PNG_COLOR_TYPE_RGB, 8, rows));
}

std::string validJpeg()
{
    std::vector<unsigned char> rgb;
    for (int i = 0; i < 32 * 32; ++i) {
        rgb.insert(rgb.end(), {(unsigned char)(i * 3), (unsigned char)(i >> 2), 40});
    }
    return makeJpeg(32, 32, 3, rgb);
}

std::string validTiff()
{
    std::vector<unsigned char> rgb(8 * 8 * 3, 99);
    return makeTiff(8, 8, 3, rgb);
}

// Sets the width in the IHDR chunk and fixes the chunk's CRC.
std::string withPngWidth(std::string bytes, unsigned int width)
{
    // Works on the by-value copy, so the caller's file stays intact. The string must hold at least
    // 33 bytes, the signature and the whole IHDR chunk.
    unsigned char* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    // Signature (8), length (4), "IHDR" (4), then width.
    p[16] = (unsigned char)(width >> 24);
    p[17] = (unsigned char)(width >> 16);
    p[18] = (unsigned char)(width >> 8);
    p[19] = (unsigned char)width;
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored high byte first right after them at 29. With a stale checksum the file could be
    // refused for that and not for its width.
    unsigned int crc = pngCrc(p + 12, 17);
    p[29] = (unsigned char)(crc >> 24);
    p[30] = (unsigned char)(crc >> 16);
    p[31] = (unsigned char)(crc >> 8);
    p[32] = (unsigned char)crc;
    return bytes;
}

// Inverts up to 16 bytes starting at from and stops at the end of the string. Inversion changes
// every byte it touches, whatever its value.
std::string flipped(std::string bytes, size_t from)
{
    for (size_t i = from; i < bytes.size() && i < from + 16; ++i) {
        bytes[i] = (char)~bytes[i];
    }
    return bytes;
}

TEST(ImageDecode, BadDataFailsWithALogLineAndLeavesTheImageEmpty)
{
    const std::string goodPng = validPng();
    const std::string goodJpeg = validJpeg();
    const std::string goodTiff = validTiff();
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Cutting the PNG at 20 bytes ends it right after the width field. Flipping from 30 bytes
    // before the end stops short of the 12-byte IEND chunk. The huge width goes with pixel data
    // still written for 16 columns.
    const Case cases[] = {
        {"png cut in the pixel data", goodPng.substr(0, goodPng.size() / 2)},
        {"png cut inside the header", goodPng.substr(0, 20)},
        {"png with a damaged data chunk", flipped(goodPng, goodPng.size() - 30)},
        {"png declaring a huge width", withPngWidth(goodPng, 100000)},
        {"jpeg cut in the scan", goodJpeg.substr(0, goodJpeg.size() / 2)},
        {"jpeg cut inside the header", goodJpeg.substr(0, 40)},
        {"jpeg with damaged tables", flipped(goodJpeg, 20)},
        {"tiff cut before its directory", goodTiff.substr(0, goodTiff.size() / 3)},
        {"tiff header only", goodTiff.substr(0, 8)},
        {"unknown bytes", std::string("GIF89a not an image we read")},
        {"three bytes", std::string("\xff\xd8\xff", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy the
        // count.
        LogCapture log;
        CCImage image;
        EXPECT_FALSE(decode(image, c.bytes));
        EXPECT_GE(log.count(), 1u);
        EXPECT_EQ(nullptr, image.getData());
        EXPECT_EQ(0, image.getWidth());
        EXPECT_EQ(0, image.getHeight());
    }
}

TEST(ImageDecode, NullOrEmptyDataFails)
{
    CCImage image;
    // A real address, so the calls with length 0 and -1 can only be refused for their length.
    unsigned char byte = 0;
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
    EXPECT_FALSE(image.initWithImageData(&byte, 0));
    EXPECT_FALSE(image.initWithImageData(&byte, -1));
    EXPECT_EQ(nullptr, image.getData());
}

TEST(ImageDecode, RawPixelsAreCopiedWithAlpha)
{
    std::vector<unsigned char> raw(16);
    for (int i = 0; i < 16; ++i) {
        raw[i] = (unsigned char)(i * 10);
    }
    CCImage image;
    ASSERT_TRUE(image.initWithImageData(raw.data(), 16, CCImage::kFmtRawData, 2, 2, 8));
    EXPECT_EQ(2, image.getWidth());
    EXPECT_EQ(2, image.getHeight());
    EXPECT_EQ(8, image.getBitsPerComponent());
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_FALSE(image.isPremultipliedAlpha());
    // Raw pixels are taken as they are: the first one stays 0, 10, 20, 30 although its alpha is
    // below 255.
    EXPECT_EQ(0, memcmp(raw.data(), image.getData(), 16));
    // The image holds its own copy, so it does not depend on the caller's buffer.
    EXPECT_NE(raw.data(), image.getData());
}

// The length must cover width x height x 4 bytes; a short buffer used to be
// read past its end.
TEST(ImageDecode, RawPixelsShorterThanTheirSizeAreRefused)
{
    struct Case
    {
        const char* name;
        int length;
        int width;
        int height;
    };
    // Two by two needs 16 bytes. The last two cases supply 16, but their products are 0 and -16,
    // which a plain length comparison would accept, so the dimensions need a check of their own.
    const Case cases[] = {
        {"one byte short", 15, 2, 2},
        {"one pixel for two by two", 4, 2, 2},
        {"zero width", 16, 0, 2},
        {"negative height", 16, 2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> raw((size_t)c.length, 7);
        LogCapture log;
        CCImage image;
        EXPECT_FALSE(
            image.initWithImageData(raw.data(), c.length, CCImage::kFmtRawData, c.width, c.height));
        EXPECT_GE(log.count(), 1u);
        EXPECT_EQ(nullptr, image.getData());
    }
}

TEST(ImageDecode, ReusingAnImageReplacesItsPixels)
{
    CCImage image;
    ASSERT_TRUE(decode(image, makePng(png(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}))));
    // Goes from opaque to partly transparent and to a larger size, so pixels, width and
    // premultiplied flag must all be replaced.
    ASSERT_TRUE(decode(image, makePng(png(2, 1, PNG_COLOR_TYPE_RGBA, 8, {0, 0, 0, 0, 255, 255, 255, 9}))));
    EXPECT_EQ(2, image.getWidth());
    EXPECT_TRUE(image.isPremultipliedAlpha());
    EXPECT_EQ((Rgba{9, 9, 9, 9}), pixelAt(image, 1, 0));
}

} // namespace
