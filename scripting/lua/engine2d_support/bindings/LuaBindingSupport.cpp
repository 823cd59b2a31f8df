#include "LuaBindingSupport.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

int raise(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return lua_error(L);
}

namespace {

const char kSubobjects[] = "tarvex_subobject_handles";

} // namespace

void trackSubobject(lua_State* L, CCObject* owner, const void* subobject, const char* type)
{
    if (!lua_isuserdata(L, -1)) {
        return;
    }
    // The owner's destructor tells the host only about objects that have a
    // script reference id.
    if (owner->m_nLuaID == 0) {
        owner->m_nLuaID = static_cast<int64_t>(owner->m_uID);
    }
    lua_pushstring(L, kSubobjects);
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* h subs */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, kSubobjects);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushnumber(L, static_cast<lua_Number>(owner->m_nLuaID));
    lua_rawget(L, -2);                                      /* h subs list */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushnumber(L, static_cast<lua_Number>(owner->m_nLuaID));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushlightuserdata(L, const_cast<void*>(subobject));
    lua_pushstring(L, type);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void dropSubobjectHandles(lua_State* L, int64_t refid)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, kSubobjects);
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* subs */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int subs = lua_gettop(L);
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_rawget(L, subs);                                    /* subs list */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int list = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, list) != 0) {                        /* ... address type */
        void* address = lua_touserdata(L, -2);
        // The handle table of the type: its class's own, else the shared one.
        luaL_getmetatable(L, lua_tostring(L, -1));          /* ... address type mt */
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "tolua_ubox");
            lua_rawget(L, -2);
        } else {
            lua_pushnil(L);
        }
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushstring(L, "tolua_ubox");
            lua_rawget(L, LUA_REGISTRYINDEX);
        }                                                   /* ... address type mt ubox */
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, address);
            lua_rawget(L, -2);                              /* ... ubox ud */
            void** slot = static_cast<void**>(lua_touserdata(L, -1));
            if (slot && *slot == address) {
                *slot = NULL;
                lua_pushlightuserdata(L, address);
                lua_pushnil(L);
                lua_rawset(L, -4);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 3);                                      /* ... address */
    }
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_pushnil(L);
    lua_rawset(L, subs);
    lua_settop(L, top);
}

void tieToOwner(lua_State* L, int owner)
{
    static const char kOwners[] = "tarvex_member_owners";
    if (!lua_isuserdata(L, -1) || !lua_isuserdata(L, owner)) {
        return;
    }
    owner = owner < 0 ? lua_gettop(L) + owner + 1 : owner;
    lua_pushstring(L, kOwners);
    lua_rawget(L, LUA_REGISTRYINDEX);                      /* member owners */
    if (!lua_istable(L, -1)) {
        // Weak keys: an entry goes with its member handle.
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "__mode");
        lua_pushstring(L, "k");
        lua_rawset(L, -3);
        lua_setmetatable(L, -2);
        lua_pushstring(L, kOwners);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, owner);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace bind
} // namespace engine2d
