#ifndef ENGINE2D_LUA_KEPT_PEERS_H
#define ENGINE2D_LUA_KEPT_PEERS_H

// Handles kept for their peers.
//
// A handle of a live recorded engine object that carries a peer (Lua fields
// set on it, or a table given with tolua.setpeer) is kept, with its peer,
// while the game holds the object. Then the interpreter cannot collect the
// handle and hand out a fresh, empty one later, also for an object the
// script owns (the call form, new_local, takeownership) that sits in a scene.
//
// Which objects the game holds is decided from the engine's named holds
// (CCStructuralHold.h): an object's references are its parent's (when it has
// one), those of its named holders, the one of its script-owned handle, and
// others. The game holds the object when it has any other reference (a
// retain() of the script, an action, the director, the autorelease pool of
// the current frame, any container that names no hold), or when its parent
// or one of its named holders is held by the game.
//
// An object that only the script's own handles hold, directly or through its
// holders, is not the game's: its handle is not kept, so it lives as long as
// Lua can reach it, and a cycle through fields (a sprite whose field refers
// to an owned node that holds the sprite) is collected like any Lua cycle.
//
// The decision is cached for the objects it was made for and their holders
// (the engine reports their changes, CCObjectWatch); the check at the end of
// each collection cycle of the interpreter decides again only for the objects
// that changed since, and for those below a holder whose decision changed.
// A handle that has just got a peer is kept until that check. A peered
// handle that the collector finds unreachable while the game holds its
// object (the object was taken by the game after the last check) is given
// back: the same peer under a new handle, kept. A handle whose object is
// destroyed is let go (and invalidated as every tracked handle is).

#include "tolua++.h"

namespace engine2d {
namespace bind {

// Whether the value at idx is a handle made by tolua++ or the bindings: a
// full userdata holding an address, whose metatable is a registered type.
bool isHandle(lua_State* L, int idx);

// The address a handle holds (null once its object is gone).
void* addressOf(lua_State* L, int idx);

// Creates the tables of peered handles in the registry.
void openKeptPeers(lua_State* L);

// The handle at idx may have got or lost its peer or its ownership: enters
// it in the peered handles (kept until the next check) or takes it out, and
// has its object decided again. `recorded`: the caller knows the object is
// recorded in the reference tables. Runs a check that came due while none
// could run.
void keepPeeredHandle(lua_State* L, int idx, bool recorded = false);

// A field was set on the handle at idx (whose peer exists): enters a handle
// that was not peered yet; nothing else changes.
void notePeeredField(lua_State* L, int idx);

// The object recorded at the address is gone: its handle is let go.
void forgetPeeredHandle(lua_State* L, void* ptr);

// The collector finalizes the handle at idx: when it carries a peer and the
// game holds its object, a new handle with the same peer takes its place
// (kept) and true is returned: the object stays as it is. Else false.
bool rescuePeeredHandle(lua_State* L, int idx);

// Decides again for the objects that changed (the checks at the end of
// collection cycles call it); does nothing while the reference tables of L
// cannot be trusted to be current (see the .cpp). For tests and tools.
void checkKeptHandles(lua_State* L);

// Decides for every peered handle from scratch, without the cached
// decisions, and returns how many handles' kept state differ from it (0
// when the cached rule is right). For tests.
int verifyKeptHandles(lua_State* L);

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
