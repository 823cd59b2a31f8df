#include <gtest/gtest.h>

#include <string>

#include "CCArray.h"
#include "CCGLProgram.h"
#include "CCLabelBMFont.h"
#include "CCPointExtension.h"
#include "CCSprite.h"
#include "CCTextureAtlas.h"
#include "LabelTestFixture.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

const char* const kChars = " abcdefghijklmnopqrstuvwxyz";

class LabelBMFontTest : public LabelTest
{
protected:
    void SetUp() override
    {
        LabelTest::SetUp();
        // 8 x 16 white glyphs advancing 8, lines 16 high.
        writeFont("fonts/mono.fnt", kChars, 8, 16, 8, 16);
    }
    CCLabelBMFont* label(const char* text, float width = -1, CCTextAlignment alignment = kCCTextAlignmentLeft)
    {
        CCLabelBMFont* l = CCLabelBMFont::create(text, "fonts/mono.fnt", width, alignment);
        EXPECT_NE(nullptr, l);
        return l;
    }
    static CCSprite* glyph(CCLabelBMFont* l, int tag) { return (CCSprite*)l->getChildByTag(tag); }
    static std::string laidOut(CCLabelBMFont* l)
    {
        std::string s;
        for (char16_t c : l->getLaidOutText()) {
            s.push_back(c < 0x80 ? (char)c : '?');
        }
        return s;
    }
    static int visibleGlyphs(CCLabelBMFont* l)
    {
        int n = 0;
        CCObject* o;
        CCARRAY_FOREACH(l->getChildren(), o)
        {
            n += ((CCNode*)o)->isVisible() ? 1 : 0;
        }
        return n;
    }
};

TEST_F(LabelBMFontTest, LinesStackFromTheTop)
{
    writeFont("tall.fnt", kChars, 8, 32, 8, 32);
    CCLabelBMFont* l = CCLabelBMFont::create("ab\nc", "tall.fnt");
    ASSERT_NE(nullptr, l);
    EXPECT_TRUE(CCSize(16, 64).equals(l->getContentSize()));
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(l->getAnchorPoint()));
    // Glyph centres: the upper line's pen y is 32, the lower's 0.
    EXPECT_TRUE(CCPoint(4, 48).equals(glyph(l, 0)->getPosition()));
    EXPECT_TRUE(CCPoint(12, 48).equals(glyph(l, 1)->getPosition()));
    EXPECT_EQ(nullptr, l->getChildByTag(2)); // the line break has no glyph
    EXPECT_TRUE(CCPoint(4, 16).equals(glyph(l, 3)->getPosition()));

    // A trailing line break adds no line.
    l->setString("ab\n");
    EXPECT_TRUE(CCSize(16, 32).equals(l->getContentSize()));

    // With twice the pixels per point everything halves.
    CCDirector::sharedDirector()->setContentScaleFactor(2.0f);
    l = CCLabelBMFont::create("ab\nc", "tall.fnt");
    ASSERT_NE(nullptr, l);
    EXPECT_TRUE(CCSize(8, 32).equals(l->getContentSize()));
    EXPECT_TRUE(CCPoint(2, 24).equals(glyph(l, 0)->getPosition()));
    EXPECT_TRUE(CCSize(4, 16).equals(glyph(l, 0)->getContentSize()));
}

TEST_F(LabelBMFontTest, GlyphsAreReusedAndHidden)
{
    CCLabelBMFont* l = label("abcd");
    ASSERT_EQ(4u, l->getChildrenCount());
    CCSprite* third = glyph(l, 2);

    l->setString("ab");
    EXPECT_EQ(4u, l->getChildrenCount());
    EXPECT_EQ(2, visibleGlyphs(l));
    EXPECT_FALSE(third->isVisible());
    EXPECT_TRUE(CCSize(16, 16).equals(l->getContentSize()));

    l->setString("abcd");
    EXPECT_EQ(4u, l->getChildrenCount());
    EXPECT_EQ(third, glyph(l, 2));
    EXPECT_TRUE(third->isVisible());

    // An empty text hides everything and keeps the last size.
    l->setString("");
    EXPECT_EQ(0, visibleGlyphs(l));
    EXPECT_TRUE(CCSize(32, 16).equals(l->getContentSize()));
    EXPECT_STREQ("", l->getString());
}

