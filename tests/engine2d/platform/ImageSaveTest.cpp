/*
 * Saves images to a temporary folder, reads the files back through the decoder and compares the
 * pixels with the original. The file name decides between PNG and JPEG, and the flag given to
 * saveToFile asks for alpha to be dropped. Other tests list the folder afterwards, to see that
 * saving leaves nothing but the finished file and that failing leaves nothing new.
 */
#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCImage.h"
#include "ImageFixtures.h"
#include "LogCapture.h"
#include "TempDir.h"

USING_NS_CC;

namespace {

// A 3 x 2 image with partial alpha, as decoders and text rendering leave it:
// premultiplied.
void makeAlphaImage(CCImage& image)
{
    // No colour exceeds its alpha, as premultiplied data requires. Loading as raw pixels keeps the
    // bytes unchanged, so they are not multiplied a second time.
    std::vector<unsigned char> raw = {
        128, 0, 0, 128,   0, 255, 0, 255,   0, 0, 0, 0,
        10, 20, 30, 255,  64, 64, 64, 64,   1, 2, 3, 255,
    };
    ASSERT_TRUE(image.initWithImageData(raw.data(), (int)raw.size(), CCImage::kFmtRawData, 3, 2, 8));
}

// Passes no format, so the decoder has to tell PNG from JPEG by content.
bool load(CCImage& image, const TempDir& dir, const std::string& name)
{
    std::string bytes = dir.read(name);
    return image.initWithImageData(&bytes[0], (int)bytes.size());
}

// Lists files and folders alike, and gives an empty list if the folder cannot be opened. The order
// is whatever readdir returns, so comparing the whole list is dependable only for a single entry.
std::vector<std::string> entries(const TempDir& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    if (d) {
        closedir(d);
    }
    return names;
}

TEST(ImageSave, PngWithAlphaRoundTrips)
{
    TempDir dir;
    CCImage image;
    makeAlphaImage(image);
    ASSERT_TRUE(image.saveToFile(dir.file("a.png").c_str(), false));

    CCImage back;
    ASSERT_TRUE(load(back, dir, "a.png"));
    EXPECT_TRUE(back.isPremultipliedAlpha());
    ASSERT_EQ(3, back.getWidth());
    ASSERT_EQ(2, back.getHeight());
    std::vector<unsigned char> a(image.getData(), image.getData() + 24);
    std::vector<unsigned char> b(back.getData(), back.getData() + 24);
    // PNG stores colours unmultiplied, so saving has to divide by alpha and loading multiplies
    // again. Red 128 at alpha 128 must be stored as 255, since 254 would come back as (254 * 128 +
    // 127) / 255 = 127.
    EXPECT_EQ(a, b);
}

TEST(ImageSave, AlphaIsDroppedForRgbAndJpeg)
{
    struct Case
    {
        const char* name;
        const char* file;
        bool toRgb;
        // Also tells which format to expect: 0 means a lossless PNG, anything else a JPEG.
        int tolerance;
    };
    const Case cases[] = {
        {"png converted to rgb", "b.png", true, 0},
        {"jpeg keeps no alpha even when asked", "c.jpg", false, 6},
        {"a name without .png is jpeg", "d.img", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CCImage image;
        makeAlphaImage(image);
        ASSERT_TRUE(image.saveToFile(dir.file(c.file).c_str(), c.toRgb));
        std::string bytes = dir.read(c.file);
        // JPEG data starts with the bytes FF D8, whatever the file is called.
        bool isJpeg = bytes.size() > 2 && (unsigned char)bytes[0] == 0xFF
                      && (unsigned char)bytes[1] == 0xD8;
        EXPECT_EQ(c.tolerance != 0, isJpeg);

        CCImage back;
        ASSERT_TRUE(load(back, dir, c.file));
        EXPECT_FALSE(back.isPremultipliedAlpha());
        for (int i = 0; i < 6; ++i) {
            const unsigned char* p = back.getData() + i * 4;
            const unsigned char* q = image.getData() + i * 4;
            EXPECT_EQ(255, p[3]) << "pixel " << i;
            for (int k = 0; k < 3; ++k) {
                // The premultiplied colours are kept as they are and not divided by alpha: (128,
                // 0, 0, 128) comes back as about (128, 0, 0, 255), as if drawn over black.
                EXPECT_NEAR(q[k], p[k], c.tolerance) << "pixel " << i << " channel " << k;
            }
        }
    }
}

TEST(ImageSave, ReplacesAnExistingFileAndLeavesNoTemporaryFile)
{
    TempDir dir;
    dir.write("e.png", "old contents");
    CCImage image;
    makeAlphaImage(image);
    ASSERT_TRUE(image.saveToFile(dir.file("e.png").c_str(), false));
    // The exact list rules out a temporary file left beside the result.
    EXPECT_EQ(std::vector<std::string>{"e.png"}, entries(dir));
    CCImage back;
    // The old text is not an image, so loading succeeds only if the contents were replaced.
    EXPECT_TRUE(load(back, dir, "e.png"));
}

// A write that fails used to be reported as success.
TEST(ImageSave, FailuresAreReported)
{
    TempDir dir;
    // Creates the folder "taken" with a file in it, so that a later case can try to save over a
    // folder.
    dir.write("taken/x", "a file");
    CCImage image;
    makeAlphaImage(image);
    struct Case
    {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing folder", dir.file("no/such/folder/f.png")},
        {"path is a folder", dir.file("taken")},
        {"jpeg into a missing folder", dir.file("no/f.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(image.saveToFile(c.path.c_str(), false));
        EXPECT_GE(log.count(), 1u);
    }
    // The failed saves created no folders and left no partial files.
    EXPECT_EQ(std::vector<std::string>{"taken"}, entries(dir));

    LogCapture log;
    // Never given any pixels, so there is nothing to save and no file may appear.
    CCImage empty;
    EXPECT_FALSE(empty.saveToFile(dir.file("empty.png").c_str(), false));
    // Uses the image that does have pixels, leaving the null path as the only reason to fail.
    EXPECT_FALSE(image.saveToFile(nullptr, false));
    EXPECT_FALSE(dir.exists("empty.png"));
}

} // namespace
