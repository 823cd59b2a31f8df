#ifndef ENGINE2D_DEBUG_GUARDS_H
#define ENGINE2D_DEBUG_GUARDS_H

// The debug library stays open to scripts, less the few uses of it that
// would make the bindings read memory as what it is not:
// - debug.setmetatable refuses to give a class's metatable to a value, and
//   to change or remove the metatable of a handle of a class (a proxy with
//   a node's metatable would be read as a node), and the registry's;
// - debug.setupvalue refuses C functions (the host's and tolua++'s C
//   closures take their upvalues for what they stored there), and
//   debug.getupvalue gives nothing for them, as Lua 5.1's library has it
//   (LuaJIT's would hand out the functions the host's wrappers guard);
// - debug.getlocal and debug.setlocal see nothing in the frame of a running
//   C function (what the C code keeps there between its calls into Lua).
// - debug.getinfo gives no function for the level of a C function that C
//   code called (the library's coroutine.resume the guarded one calls), and
//   refuses '>' among the options with a level.
// The level arguments of these are read as the library reads them.
// Everything else is as Lua 5.1 has it. Call after the bindings are open.

extern "C" {
#include "lua.h"
}

namespace engine2d {

void guardDebugLibrary(lua_State* L);

} // namespace engine2d

#endif