TEST_F(LabelBMFontTest, WrappingTable)
{
    struct Case
    {
        const char* text;
        float width;
        bool withoutSpace;
        float scale;
        const char* expected;
    } cases[] = {
        // The third word passes 60: it moves down, the space before the break goes.
        {"aaa bbb ccc", 60, false, 1, "aaa bbb\nccc"},
        {"aaa bbb ccc", 100, false, 1, "aaa bbb ccc"},
        // A word longer than the width stays whole without line break without space...
        {"abcdefghij", 36, false, 1, "abcdefghij"},
        // ...and is cut where the next glyph would pass the width with it.
        {"abcdefghij", 36, true, 1, "abcd\nefgh\nij"},
        // The same width wraps earlier for a larger scale.
        {"aa bb", 48, false, 1, "aa bb"},
        {"aa bb", 48, false, 2, "aa\nbb"},
        // Line breaks of the text are kept, a run of them included, and
        // nothing after them is lost.
        {"ab\ncd", 100, false, 1, "ab\ncd"},
        {"ab\n\ncd", 100, false, 1, "ab\n\ncd"},
        {"ab\n\n\ncd", 100, true, 1, "ab\n\n\ncd"},
        {"ab\n", 100, false, 1, "ab\n"},
        // A width below one glyph puts each glyph on a line of its own
        // rather than breaking before it forever.
        {"abc", 4, true, 1, "a\nb\nc"},
    };
    for (const Case& c : cases) {
        CCLabelBMFont* l = label(c.text);
        l->setLineBreakWithoutSpace(c.withoutSpace);
        l->setScale(c.scale);
        l->setWidth(c.width);
        EXPECT_EQ(c.expected, laidOut(l)) << c.text << " / " << c.width << " / " << c.withoutSpace << " / " << c.scale;
        // The caller's text stays as given.
        EXPECT_STREQ(c.text, l->getString());
    }
}

TEST_F(LabelBMFontTest, WrappedLinesAreLaidOutAgain)
{
    CCLabelBMFont* l = label("aaa bbb ccc", 60);
    EXPECT_EQ("aaa bbb\nccc", laidOut(l));
    EXPECT_TRUE(CCSize(56, 32).equals(l->getContentSize()));
    // "ccc" starts the lower line.
    EXPECT_TRUE(CCPoint(4, 8).equals(glyph(l, 8)->getPosition()));
    EXPECT_TRUE(glyph(l, 8)->isVisible());
    // Growing the width undoes the break.
    l->setWidth(200);
    EXPECT_EQ("aaa bbb ccc", laidOut(l));
    EXPECT_TRUE(CCSize(88, 16).equals(l->getContentSize()));
}

TEST_F(LabelBMFontTest, AlignmentMovesEachLine)
{
    // Lines of 16 and 32 pixels: the label is 32 wide.
    struct Case
    {
        CCTextAlignment alignment;
        float firstLineShift;
    } cases[] = {{kCCTextAlignmentLeft, 0}, {kCCTextAlignmentCenter, 8}, {kCCTextAlignmentRight, 16}};
    for (const Case& c : cases) {
        CCLabelBMFont* l = label("ab\nabcd", -1, c.alignment);
        EXPECT_FLOAT_EQ(4 + c.firstLineShift, glyph(l, 0)->getPosition().x) << c.alignment;
        EXPECT_FLOAT_EQ(12 + c.firstLineShift, glyph(l, 1)->getPosition().x) << c.alignment;
        // The longest line does not move.
        EXPECT_FLOAT_EQ(4, glyph(l, 3)->getPosition().x) << c.alignment;
        EXPECT_FLOAT_EQ(28, glyph(l, 6)->getPosition().x) << c.alignment;
    }
    // Right alignment: every line's last glyph ends at the content width,
    // empty lines included in the count.
    CCLabelBMFont* l = label("a\n\nabc", -1, kCCTextAlignmentRight);
    CCSprite* last = glyph(l, 0);
    EXPECT_FLOAT_EQ(24, last->getPosition().x + last->getContentSize().width / 2);
    // Switching back to left lays the glyphs out again.
    l->setAlignment(kCCTextAlignmentLeft);
    EXPECT_FLOAT_EQ(4, glyph(l, 0)->getPosition().x);
}

