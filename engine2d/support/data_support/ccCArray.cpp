/*
 * Implements two parallel families of growable arrays over malloc'd blocks, one that retains its
 * CCObject elements and one that stores bare pointers. Growth goes through grownTo, which picks a
 * capacity by doubling, and resizeBlock, which moves the elements. The new block and capacity are
 * stored only once that has succeeded, so a throw leaves num, max and arr in agreement. In the
 * retaining family an element holds one reference per slot, taken on append or insert and given up
 * on removal unless the caller asks to keep it.
 */
#include "ccCArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

NS_CC_BEGIN

// The arrays' blocks: a size that overflows, or memory that runs out, is
// std::bad_alloc, thrown before the array is changed.
namespace {

// Blocks come from malloc or calloc because resizeBlock later hands them to realloc; they must be
// released with free, not delete.
template <typename T>
T* allocateBlock(unsigned int count, bool zeroed)
{
    // Without this test count * sizeof(T) could wrap and yield a block far smaller than the
    // recorded capacity.
    if (count > SIZE_MAX / sizeof(T)) {
        throw std::bad_alloc();
    }
    void* p = zeroed ? calloc(count, sizeof(T)) : malloc(count * sizeof(T));
    if (!p) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(p);
}

// The block moved to count elements; the old block is the array's until the
// move succeeds, and stays as it was when it fails.
template <typename T>
T* resizeBlock(T* block, unsigned int count)
{
    if (count > SIZE_MAX / sizeof(T)) {
        throw std::bad_alloc();
    }
    void* p = realloc(block, count * sizeof(T));
    if (!p) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(p);
}

// The capacity that doubling gives, or bad_alloc when the count would pass
// what a capacity can say.
unsigned int doubled(unsigned int max)
{
    // 2147483647 still doubles to 4294967294, while 2147483648 would wrap to 0.
    if (max > UINT_MAX / 2) {
        throw std::bad_alloc();
    }
    // Zero has to become 1, or the loop in grownTo would double 0 for ever.
    return max ? max * 2 : 1;
}

// The smallest capacity, doubling from max, that holds needed elements.
unsigned int grownTo(unsigned int max, unsigned int num, unsigned int extra)
{
    // Tested by subtraction, because num + extra could itself wrap and look small.
    if (extra > UINT_MAX - num) {
        throw std::bad_alloc();
    }
    const unsigned int needed = num + extra;
    // With max 4, num 3 and extra 6, needed is 9 and the capacity goes 4, 8, 16. If max already
    // suffices it comes back unchanged, which callers take to mean that no move is needed.
    while (max < needed) {
        max = doubled(max);
    }
    return max;
}

} // namespace

ccArray* ccArrayNew(unsigned int capacity)
{
    // CCARRAYDATA_FOREACH reads arr[0] before it looks at the count, so even an empty array needs
    // one slot. The zeroed block makes that slot NULL in a new array.
    if (capacity == 0) {
        capacity = 1;
    }
    CCObject** elements = allocateBlock<CCObject*>(capacity, true);
    ccArray* arr = (ccArray*)malloc(sizeof(ccArray));
    if (!arr) {
        // Nothing owns the element block yet, so it has to be freed before the throw.
        free(elements);
        throw std::bad_alloc();
    }
    arr->num = 0;
    arr->arr = elements;
    arr->max = capacity;
    return arr;
}

// Takes the pointer by reference and sets it to NULL, so a second call through the same variable
// does nothing.
void ccArrayFree(ccArray*& arr)
{
    if (arr == NULL) {
        return;
    }
    ccArrayRemoveAllObjects(arr);
    free(arr->arr);
    free(arr);
    arr = NULL;
}

void ccArrayDoubleCapacity(ccArray* arr)
{
    const unsigned int max = doubled(arr->max);
    // resizeBlock may throw, so max is updated only after the new block is in place.
    arr->arr = resizeBlock(arr->arr, max);
    arr->max = max;
}

void ccArrayEnsureExtraCapacity(ccArray* arr, unsigned int extra)
{
    const unsigned int max = grownTo(arr->max, arr->num, extra);
    if (max != arr->max) {
        arr->arr = resizeBlock(arr->arr, max);
        arr->max = max;
    }
}

void ccArrayShrink(ccArray* arr)
{
    // The capacity never shrinks below one slot, and an empty array already at one slot is left
    // alone.
    if (arr->max > arr->num && !(arr->num == 0 && arr->max == 1)) {
        unsigned int newSize = arr->num != 0 ? arr->num : 1;
        // A smaller block that cannot be had leaves the larger one: the
        // array is whole either way.
        CCObject** smaller = (CCObject**)realloc(arr->arr, newSize * sizeof(CCObject*));
        if (smaller) {
            arr->arr = smaller;
            arr->max = newSize;
        }
    }
}

unsigned int ccArrayGetIndexOfObject(ccArray* arr, CCObject* object)
{
    // Compares pointers, not contents, and reports the first match when an object is held more
    // than once.
    for (unsigned int i = 0; i < arr->num; i++) {
        if (arr->arr[i] == object) {
            return i;
        }
    }
    return CC_INVALID_INDEX;
}

