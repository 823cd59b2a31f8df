#include "MyTableViewData.h"

#include "CCCommon.h"
#include "CCObjectHold.h"
#include "CCScriptSupport.h"
#include "CCTableViewCell.h"

USING_NS_CC;
USING_NS_CC_EXT;

MyTableViewData::MyTableViewData()
    : m_pNodeList(NULL)
    , m_uCellCount(0)
    , m_nCellTouchedHandler(0)
{
}

MyTableViewData::~MyTableViewData()
{
    if (m_pNodeList) {
        m_pNodeList->removeAllObjects();
        m_pNodeList->release();
        m_pNodeList = NULL;
    }
    unregisterCellTouchedHandler();
}

MyTableViewData* MyTableViewData::create()
{
    MyTableViewData* pRet = new MyTableViewData();
    pRet->autorelease();
    return pRet;
}

CCSize MyTableViewData::cellSizeForTable(CCTableView* table)
{
    CC_UNUSED_PARAM(table);
    return m_tCellSize;
}

unsigned int MyTableViewData::numberOfCellsInTableView(CCTableView* table)
{
    CC_UNUSED_PARAM(table);
    return m_uCellCount;
}

CCTableViewCell* MyTableViewData::tableCellAtIndex(CCTableView* table, unsigned int idx)
{
    if (!m_pNodeList || idx >= m_pNodeList->count()) {
        CCLog("MyTableViewData: no node for cell %u", idx);
        return NULL;
    }
    // The exit handlers of the nodes moved below may release this adapter,
    // empty its list or take the node elsewhere: each is held and checked
    // again.
    CCObjectHold hold(this);
    CCNode* node = dynamic_cast<CCNode*>(m_pNodeList->objectAtIndex(idx));
    CCObjectHold holdNode(node);
    CCTableViewCell* cell = table ? table->dequeueCell() : NULL;
    if (!cell) {
        cell = new CCTableViewCell();
        cell->autorelease();
    } else {
        cell->removeAllChildrenWithCleanup(false);
    }
    if (node) {
        node->removeFromParentAndCleanup(false);
        if (node->getParent() == NULL) {
            cell->addChild(node);
        }
    }
    return cell;
}

void MyTableViewData::tableCellTouched(CCTableView* table, CCTableViewCell* cell)
{
    CC_UNUSED_PARAM(table);
    if (!m_nCellTouchedHandler || !cell) {
        return;
    }
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine) {
        // The handler may drop this adapter.
        retain();
        pEngine->executeTableViewEvent(m_nCellTouchedHandler, (int)cell->getIdx());
        release();
    }
}

void MyTableViewData::scrollViewDidScroll(CCScrollView* view)
{
    CC_UNUSED_PARAM(view);
}

void MyTableViewData::scrollViewDidZoom(CCScrollView* view)
{
    CC_UNUSED_PARAM(view);
}

void MyTableViewData::setNodeList(CCArray* pNodeList)
{
    // The old list's nodes may hold this data's last reference (a script's
    // user object on one of them).
    CCObjectHold hold(this);
    if (pNodeList != m_pNodeList) {
        // The new list is taken before the old one is let go, whatever
        // holds either.
        CCArray* pOld = m_pNodeList;
        CCObjectHold holdOld(pOld);
        ccSetRetained(m_pNodeList, pNodeList);
        if (pOld) {
            pOld->removeAllObjects();
        }
    }
    if (!m_pNodeList) {
        m_pNodeList = new CCArray();
        m_pNodeList->init();
    }
    m_uCellCount = m_pNodeList->count();
    if (m_uCellCount > 0) {
        CCNode* last = dynamic_cast<CCNode*>(m_pNodeList->lastObject());
        if (last) {
            m_tCellSize = last->getContentSize();
        }
    }
}

void MyTableViewData::removeAllNode()
{
    // Counted empty first: a node may hold this data's last reference (a
    // script's user object on it), and the list lets go of it last.
    m_uCellCount = 0;
    if (m_pNodeList) {
        m_pNodeList->removeAllObjects();
    }
}

void MyTableViewData::registerCellTouchedHandler(int nHandler)
{
    unregisterCellTouchedHandler();
    m_nCellTouchedHandler = nHandler;
}

void MyTableViewData::unregisterCellTouchedHandler()
{
    if (m_nCellTouchedHandler) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->removeScriptHandler(m_nCellTouchedHandler);
        }
        m_nCellTouchedHandler = 0;
    }
}
