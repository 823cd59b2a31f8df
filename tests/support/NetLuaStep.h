#ifndef TARVEX_TEST_NET_LUA_STEP_H
#define TARVEX_TEST_NET_LUA_STEP_H

extern "C" {
#include "lua.h"
}

#include "CNetActivity.h"
#include "CNetSystem.h"

// net.step() of the Lua network tests: one frame of the network pump, then a
// wait for the network thread (at most 20 ms, never a sleep of fixed
// length).
inline int luaNetStep(lua_State* L)
{
    (void)L;
    uint64_t seen = CNetActivity::count();
    CNetSystem::pump();
    CNetActivity::waitPast(seen, 20);
    return 0;
}

#endif
