#ifndef ENGINE2D_LUA_CLASS_TABLES_H
#define ENGINE2D_LUA_CLASS_TABLES_H

// Stores into class tables and handles. A new key stored on a class table (a
// method or constant a script adds to an engine class) goes into that very
// table; instances of the class and of its subclasses find it through the
// usual member lookup. A store on a handle keeps tolua++'s behaviour (field
// setters, then the peer), and a handle that got its first peer is kept with
// it (KeptPeers.h). The events of the binding run time that call script code
// from C (a class table's call form, the operators of handles) become counted
// nested calls (LuaNestedCalls.h), with the run time's own behaviour.

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Replaces tolua++'s __newindex, __call and operator events on every class
// metatable registered so far (idempotent).
void installClassTables(lua_State* L);

// Classes registered after the interface (by the client, a test, a tool)
// get the rules of every class: the member lookup, collector and stores of
// installFastIndex. completeClasses gives them to every class that lacks
// them (the host calls it before it runs a chunk); completeClassOf does so
// when the metatable at idx still has tolua++'s own store (pushes of the
// host call it), at the cost of one look-up otherwise.
void completeClasses(lua_State* L);
void completeClassOf(lua_State* L, int idx);

} // namespace bind
} // namespace engine2d

#endif
