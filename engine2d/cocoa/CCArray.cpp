/*
 * Keeps an ordered, reference-counted list of objects in a ccArray block and adds two duties to
 * the plain ccArray functions. Methods that read or change the elements call settle() first, so
 * that an owner's postponed work on the block (a node's removed children, for one) is done before
 * the block is used. Once nameHolds() has run, the array also records a hold for each element:
 * taken after the element is stored, dropped before it is released. For that reason removals then
 * go one by one through code that drops the hold, and an addition whose hold fails is undone.
 */
#include "CCArray.h"

#include "CCCreate.h"

#include "CCFileUtils.h"
#include "CCStructuralHold.h"

#include <cstdarg>
#include <cstdlib>

NS_CC_BEGIN

CCArray::CCArray()
    : data(NULL)
    , m_pszElementClass(NULL)
    , m_pfnElementTest(NULL)
    , m_bKeptByEngine(false)
    , m_bNamesHolds(false)
    , m_pSettler(NULL)
{
    // data must be NULL by now: that is how initWithCapacity knows there is no old block to
    // replace.
    init();
}

CCArray::CCArray(unsigned int capacity)
    : data(NULL)
    , m_pszElementClass(NULL)
    , m_pfnElementTest(NULL)
    , m_bKeptByEngine(false)
    , m_bNamesHolds(false)
    , m_pSettler(NULL)
{
    initWithCapacity(capacity);
}

CCArray::~CCArray()
{
    // ccArrayFree is given only the block and cannot tell whose holds to drop, so the elements are
    // taken out one at a time first.
    if (m_bNamesHolds) {
        while (data->num > 0) {
            removeObjectAtIndex(data->num - 1);
        }
    }
    ccArrayFree(data);
}

void CCArray::nameHolds()
{
    settle();
    if (m_bNamesHolds) {
        return;
    }
    // The flag is set only once every present element has its hold; if taking them throws, the
    // array goes on without named holds.
    takeHolds(0, data->num);
    m_bNamesHolds = true;
}

// Takes holds for the elements [from, to) of the current block, all or none.
void CCArray::takeHolds(unsigned int from, unsigned int to)
{
    unsigned int i = from;
    try {
        for (; i < to; ++i) {
            ccTakeHold(this, data->arr[i]);
        }
    } catch (...) {
        // Only the holds already taken are dropped, last first: with from = 2 and a failure at 5,
        // those of 4, 3 and 2. The failed one was never taken.
        while (i-- > from) {
            ccDropHold(this, data->arr[i]);
        }
        throw;
    }
}

// Takes ownership of fresh, which is freed here if its holds cannot be taken; the old elements and
// their holds then stay.
void CCArray::replaceData(ccArray* fresh)
{
    if (m_bNamesHolds) {
        ccArray* old = data;
        // takeHolds reads data, so the new block stands in for the old one meanwhile. Taking the
        // new holds before the old ones go keeps an object that is in both blocks held throughout.
        data = fresh;
        try {
            takeHolds(0, fresh->num);
        } catch (...) {
            data = old;
            ccArrayFree(fresh);
            throw;
        }
        // The old block is put back because removeObjectAtIndex works on data.
        data = old;
        // Dropped as the elements go, last first (as removeAllObjects).
        while (data->num > 0) {
            removeObjectAtIndex(data->num - 1);
        }
    }
    ccArray* old = data;
    // Switched before the old block is freed, so that whatever the freeing sets off finds the new
    // elements here.
    data = fresh;
    ccArrayFree(old);
}

CCArray* CCArray::create()
{
    return ccCreateWith<CCArray>(&CCArray::init);
}

CCArray* CCArray::createWithObject(CCObject* pObject)
{
    return ccCreateWith<CCArray>(&CCArray::initWithObject, pObject);
}

