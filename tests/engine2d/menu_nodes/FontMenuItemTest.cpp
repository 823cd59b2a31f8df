/*
 * Exercises menu items that build their own visible node from a text, a character map or image
 * files, and checks the label or sprites they end up holding. The tests with a fixture run under a
 * director harness. The last test uses none and expects the process to die on an empty text.
 * Default font, resource root and texture cache are reached through static calls and outlive a
 * single item, so the tests that touch them put them back before the next one starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCFileUtils.h"
#include "CCLabelAtlas.h"
#include "CCLabelTTF.h"
#include "CCMenuItemAtlasFont.h"
#include "CCMenuItemFont.h"
#include "CCMenuItemImage.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"
#include "CCTextureCache.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "LogCapture.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

class FontMenuItemTest : public ::testing::Test
{
protected:
    FontMenuItemTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
    }
    ~FontMenuItemTest() override
    {
        // The first test asserts 32 and Marker Felt as starting values and later changes both, so
        // they are restored here whatever the outcome of the test body.
        CCMenuItemFont::setFontSize(32);
        CCMenuItemFont::setFontName("Marker Felt");
    }

    DirectorHarness harness;
};

TEST_F(FontMenuItemTest, UsesTheClassDefaultsAndRebuildsItsLabel)
{
    EXPECT_EQ(32u, CCMenuItemFont::fontSize());
    EXPECT_STREQ("Marker Felt", CCMenuItemFont::fontName());
    CCMenuItemFont* item = CCMenuItemFont::create("Start");
    EXPECT_EQ(32u, item->fontSizeObj());
    EXPECT_STREQ("Marker Felt", item->fontNameObj());
    CCLabelTTF* label = dynamic_cast<CCLabelTTF*>(item->getLabel());
    ASSERT_NE(nullptr, label);
    EXPECT_STREQ("Start", label->getString());
    EXPECT_EQ(32, label->getFontSize());
    EXPECT_EQ(label->getContentSize().width, item->getContentSize().width);

    // Disabling first tints the old label, so a red value of 255 on the rebuilt one shows that the
    // tint was not carried over.
    item->setEnabled(false);
    item->setFontSizeObj(20);
    CCLabelTTF* rebuilt = dynamic_cast<CCLabelTTF*>(item->getLabel());
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_NE(label, rebuilt);
    EXPECT_EQ(nullptr, label->getParent());
    EXPECT_STREQ("Start", rebuilt->getString());
    EXPECT_EQ(20, rebuilt->getFontSize());
    EXPECT_EQ(255, rebuilt->getColor().r) << "the disabled colour is not applied to the new label";
    item->setFontNameObj("Arial");
    EXPECT_STREQ("Arial", dynamic_cast<CCLabelTTF*>(item->getLabel())->getFontName());
    item->setFontNameObj(NULL);
    EXPECT_STREQ("Arial", item->fontNameObj());

    // The class setters act on items created afterwards. A NULL name leaves Arial in place.
    CCMenuItemFont::setFontSize(20);
    CCMenuItemFont::setFontName("Arial");
    CCMenuItemFont::setFontName(NULL);
    CCMenuItemFont* later = CCMenuItemFont::create("Later");
    EXPECT_EQ(20u, later->fontSizeObj());
    EXPECT_STREQ("Arial", later->fontNameObj());
}

TEST_F(FontMenuItemTest, AtlasFontItemShowsACharacterMap)
{
    TempDir root;
    PngFixture png;
    png.width = 16;
    png.height = 8;
    png.colorType = 6;
    // Four bytes per pixel: 16 * 8 * 4 = 512 bytes, all 255.
    png.rows.assign(16 * 8 * 4, 255);
    root.write("digits.png", makePng(png));
    CCFileUtils::setResourceRoot(root.path().c_str());

    // Cells of 8 by 8 cut the 16 by 8 image into two characters, '0' and '1'. The text "10" uses
    // both, giving a width of 2 * 8 = 16.
    CCMenuItemAtlasFont* item = CCMenuItemAtlasFont::create("10", "digits.png", 8, 8, '0');
    CCLabelAtlas* label = dynamic_cast<CCLabelAtlas*>(item->getLabel());
    ASSERT_NE(nullptr, label);
    EXPECT_STREQ("10", label->getString());
    EXPECT_EQ(16, item->getContentSize().width);

    LogCapture log;
    CCMenuItemAtlasFont* missing = CCMenuItemAtlasFont::create("1", "none.png", 8, 8, '0');
    EXPECT_EQ(nullptr, missing->getLabel());
    EXPECT_TRUE(log.contains("could not be loaded"));
    EXPECT_TRUE(missing->isEnabled());
    // The folder is local to this test, so neither the cached texture nor the root path may carry
    // over into the next one.
    CCTextureCache::purgeSharedTextureCache();
    CCFileUtils::setResourceRoot(NULL);
}

TEST_F(FontMenuItemTest, ImageItemsLoadTheirFilesAsSprites)
{
    TempDir root;
    PngFixture png;
    png.width = 6;
    png.height = 4;
    png.colorType = 6;
    png.rows.assign(6 * 4 * 4, 200);
    root.write("n.png", makePng(png));
    CCFileUtils::setResourceRoot(root.path().c_str());

    // One file given three times must still yield separate sprites, since each image is a child
    // with its own visibility.
    CCMenuItemImage* item = CCMenuItemImage::create("n.png", "n.png", "n.png");
    ASSERT_NE(nullptr, dynamic_cast<CCSprite*>(item->getNormalImage()));
    ASSERT_NE(nullptr, dynamic_cast<CCSprite*>(item->getSelectedImage()));
    ASSERT_NE(nullptr, dynamic_cast<CCSprite*>(item->getDisabledImage()));
    EXPECT_NE(item->getNormalImage(), item->getSelectedImage());
    EXPECT_EQ(6, item->getContentSize().width);
    EXPECT_FALSE(item->getSelectedImage()->isVisible());

    CCSprite* s = static_cast<CCSprite*>(item->getNormalImage());
    // The frame covers 3 by 2 of the 6 by 4 texture, so the item's size must come from the frame.
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(s->getTexture(), CCRect(0, 0, 3, 2));
    CCMenuItemImage* framed = CCMenuItemImage::create();
    framed->setNormalSpriteFrame(frame);
    framed->setSelectedSpriteFrame(frame);
    EXPECT_EQ(3, framed->getContentSize().width);
    EXPECT_EQ(2, framed->getContentSize().height);
    EXPECT_NE(nullptr, framed->getSelectedImage());
    CCTextureCache::purgeSharedTextureCache();
    CCFileUtils::setResourceRoot(NULL);
}

TEST(FontMenuItemDeathTest, EmptyTextsStop)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CCMenuItemFont::create(""), "Value length must be greater than 0");
    // The match is case-sensitive, and this message starts with a small letter, unlike the one
    // above.
    EXPECT_DEATH(CCMenuItemAtlasFont::create("", "x.png", 1, 1, '0'), "value length must be greater than 0");
}

} // namespace
