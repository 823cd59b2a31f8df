#include "DebugGuards.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

#include "bindings/LuaBindingSupport.h"

namespace engine2d {

namespace {

// Whether the table at idx is the metatable of a class: one registered by
// name the way tolua++ registers its types (registry[name] is the table and
// registry[table] its name), one the bindings' checks know by address, or
// the interpreter's file handles' (Lua 5.1 takes any userdata with it for a
// file). Reads the registry as it is now: the checks that would accept a
// handle read the same entries.
bool isClassMetatable(lua_State* L, int idx)
{
    if (!lua_istable(L, idx)) {
        return false;
    }
    const int top = lua_gettop(L);
    lua_pushvalue(L, idx);
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* name? */
    bool found = false;
    if (lua_type(L, -1) == LUA_TSTRING) {
        lua_rawget(L, LUA_REGISTRYINDEX);                   /* mt? */
        found = lua_rawequal(L, -1, idx) != 0;
    }
    lua_settop(L, top);
    if (!found) {
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_FILEHANDLE);
        found = lua_rawequal(L, -1, idx) != 0;
        lua_settop(L, top);
    }
    if (!found) {
        const bind::BindState* st = bind::state(L);
        found = st && bind::findMtSlot(st, lua_topointer(L, idx)) >= 0;
    }
    return found;
}

// debug.setmetatable, checked; upvalue 1 is the library's own function.
int checkedSetmetatable(lua_State* L)
{
    const int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    const bool had = lua_getmetatable(L, 1) != 0;           /* o mt old? */
    const bool same = had ? lua_rawequal(L, 2, 3) != 0 : t == LUA_TNIL;
    if (!same) {
        // The bindings read the registry by name, which a metatable would
        // turn into calls of script code.
        if (lua_rawequal(L, 1, LUA_REGISTRYINDEX)) {
            return luaL_error(L, "debug.setmetatable: the registry's metatable cannot be changed");
        }
        if (isClassMetatable(L, 2)) {
            return luaL_error(L, "debug.setmetatable: a class's metatable cannot be given to a %s",
                              luaL_typename(L, 1));
        }
        if (had && lua_type(L, 1) == LUA_TUSERDATA && isClassMetatable(L, 3)) {
            return luaL_error(L, "debug.setmetatable: the metatable of an object handle cannot be changed");
        }
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

// debug.setupvalue, refusing C functions; upvalue 1 is the library's own.
int checkedSetupvalue(lua_State* L)
{
    if (lua_iscfunction(L, 1)) {
        return luaL_error(L, "debug.setupvalue: the upvalues of a C function cannot be changed");
    }
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

void replace(lua_State* L, int debug, const char* name, lua_CFunction checked)
{
    lua_getfield(L, debug, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, checked, 1);
    lua_setfield(L, debug, name);
}

} // namespace

void guardDebugLibrary(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        const int debug = lua_gettop(L);
        replace(L, debug, "setmetatable", checkedSetmetatable);
        replace(L, debug, "setupvalue", checkedSetupvalue);
    }
    lua_settop(L, top);
}

} // namespace engine2d