// The arguments must end with a NULL, which is where the loop stops: (a, b, NULL) makes an array
// of two.
CCArray* CCArray::create(CCObject* pObject, ...)
{
    if (!pObject) {
        return NULL;
    }
    CCArray* pArray = create();
    if (pArray) {
        pArray->addObject(pObject);
        va_list args;
        va_start(args, pObject);
        for (CCObject* i = va_arg(args, CCObject*); i; i = va_arg(args, CCObject*)) {
            pArray->addObject(i);
        }
        va_end(args);
    }
    return pArray;
}

CCArray* CCArray::createWithContentsOfFile(const char* pFileName)
{
    CCArray* pRet = createWithContentsOfFileThreadSafe(pFileName);
    if (pRet) {
        pRet->autorelease();
    }
    return pRet;
}

CCArray* CCArray::createWithContentsOfFileThreadSafe(const char* pFileName)
{
    // Unlike createWithContentsOfFile, nothing is autoreleased here: the caller owns the reference
    // and must release it.
    return ccFileUtils_arrayWithContentsOfFileThreadSafe(pFileName);
}

CCArray* CCArray::createWithArray(CCArray* otherArray)
{
    if (!otherArray) {
        return NULL;
    }
    // The elements are copied too, each by its own copy(); initWithArray instead shares the
    // objects of the other array.
    CCArray* pRet = (CCArray*)otherArray->copy();
    if (pRet) {
        pRet->autorelease();
    }
    return pRet;
}

CCArray* CCArray::createWithCapacity(unsigned int capacity)
{
    return ccCreateWith<CCArray>(&CCArray::initWithCapacity, capacity);
}

bool CCArray::init()
{
    return initWithCapacity(1);
}

bool CCArray::initWithObject(CCObject* pObject)
{
    bool bRet = initWithCapacity(1);
    if (bRet) {
        addObject(pObject);
    }
    return bRet;
}

bool CCArray::initWithObjects(CCObject* pObject, ...)
{
    // With a NULL first object initWithCapacity is not reached, so an array already in use keeps
    // its elements.
    if (!pObject || !initWithCapacity(1)) {
        return false;
    }
    addObject(pObject);
    va_list args;
    va_start(args, pObject);
    for (CCObject* i = va_arg(args, CCObject*); i; i = va_arg(args, CCObject*)) {
        addObject(i);
    }
    va_end(args);
    return true;
}

bool CCArray::initWithCapacity(unsigned int capacity)
{
    settle();
    // The new block first: when it cannot be had the array is as it was.
    ccArray* fresh = ccArrayNew(capacity);
    if (!data) {
        data = fresh;
    } else {
        // Called on an array in use, this empties it: the new block has room but no elements.
        replaceData(fresh);
    }
    return true;
}

bool CCArray::initWithArray(CCArray* otherArray)
{
    settle();
    if (!otherArray) {
        return false;
    }
    otherArray->settle();
    ccArray* fresh = ccArrayNew(otherArray->data->num);
    ccArrayAppendArray(fresh, otherArray->data);
    // fresh has its own references by now, so passing the array itself as otherArray loses nothing
    // when the old block goes.
    replaceData(fresh);
    return true;
}

unsigned int CCArray::count() const
{
    // Unsettled, the number could include places already emptied: a node's five places with two
    // holes count as three once settled.
    settle();
    return data->num;
}

unsigned int CCArray::capacity() const
{
    settle();
    return data->max;
}

unsigned int CCArray::indexOfObject(CCObject* object) const
{
    settle();
    return ccArrayGetIndexOfObject(data, object);
}

CCObject* CCArray::objectAtIndex(unsigned int index)
{
    settle();
    CCAssert(index < data->num, "index out of range in objectAtIndex()");
    return data->arr[index];
}

CCObject* CCArray::lastObject()
{
    settle();
    if (data->num > 0) {
        return data->arr[data->num - 1];
    }
    return NULL;
}

unsigned int CCArray::randomIndexFor(unsigned int count, float r)
{
    // An r of 1 would give count itself, one past the end, and the largest rand() can round up to
    // it. It wraps to index 0; with a count of 4, 0.75 gives 3.
    if (r == 1.0f) {
        r = 0.0f;
    }
    return (unsigned int)((float)count * r);
}

