/*
 * Times one protected Lua call: function and argument are pushed before the first clock reading,
 * so lua_pcall alone is measured, and its results are discarded.
 */
#include "BenchLua.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

double timeLuaCall(lua_State* L, int ref, int n)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, n);
    const auto t0 = std::chrono::steady_clock::now();
    if (lua_pcall(L, 1, 0, 0) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

} // namespace bench
