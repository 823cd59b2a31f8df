#ifndef ENGINE2D_OBJECT_H
#define ENGINE2D_OBJECT_H

// The root of the engine's reference-counted object model.

#include <cstdint>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCZone;
class CCObject;
class CCNode;
class CCEvent;

// The copy protocol. Classes that can be copied override copyWithZone.
class CC_DLL CCCopying
{
public:
    virtual ~CCCopying() {}
    // Not copyable unless overridden: asserts.
    virtual CCObject* copyWithZone(CCZone* pZone);
};

// Reference-counted object. Created with count 1 owned by the creator;
// release() at count 1 destroys it. Main thread only, except that a worker
// may construct an object and hand it over without touching its counts.
class CC_DLL CCObject : public CCCopying
{
public:
    // Process-unique id: from one atomic 64-bit counter, never 0, never reused.
    uint64_t m_uID;
    // 0 until the object is first pushed to the scripts, then its id.
    int64_t m_nLuaID;

protected:
    unsigned int m_uReference;
    // The count reached zero (see release).
    void going(void);
    // The low 29 bits count the pending autoreleases; the top three bits are
    // the watch state of CCObjectWatch (CCStructuralHold.h).
    unsigned int m_uAutoReleaseCount;

    enum : unsigned int {
        kAutoReleaseCountMask = 0x1fffffffu,
        kWatchedFlag = 0x80000000u,
        kNamedHoldsFlag = 0x40000000u,   // holds or is held by a named hold
        kQueuedFlag = 0x20000000u,
    };

public:
    CCObject(void);
    virtual ~CCObject(void);

    void release(void);
    void retain(void);
    // Hands the caller's reference to the current pool. A pool that cannot
    // grow for memory lets the reference go at once and throws
    // std::bad_alloc (the object may be gone then).
    CCObject* autorelease(void);
    CCObject* copy(void);
    bool isSingleReference(void) const;
    unsigned int retainCount(void) const;
    // The count reached zero: the object is being destroyed, or waits in the
    // queue to be. Pointers that do not hold it (a child's parent) may still
    // name it; it is no more the scripts' to reach.
    bool isGoing(void) const { return m_uReference == 0; }
    virtual bool isEqual(const CCObject* pObject);
    virtual void update(float dt) { CC_UNUSED_PARAM(dt); }

    // Autoreleases still pending for this object.
    unsigned int autoreleaseCount(void) const { return m_uAutoReleaseCount & kAutoReleaseCountMask; }

    // Destructions nest: a destructor releases what the object held, which
    // may be the last reference of an object that holds another, and so on
    // (a chain of user objects, arrays in arrays, actions in actions). Up to
    // kNestedDestructions levels run inside one another as usual; an object
    // whose count reaches zero deeper than that is queued on this thread and
    // destroyed when the outer destruction has returned, so a chain of any
    // length costs a bounded stack. Objects released within one destructor
    // are destroyed in the order they were released, each one's own releases
    // before the next one's.
    static const unsigned int kNestedDestructions = 64;
    // Destroys every object queued on this thread now (an owner that must
    // see its parts gone before it goes on calls this).
    static void finishQueuedDestructions(void);
    // Objects queued on this thread and not destroyed yet.
    static unsigned int queuedDestructions(void);

    friend class CCAutoreleasePool;
    friend class CCObjectWatch;
};

#if defined(__x86_64__)
// Points, sizes and rects derive from CCObject and are copied in bulk: its
// size stays as it is.
static_assert(sizeof(CCObject) == 32, "CCObject keeps its size");
#endif

// Member-function pointer types used by schedulers, actions and menus.
typedef void (CCObject::*SEL_SCHEDULE)(float);
typedef void (CCObject::*SEL_CallFunc)();
typedef void (CCObject::*SEL_CallFuncN)(CCNode*);
typedef void (CCObject::*SEL_CallFuncND)(CCNode*, void*);
typedef void (CCObject::*SEL_CallFuncO)(CCObject*);
typedef void (CCObject::*SEL_MenuHandler)(CCObject*);
typedef void (CCObject::*SEL_EventHandler)(CCEvent*);
typedef int (CCObject::*SEL_Compare)(CCObject*);

#define schedule_selector(_SELECTOR) (engine2d::SEL_SCHEDULE)(&_SELECTOR)
#define callfunc_selector(_SELECTOR) (engine2d::SEL_CallFunc)(&_SELECTOR)
#define callfuncN_selector(_SELECTOR) (engine2d::SEL_CallFuncN)(&_SELECTOR)
#define callfuncND_selector(_SELECTOR) (engine2d::SEL_CallFuncND)(&_SELECTOR)
#define callfuncO_selector(_SELECTOR) (engine2d::SEL_CallFuncO)(&_SELECTOR)
#define menu_selector(_SELECTOR) (engine2d::SEL_MenuHandler)(&_SELECTOR)
#define event_selector(_SELECTOR) (engine2d::SEL_EventHandler)(&_SELECTOR)
#define compare_selector(_SELECTOR) (engine2d::SEL_Compare)(&_SELECTOR)

// The object being copied.
class CC_DLL CCZone
{
public:
    CCZone(CCObject* pObject = NULL) : m_pCopyObject(pObject) {}
    CCObject* m_pCopyObject;
};

NS_CC_END

#endif
