#include <gtest/gtest.h>

#include <string>

#include "CCLabelAtlas.h"
#include "CCQuadBuffers.h"
#include "CCTextureAtlas.h"
#include "LabelTestFixture.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class LabelAtlasTest : public LabelTest
{
protected:
    // Texture coordinates of quad i: left, top, right, bottom.
    static std::vector<float> cell(CCLabelAtlas* label, unsigned int i)
    {
        const ccV3F_C4B_T2F_Quad& q = label->getTextureAtlas()->getQuads()[i];
        return {q.tl.texCoords.u, q.tl.texCoords.v, q.br.texCoords.u, q.br.texCoords.v};
    }
    static void expectCell(const std::vector<float>& expected, const std::vector<float>& got)
    {
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_NEAR(expected[i], got[i], 1e-6) << "#" << i;
        }
    }
};

TEST_F(LabelAtlasTest, DigitsShowTheirCells)
{
    // Ten 16 x 24 digits in one row, the first one "0".
    writeCharMap("digits.png", 10, 1, 16, 24);
    CCLabelAtlas* label = CCLabelAtlas::create("907", "digits.png", 16, 24, '0');
    ASSERT_NE(nullptr, label);
    EXPECT_TRUE(CCSize(48, 24).equals(label->getContentSize()));
    EXPECT_EQ(3u, label->getQuadsToDraw());
    EXPECT_STREQ("907", label->getString());
    expectCell({0.9f, 0, 1.0f, 1}, cell(label, 0));
    expectCell({0.0f, 0, 0.1f, 1}, cell(label, 1));
    expectCell({0.7f, 0, 0.8f, 1}, cell(label, 2));
    const ccV3F_C4B_T2F_Quad& q = label->getTextureAtlas()->getQuads()[1];
    EXPECT_EQ(16, q.bl.vertices.x);
    EXPECT_EQ(0, q.bl.vertices.y);
    EXPECT_EQ(32, q.tr.vertices.x);
    EXPECT_EQ(24, q.tr.vertices.y);

    // Drawn upright at the origin: each cell in its colour.
    label->setAnchorPoint(CCPointZero);
    unsigned draws = g_uNumberOfDraws;
    label->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(8, 12), cellColor(9)));
    EXPECT_TRUE(colorNear(pixel(24, 12), cellColor(0)));
    EXPECT_TRUE(colorNear(pixel(40, 20), cellColor(7)));
    EXPECT_TRUE(colorNear(pixel(50, 12), kBlack));
    EXPECT_TRUE(colorNear(pixel(8, 26), kBlack));
}

TEST_F(LabelAtlasTest, CellsWrapByRowsAndCodesBelowTheFirstWrapAround)
{
    // 5 cells across, 2 down, 16 x 24 each: 80 x 48 pixels.
    writeCharMap("grid.png", 5, 2, 16, 24);
    CCLabelAtlas* label = CCLabelAtlas::create("", "grid.png", 16, 24, 'A');
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(5u, label->getItemsPerRow());
    EXPECT_EQ(2u, label->getItemsPerColumn());
    EXPECT_TRUE(CCSize(0, 24).equals(label->getContentSize()));

    label->setString("H@");
    // 'H' is 'A' + 7: column 2, row 1.
    expectCell({0.4f, 0.5f, 0.6f, 1.0f}, cell(label, 0));
    // '@' is 'A' - 1: cell 255, column 0, row 51, far below the image.
    expectCell({0.0f, 25.5f, 0.2f, 26.0f}, cell(label, 1));
}

