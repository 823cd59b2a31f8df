#ifndef ENGINE2D_LUA_KEPT_PEERS_H
#define ENGINE2D_LUA_KEPT_PEERS_H

// Handles kept for their peers.
//
// A handle of a live recorded engine object that carries a peer (Lua fields
// set on it, or a table given with tolua.setpeer) is kept, with its peer,
// while the game holds the object: while something other than the script's
// own handles holds a reference to it (a parent that is itself held, the
// running scene, the director, an action, an engine container, a retain()
// of the script, the autorelease pool of the current frame). Then the
// interpreter cannot collect the handle and hand out a fresh, empty one
// later, also for an object the script owns (the call form, new_local,
// takeownership) that sits in a scene.
//
// An object that only the script's own handles hold, directly or through its
// parents, is not the game's: its handle is not kept, so it lives as long as
// Lua can reach it, and a cycle through fields (a sprite whose field refers
// to an owned node that holds the sprite) is collected like any Lua cycle.
//
// The rule is checked for all peered handles at the end of every collection
// cycle of the interpreter; until its first check a handle that has just got
// a peer (or a new field) is kept. A handle whose object is destroyed is let
// go (and invalidated as every tracked handle is).

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Whether the value at idx is a handle made by tolua++ or the bindings: a
// full userdata holding an address, whose metatable is a registered type.
bool isHandle(lua_State* L, int idx);

// The address a handle holds (null once its object is gone).
void* addressOf(lua_State* L, int idx);

// The handle at idx may have got or lost its peer, a field or its ownership:
// enters it in the peered handles (kept until the next check) or takes it
// out. `recorded`: the caller knows the object is recorded in the reference
// tables. Runs a check that came due while none could run.
void keepPeeredHandle(lua_State* L, int idx, bool recorded = false);

// Applies the rule above to every peered handle now (the checks at the end
// of collection cycles call it); does nothing while the reference tables of
// L cannot be trusted to be current (see the .cpp). For tests and tools.
void checkKeptHandles(lua_State* L);

// Brackets the host's removal of a destroyed object: no check may read
// engine objects while one is being destroyed.
struct ObjectRemovalScope
{
    ObjectRemovalScope();
    ~ObjectRemovalScope();
    ObjectRemovalScope(const ObjectRemovalScope&) = delete;
    ObjectRemovalScope& operator=(const ObjectRemovalScope&) = delete;
};

} // namespace bind
} // namespace engine2d

#endif
