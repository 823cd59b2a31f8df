#include "Lua51Library.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include "lauxlib.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

namespace engine2d {

#ifdef LUAJIT_VERSION

namespace {

// A number as Lua 5.1 reads an int argument on this machine: truncated
// toward zero to a 64-bit integer (a value outside that range, or NaN, reads
// as its smallest value), of which the low 32 bits are kept.
int lua51Int(lua_State* L, int arg)
{
    const lua_Number n = luaL_checknumber(L, arg);
    std::int64_t wide = INT64_MIN;
    if (n > -9223372036854775808.0 && n < 9223372036854775808.0) {
        wide = static_cast<std::int64_t>(n);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

int math_random(lua_State* L)
{
    // As the Lua 5.1 manual has it: the C library's rand(), scaled.
    const lua_Number r = static_cast<lua_Number>(std::rand() % RAND_MAX) / static_cast<lua_Number>(RAND_MAX);
    switch (lua_gettop(L)) {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1: {
        const int u = lua51Int(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        const int l = lua51Int(L, 1);
        const int u = lua51Int(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        // u - l + 1 in int arithmetic, wrapping as it does there.
        const int width = static_cast<std::int32_t>(static_cast<std::uint32_t>(u) - static_cast<std::uint32_t>(l) + 1u);
        lua_pushnumber(L, std::floor(r * width) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int math_randomseed(lua_State* L)
{
    std::srand(static_cast<unsigned int>(lua51Int(L, 1)));
    return 0;
}

int table_setn(lua_State* L)
{
    return luaL_error(L, "'setn' is obsolete");
}

// Sets table[name] = the function, in the library table named lib.
void setLibraryFunction(lua_State* L, const char* lib, const char* name, lua_CFunction f)
{
    lua_getglobal(L, lib);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, f);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

// Sets lib[alias] = lib[name]: the same function under its old name.
void setAlias(lua_State* L, const char* lib, const char* alias, const char* name)
{
    lua_getglobal(L, lib);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        lua_setfield(L, -2, alias);
    }
    lua_pop(L, 1);
}

} // namespace

void completeLua51Library(lua_State* L)
{
    setAlias(L, "math", "mod", "fmod");
    setAlias(L, "string", "gfind", "gmatch");
    setLibraryFunction(L, "table", "setn", table_setn);
    setLibraryFunction(L, "math", "random", math_random);
    setLibraryFunction(L, "math", "randomseed", math_randomseed);
}

#else

void completeLua51Library(lua_State*)
{
}

#endif

} // namespace engine2d
