#include "ObjectHandles.h"

#include <cstring>

#include "LuaBindingSupport.h"
#include "tolua_fix.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

namespace {

// ---------------------------------------------------------------- handles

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

namespace {

// ---------------------------------------------------------------- class tables

lua_CFunction s_toluaNewIndex = nullptr;

// __newindex of every class metatable. A class table's metatable is its
// base's class table, so a new key on a derived class table reaches here
// with that class table as the object: the key is stored in it (a static
// field's setter of its own still takes the value, as in tolua++). tolua++'s
// own event would hand the store on to the base's event with the same table
// again, without end. Handles keep tolua++'s behaviour (field setters, then
// the peer), and a handle that got its first peer is kept with it.
int classNewIndex(lua_State* L)
{
    const int t = lua_type(L, 1);
    if (t == LUA_TTABLE) {
        lua_settop(L, 3);
        lua_pushstring(L, ".set");
        lua_rawget(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        }
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    s_toluaNewIndex(L);
    if (t == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
        lua_pop(L, 1);
        if (peered) {
            keepPeeredHandle(L, 1);
        }
    }
    return 0;
}

void installClassNewIndex(lua_State* L)
{
    const int top = lua_gettop(L);
    if (!s_toluaNewIndex) {
        luaL_getmetatable(L, "tolua_commonclass");
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "__newindex");
            lua_rawget(L, -2);
            s_toluaNewIndex = lua_tocfunction(L, -1);
        }
        lua_settop(L, top);
        if (!s_toluaNewIndex) {
            return;
        }
    }
    lua_pushcfunction(L, classNewIndex);                // f
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {            // f k v
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushstring(L, "__newindex");
            lua_rawget(L, -2);
            const bool tolua = lua_tocfunction(L, -1) == s_toluaNewIndex;
            lua_pop(L, 1);
            if (tolua) {
                lua_pushstring(L, "__newindex");
                lua_pushvalue(L, top + 1);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------- the tolua module

lua_CFunction s_toluaType = nullptr;
lua_CFunction s_toluaTake = nullptr;
lua_CFunction s_toluaRelease = nullptr;

int argError(lua_State* L, int arg, const char* fn, const char* problem)
{
    lua_pushfstring(L, "bad argument #%d to 'tolua.%s' (%s)", arg, fn, problem);
    return lua_error(L);
}

int handleExpected(lua_State* L, int arg, const char* fn)
{
    return argError(L, arg, fn, lua_pushfstring(L, "object handle expected, got %s", luaL_typename(L, arg)));
}

// The handle at arg, of an object that still lives; raises otherwise.
void checkLiveHandle(lua_State* L, int arg, const char* fn)
{
    if (!isHandle(L, arg)) {
        handleExpected(L, arg, fn);
    }
    if (!addressOf(L, arg)) {
        argError(L, arg, fn, "the object behind the handle has been destroyed");
    }
}

// Whether name is a registered type (its metatable maps back to it).
bool knownType(lua_State* L, const char* name)
{
    luaL_getmetatable(L, name);
    bool known = false;
    if (lua_istable(L, -1)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        known = lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), name) == 0;
    }
    lua_pop(L, 1);
    return known;
}

// tolua.cast(value, type): the object as a handle of type. nil (or a handle
// whose object is gone) gives nil; a light userdata is taken as the address
// itself, a table for the handle it stands for (tolua.inherit).
int castChecked(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING) {
        return argError(L, 2, "cast", lua_pushfstring(L, "type name expected, got %s", luaL_typename(L, 2)));
    }
    const char* name = lua_tostring(L, 2);
    if (!knownType(L, name)) {
        return argError(L, 2, "cast", lua_pushfstring(L, "unknown type '%s'", name));
    }
    void* address = nullptr;
    switch (lua_type(L, 1)) {
    case LUA_TNONE:
    case LUA_TNIL:
        break;
    case LUA_TLIGHTUSERDATA:
        address = lua_touserdata(L, 1);
        break;
    case LUA_TUSERDATA:
        if (!isHandle(L, 1)) {
            return handleExpected(L, 1, "cast");
        }
        address = addressOf(L, 1);
        break;
    case LUA_TTABLE:
        lua_pushstring(L, ".c_instance");
        lua_gettable(L, 1);
        if (isHandle(L, -1)) {
            address = addressOf(L, -1);
        }
        lua_pop(L, 1);
        break;
    default:
        return handleExpected(L, 1, "cast");
    }
    if (!address) {
        lua_pushnil(L);
        return 1;
    }
    tolua_pushusertype(L, address, name);
    return 1;
}

// tolua.type(value): tolua++'s, which reads the last argument; one is needed.
int typeChecked(lua_State* L)
{
    if (lua_gettop(L) == 0) {
        return argError(L, 1, "type", "value expected");
    }
    return s_toluaType(L);
}

// tolua.setpeer(handle, table or nil)
int setpeerChecked(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_isuserdata(L, 1)) {
        return bind::raise(L, "Invalid argument #1 to setpeer: userdata expected.");
    }
    checkLiveHandle(L, 1, "setpeer");
    const int t = lua_type(L, 2);
    if (t != LUA_TTABLE && t != LUA_TNIL) {
        return argError(L, 2, "setpeer", lua_pushfstring(L, "table or nil expected, got %s", luaL_typename(L, 2)));
    }
    if (t == LUA_TNIL) {
        lua_pushvalue(L, TOLUA_NOPEER);
    } else {
        lua_pushvalue(L, 2);
    }
    lua_setfenv(L, 1);
    keepPeeredHandle(L, 1);
    return 0;
}

