#include "tolua_fix.h"

#include <cinttypes>
#include <cstdio>

#include "bindings/ClassTables.h"
#include "bindings/KeptPeers.h"
#include "bindings/LuaBindingSupport.h"

namespace {

// Handler ids: incremented before use, so the first is 1; never reused.
int s_functionRefId = 0;

void pushRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void newRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Removes the entry of an address from a registry table (if both exist).
void forgetAddress(lua_State* L, const char* table, void* ptr)
{
    pushRegistryTable(L, table);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The function table also sits in the registry under this integer key, so
// the lookup made for every handler call needs no string. luaL_ref hands out
// only positive keys (and uses 0 for its free list), so a negative one never
// collides with a reference.
const int kFunctionTableSlot = -0x7ef1;

// Pushes the function table (nil when the state has none).
void pushFunctionTable(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, kFunctionTableSlot);
}

// The metatable shared by the per-address sets of handles (weak keys), kept
// in the registry under this integer key (negative: no reference collides;
// the host's other fixed slots are -0x7ef1 to -0x7ef6).
const int kWeakKeysMetaSlot = -0x7ef7;

} // namespace

namespace {
// Registry key of the string "tolua_ubox", kept as a value for reads that
// may not push a string (see nullSelfAtOnce).
char s_uboxKeyKey;
} // namespace

void toluafix_open(lua_State* L)
{
    newRegistryTable(L, TOLUA_REFID_PTR_MAPPING);
    newRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);
    newRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    newRegistryTable(L, TOLUAFIX_OBJECT_ADDRESSES);
    newRegistryTable(L, TOLUAFIX_OBJECT_HANDLES);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_rawseti(L, LUA_REGISTRYINDEX, kWeakKeysMetaSlot);
    engine2d::bind::openKeptPeers(L);
    pushRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    lua_rawseti(L, LUA_REGISTRYINDEX, kFunctionTableSlot);
    // The box's key as a value, for reads that may not push a string.
    lua_pushlightuserdata(L, &s_uboxKeyKey);
    lua_pushstring(L, "tolua_ubox");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int toluafix_pushusertype_ccobject(lua_State* L, int64_t refid, int64_t* p_refid,
                                   void* ptr, const char* type)
{
    if (ptr == NULL || p_refid == NULL || type == NULL) {
        lua_pushnil(L);
        return -1;
    }

    // tolua++ pushes nothing for a type it does not know; recording the object
    // then would only leave a record that can never be invalidated.
    luaL_getmetatable(L, type);
    const bool known = !lua_isnil(L, -1);
    // A class registered after the interface gets its rules here at the
    // latest, before a script sees one of its handles.
    engine2d::bind::completeClassOf(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pushnil(L);
        return -1;
    }
    engine2d::bind::checkToluaTables(L, type, ptr);

    if (*p_refid == 0) {
        *p_refid = refid;
    }
    // Record on the first push into this interpreter. An object that an
    // earlier interpreter already knew keeps its id but must be recorded here
    // too, or its handles in this state would never be invalidated.
    pushRegistryTable(L, TOLUA_REFID_PTR_MAPPING);         /* ptrs */
    lua_pushnumber(L, (lua_Number)*p_refid);
    lua_rawget(L, -2);                                      /* ptrs ptr */
    const bool recorded = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!recorded) {
        lua_pushnumber(L, (lua_Number)*p_refid);
        lua_pushlightuserdata(L, ptr);
        lua_rawset(L, -3);

        pushRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);    /* ptrs types */
        lua_pushnumber(L, (lua_Number)*p_refid);
        lua_pushstring(L, type);
        lua_rawset(L, -3);
        lua_pop(L, 1);

        pushRegistryTable(L, TOLUAFIX_OBJECT_ADDRESSES);   /* ptrs addrs */
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, ptr);
            lua_rawget(L, -2);
            const bool noted = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!noted) {
                lua_pushlightuserdata(L, ptr);
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    tolua_pushusertype(L, ptr, type);
    toluafix_note_handle(L, ptr, -1);
    return 0;
}

