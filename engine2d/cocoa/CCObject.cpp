#include "CCObject.h"

#include <atomic>

#include "CCAutoreleasePool.h"
#include "CCScriptSupport.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

namespace {
// Ids must stay unique when worker threads construct objects too.
std::atomic<uint64_t> s_uObjectCount(0);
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

    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine && (m_nLuaID != 0 || pEngine->getScriptType() == kScriptTypeJavascript)) {
        pEngine->removeScriptObjectByCCObject(this);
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
        delete this;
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