// tolua.getpeer(handle): its peer table, or nil. A handle whose object has
// gone still carries the fields it had.
int getpeerChecked(lua_State* L)
{
    if (!isHandle(L, 1)) {
        return handleExpected(L, 1, "getpeer");
    }
    lua_getfenv(L, 1);
    if (lua_rawequal(L, -1, TOLUA_NOPEER)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

// tolua.takeownership(handle): the collector of the handle's type frees the
// object when the handle is collected. A type without one would have it
// freed with the C library's free(), which no engine object may be.
int takeownershipChecked(lua_State* L)
{
    lua_settop(L, 1);
    checkLiveHandle(L, 1, "takeownership");
    if (inlineHeader(L, 1) && !isTrackedBox(L, 1)) {
        lua_pushboolean(L, 0);   // a value its handle owns already
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_pushstring(L, ".collector");
    lua_rawget(L, -2);
    const bool collector = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!collector) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        return argError(L, 1, "takeownership",
                        lua_pushfstring(L, "type '%s' has no collector", lua_tostring(L, -1)));
    }
    lua_settop(L, 1);
    s_toluaTake(L);
    if (lua_toboolean(L, -1)) {
        // Owned now: kept, the handle would keep its object for ever.
        lua_pushstring(L, TOLUAFIX_PEERED_HANDLES);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, addressOf(L, 1));
            lua_rawget(L, -2);
            if (lua_rawequal(L, -1, 1)) {
                lua_pushlightuserdata(L, addressOf(L, 1));
                lua_pushnil(L);
                lua_rawset(L, -4);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return 1;
}

// tolua.releaseownership(handle)
int releaseownershipChecked(lua_State* L)
{
    lua_settop(L, 1);
    checkLiveHandle(L, 1, "releaseownership");
    s_toluaRelease(L);
    keepPeeredHandle(L, 1);
    return 1;
}

// tolua.inherit(table, handle or nil): the table stands for the handle's
// object where bindings take one.
int inheritChecked(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_istable(L, 1)) {
        return argError(L, 1, "inherit", lua_pushfstring(L, "table expected, got %s", luaL_typename(L, 1)));
    }
    if (!lua_isnil(L, 2)) {
        checkLiveHandle(L, 2, "inherit");
    }
    lua_pushstring(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

char s_moduleChecked;

void installToluaModule(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, &s_moduleChecked);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool done = lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_getglobal(L, "tolua");
    if (done || !lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    struct Entry
    {
        const char* name;
        lua_CFunction checked;
        lua_CFunction* original;
    };
    const Entry entries[] = {
        {"cast", castChecked, nullptr},
        {"type", typeChecked, &s_toluaType},
        {"setpeer", setpeerChecked, nullptr},
        {"getpeer", getpeerChecked, nullptr},
        {"takeownership", takeownershipChecked, &s_toluaTake},
        {"releaseownership", releaseownershipChecked, &s_toluaRelease},
        {"inherit", inheritChecked, nullptr},
    };
    for (const Entry& e : entries) {
        if (e.original) {
            lua_pushstring(L, e.name);
            lua_rawget(L, -2);
            lua_CFunction f = lua_tocfunction(L, -1);
            lua_pop(L, 1);
            if (!f) {
                continue;   // keep whatever is there
            }
            *e.original = f;
        }
        lua_pushstring(L, e.name);
        lua_pushcfunction(L, e.checked);
        lua_rawset(L, -3);
    }
    lua_pushlightuserdata(L, &s_moduleChecked);
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);
}

} // namespace

void installObjectHandles(lua_State* L)
{
    installClassNewIndex(L);
    installToluaModule(L);
}

} // namespace bind
} // namespace engine2d
