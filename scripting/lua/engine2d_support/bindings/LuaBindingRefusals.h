#ifndef ENGINE2D_LUA_BINDING_REFUSALS_H
#define ENGINE2D_LUA_BINDING_REFUSALS_H

// What the bindings refuse, and how: tolua++'s tables that a script changed,
// and the errors of a call with their hints. Included by LuaBindingSupport.h.

#include "tolua++.h"

namespace engine2d {
namespace bind {

// tolua++ takes the tables it keeps (the registry's "tolua_super",
// "tolua_ubox", "tolua_gc", a type's metatable and its "tolua_ubox") for
// tables without a check; a script can reach them (through the registry, or
// a class table) and put other values there. Called before handing a type
// check (type null) or a push of ptr as type to tolua++: raises a Lua error
// when an entry it would read is not what it stores.
void checkToluaTables(lua_State* L, const char* type, const void* ptr);
// The same answer without raising.
bool toluaTablesSound(lua_State* L, const char* type, const void* ptr);

// ---- errors -------------------------------------------------------------

// Raises a text as it stands (never used as a format). Does not return.
// Out of line: every binding has error paths, none needs them inlined.
int raise(lua_State* L, const char* text);

// The hint of hints.txt for a check's text (the call as "Class:NAME" picks a
// row of that call first), or NULL. Generated: bind_hints.cpp.
const char* hintFor(const char* call, const char* check);

// Raises a refusal that a hand-written body found for the method `name` on
// the handle at index 1: "error in function 'NAME': Class:NAME: HINT (WHY)",
// or "error in function 'NAME': WHY" where WHY has no hint. Does not return.
int raiseRefusal(lua_State* L, const char* name, const char* why);

} // namespace bind
} // namespace engine2d

#endif
