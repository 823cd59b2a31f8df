#include "CCTableView.h"
#include "CCStructuralHold.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "CCCommon.h"
#include "CCObjectHold.h"
#include "CCPointExtension.h"
#include "CCTouch.h"
#include "ccUtils.h"

NS_CC_EXT_BEGIN

CCTableView::CCTableView()
    : m_eVordering(kCCTableViewFillBottomUp)
    , m_pCellsUsed(NULL)
    , m_pCellsFreed(NULL)
    , m_pDataSource(NULL)
    , m_pTableViewDelegate(NULL)
    , m_pHeldDataSource(NULL)
    , m_pHeldDelegate(NULL)
    , m_eOldDirection(kCCScrollViewDirectionNone)
{
}

namespace {

// A list of cells of a table: the table's reference to it and its
// references to the cells are named holds.
CCArrayForObjectSorting* newCellList(CCObject* table)
{
    CCArrayForObjectSorting* list = new CCArrayForObjectSorting();
    list->init();
    list->nameHolds();
    ccTakeHold(table, list);
    return list;
}

} // namespace

CCTableView::~CCTableView()
{
    ccReleaseHeld(this, m_pCellsFreed);
    ccReleaseHeld(this, m_pCellsUsed);
    // Only what this table retained; a C++ data source that is no engine
    // object belongs to its creator and may be gone already.
    CC_SAFE_RELEASE(m_pHeldDataSource);
    CC_SAFE_RELEASE(m_pHeldDelegate);
}

namespace {

// Holds the new helper when it is an engine object, before letting go of
// the one held for the old, so setting the same one again keeps it alive.
template <typename T>
void holdHelper(T*& slot, CCObject*& held, T* helper)
{
    CCObject* incoming = dynamic_cast<CCObject*>(helper);
    CC_SAFE_RETAIN(incoming);
    CC_SAFE_RELEASE(held);
    held = incoming;
    slot = helper;
}

} // namespace

void CCTableView::setDataSource(CCTableViewDataSource* source)
{
    holdHelper(m_pDataSource, m_pHeldDataSource, source);
}

void CCTableView::setDelegate(CCTableViewDelegate* pDelegate)
{
    holdHelper(m_pTableViewDelegate, m_pHeldDelegate, pDelegate);
}

CCTableView* CCTableView::create(CCTableViewDataSource* dataSource, CCSize size)
{
    return create(dataSource, size, NULL);
}

CCTableView* CCTableView::create(CCTableViewDataSource* dataSource, CCSize size, CCNode* container)
{
    CCTableView* table = new CCTableView();
    if (!table->initWithViewSize(size, container)) {
        delete table;
        return NULL;
    }
    table->autorelease();
    table->setDataSource(dataSource);
    table->_updateContentSize();
    return table;
}

bool CCTableView::initWithViewSize(CCSize size, CCNode* container)
{
    // Set up again by a script, the table lets go of cells that may hold
    // its last reference.
    CCObjectHold hold(this);
    if (!CCScrollView::initWithViewSize(size, container)) {
        return false;
    }
    ccReleaseHeld(this, m_pCellsUsed);
    ccReleaseHeld(this, m_pCellsFreed);
    m_pCellsUsed = newCellList(this);
    m_pCellsFreed = newCellList(this);
    m_pIndices.clear();
    m_pTableViewDelegate = NULL;
    m_eVordering = kCCTableViewFillBottomUp;
    setDirection(kCCScrollViewDirectionVertical);
    CCScrollView::setDelegate(this);
    return true;
}

void CCTableView::setVerticalFillOrder(CCTableViewVerticalFillOrder fillOrder)
{
    if (m_eVordering != fillOrder) {
        m_eVordering = fillOrder;
        if (m_pCellsUsed && m_pCellsUsed->count() > 0) {
            reloadData();
        }
    }
}

void CCTableView::reloadData()
{
    if (!m_pCellsUsed) {
        return;
    }
    // Cells (and the nodes a data source puts in them) enter and leave the
    // stage here: their handlers may remove and release this table.
    CCObjectHold hold(this);
    // Cleanup of a cell may run scripts: walk an array no one changes.
    CCArrayForObjectSorting* used = m_pCellsUsed;
    ccDropHold(this, used);
    m_pCellsUsed = newCellList(this);
    m_pIndices.clear();
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(used, pObj)
    {
        CCTableViewCell* cell = static_cast<CCTableViewCell*>(pObj);
        cell->reset();
        _removeCellFromContainer(cell);
    }
    used->release();

    _updateContentSize();
    if (m_pDataSource && m_pDataSource->numberOfCellsInTableView(this) > 0) {
        scrollViewDidScroll(this);
    }
}

CCTableViewCell* CCTableView::cellAtIndex(unsigned int idx)
{
    return _cellWithIndex(idx);
}

