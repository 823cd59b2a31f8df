#include "CCMenuItemToggle.h"

#include <climits>

#include "CCCommon.h"
#include "CCNodeDepth.h"
#include "CCObjectHold.h"
#include "CCRGBAChildren.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

CCMenuItemToggle::CCMenuItemToggle()
    : m_cOpacity(0)
    , m_uSelectedIndex(0)
    , m_pSubItems(NULL)
{
    m_tColor = ccc3(0, 0, 0);
}

CCMenuItemToggle::~CCMenuItemToggle()
{
    ccReleaseHeld(this, m_pSubItems);
}

CCMenuItemToggle* CCMenuItemToggle::create(CCMenuItem* item)
{
    CCMenuItemToggle* pRet = new CCMenuItemToggle();
    pRet->initWithItem(item);
    pRet->autorelease();
    return pRet;
}

CCMenuItemToggle* CCMenuItemToggle::createWithTarget(CCObject* target, SEL_MenuHandler selector,
                                                     CCMenuItem* item, ...)
{
    va_list args;
    va_start(args, item);
    CCMenuItemToggle* pRet = new CCMenuItemToggle();
    pRet->initWithTarget(target, selector, item, args);
    pRet->autorelease();
    va_end(args);
    return pRet;
}

CCMenuItemToggle* CCMenuItemToggle::createWithTarget(CCObject* target, SEL_MenuHandler selector,
                                                     CCArray* menuItems)
{
    CCMenuItemToggle* pRet = new CCMenuItemToggle();
    pRet->CCMenuItem::initWithTarget(target, selector);
    pRet->holdSubItems(CCArray::create());
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(menuItems, pObj)
    {
        pRet->addSubItem(dynamic_cast<CCMenuItem*>(pObj));
    }
    pRet->m_uSelectedIndex = UINT_MAX;
    pRet->setSelectedIndex(0);
    pRet->autorelease();
    return pRet;
}

bool CCMenuItemToggle::initWithItem(CCMenuItem* item)
{
    CCMenuItem::initWithTarget(NULL, NULL);
    holdSubItems(CCArray::create());
    if (item) {
        m_pSubItems->addObject(item);
    }
    m_uSelectedIndex = UINT_MAX;
    setSelectedIndex(0);
    return true;
}

bool CCMenuItemToggle::initWithTarget(CCObject* target, SEL_MenuHandler selector, CCMenuItem* item,
                                      va_list args)
{
    CCMenuItem::initWithTarget(target, selector);
    holdSubItems(CCArray::create());
    for (CCMenuItem* i = item; i; i = va_arg(args, CCMenuItem*)) {
        m_pSubItems->addObject(i);
    }
    m_uSelectedIndex = UINT_MAX;
    setSelectedIndex(0);
    return true;
}

unsigned int CCMenuItemToggle::subItemCount()
{
    return m_pSubItems ? m_pSubItems->count() : 0;
}

void CCMenuItemToggle::addSubItem(CCMenuItem* item)
{
    if (!item) {
        CCLog("CCMenuItemToggle::addSubItem: a null item is ignored");
        return;
    }
    if (!m_pSubItems) {
        holdSubItems(CCArray::create());
    }
    m_pSubItems->addObject(item);
}

// Lists set from outside may hold objects of other kinds: those count as
// no item.
CCMenuItem* CCMenuItemToggle::itemAt(unsigned int index)
{
    if (index >= subItemCount()) {
        return NULL;
    }
    return dynamic_cast<CCMenuItem*>(m_pSubItems->objectAtIndex(index));
}

CCMenuItem* CCMenuItemToggle::selectedItem()
{
    return itemAt(m_uSelectedIndex);
}

unsigned int CCMenuItemToggle::getSelectedIndex()
{
    return m_uSelectedIndex;
}

void CCMenuItemToggle::setSelectedIndex(unsigned int index)
{
    if (index == m_uSelectedIndex || subItemCount() == 0) {
        return;
    }
    if (index >= subItemCount()) {
        CCLog("CCMenuItemToggle::setSelectedIndex: index %u is past the %u sub-items", index, subItemCount());
        return;
    }
    CCMenuItem* item = itemAt(index);
    CCNode* currentItem = getChildByTag((int)kCCCurrentItem);
    if (!item) {
        CCLog("CCMenuItemToggle::setSelectedIndex: sub-item %u is not a menu item", index);
        return;
    }
    if (item->getParent() && item != currentItem) {
        CCLog("CCMenuItemToggle::setSelectedIndex: sub-item %u is a child of another node", index);
        return;
    }
    // A sub-item that grew while it was not shown may no longer fit the
    // tree: the selection stays. (A sub-item that holds this toggle is
    // selected as before; the tree refuses it with a log line.)
    if (item != currentItem) {
        if (const char* why = ccDepthRefusalBelow(this, item->getSubtreeHeight())) {
            CCLog("CCMenuItemToggle::setSelectedIndex: sub-item %u: %s", index, why);
            return;
        }
    }
    const unsigned int previous = m_uSelectedIndex;
    m_uSelectedIndex = index;
    // The leaving item's exit handler may release this toggle, drop the new
    // item from the sub-items or select another one (the leaving one too):
    // once it is gone, the item selected last is shown.
    CCObjectHold hold(this);
    CCObjectHold holdItem(item);
    if (currentItem) {
        currentItem->removeFromParentAndCleanup(false);
    }
    // It may as well have made the new item taller, or moved this toggle
    // deeper: an item too deep for the tree now is not selected, and the
    // toggle shows the one it showed.
    if (m_uSelectedIndex == index && !item->getParent()) {
        if (const char* why = ccDepthRefusalBelow(this, item->getSubtreeHeight())) {
            CCLog("CCMenuItemToggle::setSelectedIndex: sub-item %u: %s", index, why);
            m_uSelectedIndex = previous;
        }
    }
    showSelectedItem();
}

