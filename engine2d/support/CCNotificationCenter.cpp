#include "CCNotificationCenter.h"

#include <iterator>
#include <new>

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
}

CCNotificationCenter::~CCNotificationCenter()
{
    releaseScriptHandler();
    for (auto& named : m_observersByName) {
        for (CCNotificationObserver* pObserver : named.second.order) {
            pObserver->m_bRemoved = true;
            pObserver->release();
        }
    }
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

void CCNotificationCenter::addObserver(CCObject* target, SEL_CallFuncO selector, const char* name,
                                       CCObject* obj)
{
    if (name == NULL) {
        CCLog("CCNotificationCenter::addObserver: no notification name");
        return;
    }
    // Whole or not at all: when memory runs out (std::bad_alloc) what was
    // made for the observer goes again.
    NamedObservers::iterator it = findNamed(name);
    const bool made = it == m_observersByName.end();
    if (made) {
        it = m_observersByName.emplace(name, NameObservers()).first;
    } else if (it->second.byTarget.count(target) != 0) {
        return;
    }
    NameObservers& named = it->second;
    CCNotificationObserver* pObserver = NULL;
    try {
        pObserver = new CCNotificationObserver(target, selector, name, obj);
        named.order.push_back(pObserver);
        try {
            named.byTarget[target] = std::prev(named.order.end());
        } catch (...) {
            named.order.pop_back();
            throw;
        }
    } catch (...) {
        CC_SAFE_RELEASE(pObserver);
        if (made) {
            m_observersByName.erase(it);
        }
        throw;
    }
}

// The name's entry. The look-up makes a key of the name (a copy, for a long
// name); when memory runs out for it the entries are compared one by one:
// a removal, from a destructor too, never fails.
CCNotificationCenter::NamedObservers::iterator CCNotificationCenter::findNamed(const char* name)
{
    try {
        return m_observersByName.find(name);
    } catch (const std::bad_alloc&) {
        for (NamedObservers::iterator it = m_observersByName.begin(); it != m_observersByName.end(); ++it) {
            if (it->first == name) {
                return it;
            }
        }
        return m_observersByName.end();
    }
}

void CCNotificationCenter::removeObserver(CCObject* target, const char* name)
{
    if (name == NULL) {
        return;
    }
    auto named = findNamed(name);
    if (named == m_observersByName.end()) {
        return;
    }
    auto found = named->second.byTarget.find(target);
    if (found == named->second.byTarget.end()) {
        return;
    }
    CCNotificationObserver* pObserver = *found->second;
    named->second.order.erase(found->second);
    named->second.byTarget.erase(found);
    if (named->second.order.empty()) {
        m_observersByName.erase(named);
    }
    pObserver->m_bRemoved = true;
    pObserver->release();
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

// Kept out of the post's own frame (never inlined): a post that a script's
// handler posts again from inside nests one frame per level, and the room on
// the C stack is what ends such a recursion.
__attribute__((noinline)) CCArray* CCNotificationCenter::snapshotOf(const char* name)
{
    auto named = m_observersByName.find(name);
    if (named == m_observersByName.end()) {
        return NULL;
    }
    CCArray* pSnapshot = new CCArray((unsigned int)named->second.order.size());
    for (CCNotificationObserver* pObserver : named->second.order) {
        pSnapshot->addObject(pObserver);
    }
    return pSnapshot;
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
    // retained snapshot of the name's observers, in the order they were added,
    // and keep the centre alive until the post is over.
    retain();
    if (CCArray* pSnapshot = snapshotOf(name)) {
        CCObject* pObj = NULL;
        CCARRAY_FOREACH(pSnapshot, pObj) {
            CCNotificationObserver* pObserver = static_cast<CCNotificationObserver*>(pObj);
            if (!pObserver->m_bRemoved
                && (pObserver->m_object == object || pObserver->m_object == NULL || object == NULL)) {
                pObserver->performSelector(object);
            }
        }
        pSnapshot->release();
    }

    if (m_scriptHandler != 0) {
        CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (pEngine) {
            pEngine->executeNotificationEvent(this, name);
        }
    }
    release();
}

NS_CC_END
