/*
 * Checks how CCImage turns text into a bitmap and how calculateStringSize measures text. Bitmaps
 * are judged by their alpha channel, through ink() and inkInRows(). Expected positions and sizes
 * mostly come from measure(), which converts UTF-8 with utf16() and asks calculateStringSize, so
 * the drawing and the measuring code are held against each other instead of against fixed glyph
 * sizes. The last tests call the measuring code for its prefix counts, its bad arguments and its
 * handling of surrogate pairs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCGeometry.h"
#include "CCImage.h"
#include "LogCapture.h"

USING_NS_CC;

namespace {

// Drawing and measuring must use the same font size, or the comparisons between them mean nothing.
const int kSize = 20;

struct Box
{
    int minX, minY, maxX, maxY; // inclusive; minX > maxX when there is no ink
    bool empty() const { return minX > maxX; }
};

// The bounds of the pixels that carry ink.
Box ink(CCImage& image)
{
    // Starts inside out, so the first inked pixel sets all four edges. Without ink minX stays at
    // the width, which is above -1, and empty() holds even for an image of width 0.
    Box b{image.getWidth(), image.getHeight(), -1, -1};
    for (int y = 0; y < image.getHeight(); ++y) {
        for (int x = 0; x < image.getWidth(); ++x) {
            // Rows are packed without padding, four bytes to a pixel with alpha last: in an image
            // 100 wide, pixel (5, 2) has its alpha at (2 * 100 + 5) * 4 + 3 = 823.
            if (image.getData()[((size_t)y * image.getWidth() + x) * 4 + 3] != 0) {
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
            }
        }
    }
    return b;
}

// Whether any pixel of the rows [from, to) carries ink.
bool inkInRows(CCImage& image, int from, int to)
{
    // The rows are not checked against the image, so the caller must keep to within its height. An
    // empty range gives false.
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < image.getWidth(); ++x) {
            if (image.getData()[((size_t)y * image.getWidth() + x) * 4 + 3] != 0) {
                return true;
            }
        }
    }
    return false;
}

// The result keeps all 256 units whatever the text's length, so users must go by the terminator
// and not by size().
std::vector<unsigned short> utf16(const char* text)
{
    std::vector<unsigned short> out(256);
    CCImage::utf8ToUtf16(text, out.data(), (int)out.size());
    return out;
}

CCSize measure(const char* text, const char* font = "Helvetica", int maxWidth = 0,
               int* count = nullptr)
{
    int n = 0;
    // The temporary vector lives until the end of this statement, so its pointer stays valid for
    // the whole call.
    CCSize size = CCImage::calculateStringSize(utf16(text).data(), font, kSize, maxWidth, &n);
    if (count) {
        *count = n;
    }
    return size;
}

// Measured in the default font, Helvetica. The wrapped Chinese text is drawn with Arial and
// compared with this too, so that test needs both names to give the same line height.
int lineHeight()
{
    return (int)measure("x").height;
}

TEST(ImageText, UnboundedBitmapIsExactlyTheTextSize)
{
    CCImage image;
    // A width and height of 0 leave the bitmap's size to the text.
    ASSERT_TRUE(image.initWithString("ab", 0, 0, CCImage::kAlignCenter, "Helvetica", kSize));
    CCSize text = measure("ab");
    EXPECT_GT(text.width, 0);
    EXPECT_EQ((int)text.width, image.getWidth());
    EXPECT_EQ((int)text.height, image.getHeight());
    EXPECT_EQ(lineHeight(), image.getHeight());
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_TRUE(image.isPremultipliedAlpha());
    EXPECT_EQ(8, image.getBitsPerComponent());
    EXPECT_FALSE(ink(image).empty());
}

TEST(ImageText, PixelsAreWhitePremultiplied)
{
    CCImage image;
    ASSERT_TRUE(image.initWithString("Wg", 0, 0, CCImage::kAlignCenter, "Arial", kSize));
    int partial = 0;
    for (int i = 0; i < image.getWidth() * image.getHeight(); ++i) {
        const unsigned char* p = image.getData() + i * 4;
        // White at coverage a is stored as (a, a, a, a) once premultiplied, so a half-covered edge
        // pixel reads 128 in all four bytes.
        ASSERT_TRUE(p[0] == p[3] && p[1] == p[3] && p[2] == p[3]) << "pixel " << i;
        partial += p[3] > 0 && p[3] < 255;
    }
    EXPECT_GT(partial, 0); // anti-aliased edges
}

TEST(ImageText, BoxLargerThanTheTextKeepsItsSizeAndPlacesTheText)
{
    const int w = 100, h = 40;
    const int text = lineHeight();
    const int textWidth = (int)measure("ab").width;
    struct Case
    {
        const char* name;
        CCImage::ETextAlign align;
        int top;  // first row of the line box
        int left; // first column of the line box
    };
    // The value 0x41 is cast from a plain number: its unknown vertical part must fall to the
    // bottom while the text still starts at the left.
    const Case cases[] = {
        {"centre", CCImage::kAlignCenter, (h - text) / 2, (w - textWidth) / 2},
        {"top left", CCImage::kAlignTopLeft, 0, 0},
        {"top right", CCImage::kAlignTopRight, 0, w - textWidth},
        {"bottom", CCImage::kAlignBottom, h - text, (w - textWidth) / 2},
        {"left (vertically centred)", CCImage::kAlignLeft, (h - text) / 2, 0},
        {"unknown vertical code is bottom", (CCImage::ETextAlign)0x41, h - text, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCImage image;
        ASSERT_TRUE(image.initWithString("ab", w, h, c.align, "Helvetica", kSize));
        EXPECT_EQ(w, image.getWidth());
        EXPECT_EQ(h, image.getHeight());
        Box b = ink(image);
        ASSERT_FALSE(b.empty());
        EXPECT_GE(b.minY, c.top);
        EXPECT_LT(b.maxY, c.top + text);
        EXPECT_GE(b.minX, c.left);
        // Unlike the strict bottom bound, this one lets ink touch one column past the measured
        // width.
        EXPECT_LE(b.maxX, c.left + textWidth);
        // Ink starts near the line box's corner (glyph bearings are small).
        EXPECT_LE(b.minX - c.left, 3);
        EXPECT_LE(b.minY - c.top, text / 2);
    }
}

TEST(ImageText, LinesSplitAtLineFeeds)
{
    const int lh = lineHeight();
    CCImage image;
    ASSERT_TRUE(image.initWithString("abc\nabcdef\n\nx", 0, 0, CCImage::kAlignTopLeft, "Helvetica",
                                     kSize));
    // Three line feeds make four lines, and the empty third one takes its full height.
    EXPECT_EQ(4 * lh, image.getHeight());
    EXPECT_EQ((int)measure("abcdef").width, image.getWidth());
    EXPECT_TRUE(inkInRows(image, 0, lh));
    EXPECT_TRUE(inkInRows(image, lh, 2 * lh));
    EXPECT_FALSE(inkInRows(image, 2 * lh, 3 * lh)); // the empty line
    EXPECT_TRUE(inkInRows(image, 3 * lh, 4 * lh));
}

TEST(ImageText, WrapsWordsToTheWidth)
{
    const int lh = lineHeight();
    const int word = (int)measure("hello").width;
    struct Case
    {
        const char* name;
        const char* text;
        int width;
        int lines;
    };
    // Widths are built from measured words with a few pixels to spare. At word + 4 a second
    // "hello" no longer fits beside the first, giving two lines; twenty letters without a space at
    // the width of five give four.
    const Case cases[] = {
        {"fits on one line", "hello world", 400, 1},
        {"wraps between words", "hello hello", word + 4, 2},
        {"three words, two per line", "hello hello hello", (int)measure("hello hello").width + 2,
         2},
        {"a word wider than the box breaks inside", "hellohellohellohello", word, 4},
        {"wrapped paragraphs add up", "hello hello\nhello", word + 4, 3},
        {"trailing spaces do not widen the box", "hello   ", word + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCImage image;
        ASSERT_TRUE(image.initWithString(c.text, c.width, 0, CCImage::kAlignTopLeft, "Helvetica",
                                         kSize));
        EXPECT_EQ(c.lines * lh, image.getHeight());
        EXPECT_LE(image.getWidth(), std::max(c.width, 1));
        Box b = ink(image);
        // A blank image would pass here with maxX at -1; the check of the last line's rows is what
        // demands ink.
        EXPECT_LT(b.maxX, c.width);
        EXPECT_TRUE(inkInRows(image, (c.lines - 1) * lh, c.lines * lh));
    }
}

TEST(ImageText, HeightLimitKeepsWholeLines)
{
    const int lh = lineHeight();
    const int word = (int)measure("hello").width;
    CCImage image;
    // Four wrapped lines, room for one and a half.
    ASSERT_TRUE(image.initWithString("hello hello hello hello", word + 4, lh * 3 / 2,
                                     CCImage::kAlignTopLeft, "Helvetica", kSize));
    EXPECT_EQ(word + 4, image.getWidth());
    // With a line height of 24 the limit is 36 rows: the first line fills rows 0 to 23, and the
    // second, which would need 48, is dropped whole. The bitmap still keeps the requested 36 rows.
    EXPECT_EQ(lh * 3 / 2, image.getHeight());
    EXPECT_TRUE(inkInRows(image, 0, lh));
    EXPECT_FALSE(inkInRows(image, lh, image.getHeight()));
}

TEST(ImageText, EmptyAndNullText)
{
    CCImage image;
    EXPECT_FALSE(image.initWithString(nullptr, 10, 10, CCImage::kAlignCenter, "Arial", kSize));
    {
        LogCapture log;
        // Neither the text nor the box gives a size here, so the call fails and logs. The same
        // empty text in a 30 by 20 box below succeeds with a blank bitmap.
        EXPECT_FALSE(image.initWithString("", 0, 0, CCImage::kAlignCenter, "Arial", kSize));
        EXPECT_GE(log.count(), 1u);
    }
    EXPECT_EQ(nullptr, image.getData());
    ASSERT_TRUE(image.initWithString("", 30, 20, CCImage::kAlignCenter, "Arial", kSize));
    EXPECT_EQ(30, image.getWidth());
    EXPECT_EQ(20, image.getHeight());
    EXPECT_TRUE(ink(image).empty());
}

TEST(ImageText, PlatformFontNamesResolve)
{
    // Measuring returns a zero size for a font it does not know, so a positive size shows that the
    // name itself was resolved.
    for (const char* name : {"Arial", "Helvetica", "Marker Felt", "MarkerFelt-Wide",
                             "Helvetica-Bold", "DejaVu Sans", "dejavu sans"}) {
        SCOPED_TRACE(name);
        CCSize size = measure("ab", name);
        EXPECT_GT(size.width, 0);
        EXPECT_GT(size.height, 0);
    }
}

TEST(ImageText, UnknownFontFallsBackToMarkerFeltWide)
{
    // Drawing replaces an unknown font, while calculateStringSize refuses it with a zero size.
    // Equal bitmap sizes are the sign of the replacement here; the pixels are not compared.
    CCImage unknown, marker;
    ASSERT_TRUE(unknown.initWithString("Fallback", 0, 0, CCImage::kAlignCenter, "No Such Font 42",
                                       kSize));
    ASSERT_TRUE(marker.initWithString("Fallback", 0, 0, CCImage::kAlignCenter, "MarkerFelt-Wide",
                                      kSize));
    EXPECT_EQ(marker.getWidth(), unknown.getWidth());
    EXPECT_EQ(marker.getHeight(), unknown.getHeight());
    CCImage unnamed;
    EXPECT_TRUE(unnamed.initWithString("Fallback", 0, 0, CCImage::kAlignCenter, nullptr, kSize));
}

TEST(ImageText, ChineseTextRendersWithAnyFont)
{
    CCImage image;
    ASSERT_TRUE(image.initWithString("中文", 0, 0, CCImage::kAlignCenter, "Helvetica", kSize));
    Box b = ink(image);
    ASSERT_FALSE(b.empty());
    // Two full-width ideographs, each nearly as wide as the font size.
    EXPECT_GE(image.getWidth(), 2 * kSize - 4);
    EXPECT_GE(b.maxX - b.minX, kSize);

    // Chinese wraps between any two characters.
    CCImage wrapped;
    // The limit is 42 pixels: two ideographs of about 20 fit and a third does not, so four
    // characters make two lines though the text has no space to break at.
    ASSERT_TRUE(wrapped.initWithString("中文中文", kSize * 2 + 2, 0, CCImage::kAlignTopLeft,
                                       "Arial", kSize));
    EXPECT_EQ(2 * lineHeight(), wrapped.getHeight());
}

// Text after a character outside the basic plane is still drawn.
TEST(ImageText, TextAfterAnEmojiIsDrawn)
{
    CCImage image;
    ASSERT_TRUE(image.initWithString("ab\xF0\x9F\x98\x80wxyz", 0, 0, CCImage::kAlignTopLeft,
                                     "Helvetica", kSize));
    EXPECT_GT(image.getWidth(), (int)measure("abwxyz").width);
    Box b = ink(image);
    // Ink has to reach about as far as the text without the emoji would, which drawing only "ab"
    // cannot do. The 3 columns allow for the blank edge of the last glyph.
    EXPECT_GE(b.maxX, (int)measure("abwxyz").width - 3);
}

TEST(ImageText, CalculateStringSizePrefixes)
{
    const char* text = "hello world";
    int full = 0;
    CCSize whole = measure(text, "Helvetica", 0, &full);
    EXPECT_EQ(11, full);
    EXPECT_GT(whole.width, 0);
    EXPECT_EQ(lineHeight(), (int)whole.height);

    struct Case
    {
        const char* name;
        int maxWidth;
        int count;
    };
    const int hello = (int)measure("hello").width;
    // The count is how many UTF-16 units fit. At the width of "hello" it is 5, because the space
    // after it needs room of its own; at 1 pixel nothing fits, and the size is zero in height as
    // well.
    const Case cases[] = {
        {"zero means no limit", 0, 11},
        {"everything fits", 100000, 11},
        {"exactly the whole width", (int)whole.width, 11},
        {"one word", hello, 5},
        {"narrower than the first letter", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = -1;
        CCSize size = measure(text, "Helvetica", c.maxWidth, &count);
        EXPECT_EQ(c.count, count);
        if (c.count == 0) {
            EXPECT_TRUE(size.equals(CCSizeZero));
        } else {
            // A limit of 0 means none, so a large number takes its place in the comparison.
            EXPECT_LE(size.width, c.maxWidth == 0 ? 999999 : c.maxWidth);
            EXPECT_EQ(lineHeight(), (int)size.height);
        }
    }

    // The count never falls as the limit grows.
    int previous = 0;
    // Runs two pixels past the full width, so the step to the last letter is covered as well.
    for (int width = 1; width <= (int)whole.width + 2; ++width) {
        int count = 0;
        measure(text, "Helvetica", width, &count);
        EXPECT_GE(count, previous) << "width " << width;
        previous = count;
    }
}

TEST(ImageText, CalculateStringSizeLinesAndBadArguments)
{
    int count = 0;
    CCSize two = measure("ab\ncdef", "Helvetica", 0, &count);
    // The line feed is counted: 2 + 1 + 4 = 7 units.
    EXPECT_EQ(7, count);
    EXPECT_EQ(2 * lineHeight(), (int)two.height);
    EXPECT_EQ((int)measure("cdef").width, (int)two.width);

    count = 5;
    EXPECT_TRUE(measure("ab", "No Such Font 42", 0, &count).equals(CCSizeZero));
    EXPECT_EQ(0, count);
    // Set to a wrong value first, so a 0 afterwards must have been written by the call.
    count = 5;
    EXPECT_TRUE(CCImage::calculateStringSize(nullptr, "Arial", kSize, 0, &count).equals(CCSizeZero));
    EXPECT_EQ(0, count);
    unsigned short one[1] = {0};
    EXPECT_TRUE(CCImage::calculateStringSize(one, nullptr, kSize, 0, &count).equals(CCSizeZero));

    // A text of one unit and its terminator, with nothing after it.
    unsigned short* single = new unsigned short[2]{'W', 0};
    // The heap array holds exactly two units, so a read beyond the terminator leaves the
    // allocation, where a memory checker can report it.
    EXPECT_GT(CCImage::calculateStringSize(single, "Arial", kSize, 0, &count).width, 0);
    EXPECT_EQ(1, count);
    delete[] single;
}

// A limit that ends inside a surrogate pair used to split the character;
// prefixes now end on whole characters.
TEST(ImageText, CalculateStringSizeNeverSplitsASurrogatePair)
{
    // The literal is split because c and d are hex digits and would otherwise be taken into the
    // \x80 escape.
    std::vector<unsigned short> text = utf16("ab\xF0\x9F\x98\x80" "cd"); // ab😀cd
    ASSERT_EQ(6, CCImage::ustrlen(text.data()));
    int full = 0;
    CCSize whole = CCImage::calculateStringSize(text.data(), "Helvetica", kSize, 0, &full);
    EXPECT_EQ(6, full);
    for (int width = 1; width <= (int)whole.width; ++width) {
        int count = 0;
        CCImage::calculateStringSize(text.data(), "Helvetica", kSize, width, &count);
        // The pair fills units 3 and 4, so a count of 3 would be "ab" and half a character.
        EXPECT_NE(3, count) << "width " << width;
    }
}

} // namespace
