#ifndef TARVEX_TEST_NET_LUA_STEP_H
#define TARVEX_TEST_NET_LUA_STEP_H

extern "C" {
#include "lua.h"
}

#include "CConnectionGarbageCollector.h"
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

// A clock for the connection collector that stands still (install it with
// CConnectionGarbageCollector::setClock(&stillNetClock)) until a script's
// net.pastGrace() (luaNetPastGrace) moves it past the grace period.
inline double& stillNetClockSeconds()
{
    static double s_seconds = 0;
    return s_seconds;
}

inline double stillNetClock()
{
    return stillNetClockSeconds();
}

inline int luaNetPastGrace(lua_State* L)
{
    (void)L;
    stillNetClockSeconds() += CConnectionGarbageCollector::kGracePeriod + 1;
    return 0;
}

#endif
