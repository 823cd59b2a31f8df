/*
 * Runs a table whose dragging can be switched off and which decides for itself what counts as a
 * tap. reloadData sets the switch from the data source, and ccTouchMoved obeys it. ccTouchBegan
 * records the place and time that ccTouchEnded compares with the release, before the scroll view
 * finishes the touch.
 */
#include "MyTableView.h"

#include "CCCommon.h"
#include "CCPointExtension.h"
#include "CCTouch.h"

USING_NS_CC;
USING_NS_CC_EXT;

MyTableView::MyTableView()
    : m_bMoveEnabled(true)
{
    m_tBeginTime.tv_sec = m_tBeginTime.tv_usec = 0;
    m_tEndTime.tv_sec = m_tEndTime.tv_usec = 0;
}

MyTableView::~MyTableView()
{
}

MyTableView* MyTableView::create(CCTableViewDataSource* dataSource, CCSize size)
{
    return create(dataSource, size, NULL);
}

MyTableView* MyTableView::create(CCTableViewDataSource* dataSource, CCSize size, CCNode* container)
{
    MyTableView* table = new MyTableView();
    if (!table->initWithViewSize(size, container)) {
        delete table;
        return NULL;
    }
    table->autorelease();
    table->setDataSource(dataSource);
    // The content size is worked out here without reloadData, so the move switch keeps the
    // constructor's true until the first reload.
    table->_updateContentSize();
    return table;
}

void MyTableView::reloadData()
{
    if (m_pDataSource) {
        unsigned int n = m_pDataSource->numberOfCellsInTableView(this);
        CCSize cellSize = m_pDataSource->cellSizeForTable(this);
        float total = n * cellSize.width;
        // Whole points, as an unsigned number (a negative total is none).
        unsigned long width = total > 0 ? (unsigned long)total : 0;
        // Overwrites whatever setMoveEnabled chose before. For example, 4 cells 50 wide give 200,
        // so a view 240 wide does not drag and one 200 wide does.
        m_bMoveEnabled = (float)width >= m_tViewSize.width;
    }
    CCTableView::reloadData();
}

int MyTableView::getTouchOnCell(float x, float y)
{
    CCPoint p = convertToNodeSpace(ccp(x, y));
    if (!CCRectSpanning(0, 0, m_tViewSize.width, m_tViewSize.height).containsPoint(p)) {
        return -1;
    }
    // The view test uses the table's own space, but the index needs the container's, which shifts
    // as the content scrolls.
    return _indexFromOffset(m_pContainer->convertToNodeSpace(ccp(x, y)));
}

namespace {

bool visibleWithAncestors(CCNode* node)
{
    // A node's own flag stays true when a parent is hidden, so the whole chain up to the root is
    // checked.
    for (CCNode* c = node; c; c = c->getParent()) {
        if (!c->isVisible()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool MyTableView::ccTouchBegan(CCTouch* pTouch, CCEvent* pEvent)
{
    if (!visibleWithAncestors(this)) {
        return false;
    }
    m_tBeginLocation = pTouch->getLocation();
    CCTime::gettimeofdayEngine2d(&m_tBeginTime, NULL);
    CCLog("touch begin");
    return CCScrollView::ccTouchBegan(pTouch, pEvent);
}

void MyTableView::ccTouchMoved(CCTouch* pTouch, CCEvent* pEvent)
{
    if (m_bMoveEnabled) {
        CCScrollView::ccTouchMoved(pTouch, pEvent);
    }
}

void MyTableView::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    CCLog("touch end");
    CCTime::gettimeofdayEngine2d(&m_tEndTime, NULL);
    m_tEndLocation = pTouch->getLocation();
    if (!isVisible()) {
        return;
    }
    CCLog("bt:%d,%d", (int)m_tBeginTime.tv_sec, (int)m_tBeginTime.tv_usec);
    CCLog("et:%d,%d", (int)m_tEndTime.tv_sec, (int)m_tEndTime.tv_usec);
    // Whole milliseconds of the whole difference: truncating the microsecond
    // part alone would count a touch across a second boundary up to 1 ms long.
    long elapsed = ((m_tEndTime.tv_sec - m_tBeginTime.tv_sec) * 1000000L + (m_tEndTime.tv_usec - m_tBeginTime.tv_usec)) / 1000;
    CCLog("timediff:%ld", elapsed);
    // Stays true for a touch of 150 ms or longer, so a long press is not reported as a tap however
    // still it was.
    bool moved = true;
    if (elapsed < 150) {
        float dx = m_tBeginLocation.x - m_tEndLocation.x;
        float dy = m_tBeginLocation.y - m_tEndLocation.y;
        CCLog("bp:%f,%f", m_tBeginLocation.x, m_tBeginLocation.y);
        CCLog("ep:%f,%f, %f, %f", m_tEndLocation.x, m_tEndLocation.y, dx, dy);
        moved = !(-20 < dx && dx < 20 && -20 < dy && dy < 20);
    }
    unsigned int touches = m_pTouches ? m_pTouches->count() : 0;
    CCLog("touch cout %i", (int)touches);

    // The tap's receiver may drop the last reference to the table, which is still needed for the
    // scroll view's call below.
    retain();
    if (touches == 1 && !moved) {
        CCLog("CCTableView::ccTouchEnded not move");
        reportTap(pTouch);
    }
    CCScrollView::ccTouchEnded(pTouch, pEvent);
    release();
}
