#ifndef GAME_GUI_MY_TABLE_VIEW_H
#define GAME_GUI_MY_TABLE_VIEW_H

// The game's table view: its own tap test (a touch shorter than 150 ms, by
// the time of day, that ends less than 20 points from where it began on each
// axis), and a move switch that turns dragging off when the cells together
// are narrower than the view.

#include "CCTableView.h"
#include "CCTime.h"

class MyTableView : public engine2d::extension::CCTableView
{
public:
    MyTableView();
    virtual ~MyTableView();

    static MyTableView* create(engine2d::extension::CCTableViewDataSource* dataSource, engine2d::CCSize size);
    // NULL when the view cannot be initialised.
    static MyTableView* create(engine2d::extension::CCTableViewDataSource* dataSource, engine2d::CCSize size,
                               engine2d::CCNode* container);

    // Move switch := cell count x cell width (whole points) >= view width,
    // for every direction; then the table's reload.
    void reloadData();
    void setMoveEnabled(bool bEnabled) { m_bMoveEnabled = bEnabled; }
    bool isMoveEnabled() const { return m_bMoveEnabled; }
    // The cell index at a world point inside the view (past the last cell
    // possible); -1 outside the view.
    int getTouchOnCell(float x, float y);

    virtual bool ccTouchBegan(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent) override;
    virtual void ccTouchMoved(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent) override;
    virtual void ccTouchEnded(engine2d::CCTouch* pTouch, engine2d::CCEvent* pEvent) override;

protected:
    engine2d::CCPoint m_tBeginLocation;
    engine2d::CCPoint m_tEndLocation;
    bool m_bMoveEnabled;
    engine2d::cc_timeval m_tBeginTime;
    engine2d::cc_timeval m_tEndTime;
};

#endif
