// Text drawn with the process-wide glyph cache against the same text drawn
// with every glyph straight from FreeType: the bitmaps are equal byte for
// byte, whatever order fonts, sizes and texts come in, and the cache stays
// within its few megabytes.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCImage.h"
#include "CCTextRenderer.h"

USING_NS_CC;

namespace {

struct TextCase
{
    const char* what;
    const char* text;
    const char* font;
    int size;
    int width, height;
    CCImage::ETextAlign align;
};

const TextCase kCases[] = {
    {"one line", "Hello, World", "Arial", 20, 0, 0, CCImage::kAlignCenter},
    {"kerning pairs", "AVATAR To Ty We LT", "Helvetica", 13, 0, 0, CCImage::kAlignLeft},
    {"same text one size up", "AVATAR To Ty We LT", "Helvetica", 14, 0, 0, CCImage::kAlignLeft},
    {"lines, right", "right aligned\nsecond line\n\nafter an empty one", "Marker Felt", 24, 260, 140,
     CCImage::kAlignRight},
    {"wrapped words", "the quick brown fox jumps over the lazy dog", "Arial", 18, 120, 0, CCImage::kAlignTopLeft},
    {"word wider than the box", "Supercalifragilistic word", "Arial", 18, 60, 0, CCImage::kAlignLeft},
    {"centred in a box", "Centre", "Arial", 16, 100, 60, CCImage::kAlignCenter},
    {"bottom right in a box", "Low", "Helvetica", 16, 90, 50, CCImage::kAlignBottomRight},
    {"cut to the box height", "one two three four five six seven eight", "Arial", 18, 80, 45,
     CCImage::kAlignTop},
    {"overhanging glyphs", "jjj fff ///", "Times", 30, 0, 0, CCImage::kAlignLeft},
    {"overhang cut by a narrow box", "jf jf jf jf", "Times", 30, 40, 0, CCImage::kAlignRight},
    {"Chinese through a fallback font", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95 mixed "
                                        "\xE6\xB1\x89\xE5\xAD\x97",
     "Arial", 22, 0, 0, CCImage::kAlignCenter},
    {"Chinese wrapped", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\x8D\xA2\xE8\xA1\x8C\xE6\xB5\x8B"
                        "\xE8\xAF\x95\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6",
     "Helvetica", 20, 100, 0, CCImage::kAlignLeft},
    {"unknown font", "Fallback 123", "NoSuchFontAnywhere", 17, 0, 0, CCImage::kAlignCenter},
    {"a glyph no font has, then text", "\xF0\x9F\x98\x80 after", "Arial", 20, 0, 0, CCImage::kAlignLeft},
    {"tiny", "tiny text 0123456789", "Arial", 6, 0, 0, CCImage::kAlignLeft},
    {"glyphs too large to keep", "Big", "Arial", 400, 0, 0, CCImage::kAlignCenter},
    {"one line again", "Hello, World", "Arial", 20, 0, 0, CCImage::kAlignCenter},
};

struct Bitmap
{
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

Bitmap render(const TextCase& c)
{
    Bitmap b;
    CCImage image;
    b.ok = image.initWithString(c.text, c.width, c.height, c.align, c.font, c.size);
    if (b.ok) {
        b.width = image.getWidth();
        b.height = image.getHeight();
        b.pixels.assign(image.getData(), image.getData() + (size_t)b.width * b.height * 4);
    }
    return b;
}

// Where two bitmaps first differ, or "" when they are equal.
std::string difference(const Bitmap& expected, const Bitmap& actual)
{
    if (expected.ok != actual.ok || expected.width != actual.width || expected.height != actual.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", expected " +
               std::to_string(expected.width) + "x" + std::to_string(expected.height);
    }
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            size_t p = i / 4;
            return "pixel (" + std::to_string(p % expected.width) + ", " + std::to_string(p / expected.width) +
                   ") byte " + std::to_string(i % 4) + ": " + std::to_string(actual.pixels[i]) + ", expected " +
                   std::to_string(expected.pixels[i]);
        }
    }
    return "";
}

class ImageTextGlyphCache : public ::testing::Test
{
protected:
    void TearDown() override { CCTextRenderer::setKeepsGlyphs(true); }
};

TEST_F(ImageTextGlyphCache, KeptGlyphsDrawWhatFreeTypeDraws)
{
    CCTextRenderer::setKeepsGlyphs(false);
    std::vector<Bitmap> reference;
    for (const TextCase& c : kCases) {
        reference.push_back(render(c));
        EXPECT_TRUE(reference.back().ok) << c.what;
    }
    // Without keeping, only the last text's characters and advances stay.
    EXPECT_LT(CCTextRenderer::cachedGlyphBytes(), 4096u);

    CCTextRenderer::setKeepsGlyphs(true);
    // Cold, then warm, then backwards: glyphs kept for one font and size
    // meet texts in others.
    const size_t n = sizeof(kCases) / sizeof(kCases[0]);
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = pass == 2 ? n - 1 - k : k;
            EXPECT_EQ("", difference(reference[i], render(kCases[i]))) << kCases[i].what << ", pass " << pass;
        }
        EXPECT_GT(CCTextRenderer::cachedGlyphBytes(), 0u);
    }
    CCTextRenderer::purgeGlyphCache();
    EXPECT_EQ(0u, CCTextRenderer::cachedGlyphBytes());
    EXPECT_EQ("", difference(reference[0], render(kCases[0])));
}

// Thousands of distinct large characters: the cache stops keeping bitmaps at
// its bound and empties itself before the next text, and what is drawn past
// the bound is still what FreeType draws.
TEST_F(ImageTextGlyphCache, StaysWithinItsBound)
{
    CCTextRenderer::purgeGlyphCache();
    const size_t kBound = 10u << 20; // the cache's 8 MB and its entries' bookkeeping
    size_t most = 0;
    std::vector<std::string> texts;
    for (int t = 0; t < 100; ++t) {
        std::string text;
        for (int k = 0; k < 30; ++k) {
            const unsigned int c = 0x4E00 + t * 30 + k;
            text += (char)(0xE0 | (c >> 12));
            text += (char)(0x80 | ((c >> 6) & 0x3F));
            text += (char)(0x80 | (c & 0x3F));
        }
        texts.push_back(text);
        CCImage image;
        ASSERT_TRUE(image.initWithString(text.c_str(), 0, 0, CCImage::kAlignLeft, "Arial", 80)) << t;
        most = std::max(most, CCTextRenderer::cachedGlyphBytes());
    }
    EXPECT_GT(most, 4u << 20); // it did fill
    EXPECT_LE(most, kBound);

    // The last texts were drawn while the cache was full or just emptied.
    const TextCase last{"last", texts.back().c_str(), "Arial", 80, 0, 0, CCImage::kAlignLeft};
    Bitmap cached = render(last);
    CCTextRenderer::setKeepsGlyphs(false);
    EXPECT_EQ("", difference(render(last), cached));
}

} // namespace
