#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCNode.h"
#include "CRichTextLayout.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// Every character 10 pixels wide and 20 high; the font "none" is unknown,
// and so is no name at all, as with the platform's measurer.
CCSize fixedAdvance(const unsigned short* text, const char* font, float, int maxWidth, int* count)
{
    *count = 0;
    if (std::string(font) == "none" || !*font) {
        return CCSizeZero;
    }
    int n = 0;
    while (text[n] && (maxWidth == 0 || (n + 1) * 10 <= maxWidth)) {
        n++;
    }
    *count = n;
    return n ? CCSize(n * 10.0f, 20.0f) : CCSizeZero;
}

// A layout over plain nodes: a text piece is a node as wide as the measurer
// says, named by its text.
class TestLayout : public CRichTextLayout
{
public:
    explicit TestLayout(float w = 100, float h = 200)
    {
        container->retain();
        reset(CCSize(w, h));
    }
    ~TestLayout() override
    {
        clear();
        container->release();
    }

    CCNode* createTextNode(const std::string& text, RichCellText* cell) override
    {
        CCNode* n = CCNode::create();
        n->setContentSize(CCSize(text.size() * 10.0f, 20.0f));
        texts[n] = text;
        if (cell->kind == kRichCellLink) {
            links.push_back(n);
        }
        return n;
    }
    void detachTextNode(CCNode* node, RichCellText*) override { detached.push_back(node); }
    void addNodeToView(CCNode* node) override
    {
        node->setAnchorPoint(CCPointZero);
        container->addChild(node);
    }
    void contentSizeChanged(const CCSize& size) override { contentSizes.push_back(size); }

    // Each row as "text@x,y text@x,y" and its height.
    std::vector<std::string> layout()
    {
        std::vector<std::string> out;
        for (const RichRow& row : rows()) {
            std::string s = std::to_string((int)row.height) + ":";
            for (CCNode* n : row.nodes) {
                s += " " + texts[n] + "@" + std::to_string((int)n->getPosition().x) + "," +
                     std::to_string((int)n->getPosition().y);
            }
            out.push_back(s);
        }
        return out;
    }

    CCNode* container = CCNode::create();
    std::map<CCNode*, std::string> texts;
    std::vector<CCNode*> links;
    std::vector<CCNode*> detached;
    std::vector<CCSize> contentSizes;
};

class RichTextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { CRichTextLayout::setMeasurer(fixedAdvance); }
    void TearDown() override
    {
        CRichTextLayout::setMeasurer(NULL);
        CCPoolManager::purgePoolManager();
    }
};

TEST(RichColorTest, ColourTexts)
{
    struct Case
    {
        const char* text;
        int r, g, b;
    } cases[] = {
        {"255,0", 255, 0, 0},
        {"300,0,0", 44, 0, 0},
        {"", 0, 0, 0},
        {"1,2,3,4", 1, 2, 3},
        {"x,5", 0, 5, 0},
        {" 12 , 34 ,56", 12, 34, 56},
        // Only 51 characters are read: the blue part is cut off.
        {"000000000000000000000000000000000000000000000007,8,9", 7, 8, 0},
    };
    for (const Case& c : cases) {
        ccColor3B col = xmlColor2ccColor(c.text);
        EXPECT_EQ(c.r, col.r) << c.text;
        EXPECT_EQ(c.g, col.g) << c.text;
        EXPECT_EQ(c.b, col.b) << c.text;
    }
    ccColor3B none = xmlColor2ccColor(NULL);
    EXPECT_EQ(0, none.r + none.g + none.b);
    std::string huge(5000, '9');
    EXPECT_EQ(255, xmlColor2ccColor(huge.c_str()).r); // saturated, low bits
}

TEST_F(RichTextLayoutTest, TextIsSplitWhereTheRowEnds)
{
    TestLayout t;
    t.addXMLString("<text font='f' size='12'>abcdefghijklmnopqrstuvwxy</text>");
    EXPECT_EQ(std::vector<std::string>({"20: abcdefghij@0,180", "20: klmnopqrst@0,160", "20: uvwxy@0,140"}),
              t.layout());
    EXPECT_EQ(50, t.getPenX());
    // The next call goes on in the same row.
    t.addXMLString("<text font='f'>12</text><text font='f'>3</text>");
    EXPECT_EQ("20: uvwxy@0,140 12@50,140 3@70,140", t.layout().back());
}

TEST_F(RichTextLayoutTest, LinksMoveWholeAndSplitOnlyWhenWiderThanARow)
{
    TestLayout t;
    t.addXMLString("<text font='f'>0123456</text><text font='f' link='go'>ABCDE</text>");
    EXPECT_EQ(std::vector<std::string>({"20: 0123456@0,180", "20: ABCDE@0,160"}), t.layout());
    // Plain text fills the rest of the row; a link longer than a row starts a
    // new row and is split there.
    t.addXMLString("<text font='f'>xyzuvw</text><text font='f' link='l'>LLLLLLLLLLLLLLL</text>");
    EXPECT_EQ(std::vector<std::string>({"20: 0123456@0,180", "20: ABCDE@0,160 xyzuv@50,160", "20: w@0,140",
                                        "20: LLLLLLLLLL@0,120", "20: LLLLL@0,100"}),
              t.layout());
}