namespace {

// Whether the registry's table NAME holds an entry under the address.
bool registryTableHas(lua_State* L, const char* name, void* ptr)
{
    pushRegistryTable(L, name);
    bool found = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        found = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

} // namespace

bool toluafix_is_recorded(lua_State* L, void* ptr)
{
    return registryTableHas(L, TOLUAFIX_OBJECT_ADDRESSES, ptr);
}

void toluafix_note_object(lua_State* L, void* ptr, void* object)
{
    pushRegistryTable(L, TOLUAFIX_OBJECT_ADDRESSES);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        // Only for a recorded address, and once.
        if (lua_type(L, -1) == LUA_TBOOLEAN) {
            lua_pushlightuserdata(L, ptr);
            lua_pushlightuserdata(L, object);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void* toluafix_object_at(lua_State* L, void* ptr)
{
    pushRegistryTable(L, TOLUAFIX_OBJECT_ADDRESSES);
    void* object = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
            object = lua_touserdata(L, -1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return object;
}

namespace {

// Nulls the self of every handle made for the address (also those the
// handle tables dropped when the collector chose to finalize them, which a
// finalizer may still reach), and forgets them. Raw reads and writes of existing keys only: nothing here
// steps the collector.
void nullRecordedHandles(lua_State* L, void* ptr)
{
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUAFIX_OBJECT_HANDLES);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, top + 1);
    if (lua_istable(L, -1)) {
        const int handles = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, handles) != 0) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TUSERDATA) {
                void** slot = static_cast<void**>(lua_touserdata(L, -1));
                if (*slot == ptr) {
                    *slot = NULL;
                }
            }
        }
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, top + 1);
    }
    lua_settop(L, top);
}

// Nulls the self of an object's handle before anything that can step the
// collector: a step runs finalizers, and a finalizer must not reach an
// object that is going (its count reached zero; it may be half destroyed, or
// waiting for its destruction). Only reads that never step it: lua_getfield
// on tables without metatables (the registry's) or that hold the key
// themselves, raw gets with number and address keys.
void nullSelfAtOnce(lua_State* L, int64_t refid)
{
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_PTR_MAPPING);
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_TYPE_MAPPING);
    if (!lua_istable(L, top + 1) || !lua_istable(L, top + 2)) {
        lua_settop(L, top);
        return;
    }
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, top + 1);
    void* ptr = lua_touserdata(L, -1);
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, top + 2);
    if (ptr == NULL || lua_type(L, -1) != LUA_TSTRING) {
        lua_settop(L, top);
        if (ptr != NULL) {
            nullRecordedHandles(L, ptr);
        }
        return;
    }
    // The class's box, then the registry's shared one (raw reads, with the
    // key string kept in the registry: pushing it would step the collector).
    lua_getfield(L, LUA_REGISTRYINDEX, lua_tostring(L, -1));
    const int mt = lua_gettop(L);
    lua_pushlightuserdata(L, &s_uboxKeyKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int key = lua_gettop(L);
    if (lua_istable(L, mt) && lua_type(L, key) == LUA_TSTRING) {
        lua_pushvalue(L, key);
        lua_rawget(L, mt);
    } else {
        lua_pushnil(L);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
    lua_remove(L, key);
    for (int box = mt + 1; box <= mt + 2; ++box) {
        if (lua_istable(L, box)) {
            lua_pushlightuserdata(L, ptr);
            lua_rawget(L, box);
            void** slot = static_cast<void**>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            if (slot != NULL && *slot == ptr) {
                *slot = NULL;
                break;
            }
        }
    }
    lua_settop(L, top);
    nullRecordedHandles(L, ptr);
}

} // namespace

namespace {

// The removal proper, with the address known; see below. Every step is a
// write of nil and may be made again.
int removeRecords(lua_State* L, int64_t refid, void* ptr)
{
    const int top = lua_gettop(L);
    forgetAddress(L, TOLUAFIX_OBJECT_ADDRESSES, ptr);
    engine2d::bind::forgetPeeredHandle(L, ptr);
    forgetAddress(L, "tolua_gc", ptr);

    // Its script type.
    pushRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);         /* types */
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, -2);                                      /* types type */
    if (!lua_isstring(L, -1)) {
        printf("[LUA ERROR] remove CCObject with NULL type, refid: %" PRId64 ", ptr: %p\n", refid, ptr);
        lua_settop(L, top);
        return -1;
    }
    // The name stays in its stack slot after the table entry goes.
    const char* type = lua_tostring(L, -1);
    lua_pushnumber(L, (lua_Number)refid);
    lua_pushnil(L);
    lua_rawset(L, -4);                                      /* types type */

    // The user-data box: the class's own, else the registry's shared one.
    luaL_getmetatable(L, type);                             /* types type mt */
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);                                  /* ... mt ubox */
    } else {
        lua_pushnil(L);
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);                   /* ... mt ubox */
    }
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return -3;
    }

    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);                                      /* ... ubox ud */
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -3;
    }

    void** slot = static_cast<void**>(lua_touserdata(L, -1));
    if (slot == NULL) {
        printf("[LUA ERROR] remove CCObject with NULL userdata, refid: %" PRId64 ", ptr: %p, type: %s\n",
               refid, ptr, type);
        lua_settop(L, top);
        return -1;
    }
    // Every later use of the script handle now finds a null self.
    *slot = NULL;
    lua_pop(L, 1);                                          /* ... ubox */
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, -3);

    lua_settop(L, top);
    return 0;
}

} // namespace

