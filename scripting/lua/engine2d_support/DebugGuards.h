#ifndef ENGINE2D_DEBUG_GUARDS_H
#define ENGINE2D_DEBUG_GUARDS_H

// The debug library stays open to scripts, less the few uses of it that
// would make the bindings read memory as what it is not:
// - debug.setmetatable refuses to give a class's metatable to a value, and
//   to change or remove the metatable of a handle of a class (a proxy with
//   a node's metatable would be read as a node), and the registry's;
// - debug.setupvalue and debug.getupvalue give nothing for C functions, as
//   Lua 5.1's library has it (the host's and tolua++'s C closures take their
//   upvalues for what they stored there, and LuaJIT's library would hand out
//   or replace the functions the host's wrappers guard);
// - debug.getlocal and debug.setlocal see nothing in the frame of a running
//   C function (what the C code keeps there between its calls into Lua).
// - debug.getinfo gives, for the level of a function that one of the host's
//   keepers (below) called, the keeper's function in its place (the guarded
//   coroutine.resume the script called, not the library's one it calls),
//   and refuses '>' among the options with a level.
// The level arguments of these are read as the library reads them.
// Everything else is as Lua 5.1 has it. Call after the bindings are open.

extern "C" {
#include "lua.h"
}

namespace engine2d {

void guardDebugLibrary(lua_State* L);

// Notes a C function of the host that calls, in a frame of its own, a
// function it keeps out of the scripts' reach (an upvalue, a registry
// entry): debug.getinfo names the keeper for that frame's function.
// Process-wide, for the life of the process; a few at most.
void noteKeeperOfCalledFunction(lua_CFunction keeper);

} // namespace engine2d

#endif
