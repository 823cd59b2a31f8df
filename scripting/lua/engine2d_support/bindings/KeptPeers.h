#ifndef ENGINE2D_LUA_KEPT_PEERS_H
#define ENGINE2D_LUA_KEPT_PEERS_H

// Handles kept for their peers. A handle of a live tracked engine object that
// carries a peer (Lua fields set on it, or a table given with tolua.setpeer)
// is kept, with its peer, for as long as the object lives: the interpreter
// cannot collect it and hand out a fresh, empty handle later. When the object
// is destroyed the handle is let go (and invalidated as every tracked handle
// is). Handles that own their object (collected results, new_local,
// takeownership) are never kept this way, so the collector still frees what
// they own. The kept handles sit in the registry table
// "toluafix_peered_handles" (tolua_fix.h).

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Whether the value at idx is a handle made by tolua++ or the bindings: a
// full userdata holding an address, whose metatable is a registered type.
bool isHandle(lua_State* L, int idx);

// The address a handle holds (null once its object is gone).
void* addressOf(lua_State* L, int idx);

// Keeps or lets go the handle at idx by the rule above, after its peer or
// its ownership may have changed. `recorded`: the caller knows the object is
// recorded in the reference tables.
void keepPeeredHandle(lua_State* L, int idx, bool recorded = false);

} // namespace bind
} // namespace engine2d

#endif
