#ifndef ENGINE2D_CARRAY_H
#define ENGINE2D_CARRAY_H

// Growable C arrays: _ccArray holds retained CCObject pointers, _ccCArray raw
// pointers that are not retained. Both keep their elements contiguous from 0.
// A new array or a growth that cannot be had (memory runs out, or the count
// would pass UINT_MAX) throws std::bad_alloc and leaves the array as it was.

#include <climits>

#include "CCObject.h"

NS_CC_BEGIN

// Answer of the searches when nothing is found.
#define CC_INVALID_INDEX 0xffffffffu

// Walks a _ccArray from the first element and stops at the first NULL one.
#define CCARRAYDATA_FOREACH(__array__, __object__) \
    __object__ = (__array__)->arr[0]; \
    for (unsigned int i = 0, num = (__array__)->num; i < num; i++, __object__ = (i < num) ? (__array__)->arr[i] : NULL) \
        if (__object__ == NULL) break; else

typedef struct _ccArray {
    unsigned int num, max;
    CCObject** arr;
} ccArray;

ccArray* ccArrayNew(unsigned int capacity);
void ccArrayFree(ccArray*& arr);
void ccArrayDoubleCapacity(ccArray* arr);
void ccArrayEnsureExtraCapacity(ccArray* arr, unsigned int extra);
void ccArrayShrink(ccArray* arr);
unsigned int ccArrayGetIndexOfObject(ccArray* arr, CCObject* object);
bool ccArrayContainsObject(ccArray* arr, CCObject* object);
void ccArrayAppendObject(ccArray* arr, CCObject* object);
void ccArrayAppendObjectWithResize(ccArray* arr, CCObject* object);
void ccArrayAppendArray(ccArray* arr, ccArray* plusArr);
void ccArrayAppendArrayWithResize(ccArray* arr, ccArray* plusArr);
void ccArrayInsertObjectAtIndex(ccArray* arr, CCObject* object, unsigned int index);
void ccArraySwapObjectsAtIndexes(ccArray* arr, unsigned int index1, unsigned int index2);
void ccArrayRemoveAllObjects(ccArray* arr);
void ccArrayRemoveObjectAtIndex(ccArray* arr, unsigned int index, bool bReleaseObj = true);
void ccArrayFastRemoveObjectAtIndex(ccArray* arr, unsigned int index);
void ccArrayFastRemoveObject(ccArray* arr, CCObject* object);
void ccArrayRemoveObject(ccArray* arr, CCObject* object, bool bReleaseObj = true);
void ccArrayRemoveArray(ccArray* arr, ccArray* minusArr);
void ccArrayFullRemoveArray(ccArray* arr, ccArray* minusArr);

typedef struct _ccCArray {
    unsigned int num, max;
    void** arr;
} ccCArray;

ccCArray* ccCArrayNew(unsigned int capacity);
void ccCArrayFree(ccCArray* arr);
void ccCArrayDoubleCapacity(ccCArray* arr);
void ccCArrayEnsureExtraCapacity(ccCArray* arr, unsigned int extra);
unsigned int ccCArrayGetIndexOfValue(ccCArray* arr, void* value);
bool ccCArrayContainsValue(ccCArray* arr, void* value);
void ccCArrayInsertValueAtIndex(ccCArray* arr, void* value, unsigned int index);
void ccCArrayAppendValue(ccCArray* arr, void* value);
void ccCArrayAppendValueWithResize(ccCArray* arr, void* value);
void ccCArrayRemoveAllValues(ccCArray* arr);
void ccCArrayRemoveValueAtIndex(ccCArray* arr, unsigned int index);
void ccCArrayRemoveValue(ccCArray* arr, void* value);

NS_CC_END

#endif
