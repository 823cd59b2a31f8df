/*
 * Holds a set of menu items, turns touches into selection and activation, and lays the items out
 * in lines or grids. While waiting, a press on an item claims the touch and selects the item;
 * while tracking, moves change the selection and the end of the touch activates what is still
 * selected. A cancel or leaving the stage unselects without activating. Calls on items can run
 * code that alters or drops the menu, so references are held around them. The layouts place items
 * relative to the menu's origin, which initialisation puts at the window's centre.
 */
#include "CCMenu.h"
#include "CCStructuralHold.h"
#include "CCObjectHold.h"

#include <algorithm>
#include <cmath>

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCDirector.h"
#include "CCRGBAChildren.h"
#include "CCTouch.h"
#include "CCTouchDispatcher.h"

NS_CC_BEGIN

// Spacing of the alignment grids (the two passes of each grid use them
// differently; layouts depend on both).
static const int kDefaultPadding = 5;
static const int kColumnPadding = 10;

CCMenu::CCMenu()
    : m_cOpacity(0)
    , m_bEnabled(false)
    , m_eState(kCCMenuStateWaiting)
    , m_pSelectedItem(NULL)
{
    m_tColor = ccWHITE;
}

CCMenu::~CCMenu()
{
    ccReleaseHeld(this, m_pSelectedItem);
}

CCMenu* CCMenu::create()
{
    return CCMenu::create(NULL, NULL);
}

// The list has to end with NULL, because initWithItems() reads arguments until it meets one; a
// NULL first item gives an empty menu.
CCMenu* CCMenu::create(CCMenuItem* item, ...)
{
    va_list args;
    va_start(args, item);
    CCMenu* pRet = new CCMenu();
    bool bInited = pRet->initWithItems(item, args);
    va_end(args);
    return ccInitedOrNull(pRet, bInited);
}

CCMenu* CCMenu::createWithArray(CCArray* pArrayOfItems)
{
    return ccCreateWith<CCMenu>(&CCMenu::initWithArray, pArrayOfItems);
}

CCMenu* CCMenu::createWithItem(CCMenuItem* item)
{
    return CCMenu::create(item, NULL);
}

bool CCMenu::init()
{
    return initWithArray(NULL);
}

bool CCMenu::initWithItems(CCMenuItem* item, va_list args)
{
    CCArray* pArray = NULL;
    if (item) {
        pArray = CCArray::create(item, NULL);
        for (CCMenuItem* i = va_arg(args, CCMenuItem*); i; i = va_arg(args, CCMenuItem*)) {
            pArray->addObject(i);
        }
    }
    return initWithArray(pArray);
}

bool CCMenu::initWithArray(CCArray* pArrayOfItems)
{
    if (!CCLayer::init()) {
        return false;
    }
    setTouchEnabled(true);
    m_bEnabled = true;

    CCSize s = CCDirector::sharedDirector()->getWinSize();
    // With the anchor ignored, the position places the menu's lower left corner: (240, 160) in a
    // 480 by 320 window. An item at (0, 0) therefore appears at the window's centre, and the
    // alignment methods count on this.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    setContentSize(s);
    setPosition(CCPoint(s.width / 2, s.height / 2));

    if (pArrayOfItems) {
        int z = 0;
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(pArrayOfItems, pObj)
        {
            this->addChild(static_cast<CCNode*>(pObj), z);
            z++;
        }
    }
    setSelectedItem(NULL);
    m_eState = kCCMenuStateWaiting;
    return true;
}

// ---- children

void CCMenu::addChild(CCNode* child)
{
    CCLayer::addChild(child);
}

void CCMenu::addChild(CCNode* child, int zOrder)
{
    CCLayer::addChild(child, zOrder);
}

// NULL means the child is acceptable; otherwise the text is the one addChild() asserts with.
const char* CCMenu::childRefusal(CCNode* child)
{
    return dynamic_cast<CCMenuItem*>(child) ? NULL : "Menu only supports MenuItem objects as children";
}

void CCMenu::addChild(CCNode* child, int zOrder, int tag)
{
    CCAssert(dynamic_cast<CCMenuItem*>(child) != NULL, "Menu only supports MenuItem objects as children");
    CCLayer::addChild(child, zOrder, tag);
}

// ---- touches

void CCMenu::registerWithTouchDispatcher()
{
    CCDirector* pDirector = CCDirector::sharedDirector();
    // Registered already (reached twice from a script): keeps its handler.
    if (pDirector->getTouchDispatcher()->willHaveHandler(this)) {
        CCLog("CCMenu: the menu is already registered with the touch dispatcher");
        return;
    }
    int priority = getTouchPriority();
    // A touch priority of 0 counts as not set and gives the menu default. The last argument makes
    // the dispatcher swallow a touch the menu has claimed.
    pDirector->getTouchDispatcher()->addTargetedDelegate(this, priority ? priority : kCCMenuHandlerPriority,
                                                         true);
}

