/*
 * Feeds markup to a rich text view and checks the labels, links, rows and pixels that come out.
 * addXMLString() lays pieces out in rows, node() picks one of them, and tap() sends a touch
 * through the window to reach link labels. The view owns one script handler that its link labels
 * share, so the tests follow when it is released as rows, handlers and the view itself go away.
 * The last test draws the scene and reads the pixels back to check clipping.
 */
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "CCScrollView.h"
#include "CCScene.h"
#include "CRichDisplayer.h"
#include "CRichLabel.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// A running scene on a 128 x 128 window (one pixel per point) with a rich
// view of 100 x 100 at the origin, real fonts and a recording script engine.
class RichDisplayerTest : public ::testing::Test
{
protected:
    RichDisplayerTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        scene = CCScene::create();
        harness.show(scene);
        view = CRichDisplayer::create(CCSize(100, 100));
        scene->addChild(view);
    }

    void tap(float x0, float y0, float x1, float y1)
    {
        int ids[1] = {0};
        float xs[1] = {x0}, ys[1] = {GLTestContext::kHeight - y0};
        harness.view()->handleTouchesBegin(1, ids, xs, ys);
        xs[0] = x1;
        ys[0] = GLTestContext::kHeight - y1;
        harness.view()->handleTouchesEnd(1, ids, xs, ys);
    }

    // Row 0 is the topmost row still kept. at() throws on a missing row or piece, which fails the
    // test instead of reading out of range.
    CCNode* node(int row, int i) { return view->layout()->rows().at(row).nodes.at(i); }

    // Comes before the harness so that it outlives the scene, whose destruction may still release
    // script handlers.
    ScopedScriptEngine engine;
    DirectorHarness harness;
    CCScene* scene;
    CRichDisplayer* view;
};

TEST_F(RichDisplayerTest, ANewViewScrollsVerticallyWithoutBounce)
{
    EXPECT_EQ(0, view->getRows());
    EXPECT_EQ(0, view->getRowTotalHeight(0));
    EXPECT_EQ(kCCScrollViewDirectionVertical, view->getDirection());
    EXPECT_FALSE(view->isBounceable());
    EXPECT_TRUE(CCSize(100, 100).equals(view->getContentSize()));
}

TEST_F(RichDisplayerTest, TextBecomesColouredLabelsInTheContainer)
{
    view->addXMLString("<text font='Arial' size='14' color='255,0,0'>Hello</text>");
    ASSERT_EQ(1, view->getRows());
    CRichLabel* label = dynamic_cast<CRichLabel*>(node(0, 0));
    ASSERT_NE(nullptr, label);
    EXPECT_STREQ("Hello", label->getString());
    EXPECT_EQ(255, label->getColor().r);
    EXPECT_EQ(0, label->getColor().g);
    EXPECT_EQ(view->getContainer(), label->getParent());
    EXPECT_TRUE(CCPointZero.equals(label->getAnchorPoint()));
    const float h = view->getRowTotalHeight(1);
    EXPECT_GT(h, 10);
    // Rows hang from the top of the view and the label's anchor is its lower-left corner, so a
    // first row 16 high, for example, would put it at y = 84.
    EXPECT_FLOAT_EQ(100 - h, label->getPosition().y);
    EXPECT_FALSE(label->isTouchEnabled());

    // A text wider than the view is split: every piece fits the view.
    view->addXMLString("<br/><text font='Arial' size='14'>the quick brown fox jumps over the lazy dog</text>");
    ASSERT_GE(view->getRows(), 3);
    // Starts at 1 because row 0 holds "Hello" from above. The half point in the check allows for
    // rounding in real font widths.
    for (int r = 1; r < view->getRows(); r++) {
        for (CCNode* n : view->layout()->rows()[r].nodes) {
            EXPECT_LE(n->getPosition().x + n->getContentSize().width, 100.5f);
        }
    }
}

