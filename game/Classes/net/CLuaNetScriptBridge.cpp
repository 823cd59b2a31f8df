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

// What a packet delivery needs from the interpreter, looked up once per
// interpreter and kept in its registry under this integer key (negative:
// luaL_ref never hands those out): a table holding the "WorldPacket"
// metatable, the handle table that type's handles live in, and the
// collector table (or nil). Taken by integer, so a delivery pushes no string.
const int kPacketTablesSlot = -0x7ef2;
enum
{
    kPacketMetatable = 1,
    kPacketHandles = 2,
    kCollectorTable = 3
};

// Every delivery adds its packet's address to the handle table and takes it
// out again. The table holds few live handles, and Lua 5.1 sizes a table by
// its live entries when it grows: with the addresses of a pool of packets
// coming round, nearly every insertion found no free slot and rebuilt the
// table. These permanent entries, under addresses of this array (which no
// object can have), keep enough room that a rebuild comes only every few
// dozen deliveries.
const int kHandleTableBallast = 64;
char s_handleTableBallast[kHandleTableBallast];

// Pushes the packet tables; false (nothing pushed) when the type is not
// registered (no bindings loaded).
bool pushPacketTables(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, kPacketTablesSlot);
    if (lua_istable(L, -1))
    {
        return true;
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, "WorldPacket");                    /* mt */
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_createtable(L, 3, 0);                               /* mt t */
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, kPacketMetatable);
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -3);                                      /* mt t ubox */
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    for (int i = 0; i < kHandleTableBallast; ++i)
    {
        lua_pushlightuserdata(L, &s_handleTableBallast[i]);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_rawseti(L, -2, kPacketHandles);
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_rawseti(L, -2, kCollectorTable);
    lua_remove(L, -2);                                      /* t */
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, kPacketTablesSlot);
    return true;
}

// The installed Lua host, or NULL.
CCLuaEngine* installedLuaEngine()
{
    engine2d::CCScriptEngineProtocol* engine =
        engine2d::CCScriptEngineManager::sharedManager()->getScriptEngine();
    CCLuaEngine* lua = dynamic_cast<CCLuaEngine*>(engine);
    return lua && lua->getLuaState() ? lua : NULL;
}

// Every push below allocates, and so may step the collector, whose
// finalizers may raise: each runs inside the host's protected call (as a
// pusher, whose frame holds no C++ object with a destructor).

struct HandlePush
{
    void* object;
    const char* type;
};

void pushHandleBody(lua_State* L, void* data)
{
    const HandlePush* p = static_cast<const HandlePush*>(data);
    CLuaNetScriptBridge::pushHandle(L, p->object, p->type);
}

void forgetObjectBody(lua_State* L, void* data)
{
    for (size_t i = 0; i < sizeof(kHandleTypes) / sizeof(kHandleTypes[0]); ++i)
    {
        CLuaNetScriptBridge::invalidateHandle(L, data, kHandleTypes[i]);
    }
    CLuaNetScriptBridge::forgetCollector(L, data);
}

void forgetCollectorBody(lua_State* L, void* data)
{
    CLuaNetScriptBridge::forgetCollector(L, data);
}

// A session the network system is done with goes to the interpreter when a
// live handle of it is in the "CSession" handle table (a handle the script no
// longer reaches is still there until it is collected, and its collection
// then deletes the session as well).
struct HandOver
{
    void* object;
    bool taken;
};

void handOverBody(lua_State* L, void* data)
{
    HandOver* h = static_cast<HandOver*>(data);
    h->taken = false;
    luaL_getmetatable(L, "CSession");                       /* mt */
    if (!lua_istable(L, -1))
    {
        return;
    }
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);                                      /* mt ubox */
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (!lua_istable(L, -1))
    {
        return;
    }
    lua_pushlightuserdata(L, h->object);
    lua_rawget(L, -2);                                      /* mt ubox ud */
    void** slot = lua_isuserdata(L, -1) ? static_cast<void**>(lua_touserdata(L, -1)) : NULL;
    if (!slot || *slot != h->object || !lua_getmetatable(L, -1))
    {
        return;
    }                                                       /* mt ubox ud umt */
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* ... umt gc */
    if (!lua_istable(L, -1))
    {
        return;
    }
    // As tolua.takeownership does: the collector entry is the handle's
    // metatable, whose collector deletes the session.
    lua_pushlightuserdata(L, h->object);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    h->taken = true;
}

