#ifndef ENGINE2D_EXT_TABLE_VIEW_H
#define ENGINE2D_EXT_TABLE_VIEW_H

// A scroll view showing equally sized cells in one column (or one row) and
// creating only those on screen. A data source gives the cell size, count
// and the cell of an index; cells that scroll out of sight go into a reuse
// queue (dequeueCell). A table delegate hears of tapped cells. Neither the
// data source nor the delegate is retained: they must outlive the table.
//
// Invariant: the used-index set equals the indices of the cells in the used
// array, which is sorted by index; live cells are children of the container;
// queued cells carry the invalid index and have no parent.

#include <set>

#include "CCScrollView.h"
#include "CCTableViewCell.h"

NS_CC_EXT_BEGIN

class CCTableView;

// Scripts may pass any integer, hence the fixed underlying type.
typedef enum : int {
    kCCTableViewFillTopDown,
    kCCTableViewFillBottomUp
} CCTableViewVerticalFillOrder;

class CC_DLL CCTableViewDelegate : public CCScrollViewDelegate
{
public:
    virtual void tableCellTouched(CCTableView* table, CCTableViewCell* cell) = 0;
};

class CC_DLL CCTableViewDataSource
{
public:
    virtual CCSize cellSizeForTable(CCTableView* table) = 0;
    virtual CCTableViewCell* tableCellAtIndex(CCTableView* table, unsigned int idx) = 0;
    virtual unsigned int numberOfCellsInTableView(CCTableView* table) = 0;

protected:
    ~CCTableViewDataSource() {}
};

class CC_DLL CCTableView : public CCScrollView, public CCScrollViewDelegate
{
public:
    CCTableView();
    virtual ~CCTableView();

    // NULL when the view cannot be initialised.
    static CCTableView* create(CCTableViewDataSource* dataSource, CCSize size);
    static CCTableView* create(CCTableViewDataSource* dataSource, CCSize size, CCNode* container);

    // A data source or delegate that is also an engine object (the game's
    // node-list adapter) is retained while it is set, so the table never
    // reads one that its creator let go.
    CCTableViewDataSource* getDataSource() { return m_pDataSource; }
    void setDataSource(CCTableViewDataSource* source);
    CCTableViewDelegate* getDelegate() { return m_pTableViewDelegate; }
    void setDelegate(CCTableViewDelegate* pDelegate);

    // Reloads when the order changes and cells are shown.
    void setVerticalFillOrder(CCTableViewVerticalFillOrder order);
    CCTableViewVerticalFillOrder getVerticalFillOrder() { return m_eVordering; }

    bool initWithViewSize(CCSize size, CCNode* container = NULL);

    // Indices past the last cell, and the invalid index, change nothing.
    void updateCellAtIndex(unsigned int idx);
    void insertCellAtIndex(unsigned int idx);
    void removeCellAtIndex(unsigned int idx);
    void reloadData();
    // The oldest queued cell, autoreleased; NULL when the queue is empty.
    CCTableViewCell* dequeueCell();
    // The live cell of that index, or NULL.
    CCTableViewCell* cellAtIndex(unsigned int idx);

    // Lays out the visible cells (the table is its own scroll delegate).
    virtual void scrollViewDidScroll(CCScrollView* view) override;
    virtual void scrollViewDidZoom(CCScrollView* view) override;

    // A touch that did not move reports the cell under it, then the scroll
    // view ends the touch.
    virtual void ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent) override;

    // For tests: the live cells in index order and the reuse queue.
    CCArrayForObjectSorting* getCellsUsed() { return m_pCellsUsed; }
    CCArrayForObjectSorting* getCellsFreed() { return m_pCellsFreed; }
    const std::set<unsigned int>& getUsedIndices() const { return m_pIndices; }

    // The cell index at a container point (0 below the first cell; no upper
    // bound).
    int _indexFromOffset(CCPoint offset);
    CCPoint _offsetFromIndex(unsigned int index);

protected:
    int __indexFromOffset(CCPoint offset);
    CCPoint __offsetFromIndex(unsigned int index);
    void _updateContentSize();
    CCTableViewCell* _cellWithIndex(unsigned int cellIndex);
    void _moveCellOutOfSight(CCTableViewCell* cell);
    // The two halves of _moveCellOutOfSight: the lists and indices, then the
    // container (which runs the exit handlers of the cell's nodes).
    void _takeCellOutOfUse(CCTableViewCell* cell);
    void _removeCellFromContainer(CCTableViewCell* cell);
    // False (and the cell queued as free) when the index has a cell already.
    bool _claimIndex(unsigned int idx, CCTableViewCell* cell);
    void _setIndexForCell(unsigned int index, CCTableViewCell* cell);
    void _addCellIfNecessary(CCTableViewCell* cell);
    // Gives each cell its index again (their old indices leave the set and
    // the new ones enter it).
    void reindexCells(CCArray* cells, int delta);
    // Reports a tap on the cell under the touch to the delegate.
    void reportTap(CCTouch* pTouch);

    CCTableViewVerticalFillOrder m_eVordering;
    std::set<unsigned int> m_pIndices;
    CCArrayForObjectSorting* m_pCellsUsed;
    CCArrayForObjectSorting* m_pCellsFreed;
    CCTableViewDataSource* m_pDataSource;
    CCTableViewDelegate* m_pTableViewDelegate;
    // The engine objects behind the data source and delegate, retained.
    CCObject* m_pHeldDataSource;
    CCObject* m_pHeldDelegate;
    CCScrollViewDirection m_eOldDirection;
};

NS_CC_EXT_END

#endif
