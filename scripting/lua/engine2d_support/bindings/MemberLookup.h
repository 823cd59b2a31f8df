#ifndef ENGINE2D_LUA_MEMBER_LOOKUP_H
#define ENGINE2D_LUA_MEMBER_LOOKUP_H

// The member lookup of handles: the __index of every class metatable. It
// gives what tolua++'s own lookup gives: the handle's peer table first, then
// each metatable of the class chain, its own member and then its field
// getter; keys that may read as numbers, array fields and class tables are
// left to tolua++.
//
// Two forms give the same results. The native one is a C function. On
// LuaJIT the classes get a Lua function instead, which the trace compiler
// follows into: a C function called as a metamethod ends the compiled code
// of the loop that calls it, so `sprite:setPosition(x, y)` in a loop would
// run in the interpreter. A C function cannot be read from a trace, and the
// peer is the handle's environment, which only debug.getfenv reads (and the
// trace compiler does not); so the Lua form reads the environment only of
// handles noted as peered, and every handle not noted has none. Whatever
// gives a handle a peer notes it: the stores on handles (ClassTables),
// tolua++'s lookup of an array field (which keeps the table standing for the
// array in the peer), tolua.setpeer (ToluaModule), debug.setfenv (wrapped by
// the Lua form) and setPeer below, which every other C code that sets a peer
// must use.

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Takes tolua++'s own lookup from its common class metatable (once per
// process); false before the interface is registered.
bool findToluaClassIndex(lua_State* L);

// tolua++'s own __index of class metatables, which the lookup replaces
// (null before findToluaClassIndex succeeded); for comparisons.
lua_CFunction toluaClassIndex();

// Pushes the lookup the class metatables of L get: one function per
// interpreter, the Lua form on LuaJIT when its debug library is there,
// else the native form. Requires findToluaClassIndex.
void pushClassIndex(lua_State* L);

// Pushes the native form (a new closure), for comparisons.
void pushNativeClassIndex(lua_State* L);

// Whether the lookup of L is the Lua form.
bool classIndexIsTraced(lua_State* L);

// The Lua form calls the field getters it knows to be C functions itself:
// notes those of the class metatable at idx (its own `.get` table).
void noteGetters(lua_State* L, int idx);

// Gives the handle at idx the value on the top (a table, or the registry
// for no peer) as its environment, popping it, and notes the handle.
void setPeer(lua_State* L, int idx);

// Notes the handle at idx as one that has, or may have, a peer.
void notePeer(lua_State* L, int idx);

} // namespace bind
} // namespace engine2d

#endif
