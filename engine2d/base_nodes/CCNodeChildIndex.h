#ifndef __CCNODECHILDINDEX_H__
#define __CCNODECHILDINDEX_H__

// The index of a node's children, for CCNode.cpp and CCNodeChildIndex.cpp
// only.

#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>
#include <vector>

#include "CCNode.h"
#include "CCSettler.h"

NS_CC_BEGIN

// A child's index without a walk of the children: each child keeps its
// slot, its place in the array when it was appended or when the slots were
// last laid out. A child removed leaves a hole (NULL) in its place, so that
// no removal moves the children after it, and its slot is counted as taken
// out (a Fenwick tree): a child's place in the array is its slot, and its
// index among the children (what getChildren() shows) the slot less the
// slots taken out before it. The holes are closed in one pass (the slots
// laid out again) before anything reads the array (the array's settler:
// every method of CCArray and CCARRAY_FOREACH settle it; code that reads its
// data directly settles first). Whatever else moves the children (a sort,
// an insertion in the middle, a removal that bypasses dropChild) makes the
// slots wrong: every index is checked against the array, and a child found
// by a walk instead lays the slots out again. Appending and removing
// children in any order thus costs a logarithm each, with one pass per
// frame that removed some and one walk per sort of the children.
//
// The children are also filed by tag, once a tag is looked for: a chain per
// tag of the children with it, in their order in the array, so that
// getChildByTag finds the first without a walk. Appended children go last in
// their chain, removed ones leave theirs, a child given a new tag moves to
// the new tag's chain at its place; anything that moves children drops the
// filing (childrenMoved), made again at the next look-up.
struct CCNode::ChildSlots final : public CCSettler
{
    // Below this many children a walk is as quick.
    static constexpr unsigned int kFrom = 32;

    explicit ChildSlots(CCNode* owner) : node(owner) {}

    CCNode* node;
    // removedTree[i] (from 1) counts the slots taken out in the range the
    // Fenwick tree gives it, once the slots of `pending` are counted there
    // (a removal only notes its slot: the tree is read only for an index);
    // slots [0, next) are handed out, of capacity().
    std::vector<unsigned int> removedTree;
    std::vector<unsigned int> pending;
    unsigned int next = 0;
    // NULL places in the array (children removed, not yet closed up).
    unsigned int holes = 0;

    struct Filed
    {
        CCNode* child;
        int tag;
        Filed* prev;   // the children of the same tag before and after it
        Filed* next;
    };
    struct Chain
    {
        Filed* first;
        Filed* last;
    };
    bool tagsFiled = false;
    std::unordered_map<CCNode*, Filed> filed;
    std::unordered_map<int, Chain> byTag;

    virtual void settle() { node->closeChildHoles(); }

    unsigned int capacity() const { return removedTree.empty() ? 0 : (unsigned int)removedTree.size() - 1; }

    unsigned int removedBefore(unsigned int slot)
    {
        for (unsigned int taken : pending) {
            countRemoved(taken);
        }
        pending.clear();
        unsigned int sum = 0;
        for (unsigned int i = slot; i > 0; i -= i & (0u - i)) {
            sum += removedTree[i];
        }
        return sum;
    }

    // The slot of the index-th child that stands among the slots handed
    // out, or UINT_MAX when fewer stand there: a descent of the tree to
    // the first slot before which index + 1 are left.
    unsigned int slotOfIndex(unsigned int index)
    {
        removedBefore(0); // counts the pending notes
        const unsigned int n = capacity();
        unsigned int step = 1;
        while (step * 2 <= n) {
            step *= 2;
        }
        unsigned int pos = 0, left = index + 1;
        for (; step > 0; step /= 2) {
            // Slots [pos, pos + step) hold step less removedTree[pos + step]
            // standing children.
            if (pos + step <= n && step - removedTree[pos + step] < left) {
                pos += step;
                left -= step - removedTree[pos];
            }
        }
        return pos < next ? pos : UINT_MAX;
    }

