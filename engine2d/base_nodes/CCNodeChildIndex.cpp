#include "CCNode.h"

#include <climits>
#include <new>

#include "CCNodeChildIndex.h"

// A child's slot handed out as it is appended, its index found from the
// slots, its place left as a hole when it goes and the holes closed in one
// pass, and the children filed by tag (see CCNodeChildIndex.h).

NS_CC_BEGIN

void CCNode::insertChild(CCNode* child, int z)
{
    // The array's room first: a growth that memory cannot give
    // (std::bad_alloc) leaves the children, their slots and their filing as
    // they were. The filing only spares walks: when memory runs out for it,
    // it goes and is made again when a tag is next looked for.
    ccArray* arr = m_pChildren->data;
    ccArrayEnsureExtraCapacity(arr, 1);
    if (m_pChildSlots) {
        if (m_pChildSlots->tagsFiled) {
            m_pChildSlots->fileLastOrDrop(child);
        }
        // Past the capacity the slots are laid out again when the child is
        // next looked for.
        child->m_uChildSlot = m_pChildSlots->next < m_pChildSlots->capacity() ? m_pChildSlots->next++ : UINT_MAX;
    }
    ccArrayAppendObject(arr, child);
    m_bReorderChildDirty = true;
    child->_setZOrder(z);
}

int CCNode::indexOfChild(CCNode* child)
{
    const int slot = slotOfChild(child);
    if (slot < 0 || !m_pChildSlots) {
        return slot;
    }
    return slot - (int)m_pChildSlots->removedBefore((unsigned int)slot);
}

void CCNode::settleOwnersOrder()
{
    // The slots' own settler only closes holes, which the look-ups here pass
    // over; another (an owner that puts moved children in place when the
    // order is read) is run, as every method of the array runs it.
    if (m_pChildren && m_pChildren->settler() != NULL && m_pChildren->settler() != m_pChildSlots) {
        m_pChildren->settle();
    }
}

CCNode* CCNode::childAtIndex(unsigned int index)
{
    settleOwnersOrder();
    if (index >= childrenStanding()) {
        return NULL;
    }
    ccArray* arr = m_pChildren->data;
    ChildSlots* slots = m_pChildSlots;
    if (slots && slots->holes > 0) {
        // The holes lie among the slots handed out (a child past them
        // leaves through a walk, which closes them up): a child past the
        // last slot stands where the holes put it.
        const unsigned int standingInSlots = slots->next - slots->removedBefore(slots->next);
        const unsigned int place = index >= standingInSlots ? slots->next + (index - standingInSlots)
                                                            : slots->slotOfIndex(index);
        if (place < arr->num && arr->arr[place] != NULL
            && (place >= slots->next || ((CCNode*)arr->arr[place])->m_uChildSlot == place)) {
            return (CCNode*)arr->arr[place];
        }
        closeChildHoles();
    }
    return (CCNode*)arr->arr[index];
}

bool CCNode::holdsChild(CCNode* child)
{
    return slotOfChild(child) >= 0;
}

int CCNode::slotOfChild(CCNode* child)
{
    if (!m_pChildren || !child) {
        return -1;
    }
    ccArray* arr = m_pChildren->data;
    if (m_pChildSlots && child->m_uChildSlot < m_pChildSlots->next) {
        // A child's place in the array is its slot.
        const unsigned int slot = child->m_uChildSlot;
        if (slot < arr->num && arr->arr[slot] == child) {
            return (int)slot;
        }
    }
    // A walk, the holes closed first; the slots are laid out again (a
    // child's slot is then its index).
    closeChildHoles();
    const unsigned int i = ccArrayGetIndexOfObject(arr, child);
    if (i == CC_INVALID_INDEX) {
        return -1;
    }
    if (m_pChildSlots || arr->num >= ChildSlots::kFrom) {
        layOutChildSlots(arr);
    }
    return (int)i;
}

void CCNode::layOutChildSlots(ccArray* arr)
{
    // The slots only spare walks: when memory runs out for them the node
    // goes on without (its children are walked until a later look-up lays
    // the slots out). No hole is open here, so none is lost with them.
    try {
        if (!m_pChildSlots) {
            m_pChildSlots = new ChildSlots(this);
        }
        m_pChildSlots->layOut(arr);
    } catch (const std::bad_alloc&) {
        delete m_pChildSlots;
        m_pChildSlots = NULL;
    }
}

