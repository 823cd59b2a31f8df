#ifndef ENGINE2D_LUA_OBJECT_HANDLES_H
#define ENGINE2D_LUA_OBJECT_HANDLES_H

// What scripts do with handles and class tables beyond calling bindings:
//
// - A new key stored on a class table (a method or constant a script adds to
//   an engine class) goes into that very table; instances of the class and
//   of its subclasses find it through the usual member lookup.
// - A handle of a live tracked engine object that carries a peer (Lua fields
//   set on it, or a table given with tolua.setpeer) is kept, with its peer,
//   for as long as the object lives: the interpreter cannot collect it and
//   hand out a fresh, empty handle later. When the object is destroyed the
//   handle is let go (and invalidated as every tracked handle is). Handles
//   that own their object (collected results, new_local, takeownership) are
//   never kept this way, so the collector still frees what they own.
// - The functions of the module `tolua` check their arguments and raise a
//   Lua error naming the problem instead of reaching memory through a bad
//   value.

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Replaces tolua++'s __newindex on every class metatable and the functions
// of the `tolua` module (idempotent; called at the end of every
// registration function).
void installObjectHandles(lua_State* L);

// Keeps or lets go the handle at idx by the rule above, after its peer or
// its ownership may have changed. `recorded`: the caller knows the object is
// recorded in the reference tables.
void keepPeeredHandle(lua_State* L, int idx, bool recorded = false);

} // namespace bind
} // namespace engine2d

#endif