    // Noted, counted when an index is next read. Never allocates: each slot
    // handed out (fewer than the room laid out) is noted once at most until
    // the slots are renumbered.
    void markRemoved(unsigned int slot)
    {
        CCAssert(pending.size() < pending.capacity(), "a removal's note without room");
        pending.push_back(slot);
    }

    void countRemoved(unsigned int slot)
    {
        for (unsigned int i = slot + 1; i <= capacity(); i += i & (0u - i)) {
            ++removedTree[i];
        }
    }

    // The slots as the array (without holes) stands, with room for twice
    // its children; the tags as they stand are filed again when looked for.
    // The new tree and the room for the removals' notes are made before
    // anything changes: when memory runs out (std::bad_alloc) the slots are
    // as they were.
    void layOut(ccArray* arr)
    {
        const unsigned int size = std::max(2 * arr->num, kFrom) + 1;
        std::vector<unsigned int> tree(size, 0);
        std::vector<unsigned int> notes;
        notes.reserve(size);
        dropTags();
        removedTree.swap(tree);
        pending.swap(notes);
        renumber(arr);
    }

    // The slots renumbered after the holes closed (nothing else moved: the
    // tags stay filed); no room is made: the children past the capacity
    // (appended past it since the last layout) stay without a slot, as when
    // they were appended, and are found by a walk that makes room.
    void renumber(ccArray* arr)
    {
        std::fill(removedTree.begin(), removedTree.end(), 0u);
        pending.clear();
        next = std::min(arr->num, capacity());
        for (unsigned int i = 0; i < arr->num; ++i) {
            ((CCNode*)arr->arr[i])->m_uChildSlot = i < next ? i : UINT_MAX;
        }
    }

    void dropTags()
    {
        tagsFiled = false;
        filed.clear();
        byTag.clear();
    }

    // The children of the array filed by their tags, in its order (holes
    // passed). Made aside and swapped in: a failure leaves no filing.
    void fileTags(ccArray* arr)
    {
        dropTags();
        std::unordered_map<CCNode*, Filed> made;
        made.reserve(arr->num);
        filed.swap(made);
        try {
            for (unsigned int i = 0; i < arr->num; ++i) {
                if (CCNode* child = (CCNode*)arr->arr[i]) {
                    fileLast(child);
                }
            }
        } catch (...) {
            dropTags();
            throw;
        }
        tagsFiled = true;
    }

    // The child filed last of its tag; all or nothing when memory runs out.
    void fileLast(CCNode* child)
    {
        auto placed = filed.emplace(child, Filed{child, child->m_nTag, NULL, NULL});
        try {
            Chain& chain = byTag.emplace(child->m_nTag, Chain{NULL, NULL}).first->second;
            Filed* f = &placed.first->second;
            f->prev = chain.last;
            (chain.last ? chain.last->next : chain.first) = f;
            chain.last = f;
        } catch (...) {
            filed.erase(placed.first);
            throw;
        }
    }

    void unfile(CCNode* child)
    {
        auto found = filed.find(child);
        if (found == filed.end()) {
            return;
        }
        Filed* f = &found->second;
        auto chain = byTag.find(f->tag);
        (f->prev ? f->prev->next : chain->second.first) = f->next;
        (f->next ? f->next->prev : chain->second.last) = f->prev;
        if (!chain->second.first) {
            byTag.erase(chain);
        }
        filed.erase(found);
    }

    // The child filed last of its tag or, when memory runs out for that, no
    // filing (made again when a tag is next looked for): never throws.
    void fileLastOrDrop(CCNode* child)
    {
        try {
            fileLast(child);
        } catch (const std::bad_alloc&) {
            dropTags();
        }
    }

    // More than one child has the tag.
    bool tagShared(int tag)
    {
        auto chain = byTag.find(tag);
        return chain != byTag.end() && chain->second.first != chain->second.last;
    }

    CCNode* firstTagged(int tag)
    {
        auto chain = byTag.find(tag);
        return chain == byTag.end() ? NULL : chain->second.first->child;
    }
};

NS_CC_END

#endif // __CCNODECHILDINDEX_H__
