/*
 * Decodes TGA files built in memory and compares the pixels with expected RGBA values. decode()
 * names no format, so CCImage has to recognise the data itself, and pixels() lists the result for
 * comparison. Files that cannot be decoded must fail, log the reason and leave no pixel data.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCImage.h"
#include "ImageFixtures.h"
#include "LogCapture.h"

USING_NS_CC;

namespace {

bool decode(CCImage& image, const std::string& bytes)
{
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    return image.initWithImageData(data.data(), (int)data.size(), CCImage::kFmtUnKnown);
}

// Relies on four bytes per pixel, whatever depth the file had.
std::vector<Rgba> pixels(CCImage& image)
{
    std::vector<Rgba> out;
    for (int i = 0; i < image.getWidth() * image.getHeight(); ++i) {
        const unsigned char* p = image.getData() + i * 4;
        out.push_back(Rgba{p[0], p[1], p[2], p[3]});
    }
    return out;
}

TEST(ImageTga, Layouts)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::vector<Rgba> expected; // top row first
        bool premultiplied;
    };
    // Files store blue first, so 3, 2, 1 is read as (1, 2, 3). Red 255 at alpha 128 premultiplies
    // to 128. Packet byte 0x82 repeats the next pixel (0x82 & 0x7F) + 1 = 3 times, and 0x00
    // precedes one literal pixel.
    const Case cases[] = {
        {"24-bit stored bottom row first",
         makeTga(2, 2, 2, 24, 0, {3, 2, 1, 6, 5, 4, /* top: */ 9, 8, 7, 12, 11, 10}),
         {{7, 8, 9, 255}, {10, 11, 12, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}, false},
        {"32-bit stored top row first, alpha premultiplied",
         makeTga(2, 1, 2, 32, 0x20, {0, 0, 255, 128, 255, 0, 0, 255}),
         {{128, 0, 0, 128}, {0, 0, 255, 255}}, true},
        {"grey", makeTga(3, 2, 1, 8, 0, {40, 200}), {{40, 40, 40, 255}, {200, 200, 200, 255}}, false},
        {"run-length: a run of three and one literal",
         makeTga(10, 4, 1, 24, 0, {0x82, 30, 20, 10, 0x00, 3, 2, 1}),
         {{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {1, 2, 3, 255}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCImage image;
        ASSERT_TRUE(decode(image, c.file));
        EXPECT_TRUE(image.hasAlpha());
        EXPECT_EQ(c.premultiplied, image.isPremultipliedAlpha());
        EXPECT_EQ(c.expected, pixels(image));
    }
}

TEST(ImageTga, BadFilesFailWithALogLine)
{
    struct Case
    {
        const char* name;
        std::string file;
        const char* reason;
    };
    // The short file holds 3 of its 4 * 4 * 3 = 48 bytes. The huge one would need 3,600,000,000
    // bytes as RGBA, more than a 32-bit signed int holds.
    const Case cases[] = {
        {"indexed colour", makeTga(1, 1, 1, 8, 0, {0}), "indexed"},
        {"pixels cut short", makeTga(2, 4, 4, 24, 0, {1, 2, 3}), "short"},
        {"huge size is refused before allocating", makeTga(2, 30000, 30000, 32, 0, {}), "30000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CCImage image;
        EXPECT_FALSE(decode(image, c.file));
        EXPECT_TRUE(log.contains(c.reason));
        EXPECT_EQ(nullptr, image.getData());
    }
}

} // namespace
