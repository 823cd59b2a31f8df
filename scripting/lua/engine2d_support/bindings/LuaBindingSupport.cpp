#include "LuaBindingSupport.h"

#include <cstdio>

#include "DebugGuards.h"
#include "LuaCxxGuard.h"

#include <string>

extern "C" {
#include "lauxlib.h"
}

#include <cstring>

#include "MemberLookup.h"
#include "ObjectHandles.h"
#include "tolua_fix.h"

#include "LuaBindingSupportParts.h"

namespace engine2d {
namespace bind {

void pushNewWeakTable(lua_State* L, const char* mode)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, mode);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

// ---------------------------------------------------------------- method lookup

namespace {

// __gc of every class metatable: a handle that holds its object finalizes it
// here; every other goes to tolua++'s own collection (upvalue 1).
int fastGc(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        InlineHeader* h = inlineHeader(L, 1);
        if (h && h->finalize != &trackedMark) {
            h->finalize(L, h);
            return 0;
        }
        // A finalizer of this cycle may keep the handle: the object's
        // removal must still reach it.
        toluafix_note_finalized(L, 1);
        // A handle with fields of an object the game still holds lives on.
        if (rescuePeeredHandle(L, 1)) {
            return 0;
        }
    }
    // The run time's collection calls the class's ".collector", which a
    // script may have made a Lua function. Only the room left on the C stack
    // is checked, not the count: a handle collected while scripts run at the
    // limit of nested calls still has its object freed.
    lua_nesting::checkStackRoom(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

} // namespace

void installFastIndex(lua_State* L)
{
    const int top = lua_gettop(L);
    if (!findToluaClassIndex(L)) {
        return;
    }
    const lua_CFunction toluaIndex = toluaClassIndex();
    pushClassIndex(L);                                  // f
    lua_pushstring(L, "tolua_gc_event");
    lua_rawget(L, LUA_REGISTRYINDEX);                   // f gcev
    const bool haveGc = lua_isfunction(L, -1);
    lua_pushvalue(L, -1);
    // tolua++'s collection runs in a frame of its own, kept out of reach.
    noteKeeperOfCalledFunction(lua_cxx::guarded<fastGc>);
    lua_pushcclosure(L, lua_cxx::guarded<fastGc>, 1);                     // f gcev g
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {            // f gcev g k v
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            const bool tolua = lua_tocfunction(L, -1) == toluaIndex;
            lua_pop(L, 1);
            if (tolua) {
                lua_pushstring(L, "__index");
                lua_pushvalue(L, top + 1);
                lua_rawset(L, -3);
                noteGetters(L, -1);
            }
            lua_pushstring(L, "__gc");
            lua_rawget(L, -2);
            const bool toluaGc = haveGc && lua_rawequal(L, -1, top + 2);
            lua_pop(L, 1);
            if (toluaGc) {
                lua_pushstring(L, "__gc");
                lua_pushvalue(L, top + 3);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    installObjectHandles(L);
}

} // namespace bind
} // namespace engine2d
