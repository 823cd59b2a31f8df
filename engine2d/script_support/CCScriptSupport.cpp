#include "CCScriptSupport.h"

#include <atomic>
#include <mutex>

NS_CC_BEGIN

// Every object's destructor asks for the manager, and workers may destroy the
// objects they made, so creating it must be race-free.
static std::atomic<CCScriptEngineManager*> s_pSharedScriptEngineManager(NULL);
static std::mutex s_managerMutex;

CCScriptHandlerEntry* CCScriptHandlerEntry::create(int nHandler)
{
    CCScriptHandlerEntry* pEntry = new CCScriptHandlerEntry(nHandler);
    pEntry->autorelease();
    return pEntry;
}

CCScriptHandlerEntry::CCScriptHandlerEntry(int nHandler)
    : m_nHandler(nHandler)
{
    static std::atomic<int> newEntryId(0);
    m_nEntryId = ++newEntryId;
}

CCScriptHandlerEntry::~CCScriptHandlerEntry()
{
    // At exit, and in tests, there may be no engine to hand the id back to.
    CCScriptEngineProtocol* pEngine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (pEngine && m_nHandler != 0) {
        pEngine->removeScriptHandler(m_nHandler);
    }
}

CCTouchScriptHandlerEntry* CCTouchScriptHandlerEntry::create(int nHandler, bool bIsMultiTouches,
                                                             int nPriority, bool bSwallowsTouches)
{
    CCTouchScriptHandlerEntry* pEntry = new CCTouchScriptHandlerEntry(nHandler);
    pEntry->init(bIsMultiTouches, nPriority, bSwallowsTouches);
    pEntry->autorelease();
    return pEntry;
}

CCTouchScriptHandlerEntry::CCTouchScriptHandlerEntry(int nHandler)
    : CCScriptHandlerEntry(nHandler)
    , m_bIsMultiTouches(false)
    , m_nPriority(0)
    , m_bSwallowsTouches(false)
{
}

CCTouchScriptHandlerEntry::~CCTouchScriptHandlerEntry()
{
}

bool CCTouchScriptHandlerEntry::init(bool bIsMultiTouches, int nPriority, bool bSwallowsTouches)
{
    m_bIsMultiTouches = bIsMultiTouches;
    m_nPriority = nPriority;
    m_bSwallowsTouches = bSwallowsTouches;
    return true;
}

CCScriptEngineManager::~CCScriptEngineManager()
{
    removeScriptEngine();
}

void CCScriptEngineManager::setScriptEngine(CCScriptEngineProtocol* pScriptEngine)
{
    if (pScriptEngine == m_pScriptEngine) {
        return;
    }
    removeScriptEngine();
    m_pScriptEngine = pScriptEngine;
}

void CCScriptEngineManager::removeScriptEngine()
{
    // Clear the slot first so the engine's destructor sees no installed engine.
    // Objects that go meanwhile still tell it of their end.
    CCScriptEngineProtocol* pEngine = m_pScriptEngine;
    m_pScriptEngine = NULL;
    CCScriptEngineProtocol* pOuter = m_pClosingEngine;
    m_pClosingEngine = pEngine;
    delete pEngine;
    m_pClosingEngine = pOuter;
}

CCScriptEngineManager* CCScriptEngineManager::sharedManager()
{
    CCScriptEngineManager* pManager = s_pSharedScriptEngineManager.load(std::memory_order_acquire);
    if (!pManager) {
        std::lock_guard<std::mutex> lock(s_managerMutex);
        pManager = s_pSharedScriptEngineManager.load(std::memory_order_relaxed);
        if (!pManager) {
            pManager = new CCScriptEngineManager();
            s_pSharedScriptEngineManager.store(pManager, std::memory_order_release);
        }
    }
    return pManager;
}

void CCScriptEngineManager::purgeSharedManager()
{
    // The engine goes first and outside the lock: closing it destroys
    // objects whose destructors ask this manager for its engine.
    if (CCScriptEngineManager* pManager = s_pSharedScriptEngineManager.load(std::memory_order_acquire)) {
        pManager->removeScriptEngine();
    }
    std::lock_guard<std::mutex> lock(s_managerMutex);
    delete s_pSharedScriptEngineManager.exchange(NULL);
}

NS_CC_END