CCObject* CCArray::randomObject()
{
    settle();
    if (data->num == 0) {
        return NULL;
    }
    // rand() scaled by 2^-31, rounded to single precision.
    float r = (float)rand() * (1.0f / 2147483648.0f);
    return data->arr[randomIndexFor(data->num, r)];
}

bool CCArray::containsObject(CCObject* object) const
{
    settle();
    return ccArrayContainsObject(data, object);
}

bool CCArray::isEqualToArray(CCArray* pOtherArray)
{
    settle();
    if (pOtherArray) {
        pOtherArray->settle();
    }
    // Equal counts are required first, so each index below is valid in both arrays. The order
    // matters as well, since elements are compared place by place.
    if (!pOtherArray || pOtherArray->count() != count()) {
        return false;
    }
    for (unsigned int i = 0; i < count(); i++) {
        if (!objectAtIndex(i)->isEqual(pOtherArray->objectAtIndex(i))) {
            return false;
        }
    }
    return true;
}

void CCArray::addObject(CCObject* object)
{
    settle();
    ccArrayAppendObjectWithResize(data, object);
    if (m_bNamesHolds) {
        try {
            ccTakeHold(this, object);
        } catch (...) {
            // Taken out of the block directly: removeObjectAtIndex would drop a hold that was
            // never taken.
            ccArrayRemoveObjectAtIndex(data, data->num - 1);
            throw;
        }
    }
}

void CCArray::addObjectsFromArray(CCArray* otherArray)
{
    settle();
    if (otherArray) {
        otherArray->settle();
    }
    if (otherArray) {
        // Marks where the new elements begin: adding two to three takes holds for 3 and 4 only,
        // and a failure cuts the array back to three.
        const unsigned int first = data->num;
        ccArrayAppendArrayWithResize(data, otherArray->data);
        if (m_bNamesHolds) {
            try {
                takeHolds(first, data->num);
            } catch (...) {
                while (data->num > first) {
                    ccArrayRemoveObjectAtIndex(data, data->num - 1);
                }
                throw;
            }
        }
    }
}

void CCArray::insertObject(CCObject* object, unsigned int index)
{
    settle();
    ccArrayInsertObjectAtIndex(data, object, index);
    if (m_bNamesHolds) {
        try {
            ccTakeHold(this, object);
        } catch (...) {
            ccArrayRemoveObjectAtIndex(data, index);
            throw;
        }
    }
}

void CCArray::removeLastObject(bool bReleaseObj)
{
    settle();
    // On an empty array num - 1 would wrap round to the largest unsigned value.
    CCAssert(data->num, "no objects added");
    removeObjectAtIndex(data->num - 1, bReleaseObj);
}

void CCArray::removeObject(CCObject* object, bool bReleaseObj)
{
    settle();
    if (m_bNamesHolds) {
        // Removal by index drops the hold as well. Only the first occurrence goes, and an object
        // not in the array changes nothing.
        const unsigned int index = ccArrayGetIndexOfObject(data, object);
        if (index != CC_INVALID_INDEX) {
            removeObjectAtIndex(index, bReleaseObj);
        }
        return;
    }
    ccArrayRemoveObject(data, object, bReleaseObj);
}

void CCArray::removeObjectAtIndex(unsigned int index, bool bReleaseObj)
{
    settle();
    // A reference the caller takes over is no longer the array's either.
    if (m_bNamesHolds && index < data->num) {
        // Done before the removal: afterwards this index no longer leads to the object, which may
        // itself be gone.
        ccDropHold(this, data->arr[index]);
    }
    ccArrayRemoveObjectAtIndex(data, index, bReleaseObj);
}

void CCArray::removeObjectsInArray(CCArray* otherArray)
{
    settle();
    if (otherArray) {
        otherArray->settle();
    }
    if (otherArray) {
        // Either array may be held by an element that goes: both must
        // outlive the loop.
        retain();
        otherArray->retain();
        if (m_bNamesHolds) {
            for (unsigned int i = 0; i < otherArray->data->num; ++i) {
                removeObject(otherArray->data->arr[i]);
            }
        } else {
            ccArrayRemoveArray(data, otherArray->data);
        }
        otherArray->release();
        release();
    }
}