TEST_F(LabelAtlasTest, LongerTextsGrowTheAtlasShorterOnesDrawFewerQuads)
{
    writeCharMap("digits.png", 10, 1, 16, 24);
    CCLabelAtlas* label = CCLabelAtlas::create("12", "digits.png", 16, 24, '0');
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(2u, label->getTextureAtlas()->getCapacity());

    label->setString("12345");
    EXPECT_EQ(5u, label->getTextureAtlas()->getCapacity());
    EXPECT_EQ(5u, label->getQuadsToDraw());
    EXPECT_TRUE(CCSize(80, 24).equals(label->getContentSize()));

    label->setString("9");
    EXPECT_EQ(5u, label->getTextureAtlas()->getCapacity());
    EXPECT_EQ(5u, label->getTextureAtlas()->getTotalQuads());
    EXPECT_EQ(1u, label->getQuadsToDraw());
    EXPECT_TRUE(CCSize(16, 24).equals(label->getContentSize()));

    label->setAnchorPoint(CCPointZero);
    label->visit();
    EXPECT_TRUE(colorNear(pixel(8, 12), cellColor(9)));
    // The quads of the longer text stay in the atlas but are not drawn.
    EXPECT_TRUE(colorNear(pixel(24, 12), kBlack));

    // A text no atlas can hold is refused and the label keeps its text.
    LogCapture log;
    label->setString(std::string(kCCTextureAtlasMaxQuads + 1, '1').c_str());
    EXPECT_STREQ("9", label->getString());
    EXPECT_EQ(1u, label->getQuadsToDraw());
    EXPECT_TRUE(log.contains("does not fit"));
}

TEST_F(LabelAtlasTest, PropertyListsGiveSizesInPixels)
{
    writeCharMap("fonts/digits.png", 10, 1, 32, 48);
    writePlist("fonts/digits.plist", {{"version", integer(1)},
                                      {"textureFilename", string("digits.png")},
                                      {"itemWidth", integer(32)},
                                      {"itemHeight", integer(48)},
                                      {"firstChar", integer('0')}});

    CCLabelAtlas* label = CCLabelAtlas::create("42", "fonts/digits.plist");
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(32u, label->getItemWidth());
    EXPECT_EQ((unsigned)'0', label->getMapStartChar());
    expectCell({0.4f, 0, 0.5f, 1}, cell(label, 0));

    // Twice the pixels per point: cells of 16 x 24 points, still 32 pixels
    // wide in the texture.
    CCDirector::sharedDirector()->setContentScaleFactor(2.0f);
    label = CCLabelAtlas::create("42", "fonts/digits.plist");
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(16u, label->getItemWidth());
    EXPECT_EQ(24u, label->getItemHeight());
    EXPECT_TRUE(CCSize(32, 24).equals(label->getContentSize()));
    expectCell({0.4f, 0, 0.5f, 1}, cell(label, 0));
    expectCell({0.2f, 0, 0.3f, 1}, cell(label, 1));
}

TEST_F(LabelAtlasTest, BadMapsFailWithoutALabel)
{
    writeCharMap("digits.png", 10, 1, 16, 24);
    writePlist("v2.plist", {{"version", integer(2)}, {"textureFilename", string("digits.png")},
                            {"itemWidth", integer(16)}, {"itemHeight", integer(24)}, {"firstChar", integer(48)}});
    writePlist("noversion.plist", {{"textureFilename", string("digits.png")}, {"itemWidth", integer(16)},
                                   {"itemHeight", integer(24)}, {"firstChar", integer(48)}});
    writePlist("zero.plist", {{"version", integer(1)}, {"textureFilename", string("digits.png")},
                              {"itemWidth", integer(0)}, {"itemHeight", integer(24)}, {"firstChar", integer(48)}});
    writePlist("negative.plist", {{"version", integer(1)}, {"textureFilename", string("digits.png")},
                                  {"itemWidth", integer(-16)}, {"itemHeight", integer(24)}, {"firstChar", integer(48)}});
    LogCapture log;
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "missing.png", 16, 24, '0'));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "v2.plist"));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "noversion.plist"));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "missing.plist"));
    // Cells of no width, or wider or taller than the image, would leave no
    // cell to divide by.
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "zero.plist"));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "negative.plist"));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "digits.png", 161, 24, '0'));
    EXPECT_EQ(nullptr, CCLabelAtlas::create("1", "digits.png", 16, 25, '0'));
    EXPECT_EQ(nullptr, CCAtlasNode::create("digits.png", 0, 24, 4));
    EXPECT_TRUE(log.contains("do not fit"));
}

