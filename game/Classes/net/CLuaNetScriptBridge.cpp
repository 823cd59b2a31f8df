#include "CLuaNetScriptBridge.h"

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}
#include "tolua++.h"

#include "CCLuaEngine.h"

using engine2d::CCLuaEngine;

namespace {

CLuaNetScriptBridge s_luaBridge;
CNetScriptBridge* s_pBridge = NULL;

// The types a network object may have been pushed as. Classes derived from
// one another share one handle table, so one entry per hierarchy would do;
// asking each is cheap and does not rely on it.
const char* const kHandleTypes[] = {"CSession", "CConnection", "CPacketConnection", "WorldPacket"};

// The installed Lua host's state, or NULL when none is installed: then no
// script can hold a handle, and none is started just to find that out.
lua_State* installedLuaState()
{
    engine2d::CCScriptEngineProtocol* engine =
        engine2d::CCScriptEngineManager::sharedManager()->getScriptEngine();
    CCLuaEngine* lua = dynamic_cast<CCLuaEngine*>(engine);
    return lua ? lua->getLuaState() : NULL;
}

} // namespace

CNetScriptBridge* CNetScriptBridge::get()
{
    return s_pBridge ? s_pBridge : &s_luaBridge;
}

void CNetScriptBridge::set(CNetScriptBridge* bridge)
{
    s_pBridge = bridge;
}

void CLuaNetScriptBridge::pushHandle(lua_State* L, void* object, const char* type)
{
    if (!object)
    {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, type);
    bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    if (registered)
    {
        tolua_pushusertype(L, object, type);
    }
    else
    {
        lua_pushnil(L);
    }
}

void CLuaNetScriptBridge::invalidateHandle(lua_State* L, void* object, const char* type)
{
    int top = lua_gettop(L);
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushstring(L, "tolua_ubox");
            lua_rawget(L, LUA_REGISTRYINDEX);
        }
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            if (lua_isuserdata(L, -1))
            {
                void** slot = static_cast<void**>(lua_touserdata(L, -1));
                if (slot && *slot == object)
                {
                    *slot = NULL;
                }
            }
            lua_pop(L, 1);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, top);
}

void CLuaNetScriptBridge::forgetCollector(lua_State* L, void* object)
{
    int top = lua_gettop(L);
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}

void CLuaNetScriptBridge::callSessionHandler(int handler, CSession* session)
{
    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    lua_State* L = engine->getLuaState();
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
    {
        return;
    }
    pushHandle(L, session, "CSession");
    engine->executeFunctionByHandler(handler, 1);
    lua_settop(L, top);
}

void CLuaNetScriptBridge::callConnectHandler(int handler, bool ok)
{
    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    lua_State* L = engine->getLuaState();
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
    {
        return;
    }
    lua_pushnumber(L, 1);
    lua_pushboolean(L, ok);
    engine->executeFunctionByHandler(handler, 2);
    lua_settop(L, top);
}

void CLuaNetScriptBridge::callDisconnectHandler(int handler)
{
    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    lua_State* L = engine->getLuaState();
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
    {
        return;
    }
    lua_pushnumber(L, 2);
    engine->executeFunctionByHandler(handler, 1);
    lua_settop(L, top);
}

void CLuaNetScriptBridge::callPacketHandler(int handler, WorldPacket* packet)
{
    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    lua_State* L = engine->getLuaState();
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4))
    {
        return;
    }
    pushHandle(L, packet, "WorldPacket");
    engine->executeFunctionByHandler(handler, 1);
    lua_settop(L, top);
    // The packet is deleted after this call; a handle the script kept must
    // not reach it.
    invalidateHandle(L, packet, "WorldPacket");
    forgetCollector(L, packet);
}

void CLuaNetScriptBridge::objectDestroyed(void* object)
{
    if (!object)
    {
        return;
    }
    lua_State* L = installedLuaState();
    if (!L)
    {
        return;
    }
    for (size_t i = 0; i < sizeof(kHandleTypes) / sizeof(kHandleTypes[0]); ++i)
    {
        invalidateHandle(L, object, kHandleTypes[i]);
    }
    forgetCollector(L, object);
}

void CLuaNetScriptBridge::objectAdopted(void* object)
{
    if (!object)
    {
        return;
    }
    lua_State* L = installedLuaState();
    if (L)
    {
        forgetCollector(L, object);
    }
}