void CCArray::removeAllObjects()
{
    settle();
    // An array held only by one of its elements (itself, or a container that
    // holds it) would be freed inside the loop.
    retain();
    if (m_bNamesHolds) {
        // Last first, as below; each hold goes just before its release.
        while (data->num > 0) {
            removeObjectAtIndex(data->num - 1);
        }
    } else {
        ccArrayRemoveAllObjects(data);
    }
    release();
}

void CCArray::fastRemoveObjectAtIndex(unsigned int index)
{
    settle();
    if (m_bNamesHolds && index < data->num) {
        ccDropHold(this, data->arr[index]);
    }
    // The last element fills the gap, so the order is not kept: taking index 1 from a, b, c, d
    // leaves a, d, c.
    ccArrayFastRemoveObjectAtIndex(data, index);
}

void CCArray::fastRemoveObject(CCObject* object)
{
    settle();
    const unsigned int index = ccArrayGetIndexOfObject(data, object);
    if (index != CC_INVALID_INDEX) {
        fastRemoveObjectAtIndex(index);
    }
}

void CCArray::exchangeObject(CCObject* object1, CCObject* object2)
{
    settle();
    unsigned int index1 = ccArrayGetIndexOfObject(data, object1);
    if (index1 == CC_INVALID_INDEX) {
        return;
    }
    unsigned int index2 = ccArrayGetIndexOfObject(data, object2);
    if (index2 == CC_INVALID_INDEX) {
        return;
    }
    // Both objects stay in the array, so no hold changes; if either had been absent, nothing would
    // have moved.
    ccArraySwapObjectsAtIndexes(data, index1, index2);
}

void CCArray::exchangeObjectAtIndex(unsigned int index1, unsigned int index2)
{
    settle();
    ccArraySwapObjectsAtIndexes(data, index1, index2);
}

void CCArray::replaceObjectAtIndex(unsigned int index, CCObject* pObject, bool bReleaseObject)
{
    settle();
    // Inserted first, so a failed insertion leaves the old element in place and replacing an
    // object by itself never releases its last reference. Replacing index 1 of a, b, c by x gives
    // a, x, b, c, and removing index 2 then leaves a, x, c.
    insertObject(pObject, index);
    removeObjectAtIndex(index + 1, bReleaseObject);
}

void CCArray::reverseObjects()
{
    settle();
    if (data->num > 1) {
        // Half the count, rounded down: five elements swap 0 with 4 and 1 with 3, and the middle
        // one stays.
        unsigned int count = data->num / 2;
        unsigned int maxIndex = data->num - 1;
        for (unsigned int i = 0; i < count; i++) {
            ccArraySwapObjectsAtIndexes(data, i, maxIndex - i);
        }
    }
}

void CCArray::reduceMemoryFootprint()
{
    settle();
    ccArrayShrink(data);
}

void CCArray::setElementClass(const char* className, ElementTest test)
{
    // Without a test no name is kept. The pointer is stored, not the text, so the string must
    // outlive its use here.
    m_pszElementClass = test ? className : NULL;
    m_pfnElementTest = test;
}

CCObject* CCArray::copyWithZone(CCZone* pZone)
{
    settle();
    CC_UNUSED_PARAM(pZone);
    // The room is made up front because the append below does not grow the block. The copy starts
    // with the constructor's defaults: no settler, named holds or element class are carried over.
    CCArray* pArray = new CCArray(data->num > 0 ? data->num : 1);
    try {
        for (unsigned int i = 0; i < data->num && data->arr[i]; ++i) {
            CCObject* pTmpObj = data->arr[i]->copy();
            ccArrayAppendObject(pArray->data, pTmpObj);
            // The new array has its own reference, so the one from copy() is given up.
            pTmpObj->release();
        }
    } catch (...) {
        // Frees the unfinished array together with the copies made so far.
        pArray->release();
        throw;
    }
    return pArray;
}

NS_CC_END