int toluafix_remove_ccobject_by_refid(lua_State* L, int64_t refid)
{
    if (refid == 0) {
        return -1;
    }
    nullSelfAtOnce(L, refid);
    const int top = lua_gettop(L);

    // The object's address (a raw read: no collector step).
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_PTR_MAPPING);    /* ptrs */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    lua_pushnumber(L, (lua_Number)refid);
    lua_rawget(L, -2);                                      /* ptrs ptr */
    void* ptr = lua_touserdata(L, -1);
    lua_settop(L, top);
    if (ptr == NULL) {
        return -2;
    }
    const int result = removeRecords(L, refid, ptr);
    // The address goes last: a removal that a finalizer's error cut short
    // still finds it, and is made again whole.
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUA_REFID_PTR_MAPPING);
    lua_pushnumber(L, (lua_Number)refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, top);
    return result;
}

void toluafix_note_finalized(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return;
    }
    void** slot = static_cast<void**>(lua_touserdata(L, idx));
    void* ptr = *slot;
    if (ptr == NULL) {
        return;
    }
    if (!toluafix_is_recorded(L, ptr)) {
        // A handle the script owns keeps its address for its collector.
        if (registryTableHas(L, "tolua_gc", ptr)) {
            return;
        }
        // Its object went while the handle waited for this call (the
        // handle table had dropped it already, so the removal missed it):
        // a finalizer that keeps it must find it invalid.
        *slot = NULL;
        return;
    }
    toluafix_note_handle(L, ptr, idx);
}

void toluafix_note_handle(lua_State* L, void* ptr, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) {
        return;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    lua_getfield(L, LUA_REGISTRYINDEX, TOLUAFIX_OBJECT_HANDLES);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, top + 1);
    if (!lua_istable(L, -1)) {
        // Keys held weakly: a handle nothing keeps goes with its last
        // cycle. Not a weak value: the collector drops those for a handle
        // it is about to finalize, although the handle lives on (and may
        // be reached) until its finalizer has run.
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, kWeakKeysMetaSlot);
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return;
        }
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, ptr);
        lua_pushvalue(L, -2);
        lua_rawset(L, top + 1);
    }
    lua_pushvalue(L, idx);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

int toluafix_ref_function(lua_State* L, int lo, int def)
{
    (void)def;
    if (!lua_isfunction(L, lo)) {
        return 0;
    }
    if (lo < 0 && lo > LUA_REGISTRYINDEX) {
        lo = lua_gettop(L) + lo + 1;
    }
    const int refid = ++s_functionRefId;

    pushFunctionTable(L);                                   /* funcs */
    lua_pushvalue(L, lo);
    lua_rawseti(L, -2, refid);
    lua_pop(L, 1);
    return refid;
}

void toluafix_get_function_by_refid(lua_State* L, int refid)
{
    pushFunctionTable(L);                                   /* funcs */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, refid);                              /* funcs f */
    lua_remove(L, -2);
}

void toluafix_remove_function_by_refid(lua_State* L, int refid)
{
    pushFunctionTable(L);                                   /* funcs */
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, refid);
    }
    lua_pop(L, 1);
}

int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    (void)type;
    (void)def;
    const int absIndex = lo < 0 ? -lo : lo;
    if (lua_gettop(L) >= absIndex && lua_isfunction(L, lo)) {
        return 1;
    }
    err->index = lo;
    err->array = 0;
    err->type = "[not function]";
    return 0;
}

int toluafix_count_entries(lua_State* L, const char* tableName)
{
    pushRegistryTable(L, tableName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return -1;
    }
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        ++count;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
}