TEST_F(LabelAtlasTest, ColourAndOpacityReachTheUniform)
{
    writeCharMap("digits.png", 10, 1, 16, 24);
    CCLabelAtlas* label = CCLabelAtlas::create("6", "digits.png", 16, 24, '0'); // white cell
    ASSERT_NE(nullptr, label);
    EXPECT_TRUE(label->isOpacityModifyRGB()); // a premultiplied texture
    EXPECT_EQ(CC_BLEND_SRC, label->getBlendFunc().src);

    label->setOpacity(128);
    GLfloat u[4];
    label->getUniformColor(u);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(128 / 255.0f, u[i]) << i;
    }
    // The colour as set is what reads back.
    label->setColor(ccc3(255, 0, 200));
    EXPECT_EQ(255, label->getColor().r);
    EXPECT_EQ(200, label->getColor().b);
    label->getUniformColor(u);
    EXPECT_FLOAT_EQ(128 / 255.0f, u[0]);
    EXPECT_FLOAT_EQ(0, u[1]);
    EXPECT_FLOAT_EQ((200 * 128 / 255) / 255.0f, u[2]);

    // Without the flag the displayed colour is the colour as set.
    label->setOpacityModifyRGB(false);
    label->setColor(ccc3(255, 0, 0));
    label->setOpacity(255);
    label->getUniformColor(u);
    EXPECT_FLOAT_EQ(1, u[0]);
    label->setAnchorPoint(CCPointZero);
    label->visit();
    EXPECT_TRUE(colorNear(pixel(8, 12), kRed));
}

TEST_F(LabelAtlasTest, DrawCountsPastTheAtlasAndMissingAtlasesDrawSafely)
{
    writeCharMap("digits.png", 10, 1, 16, 24);
    CCLabelAtlas* label = CCLabelAtlas::create("12", "digits.png", 16, 24, '0');
    ASSERT_NE(nullptr, label);
    label->setAnchorPoint(CCPointZero);
    // A count past the atlas draws what the atlas holds.
    label->setQuadsToDraw(1000);
    unsigned draws = g_uNumberOfDraws;
    label->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(24, 12), cellColor(2)));
    // Without a texture or an atlas nothing is drawn or filled.
    label->setTexture(NULL);
    label->setString("34");
    label->visit();
    label->setTextureAtlas(NULL);
    label->setTexture(NULL);
    label->setString("5");
    draws = g_uNumberOfDraws;
    label->visit();
    EXPECT_EQ(draws, g_uNumberOfDraws);
}

// A label that drew fewer characters than it holds, then all of them,
// shows its whole text as it is now: "8888" set to "1111" while one
// character was drawn shows "1111", not "1888". Also for texts past what one
// draw names, looking at the characters on both sides of that boundary.
TEST_F(LabelAtlasTest, AWholeDrawAfterAShorterOneShowsTheWholeText)
{
    writeCharMap("digits.png", 10, 1, 16, 24);
    struct Case
    {
        unsigned int length, firstSeen; // the characters firstSeen .. + 7 are on screen
    } cases[] = {{4, 0}, {kCCQuadsPerDraw + 6, kCCQuadsPerDraw - 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        CCLabelAtlas* label = CCLabelAtlas::create(std::string(c.length, '8').c_str(), "digits.png", 16, 24, '0');
        ASSERT_NE(nullptr, label);
        label->setAnchorPoint(CCPointZero);
        label->setPosition(CCPoint(-16.0f * c.firstSeen, 0));
        label->visit();
        label->setString(std::string(c.length, '1').c_str());
        label->setQuadsToDraw(1);
        label->visit();
        label->setQuadsToDraw(c.length);
        GLTestContext::get().reset(0, 0, 0, 1);
        label->visit();
        for (unsigned int i = 0; i < 8 && c.firstSeen + i < c.length; i++) {
            EXPECT_TRUE(colorNear(pixel((int)i * 16 + 8, 12), cellColor(1))) << "character " << c.firstSeen + i;
        }
    }
}

TEST_F(LabelAtlasTest, PreconditionsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeCharMap("digits.png", 10, 1, 16, 24);
    CCAtlasNode* node = CCAtlasNode::create("digits.png", 16, 24, 1);
    ASSERT_NE(nullptr, node);
    EXPECT_DEATH(node->updateAtlasValues(), "false");
    EXPECT_DEATH(CCAtlasNode::create(NULL, 16, 24, 1), "tile != __null");
    EXPECT_DEATH(CCLabelAtlas::create(NULL, "digits.png", 16, 24, '0'), "string != __null");
}

} // namespace
