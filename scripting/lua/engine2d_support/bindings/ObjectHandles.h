#ifndef ENGINE2D_LUA_OBJECT_HANDLES_H
#define ENGINE2D_LUA_OBJECT_HANDLES_H

// What scripts do with handles and class tables beyond calling bindings, in
// three parts:
// - ClassTables.h: stores of new keys on class tables and of fields on handles;
// - KeptPeers.h: which handles are kept, with their peers, and for how long;
// - ToluaModule.h: the checked functions of the module `tolua`.

#include "ClassTables.h"
#include "KeptPeers.h"
#include "ToluaModule.h"

namespace engine2d {
namespace bind {

// Replaces tolua++'s __newindex on every class metatable and the functions
// of the `tolua` module (idempotent; called at the end of every
// registration function).
inline void installObjectHandles(lua_State* L)
{
    installClassTables(L);
    installToluaModule(L);
}

} // namespace bind
} // namespace engine2d

#endif
