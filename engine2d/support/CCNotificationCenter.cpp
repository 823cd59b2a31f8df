#include "CCNotificationCenter.h"

#include "CCArray.h"
#include "CCCommon.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

static CCNotificationCenter* s_sharedNotifCenter = NULL;

CCNotificationObserver::CCNotificationObserver(CCObject* target, SEL_CallFuncO selector,
                                               const char* name, CCObject* obj)
    : m_target(target)
    , m_selector(selector)
    , m_name(name ? name : "")
    , m_object(obj)
    , m_bRemoved(false)
{
}

CCNotificationObserver::~CCNotificationObserver()
{
}

void CCNotificationObserver::performSelector(CCObject* obj)
{
    if (m_target == NULL || m_selector == NULL) {
        return;
    }
    (m_target->*m_selector)(obj ? obj : m_object);
}

CCNotificationCenter::CCNotificationCenter()
    : m_scriptHandler(0)
{
    m_observers = CCArray::createWithCapacity(3);
    m_observers->retain();
}

CCNotificationCenter::~CCNotificationCenter()
{
    releaseScriptHandler();
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_observers, pObj) {
        static_cast<CCNotificationObserver*>(pObj)->m_bRemoved = true;
    }
    m_observers->release();
}

CCNotificationCenter* CCNotificationCenter::sharedNotificationCenter()
{
    if (!s_sharedNotifCenter) {
        s_sharedNotifCenter = new CCNotificationCenter();
    }
    return s_sharedNotifCenter;
}

void CCNotificationCenter::purgeNotificationCenter()
{
    // Cleared first: a post in progress holds its own reference, and code run
    // by the release must not reach the dying centre through the singleton.
    CCNotificationCenter* pCenter = s_sharedNotifCenter;
    s_sharedNotifCenter = NULL;
    CC_SAFE_RELEASE(pCenter);
}

bool CCNotificationCenter::observerExisted(CCObject* target, const char* name)
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_observers, pObj) {
        CCNotificationObserver* pObserver = static_cast<CCNotificationObserver*>(pObj);
        if (pObserver->m_name == name && pObserver->m_target == target) {
            return true;
        }
    }
    return false;
}

void CCNotificationCenter::addObserver(CCObject* target, SEL_CallFuncO selector, const char* name,
                                       CCObject* obj)
{
    if (name == NULL) {
        CCLog("CCNotificationCenter::addObserver: no notification name");
        return;
    }
    if (observerExisted(target, name)) {
        return;
    }
    CCNotificationObserver* pObserver = new CCNotificationObserver(target, selector, name, obj);
    pObserver->autorelease();
    m_observers->addObject(pObserver);
}

void CCNotificationCenter::removeObserver(CCObject* target, const char* name)
{
    if (name == NULL) {
        return;
    }
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_observers, pObj) {
        CCNotificationObserver* pObserver = static_cast<CCNotificationObserver*>(pObj);
        if (pObserver->m_name == name && pObserver->m_target == target) {
            pObserver->m_bRemoved = true;
            m_observers->removeObject(pObserver);
            return;
        }
    }
}

void CCNotificationCenter::releaseScriptHandler()
{
    if (m_scriptHandler == 0) {
        return;
    }
    int handler = m_scriptHandler;
    m_scriptHandler = 0;
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine) {
        pEngine->removeScriptHandler(handler);
    }
}

void CCNotificationCenter::registerScriptObserver(int handler)
{
    // Releasing the id about to be stored would leave the centre holding a
    // released handler.
    if (handler == m_scriptHandler) {
        return;
    }
    releaseScriptHandler();
    m_scriptHandler = handler;
}

void CCNotificationCenter::unregisterScriptObserver()
{
    releaseScriptHandler();
}

void CCNotificationCenter::postNotification(const char* name)
{
    postNotification(name, NULL);
}

void CCNotificationCenter::postNotification(const char* name, CCObject* object)
{
    if (name == NULL) {
        CCLog("CCNotificationCenter::postNotification: no notification name");
        return;
    }
    // The calls below may add or remove observers, or purge the centre: walk a
    // retained snapshot and keep the centre alive until the post is over.
    retain();
    CCArray* pSnapshot = new CCArray(m_observers->count());
    pSnapshot->addObjectsFromArray(m_observers);

    CCObject* pObj = NULL;
    CCARRAY_FOREACH(pSnapshot, pObj) {
        CCNotificationObserver* pObserver = static_cast<CCNotificationObserver*>(pObj);
        if (pObserver->m_bRemoved || pObserver->m_name != name) {
            continue;
        }
        if (pObserver->m_object == object || pObserver->m_object == NULL || object == NULL) {
            pObserver->performSelector(object);
        }
    }
    pSnapshot->release();

    if (m_scriptHandler != 0) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeNotificationEvent(this, name);
        }
    }
    release();
}

NS_CC_END