bool ccArrayContainsObject(ccArray* arr, CCObject* object)
{
    return ccArrayGetIndexOfObject(arr, object) != CC_INVALID_INDEX;
}

void ccArrayAppendObject(ccArray* arr, CCObject* object)
{
    // Does not grow the block: the caller must have made room, for example with
    // ccArrayEnsureExtraCapacity.
    CCAssert(object != NULL, "Invalid parameter!");
    CCAssert(arr->num < arr->max, "no room to append");
    object->retain();
    arr->arr[arr->num] = object;
    arr->num++;
}

void ccArrayAppendObjectWithResize(ccArray* arr, CCObject* object)
{
    // Growing comes before the retain, so a failed growth leaves the object's reference count
    // untouched.
    ccArrayEnsureExtraCapacity(arr, 1);
    ccArrayAppendObject(arr, object);
}

void ccArrayAppendArray(ccArray* arr, ccArray* plusArr)
{
    // Each appended element gets a reference of its own; plusArr keeps the ones it has. Room for
    // them all must already exist.
    for (unsigned int i = 0; i < plusArr->num; i++) {
        ccArrayAppendObject(arr, plusArr->arr[i]);
    }
}

void ccArrayAppendArrayWithResize(ccArray* arr, ccArray* plusArr)
{
    ccArrayEnsureExtraCapacity(arr, plusArr->num);
    ccArrayAppendArray(arr, plusArr);
}

void ccArrayInsertObjectAtIndex(ccArray* arr, CCObject* object, unsigned int index)
{
    // An index equal to num is allowed and appends.
    CCAssert(index <= arr->num, "Invalid index. Out of bounds");
    CCAssert(object != NULL, "Invalid parameter!");

    ccArrayEnsureExtraCapacity(arr, 1);

    unsigned int remaining = arr->num - index;
    if (remaining > 0) {
        // Source and destination overlap by all but one slot, which memmove handles and memcpy
        // does not.
        memmove(&arr->arr[index + 1], &arr->arr[index], sizeof(CCObject*) * remaining);
    }
    object->retain();
    arr->arr[index] = object;
    arr->num++;
}

void ccArraySwapObjectsAtIndexes(ccArray* arr, unsigned int index1, unsigned int index2)
{
    CCAssert(index1 < arr->num, "(1) Invalid index. Out of bounds");
    CCAssert(index2 < arr->num, "(2) Invalid index. Out of bounds");
    // Both objects stay in the array, so no reference counts change.
    CCObject* object1 = arr->arr[index1];
    arr->arr[index1] = arr->arr[index2];
    arr->arr[index2] = object1;
}

void ccArrayRemoveAllObjects(ccArray* arr)
{
    // Last first; the count drops before each release so that a destructor
    // that looks at the array sees only the elements still held.
    while (arr->num > 0) {
        (arr->arr[--arr->num])->release();
    }
}

void ccArrayRemoveObjectAtIndex(ccArray* arr, unsigned int index, bool bReleaseObj)
{
    CCAssert(arr && arr->num > 0 && index < arr->num, "Invalid index. Out of bounds");
    // The pointer is saved and the gap closed before the release, so a destructor that looks at
    // the array finds it contiguous and without this slot. With bReleaseObj false the array's
    // reference is not dropped and passes to the caller.
    CCObject* removed = arr->arr[index];
    arr->num--;
    unsigned int remaining = arr->num - index;
    if (remaining > 0) {
        memmove(&arr->arr[index], &arr->arr[index + 1], remaining * sizeof(CCObject*));
    }
    if (bReleaseObj) {
        removed->release();
    }
}

void ccArrayFastRemoveObjectAtIndex(ccArray* arr, unsigned int index)
{
    CCAssert(arr && arr->num > 0 && index < arr->num, "Invalid index. Out of bounds");
    CCObject* removed = arr->arr[index];
    // The last element fills the hole, which avoids shifting but does not keep the order: removing
    // index 1 from A B C D leaves A D C. Removing the last element just copies it onto itself.
    unsigned int last = --arr->num;
    arr->arr[index] = arr->arr[last];
    removed->release();
}

void ccArrayFastRemoveObject(ccArray* arr, CCObject* object)
{
    // Removes only the first occurrence; an object that is not found changes nothing.
    unsigned int index = ccArrayGetIndexOfObject(arr, object);
    if (index != CC_INVALID_INDEX) {
        ccArrayFastRemoveObjectAtIndex(arr, index);
    }
}

void ccArrayRemoveObject(ccArray* arr, CCObject* object, bool bReleaseObj)
{
    unsigned int index = ccArrayGetIndexOfObject(arr, object);
    if (index != CC_INVALID_INDEX) {
        ccArrayRemoveObjectAtIndex(arr, index, bReleaseObj);
    }
}