TEST_F(RichTextLayoutTest, BreaksSpacesAndRowHeights)
{
    TestLayout t;
    // Leading and consecutive breaks give rows of height 0: no visible gap.
    t.addXMLString("<br/><br/><text font='f'>a</text>");
    EXPECT_EQ(std::vector<std::string>({"0:", "20: a@0,180"}), t.layout());
    // A space makes a gap in the row, a tall space a taller row.
    t.addXMLString("<space width='30' height='35'/><text font='f'>b</text>");
    EXPECT_EQ("35: a@0,165 b@40,165", t.layout().back());
    EXPECT_EQ(0, t.getRowTotalHeight(1));
    EXPECT_EQ(35, t.getRowTotalHeight(2));
    EXPECT_EQ(35, t.getRowTotalHeight(99));
    EXPECT_EQ(0, t.getRowTotalHeight(0));
    EXPECT_EQ(0, t.getRowTotalHeight(-3));
    // Only cells that nodes lead to are kept: two texts.
    EXPECT_EQ(2u, t.cellCount());
}

TEST_F(RichTextLayoutTest, AtMostThirtyRowsStackedFromTheTop)
{
    TestLayout t(100, 100);
    t.addXMLString("<text font='f'>line1</text>");
    for (int i = 2; i <= 31; i++) {
        t.addXMLString(("<br/><text font='f'>line" + std::to_string(i) + "</text>").c_str());
    }
    ASSERT_EQ(30, t.getRows());
    std::vector<std::string> rows = t.layout();
    EXPECT_EQ("20: line2@0,580", rows.front());
    EXPECT_EQ("20: line31@0,0", rows.back());
    // The content grew to the rows' height; the origin is its top.
    EXPECT_TRUE(CCSize(100, 600).equals(t.getContentSize()));
    EXPECT_EQ(600, t.getOriginY());
    EXPECT_TRUE(CCSize(100, 600).equals(t.contentSizes.back()));
    EXPECT_EQ(30u, t.container->getChildrenCount());

    t.clear();
    EXPECT_EQ(0, t.getRows());
    EXPECT_EQ(0u, t.cellCount());
    EXPECT_EQ(0u, t.container->getChildrenCount());
    EXPECT_TRUE(CCSize(100, 600).equals(t.getContentSize()));
    EXPECT_EQ(100, t.getPenY());
}

TEST_F(RichTextLayoutTest, ASplitTextLivesUntilItsLastPieceGoes)
{
    TestLayout t;
    t.addXMLString("<text font='f' link='x'>abcdefghijklmnopqrstuvwxy</text>");
    ASSERT_EQ(3, t.getRows());
    ASSERT_EQ(1u, t.cellCount());
    t.removeRows(1);
    EXPECT_EQ(1u, t.cellCount());
    // The pieces that remain still lead to their cell.
    RichCellLink* cell = static_cast<RichCellLink*>(t.rows().front().nodes[0]->getUserData());
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ("x", cell->link);
    t.removeRows(5);
    EXPECT_EQ(0u, t.cellCount());
    EXPECT_EQ(3u, t.detached.size());
}

TEST_F(RichTextLayoutTest, MarkupThatCannotBeShown)
{
    LogCapture log;
    TestLayout t;
    t.addXMLString(NULL);
    t.addXMLString("");
    t.addXMLString("<text font='f'>unclosed");
    t.addXMLString("<unknown/><text font='f'></text><text font='f'><b>child</b></text>");
    EXPECT_EQ(0, t.getRows());
    // Huge sizes are cut.
    t.addXMLString("<text font='f' size='1e30'>s</text>");
    EXPECT_TRUE(log.contains("font size 1e+30 cut to 256"));

    // A text that can never be placed is dropped, with a line that says
    // why, instead of adding rows for ever; what follows is placed.
    struct Case
    {
        float width;
        const char* markup;
        const char* line;
    } cases[] = {
        {100, "<text>never</text>", "<text> without a font dropped (\"never\"): name one, as in <text font="},
        {100, "<text font=''>never</text>", "<text> without a font dropped (\"never\")"},
        {100, "<text font='none'>never</text>", "<text> dropped (\"never\"): no font \"none\" is installed"},
        {5, "<text font='f' size='12'>never</text>",
         "text dropped (\"never\"): its next character is wider than the view's 5 points in font \"f\" size 12"},
    };
    for (const Case& c : cases) {
        LogCapture caseLog;
        TestLayout one(c.width);
        // What follows is placed (where one character fits a row at all).
        const bool follower = c.width >= 10;
        one.addXMLString((std::string(c.markup) + (follower ? "<br/><text font='f'>o</text>" : "")).c_str());
        ASSERT_EQ(1u, caseLog.lines().size()) << c.markup;
        EXPECT_NE(std::string::npos, caseLog.lines()[0].find(c.line)) << caseLog.lines()[0];
        EXPECT_EQ(follower ? 1u : 0u, one.cellCount()) << c.markup;
    }
}

} // namespace