// A delivery's handle: pushes the packet tables (1), their handle table (2)
// and the packet's handle (3); or nil alone when there are no bindings.
struct PacketPush
{
    WorldPacket* packet;
    void** slot;        // the handle made here, if one was
};

void pushPacketBody(lua_State* L, void* data)
{
    PacketPush* p = static_cast<PacketPush*>(data);
    p->slot = NULL;
    if (!pushPacketTables(L))
    {
        lua_pushnil(L);
        return;
    }
    const int tables = 1;
    lua_rawgeti(L, tables, kPacketHandles);                 /* t ubox */
    const int handles = 2;
    lua_pushlightuserdata(L, p->packet);
    lua_rawget(L, handles);
    if (lua_isnil(L, -1))
    {
        // The handle as the bindings make it (see tolua_pushusertype): a
        // userdata holding the address, the type's metatable, no peer table,
        // listed in the handle table so every push of the address finds it.
        lua_pop(L, 1);
        void** slot = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
        *slot = p->packet;
        lua_rawgeti(L, tables, kPacketMetatable);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, TOLUA_NOPEER);
        lua_setfenv(L, -2);
        lua_pushlightuserdata(L, p->packet);
        lua_pushvalue(L, -2);
        lua_rawset(L, handles);                             /* t ubox ud */
        p->slot = slot;
    }
    else
    {
        // A handle for this address is alive already (a pooled packet's
        // address cannot have one, but nothing is assumed): let the
        // bindings push theirs.
        lua_pop(L, 1);
        tolua_pushusertype(L, p->packet, "WorldPacket");
    }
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
    HandlePush push = {session, "CSession"};
    if (engine->pushProtectedToTheEnd(pushHandleBody, &push) != 1)
    {
        lua_settop(L, top);
        return;
    }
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
    if (!lua_checkstack(L, 8))
    {
        return;
    }
    PacketPush push = {packet, NULL};
    const int pushed = engine->pushProtectedToTheEnd(pushPacketBody, &push);
    if (pushed != 3)
    {
        // No bindings: the handler gets nil, as for any unregistered type.
        lua_settop(L, top);
        lua_pushnil(L);
        engine->executeFunctionByHandler(handler, 1);
        lua_settop(L, top);
        return;
    }
    const int tables = top + 1;
    const int handles = top + 2;
    void** slot = push.slot;
    // One copy stays below the call, so the handle outlives the handler
    // even when the script drops every reference to it.
    lua_pushvalue(L, -1);
    engine->executeFunctionByHandler(handler, 1);
    // The packet is reused or deleted after this call: the handle and any
    // other handle made for the address during the call must not reach it.
    if (slot)
    {
        *slot = NULL;
    }
    lua_pushlightuserdata(L, packet);
    lua_rawget(L, handles);
    if (lua_isuserdata(L, -1))
    {
        void** other = static_cast<void**>(lua_touserdata(L, -1));
        if (other && *other == packet)
        {
            *other = NULL;
        }
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, packet);
    lua_pushnil(L);
    lua_rawset(L, handles);
    lua_rawgeti(L, tables, kCollectorTable);
    if (lua_istable(L, -1))
    {
        // A script that took ownership of the packet must not have the
        // collector delete it. Asked first: storing nil under a missing key
        // still makes room for the key, and this table holds every object
        // the interpreter owns.
        lua_pushlightuserdata(L, packet);
        lua_rawget(L, -2);
        bool owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (owned)
        {
            lua_pushlightuserdata(L, packet);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, top);
}

void CLuaNetScriptBridge::objectDestroyed(void* object)
{
    if (!object)
    {
        return;
    }
    // From the object's destructor: run protected, and to the end.
    CCLuaEngine* engine = installedLuaEngine();
    if (engine)
    {
        engine->runProtectedToTheEnd(forgetObjectBody, object);
    }
}

bool CLuaNetScriptBridge::handOverSession(CSession* session)
{
    CCLuaEngine* engine = installedLuaEngine();
    if (!session || !engine || engine->isClosing())
    {
        return false;
    }
    HandOver h = {session, false};
    if (engine->runProtectedToTheEnd(handOverBody, &h) != 0)
    {
        return false;
    }
    return h.taken;
}

void CLuaNetScriptBridge::objectAdopted(void* object)
{
    if (!object)
    {
        return;
    }
    CCLuaEngine* engine = installedLuaEngine();
    if (engine)
    {
        engine->runProtectedToTheEnd(forgetCollectorBody, object);
    }
}
