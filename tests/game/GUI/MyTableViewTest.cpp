/*
 * Plays simulated touches on a scrolling table and checks which of them reach the script engine as
 * taps, how the content moves, and how the list-backed adapter serves and reuses its nodes. The
 * fixture gives the adapter ten nodes and handler number 21. make() puts a table over it into the
 * scene, touch() plays a gesture against the harness clock, and taps() reads the reported cell
 * indices back. Tests that need another size, direction or adapter build their own table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../extensions/ExtTestSupport.h"
#include "CCPointExtension.h"
#include "CCTableViewCell.h"
#include "LogCapture.h"
#include "MyTableView.h"
#include "MyTableViewData.h"
#include "RecordingScriptEngine.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

CCNode* sized(float w, float h)
{
    CCNode* n = CCNode::create();
    n->setContentSize(CCSizeMake(w, h));
    return n;
}

CCArray* nodes(int n, float w, float h)
{
    CCArray* a = CCArray::create();
    for (int i = 0; i < n; ++i) {
        a->addObject(sized(w, h));
    }
    return a;
}

class MyTableViewTest : public ::testing::Test
{
protected:
    // create() hands out an object the fixture does not own, hence the retain, paired with the
    // release in the destructor. Ten cells of 50 points make 500 points of content, more than the
    // 200-point view of make().
    MyTableViewTest()
    {
        data = MyTableViewData::create();
        data->retain();
        data->setNodeList(nodes(10, 100, 50));
        data->registerCellTouchedHandler(21);
    }
    // Destroying the adapter gives its handler back through the script engine. This body runs
    // before the members are destroyed, so engine is still there to take it.
    ~MyTableViewTest() override { data->release(); }

    // A vertical bottom-up table of 100 x 200 at (100, 100), scrolled to its
    // start, with the adapter as data source and delegate.
    MyTableView* make()
    {
        MyTableView* t = MyTableView::create(data->getCCTableViewDataSource(), CCSizeMake(100, 200));
        t->setDelegate(data->getCCTableViewDelegate());
        t->setPosition(ccp(100, 100));
        t->reloadData();
        t->setContentOffset(ccp(0, 0));
        stage.scene->addChild(t);
        return t;
    }

    // Returns cell indices in call order. The first integer of a recorded call is the handler, the
    // second the index.
    std::vector<long long> taps()
    {
        std::vector<long long> r;
        for (const ScriptCall& c : engine->callsOf("executeTableViewEvent")) {
            EXPECT_EQ(21, c.ints.at(0));
            r.push_back(c.ints.at(1));
        }
        return r;
    }

    // A touch from (x, y) that ends (dx, dy) away after the given seconds.
    void touch(float x, float y, float dx, float dy, double seconds)
    {
        stage.touch('b', 0, x, y);
        stage.harness.advance(seconds);
        stage.touch('m', 0, x + dx, y + dy);
        stage.touch('e', 0, x + dx, y + dy);
    }

    WidgetStage stage;
    ScopedScriptEngine engine;
    MyTableViewData* data;
};

// A tap lasts under 150 ms, counted in whole milliseconds, and ends under 20 points away on each
// axis. The axes are judged apart: (19, 19) is about 26.9 points off in a straight line and still
// counts.
TEST_F(MyTableViewTest, ShortAndNearTouchesAreTaps)
{
    MyTableView* t = make();
    t->setMoveEnabled(false);  // keep the content still
    struct Case
    {
        double seconds;
        float dx, dy;
        bool tap;
    } cases[] = {
        {0.1495, 19, 19, true},   // 149 ms, 19 points
        {0.1505, 0, 0, false},    // 150 ms
        {0.2, 0, 0, false},
        {0.01, 20, 0, false},     // exactly 20 points
        {0.01, 0, -20, false},
        {0.01, -19, 0, true},
    };
    for (const Case& c : cases) {
        engine->clear();
        touch(120, 120, c.dx, c.dy, c.seconds);
        EXPECT_EQ(c.tap ? 1u : 0u, taps().size()) << c.seconds << " " << c.dx << " " << c.dy;
        if (c.tap) {
            EXPECT_EQ(0, taps().at(0));
        }
    }
}

// A 149.5 ms touch that crosses a second boundary of the time of day is
// still 149 ms long.
TEST_F(MyTableViewTest, TapTimeAcrossASecondBoundary)
{
    MyTableView* t = make();
    t->setMoveEnabled(false);
    cc_timeval now;
    CCTime::gettimeofdayEngine2d(&now, NULL);
    // Move on so that the touch begins at .900500 of a second.
    double frac = now.tv_usec / 1e6;
    // From a fraction of .3 this advances by .6005 s, from .95 by .9505 s into the next second.
    // The touch then runs from .9005 to 1.05, so the microseconds fall from 900500 to 50000 and
    // only the seconds field keeps the difference positive.
    stage.harness.advance(frac <= 0.9005 ? 0.9005 - frac : 1.9005 - frac);
    touch(120, 120, 0, 0, 0.1495);
    EXPECT_EQ(1u, taps().size());
}

TEST_F(MyTableViewTest, ATapCountsEvenAfterTheContentFollowedTheFinger)
{
    MyTableView* t = make();
    EXPECT_TRUE(t->isMoveEnabled());
    LogCapture log;
    // 15 points in 50 ms stays inside both tap limits, though the content moves the full 15
    // points.
    touch(120, 170, 0, 15, 0.05);
    EXPECT_FLOAT_EQ(15, t->getContentOffset().y);
    EXPECT_EQ(1u, taps().size());
    EXPECT_TRUE(log.contains("CCTableView::ccTouchEnded not move"));
    EXPECT_TRUE(log.contains("touch cout 1"));
}

TEST_F(MyTableViewTest, WithMovingOffTheContentStays)
{
    MyTableView* t = make();
    t->setMoveEnabled(false);
    stage.touch('b', 0, 120, 170);
    stage.touch('m', 0, 120, 200);
    EXPECT_FALSE(t->isTouchMoved());
    EXPECT_FLOAT_EQ(0, t->getContentOffset().y);
    stage.touch('e', 0, 120, 200);
}

// Both directions compare widths: 5 x 100 reaches 500 and moves, 4 x 100 does not. In the vertical
// cases the single row is 30 high in a 100-high view both times, so height cannot be what
// separates 200 from 199.9.
TEST_F(MyTableViewTest, ReloadSwitchesMovingByTheTotalWidth)
{
    struct Case
    {
        CCScrollViewDirection dir;
        int cells;
        float cellWidth, viewWidth;
        bool moves;
    } cases[] = {
        {kCCScrollViewDirectionHorizontal, 5, 100, 500, true},
        {kCCScrollViewDirectionHorizontal, 4, 100, 500, false},
        {kCCScrollViewDirectionVertical, 1, 200, 200, true},
        {kCCScrollViewDirectionVertical, 1, 199.9f, 200, false},
    };
    for (const Case& c : cases) {
        data->setNodeList(nodes(c.cells, c.cellWidth, 30));
        MyTableView* t = MyTableView::create(data, CCSizeMake(c.viewWidth, 100));
        t->setDirection(c.dir);
        EXPECT_TRUE(t->isMoveEnabled());
        t->reloadData();
        EXPECT_EQ(c.moves, t->isMoveEnabled()) << c.cells << " x " << c.cellWidth;
    }
}

// (50, 50) is outside the table and 301 lies just above its top edge at 300, hence -1. A y of 260
// is 160 points into the content, and 160 / 50 falls in cell 3.
TEST_F(MyTableViewTest, TouchOnCell)
{
    MyTableView* t = make();
    EXPECT_EQ(-1, t->getTouchOnCell(50, 50));
    EXPECT_EQ(-1, t->getTouchOnCell(150, 301));
    EXPECT_EQ(0, t->getTouchOnCell(150, 120));
    EXPECT_EQ(3, t->getTouchOnCell(150, 260));
}

TEST_F(MyTableViewTest, TheAdapterServesItsNodes)
{
    MyTableViewData* d = MyTableViewData::create();
    EXPECT_EQ(0u, d->numberOfCellsInTableView(NULL));
    EXPECT_TRUE(CCSizeZero.equals(d->cellSizeForTable(NULL)));
    CCArray* list = CCArray::create();
    list->addObject(sized(40, 40));
    list->addObject(sized(40, 40));
    list->addObject(sized(60, 30));
    d->setNodeList(list);
    EXPECT_EQ(3u, d->numberOfCellsInTableView(NULL));
    // This is neither the first node's size nor the largest of each axis, which would be 60 x 40.
    EXPECT_TRUE(CCSize(60, 30).equals(d->cellSizeForTable(NULL)));

    // A reused cell drops the node it held and takes the requested one.
    MyTableView* t = MyTableView::create(d, CCSizeMake(60, 30));
    t->reloadData();
    t->setContentOffset(ccp(0, 0));
    CCTableViewCell* first = t->cellAtIndex(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, static_cast<CCNode*>(list->objectAtIndex(0))->getParent());
    // Cells are 30 high, so this offset shows the content from 60 to 90 and pushes cell 0 out to
    // be reused.
    t->setContentOffset(ccp(0, -60));  // only cell 2 in sight now
    CCTableViewCell* third = t->cellAtIndex(2);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(third, static_cast<CCNode*>(list->objectAtIndex(2))->getParent());
    EXPECT_EQ(1u, third->getChildrenCount());
    EXPECT_EQ(first, third) << "the oldest queued cell came back";
    EXPECT_EQ(nullptr, static_cast<CCNode*>(list->objectAtIndex(0))->getParent());

    // Past the list: refused, not served.
    LogCapture log;
    EXPECT_EQ(nullptr, d->tableCellAtIndex(t, 3));
    d->removeAllNode();
    EXPECT_EQ(0u, d->numberOfCellsInTableView(NULL));
    EXPECT_EQ(nullptr, d->tableCellAtIndex(t, 0));
    t->reloadData();
    EXPECT_EQ(0u, t->getCellsUsed()->count());
}

// Giving the adapter the list it holds keeps the list and its nodes.
TEST_F(MyTableViewTest, TheSameListAgainKeepsItsNodes)
{
    CCArray* list = data->getNodeList();
    stage.harness.tick();  // only the adapter holds the list now
    // A setter that released the old list before retaining the new one would destroy it here.
    data->setNodeList(list);
    EXPECT_EQ(list, data->getNodeList());
    EXPECT_EQ(10u, list->count());
    EXPECT_EQ(10u, data->numberOfCellsInTableView(NULL));
    data->setNodeList(NULL);
    ASSERT_NE(nullptr, data->getNodeList());
    EXPECT_EQ(0u, data->getNodeList()->count());
    EXPECT_EQ(0u, data->numberOfCellsInTableView(NULL));
}

// The adapter gives a handler back both when another replaces it and when the adapter itself is
// destroyed.
TEST_F(MyTableViewTest, HandlersAreReleased)
{
    data->registerCellTouchedHandler(22);
    EXPECT_EQ(21, engine->last("removeScriptHandler").ints.at(0));
    EXPECT_EQ(22, data->getCellTouchHandler());
    MyTableViewData* other = new MyTableViewData();
    other->registerCellTouchedHandler(30);
    other->release();
    EXPECT_EQ(30, engine->last("removeScriptHandler").ints.at(0));
}

// The handler may drop the table it was called from.
TEST_F(MyTableViewTest, AHandlerMayRemoveItsTable)
{
    MyTableView* t = make();
    t->setMoveEnabled(false);
    stage.harness.tick();
    // After the tick the scene alone keeps the table alive, so this removal destroys it during its
    // own touch handling. Nothing afterwards may use t; taps() reads only the engine.
    engine->setHook([&](const ScriptCall& c) {
        if (c.op == "executeTableViewEvent") {
            t->removeFromParentAndCleanup(true);
        }
    });
    touch(120, 120, 0, 0, 0.01);
    EXPECT_EQ(1u, taps().size());
}

} // namespace
