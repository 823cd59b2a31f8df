#ifndef ENGINE2D_AUTORELEASE_POOL_H
#define ENGINE2D_AUTORELEASE_POOL_H

#include "CCObject.h"

NS_CC_BEGIN

class CCArray;

// Holds one reference per autorelease of an object until clear().
class CC_DLL CCAutoreleasePool : public CCObject
{
    CCArray* m_pManagedObjectArray;

public:
    CCAutoreleasePool(void);
    ~CCAutoreleasePool(void);

    void addObject(CCObject* pObject);
    void removeObject(CCObject* pObject);
    void clear();
    unsigned int count() const;
};

// The stack of pools; the director pushes one and pops once per drawn frame.
class CC_DLL CCPoolManager
{
    CCArray* m_pReleasePoolStack;
    CCAutoreleasePool* m_pCurReleasePool;

    CCAutoreleasePool* getCurReleasePool();

public:
    CCPoolManager();
    ~CCPoolManager();
    void finalize();
    void push();
    void pop();

    void removeObject(CCObject* pObject);
    void addObject(CCObject* pObject);

    // The pool that autorelease() fills now, or NULL when none was pushed yet.
    CCAutoreleasePool* currentPool() const { return m_pCurReleasePool; }
    unsigned int poolCount() const;

    static CCPoolManager* sharedPoolManager();
    static void purgePoolManager();

    friend class CCAutoreleasePool;
};

NS_CC_END

#endif
