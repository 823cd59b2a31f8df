#include "ClassTables.h"

#include "KeptPeers.h"
#include "LuaBindingSupport.h"
#include "MemberLookup.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

namespace {

lua_CFunction s_toluaNewIndex = nullptr;

// __newindex of every class metatable. A class table's metatable is its
// base's class table, so a new key on a derived class table reaches here
// with that class table as the object: the key is stored in it (a static
// field's setter of its own still takes the value, as in tolua++). tolua++'s
// own event would hand the store on to the base's event with the same table
// again, without end. Handles keep tolua++'s behaviour (field setters, then
// the peer), and a handle that got its first peer is kept with it.
int classNewIndex(lua_State* L)
{
    const int t = lua_type(L, 1);
    if (t == LUA_TTABLE) {
        lua_settop(L, 3);
        lua_pushstring(L, ".set");
        lua_rawget(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        }
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    s_toluaNewIndex(L);
    if (t == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
        lua_pop(L, 1);
        if (peered) {
            notePeer(L, 1);
            notePeeredField(L, 1);
        }
    }
    return 0;
}

} // namespace

void installClassTables(lua_State* L)
{
    const int top = lua_gettop(L);
    if (!s_toluaNewIndex) {
        luaL_getmetatable(L, "tolua_commonclass");
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "__newindex");
            lua_rawget(L, -2);
            s_toluaNewIndex = lua_tocfunction(L, -1);
        }
        lua_settop(L, top);
        if (!s_toluaNewIndex) {
            return;
        }
    }
    lua_pushcfunction(L, classNewIndex);                // f
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {            // f k v
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushstring(L, "__newindex");
            lua_rawget(L, -2);
            const bool tolua = lua_tocfunction(L, -1) == s_toluaNewIndex;
            lua_pop(L, 1);
            if (tolua) {
                lua_pushstring(L, "__newindex");
                lua_pushvalue(L, top + 1);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

void completeClasses(lua_State* L)
{
    installFastIndex(L);
}

void completeClassOf(lua_State* L, int idx)
{
    if (!s_toluaNewIndex || !lua_istable(L, idx)) {
        return;
    }
    lua_pushstring(L, "__newindex");
    lua_rawget(L, idx < 0 && idx > LUA_REGISTRYINDEX ? idx - 1 : idx);
    const bool late = lua_tocfunction(L, -1) == s_toluaNewIndex;
    lua_pop(L, 1);
    if (late) {
        completeClasses(L);
    }
}

} // namespace bind
} // namespace engine2d
