/*
 * Defers releases: an autoreleased object's reference moves into the current pool and is dropped
 * when that pool is cleared. The manager keeps pools on a stack and sends additions to the top
 * one, which it also caches as the current pool. Popping clears that pool and returns to the one
 * below. Each object carries a counter of its pool entries, which adding raises and clearing
 * lowers.
 */
#include "CCAutoreleasePool.h"

#include "CCArray.h"

NS_CC_BEGIN

static CCPoolManager* s_pPoolManager = NULL;

CCAutoreleasePool::CCAutoreleasePool(void)
{
    m_pManagedObjectArray = new CCArray();
}

CCAutoreleasePool::~CCAutoreleasePool(void)
{
    CC_SAFE_DELETE(m_pManagedObjectArray);
}

void CCAutoreleasePool::addObject(CCObject* pObject)
{
    // A pool that cannot grow for memory lets the reference go at once (as
    // it would have later) and says so: the caller's creation or change
    // fails whole (std::bad_alloc), and nothing leaks.
    try {
        m_pManagedObjectArray->addObject(pObject);
    } catch (...) {
        pObject->release();
        throw;
    }

    // An object that arrives with count 1 is at 2 once the array has retained it, and the release
    // below brings it back to 1, now owned by the pool.
    CCAssert(pObject->m_uReference > 1, "reference count should be greater than 1");
    ++(pObject->m_uAutoReleaseCount);
    pObject->release(); // the pool's reference replaces the caller's
}

void CCAutoreleasePool::removeObject(CCObject* pObject)
{
    // An object autoreleased three times has three entries, so three removals are made. Passing
    // false takes each entry out without releasing the object.
    for (unsigned int i = 0, n = pObject->autoreleaseCount(); i < n; ++i) {
        m_pManagedObjectArray->removeObject(pObject, false);
    }
}

void CCAutoreleasePool::clear()
{
    unsigned int n = m_pManagedObjectArray->count();
    if (n == 0) {
        return;
    }
    // All counters are lowered before anything is released, because removeAllObjects may destroy
    // the objects. One that was added twice is met twice here and lowered by two.
    for (unsigned int i = n; i-- > 0;) {
        CCObject* pObj = m_pManagedObjectArray->objectAtIndex(i);
        --(pObj->m_uAutoReleaseCount);
    }
    m_pManagedObjectArray->removeAllObjects();
}

unsigned int CCAutoreleasePool::count() const
{
    return m_pManagedObjectArray->count();
}

CCPoolManager* CCPoolManager::sharedPoolManager()
{
    if (s_pPoolManager == NULL) {
        s_pPoolManager = new CCPoolManager();
    }
    return s_pPoolManager;
}

void CCPoolManager::purgePoolManager()
{
    CC_SAFE_DELETE(s_pPoolManager);
}

CCPoolManager::CCPoolManager()
{
    m_pReleasePoolStack = new CCArray();
    m_pCurReleasePool = 0;
}

CCPoolManager::~CCPoolManager()
{
    finalize();

    // The bottom pool is released last, with no current pool left.
    m_pCurReleasePool = 0;
    if (m_pReleasePoolStack->count() > 0) {
        m_pReleasePoolStack->removeObjectAtIndex(0);
    }
    CC_SAFE_DELETE(m_pReleasePoolStack);
}

void CCPoolManager::finalize()
{
    // The pools are emptied but stay on the stack.
    unsigned int n = m_pReleasePoolStack->count();
    for (unsigned int i = 0; i < n; ++i) {
        CCAutoreleasePool* pPool = (CCAutoreleasePool*)m_pReleasePoolStack->objectAtIndex(i);
        if (!pPool) {
            break;
        }
        pPool->clear();
    }
}

void CCPoolManager::push()
{
    CCAutoreleasePool* pPool = new CCAutoreleasePool(); // count 1
    try {
        m_pReleasePoolStack->addObject(pPool);          // count 2
    } catch (...) {
        pPool->release();
        throw;
    }
    // Set only once the stack holds the pool, so a failed push leaves the previous pool current.
    // This pointer owns no reference.
    m_pCurReleasePool = pPool;
    pPool->release();                                   // the stack is the owner
}

void CCPoolManager::pop()
{
    if (!m_pCurReleasePool) {
        return;
    }

    m_pCurReleasePool->clear();

    unsigned int nCount = m_pReleasePoolStack->count();
    // The bottom pool is cleared but never popped. With three pools, index 2 is removed and index
    // 1 becomes current.
    if (nCount > 1) {
        m_pReleasePoolStack->removeObjectAtIndex(nCount - 1);
        m_pCurReleasePool = (CCAutoreleasePool*)m_pReleasePoolStack->objectAtIndex(nCount - 2);
    }
}

void CCPoolManager::removeObject(CCObject* pObject)
{
    CCAssert(m_pCurReleasePool, "current auto release pool should not be null");
    m_pCurReleasePool->removeObject(pObject);
}

void CCPoolManager::addObject(CCObject* pObject)
{
    getCurReleasePool()->addObject(pObject);
}

CCAutoreleasePool* CCPoolManager::getCurReleasePool()
{
    // The first pool is made on demand, so an object can be added before any explicit push.
    if (!m_pCurReleasePool) {
        push();
    }
    CCAssert(m_pCurReleasePool, "current auto release pool should not be null");
    return m_pCurReleasePool;
}

unsigned int CCPoolManager::poolCount() const
{
    return m_pReleasePoolStack->count();
}

NS_CC_END
