/*
 * Feeds bitmap font descriptions to the parser and checks what comes out. Each test writes a text
 * below the fixture's root folder, then loads it by name, either with
 * CCBMFontConfiguration::create or through the cache behind FNTConfigLoadFile. Good texts are
 * checked field by field, while bad ones have to give a null pointer and a log message naming the
 * file. The cache outlives a single load, so its test follows retain counts to see who still holds
 * a configuration.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCBMFontConfiguration.h"
#include "CCConfiguration.h"
#include "LabelTestFixture.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class BMFontConfigurationTest : public LabelTest
{
protected:
    // Builds the lines that come before the glyphs, with the line end to test; callers append char
    // and kerning lines. The four padding values differ so that a mix-up of sides shows. The glyph
    // count stays 2 whatever is appended.
    std::string header(const std::string& eol = "\n")
    {
        return "info face=\"Test\" size=16 bold=0 padding=1,2,3,4 spacing=1,1" + eol +
               "common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=1 packed=0" + eol +
               "page id=0 file=\"font.png\"" + eol + "chars count=2" + eol;
    }
};

TEST_F(BMFontConfigurationTest, FieldsOfEachLine)
{
    // The first glyph line pads its fields with runs of spaces, the second has single spaces and
    // no chnl field, and the last line has no line end. All of them have to parse.
    std::string text = header() +
                       "char id=65   x=10    y=2     width=8     height=12    xoffset=-1    yoffset=3 "
                       "xadvance=9     page=0  chnl=0\n"
                       "char id=66 x=20 y=2 width=7 height=12 xoffset=0 yoffset=3 xadvance=8 page=0\n"
                       "kernings count=1\n"
                       "kerning first=65  second=86  amount=-2";
    root.write("fonts/test.fnt", text);
    CCBMFontConfiguration* c = CCBMFontConfiguration::create("fonts/test.fnt");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(20, c->getCommonHeight());
    // The file lists the padding as top, right, bottom, left.
    EXPECT_EQ(1, c->getPadding().top);
    EXPECT_EQ(2, c->getPadding().right);
    EXPECT_EQ(3, c->getPadding().bottom);
    EXPECT_EQ(4, c->getPadding().left);
    // The page's file name is taken relative to the folder of the .fnt file, not to the root.
    EXPECT_EQ(root.file("fonts/font.png"), c->getAtlasName());

    // The count line makes no glyph.
    EXPECT_EQ(2u, c->getGlyphCount());
    const ccBMFontDef* a = c->fontDefForChar('A');
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(65u, a->charID);
    EXPECT_TRUE(CCRect(10, 2, 8, 12).equals(a->rect));
    EXPECT_EQ(-1, a->xOffset);
    EXPECT_EQ(3, a->yOffset);
    EXPECT_EQ(9, a->xAdvance);
    // A character the font lacks gives a null pointer, so callers have to check before reading the
    // definition.
    EXPECT_EQ(nullptr, c->fontDefForChar('C'));

    int amount = 0;
    ASSERT_TRUE(c->kerningAmount(65, 86, &amount));
    EXPECT_EQ(-2, amount);
    EXPECT_EQ(1u, c->getKerningCount());
    // A kerning pair is ordered: 65 before 86 is listed, 86 before 65 is not.
    EXPECT_FALSE(c->kerningAmount(86, 65, &amount));
}

TEST_F(BMFontConfigurationTest, WindowsLineEndsAndRepeatedIds)
{
    // The carriage return must not stick to the last field of a line, such as the quoted page name
    // or the advance. The second line for id 65 differs in every measure, so it would show if it
    // replaced the first.
    std::string text = header("\r\n") + "char id=65 x=10 y=2 width=8 height=12 xoffset=0 yoffset=0 xadvance=9\r\n" +
                       "char id=65 x=99 y=99 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\r\n" +
                       "kerning first=1 second=2 amount=-7\r\n";
    root.write("crlf.fnt", text);
    CCBMFontConfiguration* c = CCBMFontConfiguration::create("crlf.fnt");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(root.file("font.png"), c->getAtlasName());
    EXPECT_EQ(1u, c->getGlyphCount());
    // The first definition of an id stays.
    EXPECT_EQ(9, c->fontDefForChar('A')->xAdvance);
    int amount = 0;
    // The kerning is found although no "kernings count" line comes before it.
    EXPECT_TRUE(c->kerningAmount(1, 2, &amount));
    EXPECT_EQ(-7, amount);
}

// A short name and one longer than the cache keeps a key (a font below a deep
// folder) are each parsed once.
TEST_F(BMFontConfigurationTest, TheCacheParsesEachNameOnce)
{
    // Three folder names of 100 characters, their slashes and "a.fnt" make 308 characters, to
    // which root.file() adds the path of the root.
    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f') + "/a.fnt";
    for (const std::string& name : {std::string("a.fnt"), root.file(deep)}) {
        SCOPED_TRACE(name.size());
        // The font is written relative to the root in both rounds, but the long one is loaded by
        // its full path.
        writeFont(name == "a.fnt" ? name : deep, "ab", 8, 16, 8, 16);
        CCBMFontConfiguration* first = FNTConfigLoadFile(name.c_str());
        ASSERT_NE(nullptr, first);
        // Keeps the first configuration alive after the cache is emptied. Otherwise its memory
        // could be reused for the second one, and comparing the two pointers would prove nothing.
        first->retain();
        EXPECT_EQ(first, FNTConfigLoadFile(name.c_str()));
        // Only the difference matters below, since an autorelease pool may hold a reference
        // besides the cache's and ours.
        unsigned int held = first->retainCount();

        // The cache lets go of its reference; ours keeps the configuration.
        FNTConfigRemoveCache();
        // Exactly one reference goes: the cache held the configuration once, although it was asked
        // for it twice.
        EXPECT_EQ(held - 1, first->retainCount());
        CCBMFontConfiguration* again = FNTConfigLoadFile(name.c_str());
        ASSERT_NE(nullptr, again);
        EXPECT_NE(first, again);
        first->release();
    }
    EXPECT_EQ(nullptr, FNTConfigLoadFile(NULL));
}

TEST_F(BMFontConfigurationTest, UnusableFilesGiveNoConfiguration)
{
    // A low limit lets a scaleW or scaleH of 129 be one too many.
    CCConfiguration::sharedConfiguration()->setMaxTextureSize(128);
    const std::string glyph = "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8\n";
    const std::string info = "info face=\"T\" padding=0,0,0,0\n";
    const std::string page = "page id=0 file=\"font.png\"\n";
    // Each text departs from a valid font in the one point its name gives, so a refusal can be
    // traced to that point. The name appears only in failure messages.
    struct Case
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"no xadvance", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page +
                            "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0\n"},
        {"no padding", "info face=\"T\" size=8\ncommon lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page + glyph},
        {"no pages", info + "common lineHeight=8 scaleW=8 scaleH=8\n" + page + glyph},
        {"two pages", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=2\n" + page + glyph},
        {"page id 1", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\npage id=1 file=\"font.png\"\n" + glyph},
        {"unquoted page", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\npage id=0 file=font.png\n" + glyph},
        {"wider than the GL", info + "common lineHeight=8 scaleW=129 scaleH=8 pages=1\n" + page + glyph},
        {"higher than the GL", info + "common lineHeight=8 scaleW=8 scaleH=129 pages=1\n" + page + glyph},
        {"not a number", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page +
                             "char id=65 x=nan y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8\n"},
        {"negative width", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page +
                               "char id=65 x=0 y=0 width=-8 height=8 xoffset=0 yoffset=0 xadvance=8\n"},
        {"negative height", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page +
                                "char id=65 x=0 y=0 width=8 height=-1 xoffset=0 yoffset=0 xadvance=8\n"},
        {"page outside the game's folders", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" +
                                                "page id=0 file=\"../../../../etc/passwd\"\n" + glyph},
        {"page climbing through a folder", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" +
                                               "page id=0 file=\"a/../../../../../../etc/passwd\"\n" + glyph},
        {"kerning without amount", info + "common lineHeight=8 scaleW=8 scaleH=8 pages=1\n" + page + glyph +
                                       "kerning first=65 second=66\n"},
    };
    for (const Case& c : cases) {
        // Every case uses the same file name, so a log shared by all of them would let the message
        // of an earlier case satisfy the check of a later one.
        LogCapture log;
        root.write("bad.fnt", c.text);
        EXPECT_EQ(nullptr, CCBMFontConfiguration::create("bad.fnt")) << c.name;
        EXPECT_TRUE(log.contains("bad.fnt")) << c.name;
    }
    LogCapture log;
    EXPECT_EQ(nullptr, CCBMFontConfiguration::create("missing.fnt"));
    // A file that is missing fails the same way through the cache as through create.
    EXPECT_EQ(nullptr, FNTConfigLoadFile("missing.fnt"));
    EXPECT_TRUE(log.contains("cannot read"));

    // At the limit is fine.
    root.write("edge.fnt", info + "common lineHeight=8 scaleW=128 scaleH=128 pages=1\n" + page + glyph);
    // The limit is inclusive: 128 loads here, while 129 is refused above. This also shows that the
    // shared info, page and glyph lines are valid, so they are not what fails the cases above.
    EXPECT_NE(nullptr, CCBMFontConfiguration::create("edge.fnt"));
}

} // namespace