void CCTableView::updateCellAtIndex(unsigned int idx)
{
    if (idx == CCTableViewCell::kInvalidIndex || !m_pDataSource) {
        return;
    }
    // See reloadData.
    CCObjectHold hold(this);
    unsigned int uCountOfItems = m_pDataSource->numberOfCellsInTableView(this);
    if (uCountOfItems == 0 || idx > uCountOfItems - 1) {
        return;
    }
    CCTableViewCell* cell = _cellWithIndex(idx);
    if (cell) {
        _moveCellOutOfSight(cell);
        // The exit handlers of the cell's nodes may have dropped the data
        // source, emptied it or filled the index themselves.
        if (!m_pDataSource || idx >= m_pDataSource->numberOfCellsInTableView(this) || _cellWithIndex(idx)) {
            return;
        }
    }
    cell = m_pDataSource->tableCellAtIndex(this, idx);
    if (!cell || !_claimIndex(idx, cell)) {
        return;
    }
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
}

// The data source's tableCellAtIndex may run scripts (nodes that leave other
// cells) that fill the index themselves, a reload for one, or drop the data
// source: the cell made for it then goes to the queue of free cells, and the
// index keeps the cell it has.
bool CCTableView::_claimIndex(unsigned int idx, CCTableViewCell* cell)
{
    // Without a data source any more the cell has no size to be placed by.
    CCTableViewCell* present = m_pDataSource ? _cellWithIndex(idx) : NULL;
    if (m_pDataSource && !present) {
        return true;
    }
    if (present != cell && !m_pCellsFreed->containsObject(cell) && !m_pCellsUsed->containsObject(cell)) {
        cell->reset();
        m_pCellsFreed->addObject(cell);
    }
    return false;
}

void CCTableView::reindexCells(CCArray* cells, int delta)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(cells, pObj)
    {
        m_pIndices.erase(static_cast<CCTableViewCell*>(pObj)->getIdx());
    }
    CCARRAY_FOREACH(cells, pObj)
    {
        CCTableViewCell* cell = static_cast<CCTableViewCell*>(pObj);
        _setIndexForCell(cell->getIdx() + delta, cell);
        m_pIndices.insert(cell->getIdx());
    }
}

void CCTableView::insertCellAtIndex(unsigned int idx)
{
    if (idx == CCTableViewCell::kInvalidIndex || !m_pDataSource) {
        return;
    }
    // See reloadData.
    CCObjectHold hold(this);
    unsigned int uCountOfItems = m_pDataSource->numberOfCellsInTableView(this);
    if (uCountOfItems == 0 || idx > uCountOfItems - 1) {
        return;
    }
    CCTableViewCell* cell = _cellWithIndex(idx);
    if (cell) {
        unsigned int newIdx = m_pCellsUsed->indexOfSortedObject(cell);
        CCArray* moved = CCArray::create();
        for (unsigned int i = newIdx; i < m_pCellsUsed->count(); i++) {
            moved->addObject(m_pCellsUsed->objectAtIndex(i));
        }
        reindexCells(moved, 1);
    }
    cell = m_pDataSource->tableCellAtIndex(this, idx);
    if (cell && _claimIndex(idx, cell)) {
        _setIndexForCell(idx, cell);
        _addCellIfNecessary(cell);
    }
    _updateContentSize();
}

void CCTableView::removeCellAtIndex(unsigned int idx)
{
    if (idx == CCTableViewCell::kInvalidIndex || !m_pDataSource) {
        return;
    }
    // See reloadData.
    CCObjectHold hold(this);
    unsigned int uCountOfItems = m_pDataSource->numberOfCellsInTableView(this);
    if (uCountOfItems == 0 || idx > uCountOfItems - 1) {
        return;
    }
    CCTableViewCell* cell = _cellWithIndex(idx);
    if (!cell) {
        return;
    }
    // The cells after it move up before the cell leaves the container: its
    // nodes' exit handlers then see the table as it stays (and may reload it).
    unsigned int newIdx = m_pCellsUsed->indexOfSortedObject(cell);
    CCArray* moved = CCArray::create();
    for (unsigned int i = newIdx + 1; i < m_pCellsUsed->count(); i++) {
        moved->addObject(m_pCellsUsed->objectAtIndex(i));
    }
    cell->retain();
    _takeCellOutOfUse(cell);
    reindexCells(moved, -1);
    _removeCellFromContainer(cell);
    cell->release();
}

CCTableViewCell* CCTableView::dequeueCell()
{
    if (!m_pCellsFreed || m_pCellsFreed->count() == 0) {
        return NULL;
    }
    CCTableViewCell* cell = static_cast<CCTableViewCell*>(m_pCellsFreed->objectAtIndex(0));
    cell->retain();
    m_pCellsFreed->removeObjectAtIndex(0);
    cell->autorelease();
    return cell;
}

