#ifndef ENGINE2D_PARALLAX_NODE_H
#define ENGINE2D_PARALLAX_NODE_H

// Moves each child by the node's absolute position scaled with the child's
// own ratio, so that layers added with different ratios scroll at different
// speeds when the node (or any ancestor) moves. A ratio of (1, 1) moves the
// child with the node, (0, 0) keeps it fixed on screen.

#include "CCNode.h"
#include "ccCArray.h"

NS_CC_BEGIN

// The ratio and offset of one parallax child. The child is not retained:
// the parallax node's child list holds it.
class CC_DLL CCPointObject : public CCObject
{
public:
    CCPointObject() : m_tRatio(CCPointZero), m_tOffset(CCPointZero), m_pChild(NULL) {}

    static CCPointObject* pointWithCCPoint(CCPoint ratio, CCPoint offset);
    bool initWithCCPoint(CCPoint ratio, CCPoint offset);

    virtual const CCPoint& getRatio() { return m_tRatio; }
    virtual void setRatio(const CCPoint& ratio) { m_tRatio = ratio; }
    virtual const CCPoint& getOffset() { return m_tOffset; }
    virtual void setOffset(const CCPoint& offset) { m_tOffset = offset; }
    virtual CCNode* getChild() { return m_pChild; }
    virtual void setChild(CCNode* pChild) { m_pChild = pChild; }

protected:
    CCPoint m_tRatio;
    CCPoint m_tOffset;
    CCNode* m_pChild;
};

class CC_DLL CCParallaxNode : public CCNode
{
public:
    CCParallaxNode();
    virtual ~CCParallaxNode();

    static CCParallaxNode* create();

    // Asserts a non-null child. Registers (ratio, offset), places the child at
    // (p.x * ratio.x + offset.x, p.y * ratio.y + offset.y) for the node's own
    // position p, then adds it with the child's own tag.
    virtual void addChild(CCNode* child, unsigned int z, const CCPoint& parallaxRatio,
                          const CCPoint& positionOffset);
    // No way to give a parallax node a child (it needs a ratio and an
    // offset): adds nothing, with a log line.
    virtual void addChild(CCNode* child, unsigned int zOrder, int tag);
    using CCNode::addChild;

    virtual void removeChild(CCNode* child, bool cleanup);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Repositions the children when the absolute position changed since the
    // last visit, then visits as a node does.
    virtual void visit(void);

    virtual struct _ccArray* getParallaxArray() { return m_pParallaxArray; }
    virtual void setParallaxArray(struct _ccArray* pParallaxArray) { m_pParallaxArray = pParallaxArray; }

protected:
    // The node's position plus the positions of all its ancestors.
    CCPoint absolutePosition();
    // Drops the entry (ratio and offset) of the child, if it has one.
    void removeEntryOf(CCNode* child);

    struct _ccArray* m_pParallaxArray;
    CCPoint m_tLastPosition;
};

NS_CC_END

#endif
