#include "CCObject.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCScriptSupport.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

namespace {
// Ids must stay unique when worker threads construct objects too.
std::atomic<uint64_t> s_uObjectCount(0);

// Destructions running on this thread now, and the objects whose count
// reached zero too deep to be destroyed at once. Per thread: a worker that
// destroys what it made never meets the main thread's queue.
thread_local unsigned int t_uDestroying = 0;
thread_local std::vector<CCObject*> t_queuedDestructions;

void destroyNow(CCObject* pObject)
{
    ++t_uDestroying;
    delete pObject;
    --t_uDestroying;
}

// Queued objects are popped from the back. What one outer destruction queued
// is turned around, so that objects go in the order they were released and
// what each one queues goes before its later siblings.
void destroyInOrder(CCObject* pObject)
{
    std::vector<CCObject*>& queue = t_queuedDestructions;
    const size_t mark = queue.size();
    destroyNow(pObject);
    if (queue.size() > mark + 1) {
        std::reverse(queue.begin() + mark, queue.end());
    }
}

void destroyQueued(void)
{
    std::vector<CCObject*>& queue = t_queuedDestructions;
    while (!queue.empty()) {
        CCObject* pObject = queue.back();
        queue.pop_back();
        destroyInOrder(pObject);
    }
}
} // namespace

void CCObject::finishQueuedDestructions(void)
{
    destroyQueued();
}

unsigned int CCObject::queuedDestructions(void)
{
    return (unsigned int)t_queuedDestructions.size();
}

CCObject* CCCopying::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    CCAssert(0, "not implement");
    return 0;
}

CCObject::CCObject(void)
    : m_uID(++s_uObjectCount)
    , m_nLuaID(0)
    , m_uReference(1)
    , m_uAutoReleaseCount(0)
{
}

CCObject::~CCObject(void)
{
    if (autoreleaseCount() > 0) {
        CCPoolManager::sharedPoolManager()->removeObject(this);
    }
    if (m_uAutoReleaseCount & kWatchedFlag) {
        CCObjectWatch::ended(this);
    }
    if (m_uAutoReleaseCount & kNamedHoldsFlag) {
        CCObjectWatch::forgetHolds(this);
    }

    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getEngineForObjects();
    if (pEngine && (m_nLuaID != 0 || pEngine->getScriptType() == kScriptTypeJavascript)) {
        pEngine->removeScriptObjectByCCObject(this);
    }
}

// The count reached zero: the object goes, at once or from the queue. Script
// code can run before its destructors do or while they run (the destruction
// of what it holds lets the scripts' collector step, and finalizers run), so
// its script handles are dropped now, while it is whole: no script reaches an
// object half destroyed or waiting in the queue (a call on its handle is the
// error a destroyed object's is), and the watch that decides whether the
// game holds it forgets it. A handle pushed again during its destruction is
// dropped by the destructor as before.
void CCObject::going(void)
{
    if (m_uAutoReleaseCount & kWatchedFlag) {
        CCObjectWatch::ended(this);
    }
    // (An engine that hears of every object, pushed or not, hears of its end
    // once, from the destructor.)
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getEngineForObjects();
    if (pEngine && m_nLuaID != 0 && pEngine->getScriptType() != kScriptTypeJavascript) {
        pEngine->removeScriptObjectByCCObject(this);
        m_nLuaID = 0;
    }
}

CCObject* CCObject::copy()
{
    return copyWithZone(0);
}

void CCObject::release(void)
{
    CCAssert(m_uReference > 0, "reference count should greater than 0");
    --m_uReference;
    if (m_uReference == 0) {
        going();
        if (t_uDestroying >= kNestedDestructions) {
            // Queued (release may run in a destructor: a queue that cannot
            // grow for memory destroys the object now instead, one level
            // deeper, rather than throw).
            try {
                t_queuedDestructions.push_back(this);
                return;
            } catch (const std::bad_alloc&) {
            }
            destroyNow(this);
            return;
        }
        if (t_uDestroying > 0) {
            destroyNow(this);
        } else {
            destroyInOrder(this);
            destroyQueued();
        }
    } else if (m_uAutoReleaseCount & kWatchedFlag) {
        CCObjectWatch::changed(this);
    }
}

void CCObject::retain(void)
{
    CCAssert(m_uReference > 0, "reference count should greater than 0");
    ++m_uReference;
    if (m_uAutoReleaseCount & kWatchedFlag) {
        CCObjectWatch::changed(this);
    }
}

CCObject* CCObject::autorelease(void)
{
    CCPoolManager::sharedPoolManager()->addObject(this);
    return this;
}

bool CCObject::isSingleReference(void) const
{
    return m_uReference == 1;
}

unsigned int CCObject::retainCount(void) const
{
    return m_uReference;
}

bool CCObject::isEqual(const CCObject* pObject)
{
    return this == pObject;
}

NS_CC_END
