#ifndef ENGINE2D_LUA_BINDING_SUBOBJECTS_H
#define ENGINE2D_LUA_BINDING_SUBOBJECTS_H

// The handles of objects that live inside another one (an interface of an
// engine object, a member, a record in an object's buffer) and the owners
// whose end empties them. Included by LuaBindingSupport.h.

#include <cstdint>

#include "tolua++.h"

#include "CCObject.h"

namespace engine2d {

class CCTextureAtlas;
struct ccV3F_C4B_T2F_Quad;

namespace bind {

// An interface handle (a delegate, data source or protocol) that points into
// a reference-counted object is emptied when that object dies, like the
// object's own handles: trackSubobject records it under the owner's script
// reference id, dropSubobjectHandles (called by the host when the owner is
// destroyed) empties them.
void trackSubobject(lua_State* L, CCObject* owner, const void* subobject, const char* type);
void dropSubobjectHandles(lua_State* L, int64_t refid);

// The handle on top of the stack points into the storage of the value at
// `owner` (a field getter's record member): while that handle lives, the
// owner is kept from the collector, so an interpreter-owned record is not
// deleted under a handle into it. Leaves the stack as it was.
void tieToOwner(lua_State* L, int owner);

// An engine object inside another one (a member reached through a field or
// a reference result) is no object of its own: its count does not keep it
// alive, its owner does. Such objects are noted when they are pushed, so that
// the bindings that keep an object (a user object, an array's or a
// dictionary's element) or hand it to the collector can refuse them: a slot
// holding one would outlive the owner and release freed memory. The note
// goes when the object dies (forgetEmbedded, called by the host).
void markEmbedded(lua_State* L, const CCObject* o);
void forgetEmbedded(lua_State* L, const CCObject* o);
// Whether o (null included) may be kept by a slot that retains it.
bool isKeepable(lua_State* L, const CCObject* o);

// The object whose death ends a reference result into `owner`: the owner
// itself, unless the result lies in a buffer that the owner may move while it
// lives (an atlas's quads), which stands for itself.
template <typename S, typename T>
inline CCObject* referenceHolder(S* owner, T*)
{
    return owner;
}
CCObject* referenceHolder(CCTextureAtlas* atlas, ccV3F_C4B_T2F_Quad* quads);

} // namespace bind
} // namespace engine2d

#endif
