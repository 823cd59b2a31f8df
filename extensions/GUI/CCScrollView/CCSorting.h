#ifndef ENGINE2D_EXT_SORTING_H
#define ENGINE2D_EXT_SORTING_H

// Objects with an unsigned id, and an array that keeps them in ascending
// order of id (the table view's live cells, whose id is their index).

#include "CCArray.h"

NS_CC_EXT_BEGIN

class CC_DLL CCSortableObject
{
public:
    virtual ~CCSortableObject() {}
    virtual void setObjectID(unsigned int objectID) = 0;
    virtual unsigned int getObjectID() = 0;
};

// A plain object with an id: the probe of a search by id.
class CC_DLL CCSortedObject : public CCObject, public CCSortableObject
{
public:
    CCSortedObject() : objectID(0) {}
    virtual void setObjectID(unsigned int id) override { objectID = id; }
    virtual unsigned int getObjectID() override { return objectID; }

private:
    unsigned int objectID;
};

// Every element implements CCSortableObject.
class CC_DLL CCArrayForObjectSorting : public CCArray
{
public:
    CCArrayForObjectSorting() : CCArray() {}

    // Autoreleased, empty.
    static CCArrayForObjectSorting* create();

    // Before the first element of an equal or larger id.
    void insertSortedObject(CCSortableObject* object);
    // The element at the object's sorted place, when its id matches.
    void removeSortedObject(CCSortableObject* object);
    CCSortableObject* objectWithObjectID(unsigned int tag);
    // The place of the first element whose id is not smaller than the
    // object's, or the count; the invalid index (all bits set) for null.
    unsigned int indexOfSortedObject(CCSortableObject* obj);
};

NS_CC_EXT_END

#endif
