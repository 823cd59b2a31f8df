// Cost of a generated binding call against a plain Lua C function doing the
// same work in the same interpreter: point addition (ccpAdd against a C
// function adding two coordinate pairs) and CCArray:objectAtIndex (against a
// C function indexing a C array). Prints the time per call and the ratio.

#include <chrono>
#include <cstdio>

extern "C" {
#include <lualib.h>
}

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "LuaEngine2d.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace {

int plainAdd(lua_State* L)
{
    lua_Number x = luaL_checknumber(L, 1) + luaL_checknumber(L, 3);
    lua_Number y = luaL_checknumber(L, 2) + luaL_checknumber(L, 4);
    lua_pushnumber(L, (float)x);
    lua_pushnumber(L, (float)y);
    return 2;
}

void* s_items[16];

int plainAt(lua_State* L)
{
    lua_Integer i = luaL_checkinteger(L, 1);
    luaL_argcheck(L, i >= 0 && i < 16, 1, "index out of range");
    lua_pushlightuserdata(L, s_items[i]);
    return 1;
}

double timeChunk(lua_State* L, const char* code, int n)
{
    if (luaL_loadstring(L, code)) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 0;
    }
    lua_pushinteger(L, n);
    auto t0 = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 0, 0)) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

void compare(lua_State* L, const char* what, const char* bound, const char* plain, int n)
{
    double b = timeChunk(L, bound, n);
    double p = timeChunk(L, plain, n);
    printf("%-28s bound %8.1f ns/call   plain %8.1f ns/call   ratio %.2f\n", what, b, p, p > 0 ? b / p : 0.0);
}

} // namespace

int main()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Engine2d_open(L);
    toluafix_open(L);
    lua_register(L, "plainAdd", plainAdd);
    lua_register(L, "plainAt", plainAt);

    CCArray* arr = CCArray::create();
    arr->retain();
    for (int i = 0; i < 16; ++i) {
        CCArray* item = CCArray::create();
        arr->addObject(item);
        s_items[i] = item;
    }
    lua_pushlightuserdata(L, arr);
    lua_setglobal(L, "rawArray");
    luaL_dostring(L, "theArray = tolua.cast(rawArray, 'CCArray')");

    const int n = 2000000;
    compare(L, "point addition",
            "local n = ... local a, b = ccp(1, 2), ccp(3, 4) for i = 1, n do local c = ccpAdd(a, b) end",
            "local n = ... for i = 1, n do local x, y = plainAdd(1, 2, 3, 4) end", n / 4);
    compare(L, "CCArray:objectAtIndex",
            "local n = ... local a = theArray for i = 1, n do local o = a:objectAtIndex(i % 16) end",
            "local n = ... for i = 1, n do local o = plainAt(i % 16) end", n);

    lua_close(L);
    arr->release();
    CCPoolManager::purgePoolManager();
    return 0;
}
