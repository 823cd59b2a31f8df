/*
 * Keeps an array in ascending id order by routing insertion, removal and lookup through one
 * search, indexOfSortedObject. The search returns a place, not a match, so removal and lookup
 * compare the id found there. It relies on the order, so changing a stored element's id must not
 * break it.
 */
#include "CCSorting.h"

NS_CC_EXT_BEGIN

namespace {

const unsigned int kInvalidIndex = ~0u;

unsigned int idOf(CCObject* obj)
{
    CCSortableObject* s = dynamic_cast<CCSortableObject*>(obj);
    return s ? s->getObjectID() : 0;
}

} // namespace

CCArrayForObjectSorting* CCArrayForObjectSorting::create()
{
    CCArrayForObjectSorting* pRet = new CCArrayForObjectSorting();
    pRet->init();
    pRet->autorelease();
    return pRet;
}

unsigned int CCArrayForObjectSorting::indexOfSortedObject(CCSortableObject* obj)
{
    if (!obj) {
        return kInvalidIndex;
    }
    const unsigned int id = obj->getObjectID();
    const unsigned int n = count();
    // With ids 2, 5, 5, 9, id 5 gives 1, id 6 gives 3 and id 10 gives 4, the count.
    for (unsigned int i = 0; i < n; ++i) {
        if (idOf(objectAtIndex(i)) >= id) {
            return i;
        }
    }
    return n;
}

void CCArrayForObjectSorting::insertSortedObject(CCSortableObject* object)
{
    CCObject* obj = dynamic_cast<CCObject*>(object);
    CCAssert(obj, "Invalid parameter.");
    insertObject(obj, indexOfSortedObject(object));
}

void CCArrayForObjectSorting::removeSortedObject(CCSortableObject* object)
{
    if (count() == 0 || !object) {
        return;
    }
    const unsigned int idx = indexOfSortedObject(object);
    // The match is by id, not by pointer.
    if (idx < count() && idOf(objectAtIndex(idx)) == object->getObjectID()) {
        removeObjectAtIndex(idx);
    }
}

CCSortableObject* CCArrayForObjectSorting::objectWithObjectID(unsigned int tag)
{
    if (count() == 0) {
        return NULL;
    }
    CCSortedObject* probe = new CCSortedObject();
    probe->setObjectID(tag);
    const unsigned int idx = indexOfSortedObject(probe);
    // The probe served only as a search key and never entered the array, so its one reference ends
    // here.
    probe->release();
    if (idx < count()) {
        CCSortableObject* found = dynamic_cast<CCSortableObject*>(objectAtIndex(idx));
        if (found && found->getObjectID() == tag) {
            return found;
        }
    }
    return NULL;
}

NS_CC_EXT_END