void CCMenuItemToggle::showSelectedItem()
{
    // A selection run by a handler may have shown its item already.
    if (getChildByTag((int)kCCCurrentItem)) {
        return;
    }
    CCMenuItem* item = selectedItem();
    if (!item || item->getParent() != NULL) {
        return;
    }
    // Size and place first: the item's enter handler sees the toggle as it
    // stays.
    CCSize s = item->getContentSize();
    this->setContentSize(s);
    item->setPosition(CCPoint(s.width / 2, s.height / 2));
    this->addChild(item, 0, (int)kCCCurrentItem);
}

CCArray* CCMenuItemToggle::getSubItems()
{
    return m_pSubItems;
}

void CCMenuItemToggle::setSubItems(CCArray* items)
{
    // The old list may hold this toggle's last reference (through an item
    // that holds a menu holding the toggle): the new one takes the slot first.
    holdSubItems(items);
}

void CCMenuItemToggle::holdSubItems(CCArray* items)
{
    // The list's references to its items are structural too.
    if (items) {
        items->nameHolds();
    }
    ccSetHeld(this, m_pSubItems, items);
}

GLubyte CCMenuItemToggle::getOpacity()
{
    return m_cOpacity;
}

void CCMenuItemToggle::setOpacity(GLubyte opacity)
{
    m_cOpacity = opacity;
    if (m_bPassingOn) {
        return;
    }
    m_bPassingOn = true;
    ccForEachRGBA(m_pSubItems, [opacity](CCRGBAProtocol* pRGBA) { pRGBA->setOpacity(opacity); });
    m_bPassingOn = false;
}

const ccColor3B& CCMenuItemToggle::getColor()
{
    return m_tColor;
}

void CCMenuItemToggle::setColor(const ccColor3B& color)
{
    m_tColor = color;
    if (m_bPassingOn) {
        return;
    }
    m_bPassingOn = true;
    const ccColor3B passed = color;   // color may be a sub-item's own member
    ccForEachRGBA(m_pSubItems, [&passed](CCRGBAProtocol* pRGBA) { pRGBA->setColor(passed); });
    m_bPassingOn = false;
}

void CCMenuItemToggle::setOpacityModifyRGB(bool bValue)
{
    CC_UNUSED_PARAM(bValue);
}

bool CCMenuItemToggle::isOpacityModifyRGB()
{
    return false;
}

void CCMenuItemToggle::activate()
{
    // The sub-items' exit and enter handlers may release this toggle before
    // its tap is reported.
    CCObjectHold hold(this);
    if (m_bEnabled && subItemCount() > 0) {
        unsigned int newIndex = (m_uSelectedIndex + 1) % subItemCount();
        this->setSelectedIndex(newIndex);
    }
    CCMenuItem::activate();
}

// A toggle that is its own selected item, or that of a toggle it selects,
// is passed the call once.
void CCMenuItemToggle::selected()
{
    CCMenuItem::selected();
    if (m_bPassingSelection) {
        return;
    }
    if (CCMenuItem* item = selectedItem()) {
        m_bPassingSelection = true;
        item->selected();
        m_bPassingSelection = false;
    }
}

void CCMenuItemToggle::unselected()
{
    CCMenuItem::unselected();
    if (m_bPassingSelection) {
        return;
    }
    if (CCMenuItem* item = selectedItem()) {
        m_bPassingSelection = true;
        item->unselected();
        m_bPassingSelection = false;
    }
}

void CCMenuItemToggle::setEnabled(bool enabled)
{
    if (m_bEnabled != enabled) {
        CCMenuItem::setEnabled(enabled);
        for (unsigned int i = 0; i < subItemCount(); ++i) {
            if (CCMenuItem* item = itemAt(i)) {
                item->setEnabled(enabled);
            }
        }
    }
}

NS_CC_END
