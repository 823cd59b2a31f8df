#ifndef ENGINE2D_LUA_CLASS_TABLES_H
#define ENGINE2D_LUA_CLASS_TABLES_H

// Stores into class tables and handles. A new key stored on a class table (a
// method or constant a script adds to an engine class) goes into that very
// table; instances of the class and of its subclasses find it through the
// usual member lookup. A store on a handle keeps tolua++'s behaviour (field
// setters, then the peer), and a handle that got its first peer is kept with
// it (KeptPeers.h).

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Replaces tolua++'s __newindex on every class metatable registered so far
// (idempotent).
void installClassTables(lua_State* L);

} // namespace bind
} // namespace engine2d

#endif