bool CCMenu::isRegisteredForTouches()
{
    return CCDirector::sharedDirector()->getTouchDispatcher()->findHandler(this) != NULL;
}

void CCMenu::setHandlerPriority(int newPriority)
{
    CCTouchDispatcher* pDispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    pDispatcher->setPriority(newPriority, this);
}

// The menu holds a reference to the selected item, so letting go of it may destroy it. Callers
// that still need the old item retain it first.
void CCMenu::setSelectedItem(CCMenuItem* item)
{
    if (item == m_pSelectedItem) {
        return;
    }
    ccSetHeld(this, m_pSelectedItem, item);
}

bool CCMenu::ccTouchBegan(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    // A menu that an earlier handler of the same touch took off the stage
    // still hears the rest of the phase: it claims nothing, or it would be
    // left tracking a touch whose end never reaches it.
    if (m_eState != kCCMenuStateWaiting || !m_bVisible || !m_bEnabled || !m_bRunning) {
        return false;
    }
    // The menu's own flag stays true when a parent is hidden, so the whole chain is checked; one
    // hidden ancestor refuses the touch.
    for (CCNode* c = m_pParent; c != NULL; c = c->getParent()) {
        if (!c->isVisible()) {
            return false;
        }
    }

    CCMenuItem* item = itemForTouch(touch);
    if (!item) {
        return false;
    }
    setSelectedItem(item);
    // State and selection are set before selected() runs, so code it calls finds the menu
    // tracking. A second finger is refused until this touch is over.
    m_eState = kCCMenuStateTrackingTouch;
    item->selected();
    return true;
}

// The later phases of a touch may still reach a menu that stopped tracking
// in the same dispatch (it left the stage): they are ignored. A pressed item
// that a callback removed from the menu meanwhile is unselected, never
// activated.

void CCMenu::ccTouchEnded(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(touch);
    CC_UNUSED_PARAM(event);
    if (m_eState != kCCMenuStateTrackingTouch) {
        return;
    }
    m_eState = kCCMenuStateWaiting;
    // NULL if the finger was lifted away from the items, as ccTouchMoved() has then cleared the
    // selection and nothing activates.
    CCMenuItem* item = m_pSelectedItem;
    if (item) {
        // Clearing the selection gives up the menu's reference and unselected() may run code that
        // removes the item, so a local reference keeps it to the end. After that no member of the
        // menu is read, because activate() may run a callback that drops the menu.
        item->retain();
        setSelectedItem(NULL);
        item->unselected();
        if (item->getParent() == this) {
            item->activate();
        }
        item->release();
    }
}

void CCMenu::ccTouchCancelled(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(touch);
    CC_UNUSED_PARAM(event);
    if (m_eState != kCCMenuStateTrackingTouch) {
        return;
    }
    m_eState = kCCMenuStateWaiting;
    CCMenuItem* item = m_pSelectedItem;
    if (item) {
        item->retain();
        setSelectedItem(NULL);
        // The same steps as for an ended touch, but the item is never activated.
        item->unselected();
        item->release();
    }
}

void CCMenu::ccTouchMoved(CCTouch* touch, CCEvent* event)
{
    CC_UNUSED_PARAM(event);
    if (m_eState != kCCMenuStateTrackingTouch) {
        return;
    }
    // NULL between items: the menu goes on tracking with nothing selected, and sliding back onto
    // an item selects it again.
    CCMenuItem* currentItem = itemForTouch(touch);
    if (currentItem != m_pSelectedItem) {
        // The item left may hold this menu's last reference (a script's
        // user object on it), and the menu selects the new one afterwards.
        CCObjectHold hold(this);
        CCMenuItem* previous = m_pSelectedItem;
        CC_SAFE_RETAIN(previous);
        setSelectedItem(currentItem);
        if (previous) {
            previous->unselected();
            previous->release();
        }
        // The unselect may have run script code that changed the selection.
        if (currentItem && currentItem == m_pSelectedItem) {
            currentItem->selected();
        }
    }
}

void CCMenu::onExit()
{
    // The item let go may hold this menu's last reference.
    CCObjectHold hold(this);
    // A touch in progress is wound up here like a cancelled one. Were the state left at tracking,
    // the menu would refuse new touches when it came back.
    if (m_eState == kCCMenuStateTrackingTouch) {
        m_eState = kCCMenuStateWaiting;
        CCMenuItem* item = m_pSelectedItem;
        if (item) {
            item->retain();
            setSelectedItem(NULL);
            item->unselected();
            item->release();
        }
    }
    CCLayer::onExit();
}

