/*
 * Builds the bindings' error texts and checks tolua++'s tables before they are relied on.
 * raiseRefusal composes a message and passes it to raise, while checkToluaTables raises when
 * toluaTablesSound answers false. The table check reads with raw gets, so it runs no metamethods.
 */
#include "LuaBindingSupport.h"

#include <cstdio>

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

int raise(lua_State* L, const char* text)
{
    // Lua copies the text, so a caller's local buffer may go when lua_error unwinds.
    lua_pushstring(L, text);
    return lua_error(L);
}

int raiseRefusal(lua_State* L, const char* name, const char* why)
{
    char call[160];
    tolua_typename(L, 1);
    // Copied before the pop, while the stack still holds the name; a longer text is cut to 159
    // characters.
    snprintf(call, sizeof(call), "%s:%s", lua_tostring(L, -1), name);
    lua_pop(L, 1);
    char text[1024];
    if (const char* hint = hintFor(call, why)) {
        snprintf(text, sizeof(text), "error in function '%s': %s: %s (%s)", name, call, hint, why);
    } else {
        snprintf(text, sizeof(text), "error in function '%s': %s", name, why);
    }
    return raise(L, text);
}

namespace {

// Whether registry[name] is a table; pushes it.
bool pushRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_istable(L, -1);
}

} // namespace

bool toluaTablesSound(lua_State* L, const char* type, const void* ptr)
{
    const int top = lua_gettop(L);
    // The order matters: "tolua_super" lands at top + 1, where the box check below reads it. A
    // failed test skips the later pushes.
    bool sound = pushRegistryTable(L, "tolua_super") && pushRegistryTable(L, "tolua_gc") &&
                 pushRegistryTable(L, "tolua_ubox");
    if (sound && type) {
        lua_pushstring(L, type);
        lua_rawget(L, LUA_REGISTRYINDEX);                   /* mt? */
        // A type with no registry entry counts as sound.
        if (!lua_isnil(L, -1)) {
            sound = lua_istable(L, -1);
            if (sound) {
                lua_pushstring(L, "tolua_ubox");
                lua_rawget(L, -2);                          /* mt ubox? */
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    pushRegistryTable(L, "tolua_ubox");
                }
                sound = lua_istable(L, -1);
                if (sound) {
                    lua_pushlightuserdata(L, const_cast<void*>(ptr));
                    lua_rawget(L, -2);                      /* mt ubox box? */
                    // A box given out already is re-typed by the super set
                    // of its metatable, read as a table.
                    if (!lua_isnil(L, -1)) {
                        // A box without a metatable fails here, with nothing more pushed.
                        sound = lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1);
                        if (sound) {                        /* mt ubox box bmt */
                            lua_rawget(L, top + 1);         /* mt ubox box super[bmt] */
                            sound = lua_istable(L, -1);
                        }
                    }
                }
            }
        }
    }
    // Drops whatever the path taken left, so callers find their stack unchanged.
    lua_settop(L, top);
    return sound;
}

void checkToluaTables(lua_State* L, const char* type, const void* ptr)
{
    if (!toluaTablesSound(L, type, ptr)) {
        luaL_error(L, "the bindings' type tables were changed (%s)", type ? type : "type check");
    }
}

} // namespace bind
} // namespace engine2d
