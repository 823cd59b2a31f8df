#include <gtest/gtest.h>

#include "../../engine2d/textures/TextureTestFixture.h"
#include "CCGLProgram.h"
#include "CCSpriteFrame.h"
#include "MMGrayScaleSprite.h"

using namespace engine2d;

namespace {

class GrayScaleSpriteTest : public TextureTest
{
protected:
    // 2 x 2: red top-left, white top-right, fully transparent bottom-left,
    // green bottom-right.
    std::string picture()
    {
        root.write("g.png", png(2, 2, {255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255}));
        return root.file("g.png");
    }
    // Draws the sprite scaled to 32 x 32 at (32, 32) over a blue background.
    void drawOverBlue(CCSprite* s)
    {
        GLTestContext::get().reset(0, 0, 1, 1);
        glEnable(GL_BLEND); // reset() switched blending off behind the state cache
        s->getTexture()->setAliasTexParameters();
        s->setPosition(CCPoint(32, 32));
        s->setScale(16);
        s->visit();
    }
};

TEST_F(GrayScaleSpriteTest, DrawsTheLumaOfEachPixelAndKeepsTransparency)
{
    MMGrayScaleSprite* s = MMGrayScaleSprite::create(picture().c_str());
    ASSERT_NE(nullptr, s);
    unsigned draws = g_uNumberOfDraws;
    drawOverBlue(s);
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(24, 40), {76, 76, 76, 255}, 1));    // red: 0.299
    EXPECT_TRUE(colorNear(pixel(40, 40), {255, 255, 255, 255}, 1)); // white stays white
    EXPECT_TRUE(colorNear(pixel(40, 24), {150, 150, 150, 255}, 1)); // green: 0.587
    // A transparent pixel leaves what is underneath (the program keeps the
    // texture's alpha instead of drawing opaque black).
    EXPECT_TRUE(colorNear(pixel(24, 24), {0, 0, 255, 255}, 1));
}

TEST_F(GrayScaleSpriteTest, ColourAndOpacityDoNotChangeTheDrawing)
{
    MMGrayScaleSprite* s = MMGrayScaleSprite::create(picture().c_str());
    ASSERT_NE(nullptr, s);
    s->setColor(ccc3(0, 0, 255));
    s->setOpacity(10);
    drawOverBlue(s);
    EXPECT_TRUE(colorNear(pixel(24, 40), {76, 76, 76, 255}, 1));
    EXPECT_TRUE(colorNear(pixel(40, 40), {255, 255, 255, 255}, 1));
}

TEST_F(GrayScaleSpriteTest, CreatorsAndPrograms)
{
    EXPECT_EQ(nullptr, MMGrayScaleSprite::create("missing.png"));
    EXPECT_EQ(nullptr, MMGrayScaleSprite::createWithSpriteFrame(NULL));

    MMGrayScaleSprite* a = MMGrayScaleSprite::create(picture().c_str());
    ASSERT_NE(nullptr, a);
    // A frame gives its texture and rectangle: the top-right white pixel.
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(a->getTexture(), CCRect(1, 0, 1, 1));
    MMGrayScaleSprite* b = MMGrayScaleSprite::createWithSpriteFrame(frame);
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(CCSize(1, 1).equals(b->getContentSize()));
    // Each grey sprite has a program of its own, not the shared sprite one.
    ASSERT_NE(nullptr, a->getShaderProgram());
    EXPECT_NE(a->getShaderProgram()->getProgram(), b->getShaderProgram()->getProgram());
    EXPECT_NE(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor),
              a->getShaderProgram());
    GLTestContext::get().reset(0, 0, 1, 1);
    b->getTexture()->setAliasTexParameters();
    b->setPosition(CCPoint(16, 16));
    b->setScale(8);
    b->visit();
    EXPECT_TRUE(colorNear(pixel(16, 16), {255, 255, 255, 255}, 1));
}

} // namespace