CCMenuItem* CCMenu::itemForTouch(CCTouch* touch)
{
    CCPoint touchLocation = touch->getLocation();
    if (m_pChildren && m_pChildren->count() > 0) {
        CCObject* pObject = NULL;
        // The first hit in array order wins, so of two overlapping items the earlier takes the
        // touch. Hidden and disabled items are passed over and do not block another item in the
        // same place.
        CCARRAY_FOREACH(m_pChildren, pObject)
        {
            CCMenuItem* pChild = dynamic_cast<CCMenuItem*>(pObject);
            if (pChild && pChild->isVisible() && pChild->isEnabled()) {
                CCPoint local = pChild->convertToNodeSpace(touchLocation);
                CCRect r = pChild->rect();
                // The point is relative to the item's own lower left corner, so the rectangle must
                // start at zero too: one of 100 by 40 is hit from (0, 0) to (100, 40), wherever
                // the item stands.
                r.origin = CCPointZero;
                if (r.containsPoint(local)) {
                    return pChild;
                }
            }
        }
    }
    return NULL;
}

// ---- colour

const ccColor3B& CCMenu::getColor()
{
    return m_tColor;
}

void CCMenu::setColor(const ccColor3B& color)
{
    // Kept for getColor() and passed on to the present children; the addChild() overloads here do
    // not apply it to later ones.
    m_tColor = color;
    ccForEachRGBA(m_pChildren, [this](CCRGBAProtocol* pRGBA) { pRGBA->setColor(m_tColor); });
}

GLubyte CCMenu::getOpacity()
{
    return m_cOpacity;
}

void CCMenu::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    ccForEachRGBA(m_pChildren, [this](CCRGBAProtocol* pRGBA) { pRGBA->setOpacity(m_cOpacity); });
}

void CCMenu::setOpacityModifyRGB(bool bValue)
{
    CC_UNUSED_PARAM(bValue);
}

bool CCMenu::isOpacityModifyRGB()
{
    return false;
}

// ---- alignment

void CCMenu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding((float)kDefaultPadding);
}

void CCMenu::alignItemsVerticallyWithPadding(float padding)
{
    // Starting at minus one padding leaves gaps only between items. Three items 40 high with
    // padding 5 give 130, so y starts at 65 and the centres land at 45, 0 and -45, the first child
    // on top.
    float height = -padding;
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        height += pChild->getContentSize().height * pChild->getScaleY() + padding;
    }

    float y = height / 2.0f;
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        float h = pChild->getContentSize().height * pChild->getScaleY();
        pChild->setPosition(CCPoint(0, y - h / 2.0f));
        y -= h + padding;
    }
}

void CCMenu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding((float)kDefaultPadding);
}

void CCMenu::alignItemsHorizontallyWithPadding(float padding)
{
    // Summed like the height above: widths of 100 and 60 with padding 5 give 165, so x starts at
    // -82.5 and the centres land at -32.5 and 52.5.
    float width = -padding;
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        width += pChild->getContentSize().width * pChild->getScaleX() + padding;
    }

    float x = -width / 2.0f;
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        float w = pChild->getContentSize().width * pChild->getScaleX();
        pChild->setPosition(CCPoint(x + w / 2.0f, 0));
        x += w + padding;
    }
}

// The larger of a row's (column's) extent so far and one more item's size,
// in whole points; a size that is not a number leaves the extent.
static unsigned int grownExtent(unsigned int extent, float size)
{
    // From an extent of 30, a size of 32.7 gives 32. NaN fails every comparison, so without its
    // own test it would be chosen and converted, which has no defined result.
    return (unsigned int)((extent >= size || std::isnan(size)) ? extent : size);
}

static std::vector<unsigned int> collectCounts(unsigned int first, va_list args)
{
    std::vector<unsigned int> counts;
    // A zero ends the list and has to be there; a first count of zero gives an empty result
    // without reading an argument.
    for (unsigned int n = first; n; n = va_arg(args, unsigned int)) {
        counts.push_back(n);
    }
    return counts;
}

void CCMenu::alignItemsInColumns(unsigned int columns, ...)
{
    va_list args;
    va_start(args, columns);
    alignItemsInColumnsWithArgs(columns, args);
    va_end(args);
}

void CCMenu::alignItemsInColumnsWithArgs(unsigned int columns, va_list args)
{
    alignItemsInColumnsWithCounts(collectCounts(columns, args));
}

