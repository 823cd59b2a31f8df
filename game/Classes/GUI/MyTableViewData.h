#ifndef GAME_GUI_MY_TABLE_VIEW_DATA_H
#define GAME_GUI_MY_TABLE_VIEW_DATA_H

// The adapter that shows a script's list of prepared nodes in a table: it is
// the table's data source (node i is moved into the cell of index i; every
// cell takes the size of the list's last node) and its delegate (a tapped
// cell's index goes to one script handler). A table holds it (one reference)
// while it is the table's data source or delegate.

#include "CCArray.h"
#include "CCTableView.h"

class MyTableViewData : public engine2d::CCObject,
                        public engine2d::extension::CCTableViewDelegate,
                        public engine2d::extension::CCTableViewDataSource
{
public:
    MyTableViewData();
    virtual ~MyTableViewData();

    static MyTableViewData* create();
    bool init() { return true; }

    engine2d::extension::CCTableViewDataSource* getCCTableViewDataSource() { return this; }
    engine2d::extension::CCTableViewDelegate* getCCTableViewDelegate() { return this; }

    virtual engine2d::CCSize cellSizeForTable(engine2d::extension::CCTableView* table) override;
    // NULL (nothing shown) for an index past the node list.
    virtual engine2d::extension::CCTableViewCell* tableCellAtIndex(engine2d::extension::CCTableView* table,
                                                                   unsigned int idx) override;
    virtual unsigned int numberOfCellsInTableView(engine2d::extension::CCTableView* table) override;
    virtual void tableCellTouched(engine2d::extension::CCTableView* table,
                                  engine2d::extension::CCTableViewCell* cell) override;
    virtual void scrollViewDidScroll(engine2d::extension::CCScrollView* view) override;
    virtual void scrollViewDidZoom(engine2d::extension::CCScrollView* view) override;

    // Takes the array as the node list: count and cell size (the last node's
    // content size; unchanged for an empty array) follow it. The list held
    // before is emptied and released, unless it is this very array. NULL
    // leaves an empty list.
    void setNodeList(engine2d::CCArray* pNodeList);
    engine2d::CCArray* getNodeList() { return m_pNodeList; }
    // Empties the node list; the cell count becomes 0.
    void removeAllNode();

    void registerCellTouchedHandler(int nHandler);
    void unregisterCellTouchedHandler();
    int getCellTouchHandler() const { return m_nCellTouchedHandler; }

protected:
    engine2d::CCArray* m_pNodeList;
    unsigned int m_uCellCount;
    engine2d::CCSize m_tCellSize;
    int m_nCellTouchedHandler;
};

#endif