// ---- building blocks

void CCTableView::_updateContentSize()
{
    if (!m_pDataSource) {
        return;
    }
    CCSize cellSize = m_pDataSource->cellSizeForTable(this);
    unsigned int cellCount = m_pDataSource->numberOfCellsInTableView(this);
    CCSize size;
    if (getDirection() == kCCScrollViewDirectionHorizontal) {
        size = CCSizeMake(cellCount * cellSize.width, cellSize.height);
    } else {
        size = CCSizeMake(cellSize.width, cellCount * cellSize.height);
    }
    setContentSize(size);

    if (m_eOldDirection != m_eDirection) {
        if (m_eDirection == kCCScrollViewDirectionHorizontal) {
            setContentOffset(ccp(0, 0));
        } else {
            setContentOffset(ccp(0, minContainerOffset().y));
        }
        m_eOldDirection = m_eDirection;
    }
}

CCPoint CCTableView::__offsetFromIndex(unsigned int index)
{
    CCSize cellSize = m_pDataSource ? m_pDataSource->cellSizeForTable(this) : CCSizeZero;
    if (getDirection() == kCCScrollViewDirectionHorizontal) {
        return ccp(index * cellSize.width, 0.0f);
    }
    return ccp(0.0f, index * cellSize.height);
}

CCPoint CCTableView::_offsetFromIndex(unsigned int index)
{
    CCPoint offset = __offsetFromIndex(index);
    CCSize cellSize = m_pDataSource ? m_pDataSource->cellSizeForTable(this) : CCSizeZero;
    if (m_eVordering == kCCTableViewFillTopDown) {
        offset.y = m_pContainer->getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

int CCTableView::__indexFromOffset(CCPoint offset)
{
    CCSize cellSize = m_pDataSource ? m_pDataSource->cellSizeForTable(this) : CCSizeZero;
    float q;
    if (getDirection() == kCCScrollViewDirectionHorizontal) {
        q = cellSize.width != 0 ? offset.x / cellSize.width : 0.0f;
    } else {
        q = cellSize.height != 0 ? offset.y / cellSize.height : 0.0f;
    }
    return ccTruncToInt(q);
}

int CCTableView::_indexFromOffset(CCPoint offset)
{
    CCSize cellSize = m_pDataSource ? m_pDataSource->cellSizeForTable(this) : CCSizeZero;
    if (m_eVordering == kCCTableViewFillTopDown) {
        offset.y = m_pContainer->getContentSize().height - offset.y - cellSize.height;
    }
    int index = __indexFromOffset(offset);
    return index < 1 ? 0 : index;
}

CCTableViewCell* CCTableView::_cellWithIndex(unsigned int cellIndex)
{
    if (!m_pCellsUsed || m_pIndices.find(cellIndex) == m_pIndices.end()) {
        return NULL;
    }
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pCellsUsed, pObj)
    {
        CCTableViewCell* cell = static_cast<CCTableViewCell*>(pObj);
        if (cell->getIdx() == cellIndex) {
            return cell;
        }
    }
    return NULL;
}

void CCTableView::_moveCellOutOfSight(CCTableViewCell* cell)
{
    // The used array may hold the last reference until the queue takes it.
    cell->retain();
    _takeCellOutOfUse(cell);
    _removeCellFromContainer(cell);
    cell->release();
}

void CCTableView::_takeCellOutOfUse(CCTableViewCell* cell)
{
    m_pCellsUsed->removeSortedObject(cell);
    m_pIndices.erase(cell->getIdx());
    cell->reset();
}

// Runs the exit handlers of the cell's nodes: the bookkeeping is done first.
// The cell joins the queue of free cells only once it has left, so that a
// fill run by those handlers cannot take a cell that is still leaving; one
// that such a fill put to use again stays in use.
void CCTableView::_removeCellFromContainer(CCTableViewCell* cell)
{
    if (cell->getParent() == m_pContainer) {
        m_pContainer->removeChild(cell, true);
    }
    if (!m_pCellsUsed->containsObject(cell) && !m_pCellsFreed->containsObject(cell)) {
        m_pCellsFreed->addObject(cell);
    }
}

void CCTableView::_setIndexForCell(unsigned int index, CCTableViewCell* cell)
{
    cell->setAnchorPoint(ccp(0.0f, 0.0f));
    cell->setPosition(_offsetFromIndex(index));
    cell->setIdx(index);
}

// The cell is in use before it moves: the exit handlers of its old parent's
// nodes and the enter handlers of its own see the table as it stays, and may
// change it (move the cell out again, reload); each step reads it again.
void CCTableView::_addCellIfNecessary(CCTableViewCell* cell)
{
    m_pCellsUsed->insertSortedObject(cell);
    m_pIndices.insert(cell->getIdx());
    // A cell the data source handed out of the queue of free ones.
    m_pCellsFreed->removeObject(cell);
    if (cell->getParent() == m_pContainer) {
        return;
    }
    CCNode* container = m_pContainer;
    const char* why = container->childRefusal(cell);
    // A container at the depth limit shows no cells either.
    if (!why) {
        why = container->placeRefusal(cell);
    }
    if (why) {
        // A container that holds one class of child (a script's menu) shows
        // no cells.
        CCLog("CCTableView: the container refuses the cell (%s)", why);
        return;
    }
    CCObjectHold hold(cell);
    CCObjectHold holdContainer(container);
    // A cell from elsewhere leaves its old parent first.
    if (cell->getParent()) {
        cell->removeFromParentAndCleanup(false);
    }
    if (!cell->getParent() && container == m_pContainer && m_pCellsUsed->containsObject(cell)) {
        container->addChild(cell);
    }
}

// ---- the fill

void CCTableView::scrollViewDidScroll(CCScrollView* view)
{
    CC_UNUSED_PARAM(view);
    if (!m_pDataSource || !m_pCellsUsed) {
        return;
    }
    // See reloadData.
    CCObjectHold hold(this);
    unsigned int uCountOfItems = m_pDataSource->numberOfCellsInTableView(this);
    if (uCountOfItems == 0) {
        return;
    }
    const CCSize cellSize = m_pDataSource->cellSizeForTable(this);
    const float sx = m_pContainer->getScaleX();
    const float sy = m_pContainer->getScaleY();
    const CCPoint offset = ccpMult(getContentOffset(), -1);

    CCPoint point = offset;
    if (m_eVordering == kCCTableViewFillTopDown) {
        point.y = offset.y + m_tViewSize.height / sy - cellSize.height;
    }
    const int startIdx = _indexFromOffset(point);

    if (m_eVordering == kCCTableViewFillTopDown) {
        point.y -= m_tViewSize.height / sy;
    } else {
        point.y += m_tViewSize.height / sy;
    }
    point.x += m_tViewSize.width / sx;
    const int endIdx = _indexFromOffset(point);

    while (m_pCellsUsed->count() > 0) {
        CCTableViewCell* cell = static_cast<CCTableViewCell*>(m_pCellsUsed->objectAtIndex(0));
        if (cell->getIdx() < (unsigned int)startIdx) {
            _moveCellOutOfSight(cell);
        } else {
            break;
        }
    }
    while (m_pCellsUsed->count() > 0) {
        CCTableViewCell* cell = static_cast<CCTableViewCell*>(m_pCellsUsed->lastObject());
        unsigned int idx = cell->getIdx();
        if (idx <= uCountOfItems - 1 && idx > (unsigned)endIdx) {
            _moveCellOutOfSight(cell);
        } else {
            break;
        }
    }
    // The cells moved out ran their nodes' exit handlers, which may have
    // dropped or changed the data source.
    if (!m_pDataSource) {
        return;
    }
    uCountOfItems = m_pDataSource->numberOfCellsInTableView(this);
    if (uCountOfItems == 0) {
        return;
    }
    // Indices past the last cell are not served: stop there.
    const unsigned int last = std::min((unsigned int)endIdx, uCountOfItems - 1);
    for (unsigned int i = (unsigned int)startIdx; i <= last; i++) {
        if (m_pIndices.find(i) == m_pIndices.end()) {
            updateCellAtIndex(i);
        }
    }
}

void CCTableView::scrollViewDidZoom(CCScrollView* view)
{
    CC_UNUSED_PARAM(view);
}

void CCTableView::reportTap(CCTouch* pTouch)
{
    if (!m_pDataSource) {
        return;
    }
    CCPoint point = m_pContainer->convertTouchToNodeSpace(pTouch);
    if (m_eVordering == kCCTableViewFillTopDown) {
        point.y -= m_pDataSource->cellSizeForTable(this).height;
    }
    const int index = _indexFromOffset(point);
    CCTableViewCell* cell = _cellWithIndex((unsigned int)index);
    if (cell && m_pTableViewDelegate) {
        // The delegate may remove the table or the cell.
        retain();
        cell->retain();
        m_pTableViewDelegate->tableCellTouched(this, cell);
        cell->release();
        release();
    }
}

void CCTableView::ccTouchEnded(CCTouch* pTouch, CCEvent* pEvent)
{
    if (!isVisible()) {
        return;
    }
    retain();
    if (m_pTouches && m_pTouches->count() == 1 && !isTouchMoved()) {
        reportTap(pTouch);
    }
    CCScrollView::ccTouchEnded(pTouch, pEvent);
    release();
}

NS_CC_EXT_END
