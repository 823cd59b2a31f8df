#include "DebugGuards.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

#include "bindings/LuaBindingSupport.h"
#include "LuaCxxGuard.h"

#include <climits>
#include <cstring>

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

// The library's own functions the checked ones run. Kept here, not as
// upvalues of the checked functions: on LuaJIT debug.getupvalue reads the
// upvalues of C functions, and would hand the unchecked ones to a script.
// Each runs inside the checked function's own call, so its stack levels and
// its errors ("bad argument #2 to 'setmetatable'", the caller's line) read
// as when a script calls it.
lua_CFunction s_setmetatable = nullptr;
lua_CFunction s_setupvalue = nullptr;
lua_CFunction s_getupvalue = nullptr;
lua_CFunction s_getlocal = nullptr;
lua_CFunction s_setlocal = nullptr;
lua_CFunction s_getinfo = nullptr;

int runLibrary(lua_State* L, lua_CFunction f, const char* name)
{
    if (!f) {
        return luaL_error(L, "debug.%s is not available", name);
    }
    return f(L);
}

// debug.setmetatable, checked.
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
    return runLibrary(L, s_setmetatable, "setmetatable");
}

// debug.setupvalue: nothing for a C function (nil, as Lua 5.1's library
// answers for an upvalue a function does not have), once the arguments are
// checked as the library checks them. The host's and tolua++'s C closures
// keep there what they read back as their own.
int checkedSetupvalue(lua_State* L)
{
    if (lua_iscfunction(L, 1)) {
        luaL_checkany(L, 3);
        luaL_checkint(L, 2);
        return 0;
    }
    return runLibrary(L, s_setupvalue, "setupvalue");
}

// debug.getupvalue: nothing for a C function, as Lua 5.1's library has it
// (LuaJIT's would hand out what the host's C closures keep).
int checkedGetupvalue(lua_State* L)
{
    if (lua_iscfunction(L, 1)) {
        luaL_checkinteger(L, 2);
        return 0;
    }
    return runLibrary(L, s_getupvalue, "getupvalue");
}

// The level argument at `arg` as the library reads it (a number, or a string
// that converts to one), put back in its place as the integer the checks
// below read, so that the library reads that same level. A value no int
// holds becomes INT_MAX, a level deeper than any stack (a negative one
// would name a lost tail call on Lua 5.1), for the library to answer as for
// any level out of range. False when the argument is no number: the
// library's own check gives the error.
bool levelArg(lua_State* L, int arg, int* level)
{
    if (!lua_isnumber(L, arg)) {
        return false;
    }
    const lua_Number n = lua_tonumber(L, arg);
    const bool fits = n > static_cast<lua_Number>(INT_MIN) - 1 && n < static_cast<lua_Number>(INT_MAX) + 1;
    *level = fits ? static_cast<int>(n) : INT_MAX;
    lua_pushinteger(L, *level);
    lua_replace(L, arg);
    return true;
}

// The thread the arguments name ([thread,] ...) and the index of the
// argument after it.
lua_State* threadArg(lua_State* L, int* arg)
{
    if (lua_type(L, 1) == LUA_TTHREAD) {
        *arg = 2;
        return lua_tothread(L, 1);
    }
    *arg = 1;
    return L;
}

// What the frame at `level` of `co` is: 'C' for a running C function, 'L'
// for a script's function, 0 when there is no such level (or another kind).
char frameKind(lua_State* co, int level)
{
    lua_Debug ar;
    if (level < 0 || !lua_getstack(co, level, &ar) || !lua_getinfo(co, "S", &ar) || !ar.what) {
        return 0;
    }
    if (ar.what[0] == 'C') {
        return 'C';
    }
    return ar.what[0] == 'L' || ar.what[0] == 'm' ? 'L' : 0;
}

// Whether the level that debug.getlocal or debug.setlocal names ([thread,]
// level, ...) is a running C function: its slots hold what the C code keeps
// between its calls into Lua (a function it called, values it reads back),
// not locals of the script. The level argument is left as the integer read.
bool namesCFrame(lua_State* L, int* arg)
{
    lua_State* co = threadArg(L, arg);
    int level = 0;
    return levelArg(L, *arg, &level) && frameKind(co, level) == 'C';
}

// debug.getlocal and debug.setlocal: nil for the frame of a C function,
// once the arguments after the level (`values` of any kind after the local's
// index) are checked as the library checks them.
int checkedLocal(lua_State* L, lua_CFunction library, const char* name, int values)
{
    int arg = 1;
    if (namesCFrame(L, &arg)) {
        luaL_checkint(L, arg + 1);
        for (int i = 0; i < values; ++i) {
            luaL_checkany(L, arg + 2 + i);
        }
        lua_pushnil(L);
        return 1;
    }
    return runLibrary(L, library, name);
}

int checkedGetlocal(lua_State* L)
{
    return checkedLocal(L, s_getlocal, "getlocal", 0);
}