void ccArrayRemoveArray(ccArray* arr, ccArray* minusArr)
{
    // Each entry of minusArr removes one occurrence: A A B minus A leaves A B, where
    // ccArrayFullRemoveArray would leave B.
    for (unsigned int i = 0; i < minusArr->num; i++) {
        ccArrayRemoveObject(arr, minusArr->arr[i]);
    }
}

void ccArrayFullRemoveArray(ccArray* arr, ccArray* minusArr)
{
    // back counts the elements removed so far, and survivors move down by that many slots in a
    // single pass. For A B A C minus A, B moves to 0, C moves to 1, and num drops from 4 to 2. The
    // order is kept.
    unsigned int back = 0;
    for (unsigned int i = 0; i < arr->num; i++) {
        if (ccArrayContainsObject(minusArr, arr->arr[i])) {
            arr->arr[i]->release();
            back++;
        } else {
            arr->arr[i - back] = arr->arr[i];
        }
    }
    arr->num -= back;
}

// ---- raw pointer arrays ----

ccCArray* ccCArrayNew(unsigned int capacity)
{
    if (capacity == 0) {
        capacity = 1;
    }
    // The slots are not zeroed, so those at num and beyond hold nothing meaningful.
    void** values = allocateBlock<void*>(capacity, false);
    ccCArray* arr = (ccCArray*)malloc(sizeof(ccCArray));
    if (!arr) {
        free(values);
        throw std::bad_alloc();
    }
    arr->num = 0;
    arr->arr = values;
    arr->max = capacity;
    return arr;
}

// Frees the block and the record but not what the stored pointers refer to. The caller's own
// pointer is not cleared, unlike with ccArrayFree.
void ccCArrayFree(ccCArray* arr)
{
    if (arr == NULL) {
        return;
    }
    ccCArrayRemoveAllValues(arr);
    free(arr->arr);
    free(arr);
}

void ccCArrayDoubleCapacity(ccCArray* arr)
{
    const unsigned int max = doubled(arr->max);
    arr->arr = resizeBlock(arr->arr, max);
    arr->max = max;
}

void ccCArrayEnsureExtraCapacity(ccCArray* arr, unsigned int extra)
{
    const unsigned int max = grownTo(arr->max, arr->num, extra);
    if (max != arr->max) {
        arr->arr = resizeBlock(arr->arr, max);
        arr->max = max;
    }
}

unsigned int ccCArrayGetIndexOfValue(ccCArray* arr, void* value)
{
    for (unsigned int i = 0; i < arr->num; i++) {
        if (arr->arr[i] == value) {
            return i;
        }
    }
    return CC_INVALID_INDEX;
}

bool ccCArrayContainsValue(ccCArray* arr, void* value)
{
    return ccCArrayGetIndexOfValue(arr, value) != CC_INVALID_INDEX;
}

void ccCArrayInsertValueAtIndex(ccCArray* arr, void* value, unsigned int index)
{
    // Only positions 0..num keep the elements contiguous.
    CCAssert(index <= arr->num, "Invalid index. Out of bounds");
    // An index equal to num passes only while a slot is free, which the spare slot kept by
    // inserting and appending provides.
    CCAssert(index < arr->max, "ccCArrayInsertValueAtIndex: invalid index");

    // One slot stays free after the insertion (see ccCArrayAppendValue).
    ccCArrayEnsureExtraCapacity(arr, 2);
    unsigned int remaining = arr->num - index;
    if (remaining > 0) {
        memmove(&arr->arr[index + 1], &arr->arr[index], sizeof(void*) * remaining);
    }
    arr->num++;
    arr->arr[index] = value;
}

void ccCArrayAppendValue(ccCArray* arr, void* value)
{
    // One slot stays free after the store: grown first, so that a growth
    // that fails leaves the array as it was.
    ccCArrayEnsureExtraCapacity(arr, 2);
    // With max 4, a third value fits as it is, while a fourth needs 3 + 2 = 5 slots and has grown
    // the block to 8 by this point.
    arr->arr[arr->num] = value;
    arr->num++;
}

void ccCArrayAppendValueWithResize(ccCArray* arr, void* value)
{
    ccCArrayEnsureExtraCapacity(arr, 1);
    ccCArrayAppendValue(arr, value);
}

void ccCArrayRemoveAllValues(ccCArray* arr)
{
    // Only the count is reset; the block and its capacity stay for reuse.
    arr->num = 0;
}

void ccCArrayRemoveValueAtIndex(ccCArray* arr, unsigned int index)
{
    CCAssert(index < arr->num, "Invalid index. Out of bounds");
    // last is the count after removal, so index + 1 reaches at most the old final slot. Removing
    // index 1 of 4 copies slot 2 to 1 and slot 3 to 2.
    for (unsigned int last = --arr->num; index < last; index++) {
        arr->arr[index] = arr->arr[index + 1];
    }
}

void ccCArrayRemoveValue(ccCArray* arr, void* value)
{
    unsigned int index = ccCArrayGetIndexOfValue(arr, value);
    if (index != CC_INVALID_INDEX) {
        ccCArrayRemoveValueAtIndex(arr, index);
    }
}

NS_CC_END