TEST_F(LabelBMFontTest, DecodingTable)
{
    struct Case
    {
        const char* utf8;
        std::u16string units;
    } cases[] = {
        {"ab", u"ab"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xFF", std::u16string(1, 0xFFFF)},
        {"a\xFF" "b", std::u16string({u'a', 0xFFFF, u'b'})},
        // A stray continuation byte.
        {"\x80", std::u16string(1, 0xFFFF)},
        // A bad following byte spoils the character it belongs to.
        {"\xC3" "A!", std::u16string({0xFFFF, u'!'})},
        // Cut by the end of the text: never read past the terminator.
        {"a\xC3", std::u16string({u'a', 0xFFFF})},
        {"\xE4\xB8", std::u16string(1, 0xFFFF)},
        {"\xFC\x80", std::u16string(1, 0xFFFF)},
        // Beyond 16 bits the value keeps its low 16 bits.
        {"\xF0\x9F\x98\x80", std::u16string(1, 0xF600)},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.units, CCLabelBMFont::decodeUTF8(c.utf8)) << c.utf8;
    }
}

// A label is laid out again at every change, and a game may give it a new
// text every frame (a counter): each character without a glyph is named
// once for the label and its font, when it first shows, in one line with the
// others that show first in the same text; another font names them anew.
TEST_F(LabelBMFontTest, EachMissingCharacterIsNamedOnce)
{
    writeFont("wide.fnt", kChars, 16, 16, 16, 16);
    LogCapture log;
    CCLabelBMFont* l = label("aXYZX\x01");
    l->setWidth(30);
    l->setAlignment(kCCTextAlignmentCenter);
    l->setString("aXYZX\x01");
    l->setString("XQ");
    l->setString("XQ");
    for (int frame = 0; frame < 300; frame++) {
        l->setString(("score X" + std::to_string(frame % 100)).c_str());
    }
    l->setFntFile("wide.fnt");
    l->setString("XQ");
    std::vector<std::string> named;
    for (const std::string& line : log.lines()) {
        if (line.find("no glyph") != std::string::npos) {
            named.push_back(line);
        }
    }
    EXPECT_EQ(std::vector<std::string>({
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"X\" (0x0058), \"Y\" (0x0059), \"Z\" (0x005A), 0x0001",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"Q\" (0x0051)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"0\" (0x0030)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"1\" (0x0031)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"2\" (0x0032)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"3\" (0x0033)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"4\" (0x0034)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"5\" (0x0035)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"6\" (0x0036)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"7\" (0x0037)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"8\" (0x0038)",
                  "CCLabelBMFont: fonts/mono.fnt has no glyph for \"9\" (0x0039)",
                  // The font changes under "score X99", then the text.
                  "CCLabelBMFont: wide.fnt has no glyph for \"X\" (0x0058), \"9\" (0x0039)",
                  "CCLabelBMFont: wide.fnt has no glyph for \"Q\" (0x0051)",
              }),
              named);
}

TEST_F(LabelBMFontTest, CharactersWithoutGlyphKeepTheirPlace)
{
    LogCapture log;
    // 0x00E9 and 0xFFFF are not in the font.
    CCLabelBMFont* l = label("a\xC3\xA9" "b\xFF" "c", 20);
    ASSERT_NE(nullptr, l);
    EXPECT_TRUE(log.contains("no glyph"));
    EXPECT_EQ(5u, l->getChildrenCount());
    // The missing ones draw nothing and do not move the pen.
    EXPECT_TRUE(CCSize(0, 0).equals(glyph(l, 1)->getContentSize()));
    EXPECT_FLOAT_EQ(12, glyph(l, 2)->getPosition().x);
    EXPECT_FLOAT_EQ(20, glyph(l, 4)->getPosition().x);
    EXPECT_EQ(std::u16string({u'a', 0xE9, u'b', 0xFFFF, u'c'}), l->getLaidOutText());

    // Wrapping still pairs every glyph with its character: b passes 20 and
    // moves down, the missing character stays with a.
    l = label("a\xC3\xA9 bc", 20);
    EXPECT_EQ(std::u16string({u'a', 0xE9, u'\n', u'b', u'c'}), l->getLaidOutText());
    EXPECT_TRUE(CCPoint(4, 8).equals(glyph(l, 3)->getPosition()));
}

TEST_F(LabelBMFontTest, ForeignChildrenDoNotStallTheLayout)
{
    CCLabelBMFont* l = label("ab cd");
    // A child without a glyph tag (tag -1), as a script may add.
    CCSprite* extra = CCSprite::createWithTexture(l->getTexture(), CCRect(0, 0, 1, 1));
    l->addChild(extra);
    l->setWidth(20);
    EXPECT_EQ("ab\ncd", laidOut(l));
}

