#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// The host's one instance, its end (finalizers, then the state closed), and
// the records of objects and handler ids it drops or copies.

extern "C" {
#include "lauxlib.h"
}

#include "CCObject.h"
#include "tolua_fix.h"
#include "bindings/KeptPeers.h"
#include "bindings/LuaBindingSupport.h"

NS_CC_BEGIN

namespace {

CCLuaEngine* s_defaultEngine = NULL;

} // namespace

using namespace lua_host;

CCLuaEngine* CCLuaEngine::defaultEngine()
{
    if (!s_defaultEngine) {
        CCLuaEngine* pEngine = new CCLuaEngine();
        pEngine->init();
        s_defaultEngine = pEngine;
    }
    return s_defaultEngine;
}

CCLuaEngine::CCLuaEngine()
    : m_state(NULL)
    , m_bClosing(false)
{
}

CCLuaEngine::~CCLuaEngine()
{
    // Finalizers run while the state closes; one may let an engine object go
    // whose handle a later one calls. The state stays this engine's until
    // lua_close returns, so such an object's handles are invalidated as
    // during play. Only then is it forgotten.
    if (m_state) {
        // First the finalizers of values nothing refers to any more, in full
        // collections run as protected calls: a finalizer's error is then
        // reported as any handler's. A collection cut short by one is made
        // again until one runs through (each error ran one finalizer).
        lua_State* L = m_state;
        const int top = lua_gettop(L);
        for (int attempt = 0; attempt < 10 * kProtectedAttempts && lua_checkstack(L, 2); ++attempt) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
            // Made again only after a run-time error (a finalizer's).
            if (!lua_isfunction(L, -1) || protectedCall(0, 0) != LUA_ERRRUN) {
                break;
            }
        }
        lua_settop(L, top);
        m_bClosing = true;
        lua_close(m_state);
        m_state = NULL;
        m_bClosing = false;
    }
    if (s_defaultEngine == this) {
        s_defaultEngine = NULL;
    }
}

namespace {

// The removal of a destroyed object's records, run protected: the tables'
// names are pushed as strings, which may step the collector.
void removeObjectRecords(lua_State* L, void* data)
{
    CCObject* pObj = static_cast<CCObject*>(data);
    // Its delegate and protocol handles go with it, emptied first: that
    // takes no step of the collector, whose finalizers could reach them.
    bind::dropSubobjectHandles(L, pObj->m_nLuaID);
    toluafix_remove_ccobject_by_refid(L, pObj->m_nLuaID);
    bind::forgetEmbedded(L, pObj);
}

} // namespace

void CCLuaEngine::removeScriptObjectByCCObject(CCObject* pObj)
{
    // Called from the object's destructor, anywhere in the engine: no Lua
    // error may leave here. The removal runs protected; a finalizer's error
    // cuts it short after the finalizer has run (and been reported), so it
    // is made again, and each time one finalizer fewer is pending.
    if (m_state && pObj) {
        bind::ObjectRemovalScope removal;
        runProtectedToTheEnd(removeObjectRecords, pObj);
    }
}

void CCLuaEngine::removeScriptHandler(int nHandler)
{
    if (m_state) {
        toluafix_remove_function_by_refid(m_state, nHandler);
    }
}

int CCLuaEngine::copyScriptHandler(int nHandler)
{
    if (!m_state || nHandler == 0) {
        return 0;
    }
    const int top = lua_gettop(m_state);
    toluafix_get_function_by_refid(m_state, nHandler);
    const int copy = toluafix_ref_function(m_state, -1, 0);
    lua_settop(m_state, top);
    return copy;
}

NS_CC_END
