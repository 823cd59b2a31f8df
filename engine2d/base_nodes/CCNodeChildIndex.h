#ifndef __CCNODECHILDINDEX_H__
#define __CCNODECHILDINDEX_H__

// The index of a node's children, for CCNode.cpp and CCNodeChildIndex.cpp
// only.

#include <algorithm>
#include <vector>

#include "CCNode.h"

NS_CC_BEGIN

// A child's index without a walk of the children: each child keeps its
// slot, the place it took when it was appended or when the slots were last
// laid out, and the slots of the children taken out since are counted (a
// Fenwick tree), so that the index is the slot less the slots taken out
// before it. Whatever else moves the children (a sort, an insertion in the
// middle, a removal that bypasses dropChild) makes the slots wrong: every
// index is checked against the array, and a child found by a walk instead
// lays the slots out again. Appending and removing children in any order
// thus costs a logarithm each, with one walk per sort of the children.
struct CCNode::ChildSlots
{
    // Below this many children a walk is as quick.
    static constexpr unsigned int kFrom = 32;

    // removedTree[i] (from 1) counts the slots taken out in the range the
    // Fenwick tree gives it; slots [0, next) are handed out, of capacity().
    std::vector<unsigned int> removedTree;
    unsigned int next = 0;

    unsigned int capacity() const { return removedTree.empty() ? 0 : (unsigned int)removedTree.size() - 1; }

    unsigned int removedBefore(unsigned int slot) const
    {
        unsigned int sum = 0;
        for (unsigned int i = slot; i > 0; i -= i & (0u - i)) {
            sum += removedTree[i];
        }
        return sum;
    }

    void markRemoved(unsigned int slot)
    {
        for (unsigned int i = slot + 1; i <= capacity(); i += i & (0u - i)) {
            ++removedTree[i];
        }
    }

    // The new tree is made before anything changes: when memory runs out
    // (std::bad_alloc) the slots are as they were.
    void layOut(ccArray* arr)
    {
        std::vector<unsigned int> tree(std::max(2 * arr->num, kFrom) + 1, 0);
        removedTree.swap(tree);
        for (unsigned int i = 0; i < arr->num; ++i) {
            ((CCNode*)arr->arr[i])->m_uChildSlot = i;
        }
        next = arr->num;
    }
};

NS_CC_END

#endif // __CCNODECHILDINDEX_H__
