// Stand-in for the host's reference tables while the bindings are tested
// without the Lua engine host: the same registry tables and the same
// behaviour for pushes, handler ids and removal of destroyed objects.

#include "ToluafixStandIn.h"

#include <cstdlib>

namespace {
// Incremented before use, so the first function gets id 1 and 0 stays free to mean "no function".
int s_functionCounter = 0;

// Leaves the named registry table on top of the stack, creating and registering it on first use;
// the caller must pop it.
void pushRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, name);
        // With the name on top the table sits at -2; its copy is consumed by the rawset, leaving
        // the original for the caller.
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}
} // namespace

int toluafix_pushusertype_ccobject(lua_State* L, int64_t uid, int64_t* p_refid, void* ptr, const char* type)
{
    if (!ptr || !p_refid) {
        // Something is pushed on failure too, so the caller finds one value on the stack either
        // way.
        lua_pushnil(L);
        return -1;
    }
    // Only an object without an id is registered; later pushes keep the first id and ignore uid.
    if (*p_refid == 0) {
        *p_refid = uid;
        pushRegistryTable(L, "toluafix_refid_ptr_mapping");
        lua_pushnumber(L, (lua_Number)uid);
        lua_pushlightuserdata(L, ptr);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        pushRegistryTable(L, "toluafix_refid_type_mapping");
        lua_pushnumber(L, (lua_Number)uid);
        lua_pushstring(L, type);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    tolua_pushusertype(L, ptr, type);
    return 0;
}

int toluafix_remove_ccobject_by_refid(lua_State* L, int64_t refid)
{
    if (refid == 0) return -1;
    int top = lua_gettop(L);
    pushRegistryTable(L, "toluafix_refid_ptr_mapping");
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, -2);
    void* ptr = lua_touserdata(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, (lua_Number)refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    pushRegistryTable(L, "toluafix_refid_type_mapping");
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, -2);
    // The string stays on the stack while it is used as the metatable's name below; its table
    // entry goes last.
    const char* type = lua_tostring(L, -1);
    if (!ptr || !type) {
        lua_settop(L, top);
        return -1;
    }
    // The handle lives in the box table of the type's hierarchy.
    luaL_getmetatable(L, type);
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    // A metatable without a box table of its own falls back to the one in the registry.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    // Scripts may still hold this userdata, so its pointer is nulled. Dropping the box entry then
    // keeps a new object at the same address from being given the old handle.
    if (lua_isuserdata(L, -1)) {
        *(void**)lua_touserdata(L, -1) = NULL;
        lua_pop(L, 1);
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    // forget the type entry too
    lua_settop(L, top);
    pushRegistryTable(L, "toluafix_refid_type_mapping");
    lua_pushnumber(L, (lua_Number)refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, top);
    return 0;
}

int toluafix_ref_function(lua_State* L, int lo, int def)
{
    (void)def;
    if (!lua_isfunction(L, lo)) return 0;
    ++s_functionCounter;
    pushRegistryTable(L, "toluafix_refid_function_mapping");
    lua_pushinteger(L, s_functionCounter);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return s_functionCounter;
}

int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    (void)type;
    (void)def;
    // The depth check covers positive and negative indices: lo = 3 with two values on the stack
    // fails and fills err.
    if (lua_gettop(L) >= abs(lo) && lua_isfunction(L, lo)) return 1;
    err->index = lo;
    err->array = 0;
    err->type = "[not function]";
    return 0;
}

void toluafix_remove_function_by_refid(lua_State* L, int refid)
{
    pushRegistryTable(L, "toluafix_refid_function_mapping");
    lua_pushinteger(L, refid);
    // Assigning nil drops the table's reference to the function; an id without an entry changes
    // nothing.
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}