TEST_F(LabelBMFontTest, ColourAndOpacityReachEveryGlyph)
{
    CCLabelBMFont* l = label("ab");
    EXPECT_TRUE(l->isOpacityModifyRGB());
    l->setColor(ccc3(255, 0, 0));
    l->setOpacity(200);
    EXPECT_EQ(200, l->getOpacity());
    EXPECT_EQ(255, l->getColor().r);
    EXPECT_EQ(200, glyph(l, 1)->getOpacity());
    EXPECT_EQ(0, glyph(l, 1)->getColor().g);
    // New glyphs take the label's colour and opacity.
    l->setString("abc");
    EXPECT_EQ(200, glyph(l, 2)->getOpacity());
    EXPECT_EQ(255, glyph(l, 2)->getColor().r);
    EXPECT_EQ(0, glyph(l, 2)->getColor().b);

    l->setOpacity(255);
    l->setAnchorPoint(CCPointZero);
    l->setPosition(ccp(10, 10));
    l->visit();
    // Three red glyphs over 24 x 16 pixels from (10, 10).
    EXPECT_TRUE(colorNear(pixel(12, 12), kRed));
    EXPECT_TRUE(colorNear(pixel(32, 24), kRed));
    EXPECT_TRUE(colorNear(pixel(36, 18), kBlack));
    EXPECT_TRUE(colorNear(pixel(20, 28), kBlack));
}

// Glyph colours changed after a draw, then a draw of part of the label's
// atlas (a script drawing a range of it), show at the label's next visit.
TEST_F(LabelBMFontTest, AVisitAfterADrawOfPartOfTheAtlasShowsEveryGlyph)
{
    const unsigned int ranges[][2] = {{0, 1}, {2, 1}, {1, 2}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << "drawn " << r[0] << " + " << r[1]);
        CCLabelBMFont* l = label("abc");
        l->setAnchorPoint(CCPointZero);
        l->setPosition(ccp(10, 10));
        l->setColor(ccc3(255, 0, 0));
        l->visit();
        l->setColor(ccc3(0, 255, 0));
        CCGLProgram* p = l->getShaderProgram();
        p->use();
        p->setUniformForModelViewProjectionMatrix();
        l->getTextureAtlas()->drawNumberOfQuads(r[1], r[0]);
        GLTestContext::get().reset(0, 0, 0, 1);
        l->visit();
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(colorNear(pixel(10 + k * 8 + 4, 18), kGreen)) << "glyph " << k;
        }
    }
}

TEST_F(LabelBMFontTest, FontsCanChange)
{
    writeFont("wide.fnt", kChars, 16, 16, 16, 16);
    CCLabelBMFont* l = label("ab");
    l->setFntFile("wide.fnt");
    EXPECT_STREQ("wide.fnt", l->getFntFile());
    EXPECT_TRUE(CCSize(32, 16).equals(l->getContentSize()));
    EXPECT_FLOAT_EQ(24, glyph(l, 1)->getPosition().x);

    // A font that does not load changes nothing.
    LogCapture log;
    l->setFntFile("missing.fnt");
    EXPECT_STREQ("wide.fnt", l->getFntFile());
    EXPECT_TRUE(log.contains("missing.fnt"));

    // A label without a font takes text and shows it once it has one.
    CCLabelBMFont* empty = CCLabelBMFont::create();
    ASSERT_NE(nullptr, empty);
    empty->setString("abc");
    EXPECT_EQ(0u, empty->getChildrenCount());
    empty->setFntFile("fonts/mono.fnt");
    EXPECT_EQ(3u, empty->getChildrenCount());
    EXPECT_TRUE(CCSize(24, 16).equals(empty->getContentSize()));
}

TEST_F(LabelBMFontTest, MissingFontsGiveNoLabel)
{
    LogCapture log;
    EXPECT_EQ(nullptr, CCLabelBMFont::create("a", "missing.fnt"));
    root.write("noimage.fnt", "info face=\"T\" padding=0,0,0,0\ncommon lineHeight=8 scaleW=8 scaleH=8 pages=1\n"
                              "page id=0 file=\"nothing.png\"\n");
    EXPECT_EQ(nullptr, CCLabelBMFont::create("a", "noimage.fnt"));
    EXPECT_TRUE(log.contains("noimage.fnt"));
}

TEST_F(LabelBMFontTest, PreconditionsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCLabelBMFont* l = label("a");
    EXPECT_DEATH(l->initWithString("b", "fonts/mono.fnt"), "re-init is no longer supported");
    EXPECT_DEATH(CCLabelBMFont::create("a", NULL), "Invalid params for CCLabelBMFont");
    EXPECT_DEATH(l->setString(NULL), "newString != __null");
}

} // namespace
