/*
 * Checks how a text label turns its settings into a texture and an outline child, by comparing
 * texture ids, sizes, scales and pixels read back from GL. Most tests build labels inside one
 * fixture that owns a director and puts process-wide switches back afterwards. Setting a text
 * renders it, and a later effective change renders it again; the outline hangs under the label as
 * a child drawn behind it. The rest covers kept glyphs, limits on font, box and texture size, and
 * outline scale on screens of other shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "CCConfiguration.h"
#include "CCLabelTTF.h"
#include "CCImage.h"
#include "CCPointExtension.h"
#include "CCTextFieldTTF.h"
#include "CCRenderTexture.h"
#include "CCTextRenderer.h"
#include "DirectorHarness.h"
#include "LabelTestFixture.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// The outline switch and the glyph switch are static, so a value left by one test would reach the
// next. Setup turns the outline switch on and teardown restores both, even when a test stops at a
// failed ASSERT.
class LabelTTFTest : public LabelTest
{
protected:
    void SetUp() override
    {
        // A director with a view, so that outlines render at the window's scale.
        harness.reset(new DirectorHarness(GLTestContext::kWidth, GLTestContext::kHeight));
        LabelTest::SetUp();
        CCLabelTTF::m_globalStrokeEnable = true;
    }
    // Takes things down in the reverse order of SetUp: the base fixture first, the director last.
    void TearDown() override
    {
        CCTextRenderer::setKeepsGlyphs(true);
        CCLabelTTF::m_globalStrokeEnable = true;
        LabelTest::TearDown();
        harness.reset();
    }
    // Returns 0 for a label without a texture. Ids are compared rather than pointers because a new
    // texture can be allocated at the address of a freed one and look unchanged.
    static uint64_t textureId(CCLabelTTF* l) { return l->getTexture() ? l->getTexture()->m_uID : 0; }

    // Held by pointer so that the director is built in SetUp and destroyed in TearDown at a chosen
    // point, not with the fixture object.
    std::unique_ptr<DirectorHarness> harness;
};

TEST_F(LabelTTFTest, ADefaultLabelHasNoTexture)
{
    CCLabelTTF* l = CCLabelTTF::create();
    ASSERT_NE(nullptr, l);
    EXPECT_STREQ("Helvetica", l->getFontName());
    EXPECT_FLOAT_EQ(12, l->getFontSize());
    EXPECT_EQ(kCCTextAlignmentCenter, l->getHorizontalAlignment());
    EXPECT_EQ(kCCVerticalTextAlignmentTop, l->getVerticalAlignment());
    EXPECT_TRUE(CCSizeZero.equals(l->getDimensions()));
    // Without text nothing is rendered, so there is no texture, no outline and no child node.
    EXPECT_EQ(nullptr, l->getTexture());
    EXPECT_EQ(nullptr, l->getStrokeNode());
    EXPECT_EQ(0u, l->getChildrenCount());
    EXPECT_STREQ("<CCLabelTTF | FontName = Helvetica, FontSize = 12.0>", l->description());

    l = CCLabelTTF::create("Hi", "Arial", 20);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(kCCTextAlignmentCenter, l->getHorizontalAlignment());
    EXPECT_EQ(kCCVerticalTextAlignmentTop, l->getVerticalAlignment());
    ASSERT_NE(nullptr, l->getTexture());
    EXPECT_TRUE(l->getTexture()->getContentSize().equals(l->getContentSize()));
    EXPECT_GT(l->getContentSize().width, 0);
}

TEST_F(LabelTTFTest, OnlyChangesRenderAgain)
{
    CCLabelTTF* l = CCLabelTTF::create("abc", "Helvetica", 16);
    uint64_t first = textureId(l);
    ASSERT_NE(0u, first);
    // Each call passes the value the label already has, either from create or by default, so none
    // may cost a new texture.
    l->setString("abc");
    l->setFontSize(16);
    l->setFontName("Helvetica");
    l->setHorizontalAlignment(kCCTextAlignmentCenter);
    l->setVerticalAlignment(kCCVerticalTextAlignmentTop);
    l->setDimensions(CCSizeZero);
    l->canStrok(true);
    EXPECT_EQ(first, textureId(l));

    // Each effective change renders.
    uint64_t last = first;
    // The changes pile up on one label, and each differs from the state the earlier ones left.
    // Reordering or adding entries must keep that true, or a step changes nothing and its check
    // fails.
    std::function<void()> changes[] = {
        [&] { l->setString("abcd"); },
        [&] { l->setFontSize(20); },
        [&] { l->setFontName("Arial"); },
        [&] { l->setHorizontalAlignment(kCCTextAlignmentLeft); },
        [&] { l->setVerticalAlignment(kCCVerticalTextAlignmentCenter); },
        [&] { l->setDimensions(CCSize(100, 40)); },
        [&] { l->canStrok(false); },
    };
    for (auto& change : changes) {
        change();
        EXPECT_NE(last, textureId(l));
        // Moves the reference on, so each change is measured against the one just before it and
        // not against the first texture.
        last = textureId(l);
    }
    // With a box set, the content size is the box and not the extent of the text, and the later
    // render without an outline keeps it.
    EXPECT_TRUE(CCSize(100, 40).equals(l->getContentSize()));
}

TEST_F(LabelTTFTest, SettingsWhileEmptyWaitForTheText)
{
    CCLabelTTF* l = CCLabelTTF::create();
    l->setFontSize(40);
    l->setDimensions(CCSize(10, 10));
    // Undoes the 10 x 10 box before any text exists, so the text below is measured freely instead
    // of being held to that box.
    l->setDimensions(CCSizeZero);
    l->canStrok(false);
    EXPECT_EQ(nullptr, l->getTexture());

    // A reference at size 12 against the label's 40. The ratio is about 3.3, so asking for more
    // than twice the height leaves room for rounding in the font metrics.
    CCLabelTTF* small = CCLabelTTF::create("Hg", "Helvetica", 12);
    l->setString("Hg");
    ASSERT_NE(nullptr, l->getTexture());
    EXPECT_GT(l->getContentSize().height, small->getContentSize().height * 2);
    EXPECT_EQ(nullptr, l->getStrokeNode());
}

TEST_F(LabelTTFTest, TheOutlineSitsBehindAndRestoresTheLabel)
{
    // Starts with an empty text so that position, anchor, colour and blending are all in place
    // before the first outline is made. They are values a default label would not have, so a reset
    // to defaults would show.
    CCLabelTTF* l = CCLabelTTF::create("", "Helvetica", 14, CCSize(100, 20), kCCTextAlignmentLeft);
    l->setPosition(ccp(30, 40));
    l->setAnchorPoint(ccp(0.25f, 0.75f));
    l->setColor(ccc3(10, 20, 30));
    ccBlendFunc blend = {GL_ONE, GL_ZERO};
    l->setBlendFunc(blend);

    l->setString("Text");
    CCRenderTexture* outline = l->getStrokeNode();
    ASSERT_NE(nullptr, outline);
    EXPECT_EQ(l, outline->getParent());
    EXPECT_EQ(-1, outline->getZOrder());
    EXPECT_EQ(1u, l->getChildrenCount());
    // The middle of the 100 x 20 box, in the label's own coordinates; the label's position and
    // anchor do not enter into it.
    EXPECT_TRUE(CCPoint(50, 10).equals(outline->getPosition()));
    ASSERT_NE(nullptr, outline->getSprite());
    // The box widened by the outline size of 1 on every side: 100 + 2 x 1 by 20 + 2 x 1.
    EXPECT_TRUE(CCSize(102, 22).equals(outline->getSprite()->getTexture()->getContentSize()));
    EXPECT_FLOAT_EQ(1, outline->getScaleX());
    EXPECT_FLOAT_EQ(1, outline->getScaleY());
    EXPECT_FLOAT_EQ(1, l->getStrokeSize());
    EXPECT_EQ(0, l->getStrokeColor().r);

    // What the stamps changed is back.
    EXPECT_TRUE(CCPoint(30, 40).equals(l->getPosition()));
    EXPECT_TRUE(CCPoint(0.25f, 0.75f).equals(l->getAnchorPoint()));
    EXPECT_EQ(10, l->getColor().r);
    EXPECT_EQ(30, l->getColor().b);
    EXPECT_EQ((GLenum)GL_ONE, l->getBlendFunc().src);
    EXPECT_EQ((GLenum)GL_ZERO, l->getBlendFunc().dst);

    // A new text replaces the outline.
    l->setString("Other");
    EXPECT_NE(outline, l->getStrokeNode());
    // Still one child, so the old outline was removed and not merely covered by the new one.
    EXPECT_EQ(1u, l->getChildrenCount());
}

TEST_F(LabelTTFTest, OutlineSwitches)
{
    CCLabelTTF* l = CCLabelTTF::create("On", "Helvetica", 16);
    ASSERT_NE(nullptr, l->getStrokeNode());

    l->canStrok(false);
    EXPECT_EQ(nullptr, l->getStrokeNode());
    EXPECT_EQ(0u, l->getChildrenCount());
    l->canStrok(true);
    CCRenderTexture* made = l->getStrokeNode();
    EXPECT_NE(nullptr, made);
    l->canStrok(true);
    // Asking for what is already set keeps the same node; nothing is rendered again.
    EXPECT_EQ(made, l->getStrokeNode());

    // Off for everyone: new labels get none, existing outlines stay...
    CCLabelTTF::m_globalStrokeEnable = false;
    CCLabelTTF* plain = CCLabelTTF::create("Off", "Helvetica", 16);
    EXPECT_EQ(nullptr, plain->getStrokeNode());
    EXPECT_EQ(0u, plain->getChildrenCount());
    EXPECT_EQ(made, l->getStrokeNode());
    // ...until their text changes: the old text's outline does not stay
    // behind the new text.
    l->setString("New");
    EXPECT_EQ(nullptr, l->getStrokeNode());
    EXPECT_EQ(0u, l->getChildrenCount());

    CCLabelTTF::m_globalStrokeEnable = true;
    l->setString("Again");
    EXPECT_NE(nullptr, l->getStrokeNode());
}

TEST_F(LabelTTFTest, OutlinesDarkenTheEdgesOfTheText)
{
    // Draws white text centred on a grey window and counts the near-white and near-black pixels
    // around it. The outline choice is made before the text is set, so only one render is
    // involved.
    auto render = [&](bool outline, int* white, int* dark, GLTestContext::Rgba* corner) {
        CCLabelTTF* l = CCLabelTTF::create("", "Helvetica", 40);
        l->canStrok(outline);
        l->setString("HI");
        l->setPosition(ccp(64, 64));
        GLTestContext::get().reset(0.5f, 0.5f, 0.5f, 1);
        glEnable(GL_BLEND); // as the state cache believes it is
        l->visit();
        CCSize s = l->getContentSize();
        // The label is centred on (64, 64), so half its size leads to its lower left corner. Two
        // more pixels on each side take in the outline, which reaches 1 past the text: a width of
        // 50 gives x0 = 37 and 54 columns.
        int x0 = 64 - (int)s.width / 2 - 2, y0 = 64 - (int)s.height / 2 - 2;
        std::vector<uint8_t> px = GLTestContext::get().readPixels(x0, y0, (int)s.width + 4, (int)s.height + 4);
        *white = *dark = 0;
        // Four bytes to a pixel. The grey background, about 128, lies between the two limits and
        // counts as neither.
        for (size_t i = 0; i < px.size(); i += 4) {
            *white += px[i] > 220 && px[i + 1] > 220 && px[i + 2] > 220;
            *dark += px[i] < 90 && px[i + 1] < 90 && px[i + 2] < 90;
        }
        *corner = pixel(2, 2);
    };
    int white = 0, dark = 0;
    GLTestContext::Rgba corner;
    render(false, &white, &dark, &corner);
    EXPECT_GT(white, 50);
    // White blended over grey stays between 128 and 255, so without an outline nothing can fall
    // below 90.
    EXPECT_EQ(0, dark);
    render(true, &white, &dark, &corner);
    EXPECT_GT(white, 50);
    EXPECT_GT(dark, 20);
    EXPECT_TRUE(colorNear(corner, {128, 128, 128, 255}, 3)) << corner;
}

// Labels, outline included, read back the same whether their glyphs come
// from the text cache (cold or warm) or straight from FreeType.
TEST_F(LabelTTFTest, KeptGlyphsDrawTheSameLabels)
{
    // The first two cases differ only in size, 20 against 21, so glyphs kept for one size and used
    // for the other would show. The rest vary font, box, alignment, line breaks and non-Latin
    // text.
    struct Case
    {
        const char* text;
        const char* font;
        float size;
        CCSize dimensions;
        CCTextAlignment h;
        CCVerticalTextAlignment v;
    } cases[] = {
        {"Gold 34,567", "Arial", 20, CCSizeZero, kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop},
        {"Gold 34,567", "Arial", 21, CCSizeZero, kCCTextAlignmentCenter, kCCVerticalTextAlignmentTop},
        {"AV To Wa\nsecond", "Helvetica", 16, CCSize(110, 70), kCCTextAlignmentRight,
         kCCVerticalTextAlignmentCenter},
        {"wrap these words to the box", "Marker Felt", 15, CCSize(70, 0), kCCTextAlignmentLeft,
         kCCVerticalTextAlignmentTop},
        {"jfj", "Times", 40, CCSize(50, 90), kCCTextAlignmentLeft, kCCVerticalTextAlignmentBottom},
        {"\xE4\xB8\xAD\xE6\x96\x87 ok", "Arial", 24, CCSizeZero, kCCTextAlignmentCenter,
         kCCVerticalTextAlignmentTop},
    };
    auto draw = [&](const Case& c) {
        CCLabelTTF* l = CCLabelTTF::create(c.text, c.font, c.size, c.dimensions, c.h, c.v);
        l->setPosition(ccp(64, 64));
        GLTestContext::get().reset(0.5f, 0.5f, 0.5f, 1);
        glEnable(GL_BLEND); // as the state cache believes it is
        l->visit();
        return GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    };
    // The reference images must be drawn while glyphs are not kept; otherwise the cache would be
    // compared with itself.
    CCTextRenderer::setKeepsGlyphs(false);
    std::vector<std::vector<uint8_t>> reference;
    for (const Case& c : cases) {
        reference.push_back(draw(c));
    }
    CCTextRenderer::setKeepsGlyphs(true);
    // The second pass draws every case again after the first has been through all of them with
    // glyphs kept.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
            std::vector<uint8_t> px = draw(cases[i]);
            size_t differ = 0;
            for (size_t k = 0; k < px.size(); ++k) {
                // Exact comparison: a single channel off by one counts as a difference.
                differ += px[k] != reference[i][k];
            }
            EXPECT_EQ(0u, differ) << cases[i].text << " at " << cases[i].size << ", pass " << pass;
        }
    }
    // The drawing itself is not empty: the outline and the text are there.
    int white = 0, dark = 0;
    // Two blank windows would also match, so the first reference must hold both light and dark
    // pixels. Red alone is enough, since the scene is white, black and grey.
    for (size_t k = 0; k < reference[0].size(); k += 4) {
        white += reference[0][k] > 220;
        dark += reference[0][k] < 90;
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(dark, 20);
}

TEST_F(LabelTTFTest, BitmapsPastTheTextureLimitLeaveNoTexture)
{
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(16);
    LogCapture log;
    CCLabelTTF* l = CCLabelTTF::create("Much too long", "Helvetica", 30);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(nullptr, l->getTexture());
    EXPECT_EQ(nullptr, l->getStrokeNode());
    EXPECT_TRUE(CCSizeZero.equals(l->getContentSize()));
    EXPECT_TRUE(log.contains("cannot render"));
    l->visit(); // draws nothing, touches nothing freed
    // The limit belongs to the shared configuration and this fixture's TearDown does not restore
    // it, so the test does. The same label then renders, so a refused text does not spoil it for
    // later ones.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(4096);
    l->setString("ok");
    EXPECT_NE(nullptr, l->getTexture());
}

// Every text class takes a font size up to what a text takes
// (CCImage::textLargestFontSize) and cuts a larger one to it, saying so in
// one line: a label, a label in a box and a text field at sizes past it are
// drawn as at that size. A box larger than a texture is refused, the
// text never drawn.
TEST_F(LabelTTFTest, LargeFontSizesAreCutAlikeByEveryTextClass)
{
    const int most = CCImage::textLargestFontSize();
    // The smaller of a fixed cap and an eighth of the largest side; a side of 4096, for example,
    // would allow 512 by the second rule.
    ASSERT_EQ(std::min((int)CCImage::kTextMostFontSize, CCImage::textLargestSide() / 8), most);
    struct Maker
    {
        const char* name;
        std::function<CCLabelTTF*(float size)> make;
    } makers[] = {
        {"CCLabelTTF::create", [](float size) { return CCLabelTTF::create("Hi", "Helvetica", size); }},
        {"CCLabelTTF::create in a box",
         [](float size) {
             return CCLabelTTF::create("Hi", "Helvetica", size, CCSize(0, 0), kCCTextAlignmentLeft);
         }},
        {"CCTextFieldTTF::textFieldWithPlaceHolder",
         [](float size) { return CCTextFieldTTF::textFieldWithPlaceHolder("Hi", "Helvetica", size); }},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.name);
        // Each maker is compared with its own result at exactly the limit, so differences between
        // the classes do not matter.
        CCLabelTTF* atMost = m.make((float)most);
        ASSERT_NE(nullptr, atMost->getTexture());
        const CCSize expected = atMost->getContentSize();
        // Sizes past what an int holds are cut as well, not wrapped round
        // to a small or negative size.
        for (float size : {(float)most + 1, 1000.0f, 3000.0f, 100000.0f, 3e9f, 1e30f, INFINITY}) {
            SCOPED_TRACE(size);
            // A new capture for each size, so that the count below sees only the lines of this one
            // label.
            LogCapture log;
            CCLabelTTF* l = m.make(size);
            ASSERT_NE(nullptr, l->getTexture());
            EXPECT_TRUE(expected.equals(l->getContentSize()));
            const std::vector<std::string> lines = log.lines();
            // Exactly one line: a cut that goes unreported fails, and so does one reported twice.
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                          return line.find("cut to " + std::to_string(most)) != std::string::npos;
                      }));
        }
    }
    // The box is 100 wide against a limit of 64, while its height of 10 would fit; one side too
    // large is enough to refuse it.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(64);
    LogCapture log;
    CCLabelTTF* boxed = CCLabelTTF::create("Hi", "Helvetica", 12, CCSize(100, 10), kCCTextAlignmentLeft);
    EXPECT_EQ(nullptr, boxed->getTexture());
    EXPECT_TRUE(log.contains("more than a texture holds (64)"));
    // Back to the normal limit before the loop, so that the boxes below are refused for their own
    // size and not because of the 64.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(4096);
    // A box side past what an int holds is refused as too large, not taken
    // for no box.
    for (float side : {3e9f, 1e30f, INFINITY}) {
        SCOPED_TRACE(side);
        LogCapture wide;
        CCLabelTTF* l = CCLabelTTF::create("Hi", "Helvetica", 12, CCSize(side, 10), kCCTextAlignmentLeft);
        EXPECT_EQ(nullptr, l->getTexture());
        EXPECT_TRUE(wide.contains("more than a texture holds"));
    }
}

TEST_F(LabelTTFTest, PreconditionsStopTheProgram)
{
    // The threadsafe style runs the test binary afresh for the child process instead of only
    // forking, which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCLabelTTF* l = CCLabelTTF::create();
    // The pattern matches the text of the failed assertion, where NULL appears as __null, the form
    // GCC and Clang expand it to.
    EXPECT_DEATH(l->setString(NULL), "string != __null");
}

// The outline follows the director's widened viewport.
TEST(LabelTTFAspectTest, OutlinesStretchWithTheScreen)
{
    // Against a design of 800 x 480, the axis the frame stretches more gets the ratio of the two
    // stretches and the other stays at 1. For 1136 x 640 that is 1.42 / 1.333, about 1.065,
    // across; for 800 x 600 it is 1.25 / 1 upwards; 960 x 576 stretches both by 1.2 and needs no
    // correction.
    struct Case
    {
        float frameW, frameH;
        float scaleX, scaleY;
    } cases[] = {
        {1136, 640, (1136.0f / 800) / (640.0f / 480), 1},
        {960, 576, 1, 1},
        {800, 600, 1, (600.0f / 480) / (800.0f / 800)},
    };
    for (const Case& c : cases) {
        // A director for each frame size, gone at the end of the iteration, before the next one is
        // built.
        DirectorHarness h(800, 480, c.frameW, c.frameH);
        CCLabelTTF* l = CCLabelTTF::create("Aspect", "Helvetica", 16);
        ASSERT_NE(nullptr, l->getStrokeNode());
        EXPECT_FLOAT_EQ(c.scaleX, l->getStrokeNode()->getScaleX()) << c.frameW << "x" << c.frameH;
        EXPECT_FLOAT_EQ(c.scaleY, l->getStrokeNode()->getScaleY()) << c.frameW << "x" << c.frameH;
    }
    // No fixture stands behind this test, so it pops the autorelease pool itself to let go of the
    // labels made in the loop.
    CCPoolManager::sharedPoolManager()->pop();
}

} // namespace
