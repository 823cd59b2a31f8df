#ifndef ENGINE2D_ARRAY_H
#define ENGINE2D_ARRAY_H

#include "CCSettler.h"
#include "ccCArray.h"

NS_CC_BEGIN

// Walks an engine array from the first element; stops at the first NULL one.
#define CCARRAY_FOREACH(__array__, __object__) \
    if ((__array__) && ((__array__)->settle(), (__array__)->data->num > 0)) \
    for (engine2d::CCObject** __arr__ = (__array__)->data->arr, **__end__ = (__array__)->data->arr + (__array__)->data->num - 1; \
         __arr__ <= __end__ && (((__object__) = *__arr__) != NULL); \
         __arr__++)

#define CCARRAY_FOREACH_REVERSE(__array__, __object__) \
    if ((__array__) && ((__array__)->settle(), (__array__)->data->num > 0)) \
    for (engine2d::CCObject** __arr__ = (__array__)->data->arr + (__array__)->data->num - 1, **__end__ = (__array__)->data->arr; \
         __arr__ >= __end__ && (((__object__) = *__arr__) != NULL); \
         __arr__--)

// The reference-counted ordered container of the engine.
class CC_DLL CCArray : public CCObject
{
public:
    CCArray();
    explicit CCArray(unsigned int capacity);
    ~CCArray();

    static CCArray* create();
    // Appends the arguments up to the first NULL; NULL when the first is NULL.
    static CCArray* create(CCObject* pObject, ...);
    static CCArray* createWithObject(CCObject* pObject);
    static CCArray* createWithCapacity(unsigned int capacity);
    // A deep copy of otherArray.
    static CCArray* createWithArray(CCArray* otherArray);
    // The property list whose root is an array (see CCFileUtils), autoreleased.
    static CCArray* createWithContentsOfFile(const char* pFileName);
    // The same, owned by the caller (not autoreleased).
    static CCArray* createWithContentsOfFileThreadSafe(const char* pFileName);

    bool init();
    bool initWithObject(CCObject* pObject);
    bool initWithObjects(CCObject* pObject, ...);
    bool initWithCapacity(unsigned int capacity);
    bool initWithArray(CCArray* otherArray);

    // Querying
    unsigned int count() const;
    unsigned int capacity() const;
    unsigned int indexOfObject(CCObject* object) const;
    CCObject* objectAtIndex(unsigned int index);
    CCObject* lastObject();
    CCObject* randomObject();
    bool containsObject(CCObject* object) const;
    // Equal when both hold the same number of elements and each pair isEqual.
    bool isEqualToArray(CCArray* pOtherArray);

    // Adding
    void addObject(CCObject* object);
    void addObjectsFromArray(CCArray* otherArray);
    void insertObject(CCObject* object, unsigned int index);

    // Removing
    void removeLastObject(bool bReleaseObj = true);
    void removeObject(CCObject* object, bool bReleaseObj = true);
    void removeObjectAtIndex(unsigned int index, bool bReleaseObj = true);
    void removeObjectsInArray(CCArray* otherArray);
    void removeAllObjects();
    void fastRemoveObject(CCObject* object);
    void fastRemoveObjectAtIndex(unsigned int index);

    // Rearranging
    void exchangeObject(CCObject* object1, CCObject* object2);
    void exchangeObjectAtIndex(unsigned int index1, unsigned int index2);
    void replaceObjectAtIndex(unsigned int uIndex, CCObject* pObject, bool bReleaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    virtual CCObject* copyWithZone(CCZone* pZone);

    // An array that the engine reads as one class of element (a node's
    // children, a spline's points, a toggle's items) names that class and
    // its test; the script bindings refuse every other object before it
    // goes in. The engine's own insertions are of the class already, so its
    // readers test nothing. A plain array takes any object.
    typedef bool (*ElementTest)(const CCObject* object);
    void setElementClass(const char* className, ElementTest test);
    const char* getElementClass() const { return m_pszElementClass; }
    ElementTest getElementTest() const { return m_pfnElementTest; }
    bool takes(const CCObject* object) const
    {
        return m_pfnElementTest == NULL || (object != NULL && m_pfnElementTest(object));
    }
    // An array that is part of the engine's structure (a node's children,
    // a batch node's descendants) is changed by its owner only: the script
    // bindings refuse every change to it (its elements' parents and atlas
    // slots would no longer match it).
    void setKeptByEngine(bool kept) { m_bKeptByEngine = kept; }
    bool isKeptByEngine() const { return m_bKeptByEngine; }
    // An array that a container keeps as part of its structure (a toggle's
    // items) names the reference it keeps to each element as a hold of the
    // array (CCStructuralHold.h), from now on: the elements it holds already
    // too. The container names its own hold on the array.
    void nameHolds();

    // Every change that allocates (an element added, inserted or copied in,
    // the array made anew) is whole or not made at all: when memory runs out
    // it throws std::bad_alloc, the array, its elements' references and its
    // holds as they were.

    // An owner that leaves this array unsettled for a while (holes, NULL
    // elements) until settled: every method settles it first. Code that
    // reads `data` directly settles it first, as CCARRAY_FOREACH does.
    void setSettler(CCSettler* settler) { m_pSettler = settler; }
    CCSettler* settler() const { return m_pSettler; }
    void settle() const
    {
        if (m_pSettler) {
            m_pSettler->settle();
        }
    }

    // The index that randomObject picks for a draw r in [0, 1]; 1.0 counts as 0.
    static unsigned int randomIndexFor(unsigned int count, float r);

public:
    ccArray* data;

private:
    // Names the holds of the elements [from, to): all of them, or none
    // (std::bad_alloc) when memory runs out.
    void takeHolds(unsigned int from, unsigned int to);
    // Makes fresh (its elements retained) the array's data: the holds of
    // the new elements are named first, then the old elements let go.
    void replaceData(ccArray* fresh);

    const char* m_pszElementClass;
    ElementTest m_pfnElementTest;
    bool m_bKeptByEngine;
    bool m_bNamesHolds;
    CCSettler* m_pSettler;
};

// The element test of an array of T (for setElementClass).
template <class T>
bool ccObjectIsA(const CCObject* object)
{
    return dynamic_cast<const T*>(object) != NULL;
}

NS_CC_END

#endif