TEST_F(RichDisplayerTest, LinkTapsReachTheSharedHandler)
{
    view->registerScriptLinkClickHandler(7);
    view->addXMLString("<text font='Arial' size='20' link='quest:12'>GO</text>");
    CRichLabel* link = dynamic_cast<CRichLabel*>(node(0, 0));
    ASSERT_NE(nullptr, link);
    EXPECT_TRUE(link->isTouchEnabled());
    EXPECT_EQ(7, link->getScriptClickHandler());
    // Converts a point 5 points inside the label to world space, which serves as touch position
    // because the window has one pixel per point.
    const CCPoint c = link->convertToWorldSpace(CCPoint(5, 5));

    tap(c.x, c.y, c.x + 10, c.y); // 10 points: no tap
    EXPECT_EQ(0u, engine->count("executeRichLabelClickEvent"));
    // The straight distance is about 13.4 points, yet this counts as a tap: each axis is compared
    // with 10 on its own.
    tap(c.x, c.y, c.x + 9.5f, c.y + 9.5f);
    ASSERT_EQ(1u, engine->count("executeRichLabelClickEvent"));
    const ScriptCall& call = engine->last("executeRichLabelClickEvent");
    EXPECT_EQ(7, call.ints.at(0));
    // The script receives the point where the finger was lifted, not where it went down.
    EXPECT_FLOAT_EQ(c.x + 9.5f, (float)call.floats.at(0));
    EXPECT_FLOAT_EQ(c.y + 9.5f, (float)call.floats.at(1));
    EXPECT_EQ("quest:12", call.strings.at(0));
    EXPECT_EQ(link, call.objects.at(0));
}

TEST_F(RichDisplayerTest, DroppedLinkRowsLeaveTheHandlerRegistered)
{
    view->registerScriptLinkClickHandler(9);
    // Gives more link rows than the 30 that are kept, so labels carrying the handler are dropped
    // along the way. None of them may release it, since the rows that remain still use it.
    for (int i = 0; i < 35; i++) {
        view->addXMLString("<br/><text font='Arial' size='10' link='l'>x</text>");
    }
    EXPECT_EQ(30, view->getRows());
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    EXPECT_EQ(9, dynamic_cast<CRichLabel*>(view->layout()->rows().back().nodes.at(0))->getScriptClickHandler());
    view->clear();
    EXPECT_EQ(0u, engine->count("removeScriptHandler"));
    // Replacing or dropping the view releases it once.
    view->registerScriptLinkClickHandler(10);
    ASSERT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(9, engine->last("removeScriptHandler").ints.at(0));
    view->removeFromParentAndCleanup(true);
    // Removal from the scene leaves the reference from create() in the pool. Popping it destroys
    // the view, which then releases handler 10.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(10, engine->last("removeScriptHandler").ints.at(0));
}

TEST_F(RichDisplayerTest, ImagesNeedAFrameOfTheSheetAndAnimationsAScript)
{
    LogCapture log;
    view->setPList("no/such/sheet.plist");
    view->addXMLString("<image name='missing.png'/><animation name='fire'/>");
    // Neither element leaves even an empty row behind: the image has no frame, and no script was
    // registered for the animation.
    EXPECT_EQ(0, view->getRows());
    // The image is named, and the sheet it was looked for in.
    EXPECT_TRUE(log.contains("CRichDisplayer: <image name=\"missing.png\"> dropped: the sheet "
                             "\"no/such/sheet.plist\" has no frame of that name"));
}

// The displayer is a scroll view itself: put inside another one, its text
// shows only in the outer window (the clips intersect).
TEST_F(RichDisplayerTest, TextInsideAScrollViewStaysInItsWindow)
{
    // The fixture's own view would be drawn outside the outer window's clip, so it is taken away
    // first.
    view->removeFromParentAndCleanup(true);
    // The outer window covers (20..80, 50..80); the displayer (20..120,
    // 50..150) stacks its rows down from its top.
    CCScrollView* outer = CCScrollView::create(CCSize(60, 30));
    outer->setPosition(CCPoint(20, 50));
    CRichDisplayer* rich = CRichDisplayer::create(CCSize(100, 100));
    for (int i = 0; i < 6; i++) {
        rich->addXMLString("<text font='Arial' size='20' color='255,255,255'>WWWWWWWWWW</text><br/>");
    }
    outer->addChild(rich);
    scene->addChild(outer);
    harness.tick();

    GLTestContext::get().reset(0, 0, 0, 1);
    scene->visit();
    const std::vector<uint8_t> px = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    int inside = 0, outside = 0;
    for (int y = 0; y < GLTestContext::kHeight; y++) {
        for (int x = 0; x < GLTestContext::kWidth; x++) {
            // Four bytes per pixel, rows from the bottom: pixel (20, 50) starts at (50 * 128 + 20)
            // * 4 = 25680. The text is white on black, so the red byte alone tells them apart, and
            // the threshold leaves out faint glyph edges.
            if (px[((size_t)y * GLTestContext::kWidth + x) * 4] > 128) {
                (x >= 20 && x < 80 && y >= 50 && y < 80 ? inside : outside)++;
            }
        }
    }
    // Proves that text was drawn at all; without it an empty picture would pass the check for zero
    // pixels outside.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(0, outside);
}

} // namespace
