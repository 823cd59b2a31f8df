#ifndef ENGINE2D_LUA_BINDING_SUPPORT_PARTS_H
#define ENGINE2D_LUA_BINDING_SUPPORT_PARTS_H

// What the files of the bindings' support share among themselves: the
// registry key and the metatable look-up of the type slots
// (LuaBindingSlots.cpp), the mark of tracked boxes (LuaBindingPushes.cpp).
// Not for the bindings themselves.

#include "LuaBindingSupport.h"

namespace engine2d {
namespace bind {

extern char s_stateKey;
int slotOfTopMt(lua_State* L, BindState* st);
void trackedMark(lua_State*, InlineHeader*);

} // namespace bind
} // namespace engine2d

#endif