// Each entry of rows is the number of items in that row, from the top down. The first pass checks
// the counts and measures the total height, the second places the items. Sizes are taken without
// the items' scale, unlike in the single-line layouts.
void CCMenu::alignItemsInColumnsWithCounts(const std::vector<unsigned int>& rows)
{
    int height = -kDefaultPadding;
    unsigned int row = 0;
    unsigned int rowHeight = 0;
    unsigned int columnsOccupied = 0;
    unsigned int rowColumns = 0;
    CCObject* pObject = NULL;

    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        CCAssert(row < rows.size(), "Too many menu items for the amount of rows/columns.");
        rowColumns = rows[row];
        CCAssert(rowColumns, "Can't have zero columns on a row");
        float tmp = pChild->getContentSize().height;
        rowHeight = grownExtent(rowHeight, tmp);
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            // The sum is unsigned, and the starting -5 wraps round and back: two rows 40 high take
            // height from -5 to 40 to 85.
            height += rowHeight + kDefaultPadding;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }
    CCAssert(!columnsOccupied, "Too many rows/columns for available menu items.");

    CCSize winSize = CCDirector::sharedDirector()->getWinSize();
    row = 0;
    rowHeight = 0;
    rowColumns = 0;
    float w = 0.0f;
    float x = 0.0f;
    // Halved in whole points: 85 gives 42, and the two rows of 40 get their centres at 22 and -23.
    float y = (float)(height / 2);

    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        // Zero marks the start of a row. The window is cut into one more part than the row has
        // items: two items in a width of 480 get w = 160, and 160 and 320 become -80 and 80 from
        // the centre.
        if (rowColumns == 0) {
            rowColumns = rows[row];
            w = winSize.width / (1 + rowColumns);
            x = w;
        }
        float tmp = pChild->getContentSize().height;
        rowHeight = grownExtent(rowHeight, tmp);
        pChild->setPosition(CCPoint(x - winSize.width / 2, y - pChild->getContentSize().height / 2));
        x += w;
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            y -= rowHeight + kDefaultPadding;
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void CCMenu::alignItemsInRows(unsigned int rows, ...)
{
    va_list args;
    va_start(args, rows);
    alignItemsInRowsWithArgs(rows, args);
    va_end(args);
}

void CCMenu::alignItemsInRowsWithArgs(unsigned int rows, va_list args)
{
    alignItemsInRowsWithCounts(collectCounts(rows, args));
}

// Each entry of columns is the number of items in that column, from left to right. The first pass
// stores every column's width and height, because the second needs both before it places the
// column's first item.
void CCMenu::alignItemsInRowsWithCounts(const std::vector<unsigned int>& columns)
{
    std::vector<unsigned int> columnWidths;
    std::vector<int> columnHeights;

    int width = -kColumnPadding;
    int columnHeight = -kDefaultPadding;
    unsigned int column = 0;
    unsigned int columnWidth = 0;
    unsigned int rowsOccupied = 0;
    unsigned int columnRows = 0;
    CCObject* pObject = NULL;

    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        CCAssert(column < columns.size(), "Too many menu items for the amount of rows/columns.");
        columnRows = columns[column];
        CCAssert(columnRows, "Can't have zero rows on a column");
        float tmp = pChild->getContentSize().width;
        columnWidth = grownExtent(columnWidth, tmp);
        columnHeight += (int)(pChild->getContentSize().height + kDefaultPadding);
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += columnWidth + kColumnPadding;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -kDefaultPadding;
            ++column;
        }
    }
    CCAssert(!rowsOccupied, "Too many rows/columns for available menu items.");

    CCSize winSize = CCDirector::sharedDirector()->getWinSize();
    column = 0;
    columnWidth = 0;
    columnRows = 0;
    // Two columns 100 wide give a total of 210, so x starts at -105. The step between columns in
    // this pass is the width plus 5, which puts the centres at -55 and 50.
    float x = (float)(-width / 2);
    float y = 0.0f;

    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCNode* pChild = static_cast<CCNode*>(pObject);
        if (columnRows == 0) {
            columnRows = columns[column];
            // The column's height is measured up from the window's bottom edge. Two items 40 high
            // give 85, so in a window 320 high the first lies at 85 - 160 = -75 and the second, 50
            // lower, at -125.
            y = (float)columnHeights[column];
        }
        float tmp = pChild->getContentSize().width;
        columnWidth = grownExtent(columnWidth, tmp);
        // The stored width is the finished one; columnWidth is still growing while the column is
        // being placed.
        pChild->setPosition(CCPoint(x + columnWidths[column] / 2, y - winSize.height / 2));
        y -= pChild->getContentSize().height + kColumnPadding;
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            x += columnWidth + kDefaultPadding;
            rowsOccupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

NS_CC_END
