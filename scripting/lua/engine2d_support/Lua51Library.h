#ifndef ENGINE2D_LUA51_LIBRARY_H
#define ENGINE2D_LUA51_LIBRARY_H

// Scripts written for Debian's Lua 5.1 call its standard library as that
// build has it: with its compatibility functions (math.mod, string.gfind,
// table.setn) and with math.random and math.randomseed on the C library's
// rand() and srand(), so that a seed gives the same numbers on either
// interpreter. LuaJIT lacks the first and has a generator of its own; on
// LuaJIT this completes the library. On Lua 5.1 it does nothing.

extern "C" {
#include "lua.h"
}

namespace engine2d {

void completeLua51Library(lua_State* L);

} // namespace engine2d

#endif
