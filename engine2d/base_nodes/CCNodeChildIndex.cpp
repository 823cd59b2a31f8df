#include "CCNode.h"

#include <climits>
#include <new>

#include "CCNodeChildIndex.h"

// A child's slot handed out as it is appended, its index found from the
// slots, and its slot counted as taken out (see CCNodeChildIndex.h).

NS_CC_BEGIN

void CCNode::insertChild(CCNode* child, int z)
{
    // The array first: a growth that memory cannot give (std::bad_alloc)
    // leaves the children and their slots as they were.
    ccArrayAppendObjectWithResize(m_pChildren->data, child);
    m_bReorderChildDirty = true;
    if (m_pChildSlots) {
        // Past the capacity the slots are laid out again when the child is
        // next looked for.
        child->m_uChildSlot = m_pChildSlots->next < m_pChildSlots->capacity() ? m_pChildSlots->next++ : UINT_MAX;
    }
    child->_setZOrder(z);
}

int CCNode::indexOfChild(CCNode* child)
{
    if (!m_pChildren || !child) {
        return -1;
    }
    ccArray* arr = m_pChildren->data;
    if (m_pChildSlots && child->m_uChildSlot < m_pChildSlots->next) {
        const unsigned int i = child->m_uChildSlot - m_pChildSlots->removedBefore(child->m_uChildSlot);
        if (i < arr->num && arr->arr[i] == child) {
            return (int)i;
        }
    }
    const unsigned int i = ccArrayGetIndexOfObject(arr, child);
    if (i == CC_INVALID_INDEX) {
        return -1;
    }
    if (m_pChildSlots || arr->num >= ChildSlots::kFrom) {
        // The slots only spare walks: when memory runs out for them the node
        // goes on without (its children are walked until a later look-up
        // lays the slots out).
        try {
            if (!m_pChildSlots) {
                m_pChildSlots = new ChildSlots();
            }
            m_pChildSlots->layOut(arr);
        } catch (const std::bad_alloc&) {
            delete m_pChildSlots;
            m_pChildSlots = NULL;
        }
    }
    return (int)i;
}

void CCNode::dropChild(CCNode* child)
{
    const int i = indexOfChild(child);
    if (i < 0) {
        return;
    }
    if (m_pChildSlots) {
        m_pChildSlots->markRemoved(child->m_uChildSlot);
    }
    m_pChildren->removeObjectAtIndex((unsigned int)i);
}

NS_CC_END
