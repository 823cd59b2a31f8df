#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// Start-up: the state, the host's C functions, the libraries and the
// bindings, in the order they depend on each other.

#include <cstdio>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
#ifndef LUA_BITLIBNAME
#include "lua-bitop.h"   // Lua 5.1: the Lua BitOp `bit` library (LuaJIT has it built in)
#endif
}

#include "CCCommon.h"
#include "DebugGuards.h"
#include "Engine2dLuaLoader.h"
#include "LuaEngine2d.h"
#include "Lua51Library.h"
#include "LuaCxxGuard.h"
#include "LuaNestedCalls.h"
#include "LuaTinker.h"
#include "tolua_fix.h"

NS_CC_BEGIN

namespace {

// tolua++ keeps, per registered type, a table of the types it may be used
// as ("tolua_super"), keyed by the type's metatable. Types registered by
// name only get none for their const form, and tolua++ indexes that missing
// table without a check when such a handle is pushed again under another
// type (tolua.cast(h, "const CCSet") then tolua.cast(h, "CCSet")) or
// collected: it returns the wrong value or faults. An empty table (a type
// with no bases) is what those paths need.
void completeSuperTables(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* super */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int super = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {           /* super key value */
        // A type's metatable is stored under its name, and its name under it.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);               /* super key mt name */
            const bool isType = lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3);
            lua_pop(L, 1);
            if (isType) {
                lua_pushvalue(L, -1);
                lua_rawget(L, super);                       /* super key mt super[mt] */
                const bool missing = lua_isnil(L, -1);
                lua_pop(L, 1);
                if (missing) {
                    lua_pushvalue(L, -1);
                    lua_newtable(L);
                    lua_rawset(L, super);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

#ifdef LUA_BITLIBNAME
// LuaJIT's libraries as Lua 5.1's plus `bit` and `jit`: its foreign function
// interface would let a script read and write any memory and call any C
// function, so `require "ffi"` fails as it does with Lua 5.1.
void restrictToLua51Libraries(lua_State* L)
{
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        for (const char* list : {"preload", "loaded"}) {
            lua_getfield(L, -1, list);
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                lua_setfield(L, -2, LUA_FFILIBNAME);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, LUA_FFILIBNAME);
}
#endif

} // namespace

namespace {

// Everything the state holds before the first script runs, registered in a
// protected call: without memory enough for it the start-up is refused with
// a line that says so, where the interpreter would end in its panic.
int openLibrariesAndBindings(lua_State* L)
{
    lua_host::registerHostFunctions(L);
    luaL_openlibs(L);
#ifdef LUA_BITLIBNAME
    restrictToLua51Libraries(L);
    completeLua51Library(L);
    lua_nesting::guardLibraries(L);
#else
    lua_pushcfunction(L, luaopen_bit);
    lua_pushstring(L, "bit");
    lua_call(L, 1, 0);
#endif
    lua_tinker::init(L);
    tolua_Engine2d_open(L);
    completeSuperTables(L);
    toluafix_open(L);
    guardDebugLibrary(L);
    return 0;
}

// An error outside every protected call (the client's own registrations,
// a stack grown outside one): for want of memory the game ends with a line
// that says so; anything else ends it as the interpreter would (status 1).
int endAtPanic(lua_State* L)
{
    const char* text = lua_host::errorText(L, -1);
    if (strcmp(text, "not enough memory") == 0) {
        CCEndForWantOfMemory("the Lua interpreter, outside a protected call");
    }
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", text);
    fflush(stderr);
    return 0;
}

} // namespace

bool CCLuaEngine::init()
{
    m_state = luaL_newstate();
    if (!m_state) {
        CCEndForWantOfMemory("the client could not start (the Lua state)");
    }
    lua_atpanic(m_state, endAtPanic);
    const int status = lua_cpcall(m_state, lua_cxx::guarded<openLibrariesAndBindings>, NULL);
    if (status != 0) {
        // A binding's own allocation failing says so in the error's text.
        const char* text = lua_host::errorText(m_state, -1);
        if (status == LUA_ERRMEM || strcmp(text, "not enough memory") == 0) {
            CCEndForWantOfMemory("the client could not start (the Lua libraries and bindings)");
        }
        CCLog("LUA ERROR: registering the libraries and bindings: %s", text);
        CCAssert(false, "the libraries and bindings register without errors");
    }
    lua_settop(m_state, 0);
    addLuaLoader(loader_lua);
    return true;
}

NS_CC_END
