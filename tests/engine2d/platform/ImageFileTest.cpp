/*
 * Loads images from disk by resource name and by full path, and checks which file was really read.
 * Each test gets a temporary folder as resource root, filled with small images whose first byte
 * tells red from blue. The file utilities are shared by the whole process, so the fixture resets
 * them before and after each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCImage.h"
#include "ImageFixtures.h"
#include "LogCapture.h"
#include "RecordingFileSystem.h"
#include "TempDir.h"

USING_NS_CC;

namespace {

class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops shared state left by earlier tests before the new root is set.
        CCFileUtils::purgeFileUtils();
        CCFileUtils::setResourceRoot(root.path().c_str());
        // Some tests load missing files on purpose; TearDown turns the notification on again.
        CCFileUtils::setPopupNotify(false);
        PngFixture red;
        red.rows = {255, 0, 0};
        PngFixture blue;
        blue.rows = {0, 0, 255};
        root.write("img/red.png", makePng(red));
        root.write("img/blue.png", makePng(blue));
        root.write("img/empty.png", "");
        // Thirty bytes end inside the header chunk's checksum, which takes up bytes 29 to 32.
        root.write("img/broken.png", makePng(red).substr(0, 30));
        // Green reads the same in RGB and in TGA's BGR order.
        root.write("img/green.tga", makeTga(2, 1, 1, 24, 0, {0, 255, 0}));
    }
    void TearDown() override
    {
        CCFileUtils::purgeFileUtils();
        // The temporary folder is destroyed after TearDown, so the root must stop naming it first.
        CCFileUtils::setResourceRoot(NULL);
        CCFileUtils::setPopupNotify(true);
        CCPoolManager::purgePoolManager();
    }

    // Gives 255 for red.png and 0 for blue.png; the image must have loaded.
    static int red(CCImage& image) { return image.getData()[0]; }

    TempDir root;
};

TEST_F(ImageFileTest, ReadsAResourceThroughTheHook)
{
    CCImage plain;
    ASSERT_TRUE(plain.initWithImageFile("img/red.png"));
    EXPECT_EQ(255, red(plain));

    RecordingFileSystem hook;
    // The hook is keyed by the full path, so it works only if the resource name is resolved before
    // the hook is asked.
    hook.m_map[root.file("img/red.png")] = root.file("img/blue.png");
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(&hook);
    CCImage mapped;
    ASSERT_TRUE(mapped.initWithImageFile("img/red.png", CCImage::kFmtPng));
    EXPECT_EQ(0, red(mapped));
    // Asked exactly once, and not for the replacement path.
    EXPECT_EQ(std::vector<std::string>{root.file("img/red.png")}, hook.m_asked);
    // The hook is a local object, so it is detached before it goes out of scope.
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
}

TEST_F(ImageFileTest, TgaFilesAreRecognisedByTheirHeader)
{
    CCImage image;
    ASSERT_TRUE(image.initWithImageFile("img/green.tga", CCImage::kFmtUnKnown));
    EXPECT_EQ(0, image.getData()[0]);
    EXPECT_EQ(255, image.getData()[1]);
    CCImage threadSafe;
    EXPECT_TRUE(threadSafe.initWithImageFileThreadSafe(root.file("img/green.tga").c_str()));
}

TEST_F(ImageFileTest, ThreadSafeReadTakesThePathAsGivenWithoutTheHook)
{
    RecordingFileSystem hook;
    // Had the hook been asked, this entry would have turned the result blue.
    hook.m_map[root.file("img/red.png")] = root.file("img/blue.png");
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(&hook);
    CCImage image;
    ASSERT_TRUE(image.initWithImageFileThreadSafe(root.file("img/red.png").c_str()));
    EXPECT_EQ(255, red(image));
    EXPECT_TRUE(hook.m_asked.empty());
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
}

TEST_F(ImageFileTest, MissingEmptyAndBrokenFilesFail)
{
    for (const char* name : {"img/missing.png", "img/empty.png", "img/broken.png"}) {
        SCOPED_TRACE(name);
        {
            // Each way of loading has its own capture, so a message from the first cannot pass for
            // one from the second.
            LogCapture log;
            CCImage image;
            EXPECT_FALSE(image.initWithImageFile(name));
            EXPECT_TRUE(log.contains(name));
            EXPECT_EQ(nullptr, image.getData());
        }
        {
            LogCapture log;
            CCImage image;
            EXPECT_FALSE(image.initWithImageFileThreadSafe(root.file(name).c_str()));
            EXPECT_TRUE(log.contains(name));
        }
    }
    CCImage image;
    EXPECT_FALSE(image.initWithImageFile(NULL));
    EXPECT_FALSE(image.initWithImageFileThreadSafe(NULL));
}

} // namespace