int checkedSetlocal(lua_State* L)
{
    return checkedLocal(L, s_setlocal, "setlocal", 1);
}

// The host's C functions that call a function they keep in a frame of its
// own (see noteKeeperOfCalledFunction).
const int kMostKeepers = 8;
lua_CFunction s_keepers[kMostKeepers] = {};
int s_keeperCount = 0;

// Pushes on `to` the function of the frame at `level` of `co`; false when
// there is no such level.
bool pushFrameFunction(lua_State* co, int level, lua_State* to)
{
    lua_Debug ar;
    if (level < 0 || !lua_checkstack(co, 2) || !lua_getstack(co, level, &ar) || !lua_getinfo(co, "f", &ar)) {
        return false;
    }
    if (co != to) {
        lua_xmove(co, to, 1);
    }
    return true;
}

// Whether the frame at `level` of `co` runs a function one of the keepers
// called: the frame above it (its caller) runs a keeper.
bool calledByKeeper(lua_State* co, int level)
{
    if (s_keeperCount == 0 || level < 0 || level == INT_MAX || !pushFrameFunction(co, level + 1, co)) {
        return false;
    }
    const lua_CFunction caller = lua_tocfunction(co, -1);
    lua_pop(co, 1);
    for (int i = 0; caller && i < s_keeperCount; ++i) {
        if (s_keepers[i] == caller) {
            return true;
        }
    }
    return false;
}

// debug.getinfo. For a level, a '>' among the options is refused (Lua 5.1's
// library would take whatever is on the thread's stack for the function).
// The function of a frame that a keeper called is one the host keeps out of
// reach (the library's coroutine.resume the guarded one calls): its `func`
// is the keeper's function, the one the script called. Every other level
// gives its own function, as Lua 5.1 has it: a call-count profiler keys a
// table by it.
int checkedGetinfo(lua_State* L)
{
    int arg = 1;
    lua_State* co = threadArg(L, &arg);
    int level = 0;
    int keeperLevel = -1;
    if (lua_type(L, arg) != LUA_TFUNCTION && levelArg(L, arg, &level)) {
        const char* options = luaL_optstring(L, arg + 1, "flnSu");
        if (std::strchr(options, '>')) {
            return luaL_argerror(L, arg + 1, "invalid option");
        }
        if (std::strchr(options, 'f') && calledByKeeper(co, level)) {
            keeperLevel = level + 1;
            // Without options the library's default ("flnSu") would
            // apply: the options go in their own argument's place.
            if (lua_gettop(L) < arg + 1) {
                lua_settop(L, arg + 1);
            }
            luaL_Buffer b;
            luaL_buffinit(L, &b);
            for (const char* c = options; *c; ++c) {
                if (*c != 'f') {
                    luaL_addchar(&b, *c);
                }
            }
            luaL_pushresult(&b);
            lua_replace(L, arg + 1);
        }
    }
    const int results = runLibrary(L, s_getinfo, "getinfo");
    if (keeperLevel >= 0 && results == 1 && lua_istable(L, -1) && pushFrameFunction(co, keeperLevel, L)) {
        lua_setfield(L, -2, "func");
    }
    return results;
}

void noteKeeper(lua_CFunction keeper)
{
    for (int i = 0; i < s_keeperCount; ++i) {
        if (s_keepers[i] == keeper) {
            return;
        }
    }
    if (keeper && s_keeperCount < kMostKeepers) {
        s_keepers[s_keeperCount++] = keeper;
    }
}

// debug[name] becomes `checked`, running the library's function kept in
// `original`; once per process for each (a second state's library has the
// same function), never over a function already replaced.
void replace(lua_State* L, int debug, const char* name, lua_CFunction checked, lua_CFunction& original)
{
    lua_getfield(L, debug, name);
    const lua_CFunction library = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (!library || library == checked || (original && original != library)) {
        return;
    }
    original = library;
    lua_pushcfunction(L, checked);
    lua_setfield(L, debug, name);
}

} // namespace

void noteKeeperOfCalledFunction(lua_CFunction keeper)
{
    noteKeeper(keeper);
}

void guardDebugLibrary(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        const int debug = lua_gettop(L);
        replace(L, debug, "setmetatable", lua_cxx::guarded<checkedSetmetatable>, s_setmetatable);
        replace(L, debug, "setupvalue", lua_cxx::guarded<checkedSetupvalue>, s_setupvalue);
        replace(L, debug, "getupvalue", lua_cxx::guarded<checkedGetupvalue>, s_getupvalue);
        replace(L, debug, "getlocal", lua_cxx::guarded<checkedGetlocal>, s_getlocal);
        replace(L, debug, "setlocal", lua_cxx::guarded<checkedSetlocal>, s_setlocal);
        replace(L, debug, "getinfo", lua_cxx::guarded<checkedGetinfo>, s_getinfo);
    }
    lua_settop(L, top);
}

} // namespace engine2d
