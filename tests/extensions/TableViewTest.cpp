/*
 * Checks how a table view keeps live cells for the part of its content in view, working over a
 * fake data source whose cell size and count a test can change at will. Tests build a 100 x 200
 * table on a stage through make, then scroll, reload, edit or touch it and compare live with the
 * expected indices. live also checks order, positions, parents and the reuse queue, so a plain
 * index comparison covers those too. Changing the source tells the table nothing: the new count or
 * size counts from the table's next query, so the order of assignment and call matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "CCPointExtension.h"
#include "CCTableView.h"
#include "ExtTestSupport.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

// Cells of a fixed size; counts the cells it makes and reuses.
class Source : public CCTableViewDataSource
{
public:
    CCSize cellSizeForTable(CCTableView*) override { return size; }
    unsigned int numberOfCellsInTableView(CCTableView*) override { return count; }
    CCTableViewCell* tableCellAtIndex(CCTableView* table, unsigned int idx) override
    {
        asked.push_back(idx);
        // Null when the reuse queue is empty, and then a new cell is made. The table sets the
        // index and position itself, so a reused cell goes back as it is.
        CCTableViewCell* cell = table->dequeueCell();
        if (cell) {
            ++reused;
        } else {
            cell = CCTableViewCell::create();
        }
        return cell;
    }
    CCSize size = CCSizeMake(100, 50);
    unsigned int count = 10;
    std::vector<unsigned int> asked;
    int reused = 0;
};

class Delegate : public CCTableViewDelegate
{
public:
    void scrollViewDidScroll(CCScrollView*) override {}
    void scrollViewDidZoom(CCScrollView*) override {}
    // Stores the index rather than the cell, since a cell can be renumbered or reused after the
    // tap.
    void tableCellTouched(CCTableView*, CCTableViewCell* cell) override { touched.push_back(cell->getIdx()); }
    std::vector<unsigned int> touched;
};

class TableViewTest : public ::testing::Test
{
protected:
    CCTableView* make(CCTableViewVerticalFillOrder order = kCCTableViewFillBottomUp)
    {
        CCTableView* t = CCTableView::create(&source, CCSizeMake(100, 200));
        t->setPosition(ccp(100, 100));
        t->setVerticalFillOrder(order);
        stage.scene->addChild(t);
        return t;
    }

    // The live indices, checked against the table's invariants.
    std::vector<unsigned int> live(CCTableView* t)
    {
        std::vector<unsigned int> r;
        std::set<unsigned int> seen;
        CCObject* o = NULL;
        CCARRAY_FOREACH(t->getCellsUsed(), o)
        {
            CCTableViewCell* c = static_cast<CCTableViewCell*>(o);
            if (!r.empty()) {
                // The strict comparison fails on a duplicate index as well as on a wrong order.
                EXPECT_LT(r.back(), c->getIdx()) << "used cells sorted";
            }
            r.push_back(c->getIdx());
            seen.insert(c->getIdx());
            EXPECT_EQ(t->getContainer(), c->getParent());
            EXPECT_TRUE(t->_offsetFromIndex(c->getIdx()).equals(c->getPosition())) << c->getIdx();
        }
        EXPECT_EQ(seen, t->getUsedIndices());
        CCARRAY_FOREACH(t->getCellsFreed(), o)
        {
            CCTableViewCell* c = static_cast<CCTableViewCell*>(o);
            // A queued cell must have lost both its index and its parent, or a lookup or a draw
            // could still find it.
            EXPECT_EQ(CCTableViewCell::kInvalidIndex, c->getIdx());
            EXPECT_EQ(nullptr, c->getParent());
        }
        return r;
    }

    // Both ends are included: range(6, 9) gives 6, 7, 8, 9.
    static std::vector<unsigned int> range(unsigned int a, unsigned int b)
    {
        std::vector<unsigned int> r;
        for (unsigned int i = a; i <= b; ++i) {
            r.push_back(i);
        }
        return r;
    }

    // Before the stage: the table, which leaves with the stage's scene,
    // still asks its data source on the way out.
    Source source;
    // Members are destroyed in reverse order of declaration, so the stage goes first and the
    // source is still alive then.
    WidgetStage stage;
};

TEST_F(TableViewTest, BottomUpShowsTheTopEndFirst)
{
    CCTableView* t = make();
    EXPECT_EQ(kCCScrollViewDirectionVertical, t->getDirection());
    EXPECT_TRUE(CCSize(100, 500).equals(t->getContentSize()));
    // The view height less the content height, 200 - 500: the top of the content meets the top of
    // the view.
    EXPECT_TRUE(CCPoint(0, -300).equals(t->getContentOffset()));
    EXPECT_EQ(range(6, 9), live(t));
    t->setContentOffset(ccp(0, 0));
    // The window covers 0 to 200. Cell 4 starts at exactly 200 and still counts as live, so there
    // are five cells and not four.
    EXPECT_EQ(range(0, 4), live(t));
    EXPECT_TRUE(CCPoint(0, 200).equals(t->cellAtIndex(4)->getPosition()));
    EXPECT_EQ(nullptr, t->cellAtIndex(5));
    // The cells that left were queued and came back.
    EXPECT_GT(source.reused, 0);
}

TEST_F(TableViewTest, TopDownPutsCellZeroAtTheTop)
{
    CCTableView* t = make(kCCTableViewFillTopDown);
    EXPECT_EQ(range(0, 4), live(t));
    // Positions count up from the bottom, so cell 0 sits at 500 - 50 = 450 and cell 4 at 500 - 5 x
    // 50 = 250.
    EXPECT_TRUE(CCPoint(0, 450).equals(t->cellAtIndex(0)->getPosition()));
    EXPECT_TRUE(CCPoint(0, 250).equals(t->cellAtIndex(4)->getPosition()));
}

TEST_F(TableViewTest, FillOrderChanges)
{
    CCTableView* t = make();
    // make has already loaded cells, so the record is emptied to show just what the calls below
    // ask for.
    source.asked.clear();
    t->setVerticalFillOrder(kCCTableViewFillBottomUp);
    EXPECT_TRUE(source.asked.empty());
    source.count = 0;
    t->reloadData();
    EXPECT_TRUE(live(t).empty());
    EXPECT_EQ(0, t->getContentSize().height);
    t->setVerticalFillOrder(kCCTableViewFillTopDown);
    EXPECT_EQ(kCCTableViewFillTopDown, t->getVerticalFillOrder());
    EXPECT_TRUE(source.asked.empty());
}

TEST_F(TableViewTest, InsertAndRemoveReindexTheLiveCells)
{
    CCTableView* t = make();
    source.count = 11;
    // Index 2 was not live, so cells 6 to 9 keep their numbers instead of moving up to 7 to 10.
    t->insertCellAtIndex(2);  // off screen: only the new cell
    EXPECT_EQ((std::vector<unsigned int>{2, 6, 7, 8, 9}), live(t));
    EXPECT_EQ(550, t->getContentSize().height);
    // Index 7 is live, so the old 7, 8 and 9 become 8, 9 and 10 and a new cell takes 7. It is
    // below the old count of 11 too, so the count can be raised afterwards.
    t->insertCellAtIndex(7);  // on screen: 7, 8, 9 move on
    source.count = 12;
    EXPECT_EQ((std::vector<unsigned int>{2, 6, 7, 8, 9, 10}), live(t));
    // The live cells above the gap close up, 7 to 10 becoming 6 to 9, while cell 2 stays.
    t->removeCellAtIndex(6);
    EXPECT_EQ((std::vector<unsigned int>{2, 6, 7, 8, 9}), live(t));
    // An index past the end and the invalid marker must both leave the live cells as they were.
    for (unsigned int bad : {100u, CCTableViewCell::kInvalidIndex}) {
        t->insertCellAtIndex(bad);
        t->removeCellAtIndex(bad);
        t->updateCellAtIndex(bad);
    }
    t->removeCellAtIndex(4);  // not live
    EXPECT_EQ((std::vector<unsigned int>{2, 6, 7, 8, 9}), live(t));
}

TEST_F(TableViewTest, RemovingTheOnlyLiveCell)
{
    source.count = 1;
    CCTableView* t = make();
    EXPECT_EQ(range(0, 0), live(t));
    t->removeCellAtIndex(0);
    EXPECT_TRUE(live(t).empty());
    // Dequeuing takes the cell out of the queue, so the second call finds it empty.
    CCTableViewCell* queued = t->dequeueCell();
    ASSERT_NE(nullptr, queued);
    EXPECT_EQ(nullptr, t->dequeueCell());
}

TEST_F(TableViewTest, TheReuseQueueIsFirstInFirstOut)
{
    CCTableView* t = make();
    CCArray* before = CCArray::createWithCapacity(4);
    // A copy, because the reload empties the table's own list. It keeps the cells in index order,
    // the order in which they are queued.
    before->addObjectsFromArray(t->getCellsUsed());
    source.count = 0;
    t->reloadData();
    for (unsigned int i = 0; i < before->count(); ++i) {
        EXPECT_EQ(before->objectAtIndex(i), t->dequeueCell());
    }
}

TEST_F(TableViewTest, ATapReportsTheCellUnderItUnlessItMoved)
{
    for (CCTableViewVerticalFillOrder order : {kCCTableViewFillBottomUp, kCCTableViewFillTopDown}) {
        CCTableView* t = make(order);
        Delegate d;
        t->setDelegate(&d);
        t->setContentOffset(ccp(0, 0));
        // 20 points above the view's bottom edge.
        stage.touch('b', 0, 150, 120);
        stage.touch('e', 0, 150, 120);
        // The touch is 20 points up the content, inside the cell at 0 to 50. That is cell 0 bottom
        // up, and cell 9 top down, at 500 - 10 x 50 = 0.
        unsigned int bottom = order == kCCTableViewFillBottomUp ? 0 : 9;
        EXPECT_EQ((std::vector<unsigned int>{bottom}), d.touched);
        stage.touch('b', 0, 150, 180);
        stage.touch('m', 0, 150, 185);
        stage.touch('e', 0, 150, 185);
        EXPECT_EQ(1u, d.touched.size()) << "a touch that moved is no tap";
        // The delegate lives for one pass of the loop, so the table must let go of it first.
        t->setDelegate(NULL);
        t->removeFromParentAndCleanup(true);
    }
}

TEST_F(TableViewTest, HorizontalTablesAndEmptyCells)
{
    CCTableView* t = CCTableView::create(&source, CCSizeMake(200, 50));
    t->setDirection(kCCScrollViewDirectionHorizontal);
    t->reloadData();
    EXPECT_TRUE(CCSize(1000, 50).equals(t->getContentSize()));
    EXPECT_TRUE(CCPoint(300, 0).equals(t->_offsetFromIndex(3)));
    // 250 / 100 rounded down: the offset lies inside cell 2, which covers 200 to 300.
    EXPECT_EQ(2, t->_indexFromOffset(ccp(250, 0)));
    // Cells without a size put every offset at index 0.
    source.size = CCSizeZero;
    t->reloadData();
    EXPECT_EQ(0, t->_indexFromOffset(ccp(250, 10)));
    // Scrolling looks up indices again, so this must also get through with cells of no size.
    t->setContentOffset(ccp(-40, 0));
}

TEST_F(TableViewTest, SortedArrayLookups)
{
    CCArrayForObjectSorting* a = CCArrayForObjectSorting::create();
    for (unsigned int id : {7u, 3u, 5u}) {
        CCTableViewCell* c = CCTableViewCell::create();
        c->setIdx(id);
        a->insertSortedObject(c);
    }
    EXPECT_EQ(3u, dynamic_cast<CCSortableObject*>(a->objectAtIndex(0))->getObjectID());
    EXPECT_EQ(7u, dynamic_cast<CCSortableObject*>(a->objectAtIndex(2))->getObjectID());
    ASSERT_NE(nullptr, a->objectWithObjectID(5));
    EXPECT_EQ(5u, a->objectWithObjectID(5)->getObjectID());
    // 4 falls between stored IDs and 9 lies past the last one: both ways a search can miss.
    EXPECT_EQ(nullptr, a->objectWithObjectID(4));
    EXPECT_EQ(nullptr, a->objectWithObjectID(9));
    EXPECT_EQ(CCTableViewCell::kInvalidIndex, a->indexOfSortedObject(NULL));
    CCSortedObject probe;
    probe.setObjectID(5);
    // Removal goes by ID and not by pointer: the probe was never in the array, yet the cell with
    // ID 5 leaves.
    a->removeSortedObject(&probe);
    EXPECT_EQ(2u, a->count());
    probe.setObjectID(6);
    a->removeSortedObject(&probe);
    EXPECT_EQ(2u, a->count());
    EXPECT_EQ(nullptr, CCArrayForObjectSorting::create()->objectWithObjectID(1));
}

} // namespace