void CCNode::dropChild(CCNode* child)
{
    const int i = slotOfChild(child);
    if (i < 0) {
        return;
    }
    if (!m_pChildSlots) {
        // Without the slots there are no holes, but an owner may keep the
        // array unsettled (a particle batch's moved systems, put in place
        // when the order is read): taken off for the removal, so that the
        // index found stands and the owner's settling never sees a child
        // half removed.
        CCSettler* owner = m_pChildren->settler();
        m_pChildren->setSettler(NULL);
        m_pChildren->removeObjectAtIndex((unsigned int)i);
        m_pChildren->setSettler(owner);
        return;
    }
    // Its place stays empty until the holes are closed.
    ChildSlots* slots = m_pChildSlots;
    const unsigned int slot = (unsigned int)i;
    slots->markRemoved(slot);
    slots->unfile(child);
    m_pChildren->data->arr[slot] = NULL;
    // A settler of the node's own (one that settles more than the holes)
    // stays: it closes them too.
    if (slots->holes++ == 0 && m_pChildren->settler() == NULL) {
        m_pChildren->setSettler(slots);
    }
    child->release();
}

void CCNode::closeChildHoles()
{
    ChildSlots* slots = m_pChildSlots;
    if (!slots || slots->holes == 0) {
        return;
    }
    // Taken off first: the work below reads the array.
    if (m_pChildren->settler() == slots) {
        m_pChildren->setSettler(NULL);
    }
    slots->holes = 0;
    ccArray* arr = m_pChildren->data;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < arr->num; ++i) {
        if (CCObject* child = arr->arr[i]) {
            arr->arr[kept++] = child;
        }
    }
    arr->num = kept;
    slots->renumber(arr);
}

void CCNode::childrenMoved()
{
    if (m_pChildSlots) {
        closeChildHoles();
        // Every slot is out of date: the next look-up walks and lays out.
        m_pChildSlots->next = 0;
        m_pChildSlots->dropTags();
    }
}

unsigned int CCNode::childrenStanding() const
{
    if (!m_pChildren) {
        return 0;
    }
    return m_pChildren->data->num - (m_pChildSlots ? m_pChildSlots->holes : 0);
}

CCNode* CCNode::getChildByTag(int aTag)
{
    CCAssert(aTag != kCCNodeTagInvalid, "Invalid tag");
    if (childrenStanding() == 0) {
        return NULL;
    }
    ccArray* arr = m_pChildren->data;
    if (!m_pChildSlots && arr->num >= ChildSlots::kFrom) {
        layOutChildSlots(arr);
    }
    if (m_pChildSlots) {
        // The filing only spares walks: when memory runs out for it the
        // children are walked.
        try {
            if (!m_pChildSlots->tagsFiled) {
                m_pChildSlots->fileTags(arr);
            }
            // An owner's order not yet settled (moved children not in
            // place) decides only between children of one tag: settled
            // then, and looked up again; a tag of its own needs no order.
            if (m_pChildSlots->tagShared(aTag) && m_pChildren->settler() != NULL
                && m_pChildren->settler() != m_pChildSlots) {
                settleOwnersOrder();
                return getChildByTag(aTag);
            }
            return m_pChildSlots->firstTagged(aTag);
        } catch (const std::bad_alloc&) {
        }
    }
    // A walk: the first of the tag in order.
    settleOwnersOrder();
    for (unsigned int i = 0; i < arr->num; ++i) {
        CCNode* pNode = (CCNode*)arr->arr[i];
        if (pNode && pNode->m_nTag == aTag) {
            return pNode;
        }
    }
    return NULL;
}

void CCNode::childTagChanged(CCNode* child, int tag)
{
    ChildSlots* slots = m_pChildSlots;
    if (!slots || !slots->tagsFiled || slots->filed.find(child) == slots->filed.end()) {
        child->m_nTag = tag;
        return;
    }
    // Filed again under the new tag where it stands: last, when it follows
    // every child of that tag (a tag of its own, commonly); otherwise the
    // filing is made again at the next look-up. The tag is changed whatever
    // memory allows: the filing goes when it cannot be had.
    slots->unfile(child);
    child->m_nTag = tag;
    auto chain = slots->byTag.find(tag);
    if (chain != slots->byTag.end()) {
        CCNode* last = chain->second.last->child;
        const int lastAt = indexOfChild(last);
        const int childAt = indexOfChild(child);
        // A look-up that walks lays the slots out (the filing dropped) or,
        // when memory runs out, goes on without them.
        slots = m_pChildSlots;
        if (!slots || !slots->tagsFiled) {
            return;
        }
        if (lastAt > childAt) {
            slots->dropTags();
            return;
        }
    }
    slots->fileLastOrDrop(child);
}

NS_CC_END
