/*
 * Checks the TGA loader on images built byte by byte. Each test joins an 18-byte header to pixel
 * data, the fixture writes the result to a temporary file and loads it, and the test compares the
 * status and the decoded bytes. A loaded image belongs to the test, which hands it to tgaDestroy,
 * also when its status is an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "TGAlib.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// Multi-byte sizes go low byte first: a width of 30000 (0x7530) is stored as 0x30, 0x75. Bytes not
// set here stay zero, and the id length must fit in the single byte 0.
std::string header(unsigned char type, int w, int h, unsigned char depth, unsigned char descriptor,
                   const std::string& id = "")
{
    std::string s(18, '\0');
    s[0] = (char)id.size();
    s[2] = (char)type;
    s[12] = (char)(w & 0xff);
    s[13] = (char)(w >> 8);
    s[14] = (char)(h & 0xff);
    s[15] = (char)(h >> 8);
    s[16] = (char)depth;
    s[17] = (char)descriptor;
    return s + id;
}

// Call this only for an image that loaded, since it reads imageData without a check. A 2x2 image
// of 24 bits gives 2 * 2 * 3 = 12 bytes.
std::vector<unsigned char> pixels(const tImageTGA* img)
{
    size_t n = (size_t)img->width * img->height * (img->pixelDepth / 8);
    return std::vector<unsigned char>(img->imageData, img->imageData + n);
}

class TGA : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CCFileUtils::purgeFileUtils();
        CCPoolManager::purgePoolManager();
    }
    tImageTGA* load(const std::string& bytes)
    {
        dir.write("t.tga", bytes);
        return tgaLoad(dir.file("t.tga").c_str());
    }
    TempDir dir;
};

// Two rows of two BGR pixels: 1 2 3 / 4 5 6 / 7 8 9 / 10 11 12.
const std::string kBGR2x2 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";

} // namespace

TEST_F(TGA, TrueColourSwapsToRGB)
{
    tImageTGA* img = load(header(2, 2, 2, 24, 0) + kBGR2x2);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(TGA_OK, img->status);
    EXPECT_EQ(2, img->width);
    EXPECT_EQ(2, img->height);
    EXPECT_EQ(24, img->pixelDepth);
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}), pixels(img));
    tgaDestroy(img);

    // With 32 bits only the first and third bytes trade places; the fourth, alpha, stays where it
    // is.
    img = load(header(2, 1, 1, 32, 0) + "\x10\x20\x30\x40");
    EXPECT_EQ((std::vector<unsigned char>{0x30, 0x20, 0x10, 0x40}), pixels(img));
    tgaDestroy(img);
}

TEST_F(TGA, TopDownRowsAreFlipped)
{
    // Bit 0x20 of the descriptor marks the top row as stored first. The expected bytes therefore
    // begin with the second stored row, and flipped reads 0 once the rows are turned.
    tImageTGA* img = load(header(2, 2, 2, 24, 0x20) + kBGR2x2);
    ASSERT_EQ(TGA_OK, img->status);
    EXPECT_EQ(0, img->flipped);
    EXPECT_EQ((std::vector<unsigned char>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}), pixels(img));
    tgaDestroy(img);
}

TEST_F(TGA, GreyIsCopiedAsIs)
{
    tImageTGA* img = load(header(3, 3, 1, 8, 0) + "\x01\x02\x03");
    ASSERT_EQ(TGA_OK, img->status);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), pixels(img));
    tgaDestroy(img);
}

TEST_F(TGA, ImageIdFieldIsSkipped)
{
    // The id takes 14 bytes, so the pixels start at 18 + 14 = 32.
    tImageTGA* img = load(header(2, 2, 2, 24, 0, "made by a tool") + kBGR2x2);
    ASSERT_EQ(TGA_OK, img->status);
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}), pixels(img));
    tgaDestroy(img);
}

TEST_F(TGA, RunLengthRunsAndLiterals)
{
    // A run of 3 of (1,2,3), then 2 literal pixels, then a run of 1.
    std::string data = header(10, 3, 2, 24, 0) + "\x82\x01\x02\x03" + "\x01\x04\x05\x06\x07\x08\x09"
                       + "\x80\x0a\x0b\x0c";
    // The top bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x82 is a run of 3, 0x01 is 2 literals, 0x80 is a run of 1, together the 6 pixels of 3x2.
    tImageTGA* img = load(data);
    ASSERT_EQ(TGA_OK, img->status);
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}),
              pixels(img));
    tgaDestroy(img);
}

TEST_F(TGA, RunLengthDataThatStopsEarlyLeavesZeros)
{
    const std::string cuts[] = {
        header(10, 2, 2, 32, 0) + "\x81\x01\x02\x03\x04",          // 2 of 4 pixels
        header(10, 2, 2, 32, 0) + "\x03\x01\x02\x03\x04\x05\x06",  // literal packet cut mid-pixel
        header(10, 2, 2, 32, 0),                                    // no data at all
    };
    // Whole pixels each cut supplies. The second promises 4 literals but holds 6 bytes, so one
    // pixel is complete and the 2 bytes left over must not show up in the next.
    const size_t filled[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        tImageTGA* img = load(cuts[i]);
        ASSERT_EQ(TGA_OK, img->status);
        std::vector<unsigned char> p = pixels(img);
        for (size_t px = filled[i]; px < 4; ++px) {
            for (int b = 0; b < 4; ++b) {
                EXPECT_EQ(0, p[px * 4 + b]) << i << " pixel " << px;
            }
        }
        if (filled[i] > 0) {
            EXPECT_EQ(3, p[0]);
        }
        tgaDestroy(img);
    }
}

TEST_F(TGA, StatusCodes)
{
    // Most rows break one thing only: 17 bytes is one short of a header, 11 is one short of the 12
    // pixel bytes, and the 48-bit row has all its 24 bytes.
    struct { std::string data; int status; } cases[] = {
        {header(1, 2, 2, 8, 0) + "xxxx", TGA_ERROR_INDEXED_COLOR},
        {header(9, 2, 2, 8, 0) + "xxxx", TGA_ERROR_COMPRESSED_FILE},
        {header(2, 2, 2, 24, 0).substr(0, 17), TGA_ERROR_MEMORY},
        {header(2, 2, 2, 24, 0) + kBGR2x2.substr(0, 11), TGA_ERROR_READING_FILE},
        {header(2, 2, 2, 48, 0) + std::string(24, 'x'), TGA_ERROR_COMPRESSED_FILE},
        {header(2, 0xffff, 2, 24, 0) + kBGR2x2, TGA_ERROR_COMPRESSED_FILE},   // negative width
        {header(2, 0, 2, 24, 0), TGA_ERROR_COMPRESSED_FILE},
        // Sizes the data cannot back are refused before any allocation.
        {header(2, 30000, 30000, 32, 0) + kBGR2x2, TGA_ERROR_READING_FILE},
        {header(10, 30000, 30000, 32, 0) + "\xff\x01\x02\x03\x04", TGA_ERROR_READING_FILE},
    };
    for (auto& c : cases) {
        tImageTGA* img = load(c.data);
        ASSERT_NE(nullptr, img);
        EXPECT_EQ(c.status, img->status) << c.data.size();
        // The width test picks out the two 30000x30000 rows; the short 2x2 row makes no claim
        // about its buffer.
        if (c.status == TGA_ERROR_READING_FILE && img->width > 2) {
            EXPECT_EQ(nullptr, img->imageData);
        }
        tgaDestroy(img);
    }
    // A file that cannot be opened gives a null pointer, not an image with a status. The notify
    // setting is static, so it is turned back on for later tests.
    CCFileUtils::setPopupNotify(false);
    EXPECT_EQ(nullptr, tgaLoad(dir.file("missing.tga").c_str()));
    CCFileUtils::setPopupNotify(true);
    tgaDestroy(NULL);
}
