#include "KeptPeers.h"

#include "LuaBindingSupport.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

// A handle made by tolua++ or the bindings: a full userdata holding an
// address, whose metatable is a registered type (the registry maps it back
// to its name). Other userdata (files, the host's own) are no handles.
bool isHandle(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return false;
    }
    if (!lua_getmetatable(L, idx)) {
        return false;
    }
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

void* addressOf(lua_State* L, int idx)
{
    return *static_cast<void**>(lua_touserdata(L, idx));
}

namespace {

// Whether the handle owns its object: a value held by its handle, or an
// object entered in tolua++'s collector table.
bool ownsObject(lua_State* L, int idx, void* ptr)
{
    if (inlineHeader(L, idx) && !isTrackedBox(L, idx)) {
        return true;
    }
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
}

// Whether the address is recorded as a live tracked object. Boxes made by
// tracked pushes answer at once; others (made by tolua.cast or the host's
// own pushes before the object was recorded) need the search.
bool isRecorded(lua_State* L, void* ptr)
{
    lua_pushstring(L, TOLUA_REFID_PTR_MAPPING);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool found = false;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_touserdata(L, -1) == ptr && lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
                found = true;
                lua_pop(L, 2);
                break;
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

} // namespace

void keepPeeredHandle(lua_State* L, int idx, bool recorded)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    void* ptr = addressOf(L, idx);
    if (!ptr) {
        return;   // its object is gone; the record went with it
    }
    lua_pushstring(L, TOLUAFIX_PEERED_HANDLES);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int kept = lua_gettop(L);
    lua_getfenv(L, idx);
    const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, kept);
    const bool isKept = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
    if (peered && isKept) {
        // Still so: a handle only comes to own its object through
        // tolua.takeownership, which lets it go itself.
        lua_settop(L, top);
        return;
    }
    const bool keep = peered && !ownsObject(L, idx, ptr) && (recorded || isTrackedBox(L, idx) || isRecorded(L, ptr));
    if (keep || isKept) {
        lua_pushlightuserdata(L, ptr);
        if (keep) {
            lua_pushvalue(L, idx);
        } else {
            lua_pushnil(L);
        }
        lua_rawset(L, kept);
    }
    lua_settop(L, top);
}

} // namespace bind
} // namespace engine2d
