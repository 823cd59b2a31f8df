#include "CCParallaxNode.h"

#include "CCCommon.h"
#include "CCPointExtension.h"

NS_CC_BEGIN

// ---- CCPointObject

CCPointObject* CCPointObject::pointWithCCPoint(CCPoint ratio, CCPoint offset)
{
    CCPointObject* pRet = new CCPointObject();
    pRet->initWithCCPoint(ratio, offset);
    pRet->autorelease();
    return pRet;
}

bool CCPointObject::initWithCCPoint(CCPoint ratio, CCPoint offset)
{
    m_tRatio = ratio;
    m_tOffset = offset;
    m_pChild = NULL;
    return true;
}

// ---- CCParallaxNode

CCParallaxNode::CCParallaxNode()
: m_pParallaxArray(ccArrayNew(5))
// Not a position a node normally stands at, so that the first visit places
// the children.
, m_tLastPosition(-100, -100)
{
}

CCParallaxNode::~CCParallaxNode()
{
    if (m_pParallaxArray) {
        ccArrayFree(m_pParallaxArray);
        m_pParallaxArray = NULL;
    }
}

CCParallaxNode* CCParallaxNode::create()
{
    CCParallaxNode* pRet = new CCParallaxNode();
    pRet->autorelease();
    return pRet;
}

void CCParallaxNode::addChild(CCNode* child, unsigned int zOrder, int tag)
{
    CC_UNUSED_PARAM(child);
    CC_UNUSED_PARAM(zOrder);
    CC_UNUSED_PARAM(tag);
    CCLog("CCParallaxNode: use addChild with a ratio and an offset; nothing was added");
}

void CCParallaxNode::addChild(CCNode* child, unsigned int z, const CCPoint& ratio, const CCPoint& offset)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    if (!child) {
        return;
    }
    if (const char* why = placeRefusal(child)) {
        // Refused before anything changes: the node keeps its place.
        CCLog("CCParallaxNode::addChild: %s; refused", why);
        return;
    }
    CCPointObject* obj = CCPointObject::pointWithCCPoint(ratio, offset);
    obj->setChild(child);
    ccArrayAppendObjectWithResize(m_pParallaxArray, obj);

    const CCPoint was = child->getPosition();
    CCPoint pos = m_obPosition;
    pos.x = pos.x * ratio.x + offset.x;
    pos.y = pos.y * ratio.y + offset.y;
    child->setPosition(pos);

    // Kept alive: when the node refuses the child, its entry goes again.
    child->retain();
    try {
        CCNode::addChild(child, (int)z, child->getTag());
    } catch (...) {
        // Memory ran out on the way (the child was not added): the entry
        // goes and the child has its place back.
        removeEntryOf(child);
        child->setPosition(was);
        child->release();
        throw;
    }
    if (child->getParent() != this) {
        // Refused, or removed by its enter handler (which took the entry
        // along already): no entry may name a node that is not a child.
        removeEntryOf(child);
    }
    child->release();
}

void CCParallaxNode::removeEntryOf(CCNode* child)
{
    for (unsigned int i = 0; i < m_pParallaxArray->num; i++) {
        CCPointObject* point = (CCPointObject*)m_pParallaxArray->arr[i];
        if (point->getChild() && child && point->getChild()->isEqual(child)) {
            ccArrayRemoveObjectAtIndex(m_pParallaxArray, i, true);
            break;
        }
    }
}

void CCParallaxNode::removeChild(CCNode* child, bool cleanup)
{
    removeEntryOf(child);
    CCNode::removeChild(child, cleanup);
}

void CCParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    ccArrayRemoveAllObjects(m_pParallaxArray);
    CCNode::removeAllChildrenWithCleanup(cleanup);
}

CCPoint CCParallaxNode::absolutePosition()
{
    CCPoint ret = m_obPosition;
    CCNode* cn = this;
    while (cn->getParent() != NULL) {
        cn = cn->getParent();
        ret = ccpAdd(ret, cn->getPosition());
    }
    return ret;
}

void CCParallaxNode::visit()
{
    CCPoint pos = absolutePosition();
    if (!pos.equals(m_tLastPosition)) {
        for (unsigned int i = 0; i < m_pParallaxArray->num; i++) {
            CCPointObject* point = (CCPointObject*)m_pParallaxArray->arr[i];
            float x = -pos.x + pos.x * point->getRatio().x + point->getOffset().x;
            float y = -pos.y + pos.y * point->getRatio().y + point->getOffset().y;
            point->getChild()->setPosition(ccp(x, y));
        }
        m_tLastPosition = pos;
    }
    CCNode::visit();
}

NS_CC_END
