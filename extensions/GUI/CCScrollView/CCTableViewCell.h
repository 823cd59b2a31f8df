#ifndef ENGINE2D_EXT_TABLE_VIEW_CELL_H
#define ENGINE2D_EXT_TABLE_VIEW_CELL_H

// A cell of a table view: a plain node whose object id is its index.

#include "CCNode.h"
#include "CCSorting.h"

NS_CC_EXT_BEGIN

class CC_DLL CCTableViewCell : public CCNode, public CCSortableObject
{
public:
    // The index of a cell that is not in use.
    static const unsigned int kInvalidIndex = ~0u;

    CCTableViewCell() : m_uIdx(kInvalidIndex) {}

    static CCTableViewCell* create();

    unsigned int getIdx() { return m_uIdx; }
    void setIdx(unsigned int uIdx) { m_uIdx = uIdx; }
    // Back to the invalid index.
    void reset() { m_uIdx = kInvalidIndex; }

    virtual void setObjectID(unsigned int uIdx) override { m_uIdx = uIdx; }
    virtual unsigned int getObjectID() override { return m_uIdx; }

private:
    unsigned int m_uIdx;
};

NS_CC_EXT_END

#endif
