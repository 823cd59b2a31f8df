#include "LuaBindingSupport.h"

namespace engine2d {
namespace bind {

int raise(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return lua_error(L);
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
