#include "CCScriptSupport.h"

#include <atomic>
#include <mutex>

NS_CC_BEGIN

// Every object's destructor asks for the manager, and workers may destroy the
// objects they made, so creating it must be race-free.
static std::atomic<CCScriptEngineManager*> s_pSharedScriptEngineManager(NULL);
static std::mutex s_managerMutex;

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
    CCScriptEngineProtocol* pEngine = m_pScriptEngine;
    m_pScriptEngine = NULL;
    delete pEngine;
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
    std::lock_guard<std::mutex> lock(s_managerMutex);
    delete s_pSharedScriptEngineManager.exchange(NULL);
}

NS_CC_END
