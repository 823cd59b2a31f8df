#ifndef ENGINE2D_LUA_TOLUA_MODULE_H
#define ENGINE2D_LUA_TOLUA_MODULE_H

// The functions of the module `tolua` (cast, type, setpeer, getpeer,
// takeownership, releaseownership, inherit) check their arguments and raise
// a Lua error naming the problem instead of reaching memory through a bad
// value; those that change a handle's peer or ownership keep or let go the
// handle by the rule of KeptPeers.h.

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Replaces the functions of the `tolua` module (once per interpreter).
void installToluaModule(lua_State* L);

} // namespace bind
} // namespace engine2d

#endif
