// Timing a Lua function for the bench programs.
#pragma once

extern "C" {
#include <lua.h>
}

namespace bench {

// Calls the function kept at registry[ref] with n and returns the wall-clock
// time of the call in ns; an error ends the program with its message.
double timeLuaCall(lua_State* L, int ref, int n);

} // namespace bench
