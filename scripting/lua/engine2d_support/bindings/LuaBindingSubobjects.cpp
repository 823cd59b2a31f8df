#include "LuaBindingSupport.h"

#include "LuaBindingSupportParts.h"

namespace engine2d {
namespace bind {

namespace {

const char kSubobjects[] = "tarvex_subobject_handles";

} // namespace

namespace {

// Registry key of the string "tolua_ubox", kept as a value so that the
// owner's end reads the handle tables without pushing a string (a push may
// step the collector, and a step runs finalizers).
char s_uboxKeyKey;

// The table of the handles that go with the object of script reference id
// `refid`, created when asked: handle -> true, weakly keyed. The handle
// tables hold handles as weak values, dropped as soon as the collector
// decides to finalize one, while a weak key stays until the handle is really
// gone: a finalizer of that cycle may keep or call the handle, and the
// owner's end still finds it here.
void pushSubobjectList(lua_State* L, int64_t refid)
{
    lua_pushstring(L, kSubobjects);
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* subs */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, kSubobjects);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_rawget(L, -2);                                      /* subs list */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        pushNewWeakTable(L, "k");
        lua_pushnumber(L, static_cast<lua_Number>(refid));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);                                      /* list */
    lua_pushlightuserdata(L, &s_uboxKeyKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool haveKey = lua_isstring(L, -1) != 0;
    lua_pop(L, 1);
    if (!haveKey) {
        lua_pushlightuserdata(L, &s_uboxKeyKey);
        lua_pushstring(L, "tolua_ubox");
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

// Pushes the registry's table under key, made (with weak keys) when it is
// not there yet.
static void pushWeakKeyedRegistryTable(lua_State* L, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        pushNewWeakTable(L, "k");
        lua_pushstring(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

// Handle -> script reference id of the object it goes with, for the handles
// recorded here. Weak keys: an entry goes with its handle.
void pushAliasOwners(lua_State* L)
{
    static const char kAliasOwners[] = "tarvex_subobject_owners";
    pushWeakKeyedRegistryTable(L, kAliasOwners);
}

// Records the handle on the top of the stack under the object of reference
// id `refid`.
void recordSubobject(lua_State* L, int64_t refid)
{
    pushSubobjectList(L, refid);                            /* h list */
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);                                          /* h */
    pushAliasOwners(L);                                     /* h owners */
    lua_pushvalue(L, -2);
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Takes the entry at `address` out of the handle table on the top of the
// stack (if it is a table) when that entry is the handle at `h` itself: the
// table may list another owner's handle there by now. Pops the table.
void forgetIfListed(lua_State* L, void* address, int h)
{
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, address);
        lua_rawget(L, -2);
        const bool same = lua_rawequal(L, -1, h) != 0;
        lua_pop(L, 1);
        if (same) {
            lua_pushlightuserdata(L, address);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// Empties the handle at `h` and takes it out of the handle tables that list
// it under its address: its class's own and the shared one. `key` is the
// index of the string "tolua_ubox". Raw reads and writes of existing keys
// only: nothing here steps the collector.
void emptyHandle(lua_State* L, int h, int key)
{
    if (lua_type(L, h) != LUA_TUSERDATA) {
        return;
    }
    void** slot = static_cast<void**>(lua_touserdata(L, h));
    void* address = *slot;
    if (address == NULL) {
        return;
    }
    *slot = NULL;
    if (lua_getmetatable(L, h)) {                           /* mt */
        if (lua_isstring(L, key)) {
            lua_pushvalue(L, key);
            lua_rawget(L, -2);                              /* mt ubox */
            lua_remove(L, -2);
        } else {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        forgetIfListed(L, address, h);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
    forgetIfListed(L, address, h);
}

} // namespace

void trackSubobject(lua_State* L, CCObject* owner, const void* subobject, const char* type)
{
    (void)subobject;
    (void)type;
    if (!lua_isuserdata(L, -1)) {
        return;
    }
    // The owner's destructor tells the host only about objects that have a
    // script reference id.
    if (owner->m_nLuaID == 0) {
        owner->m_nLuaID = static_cast<int64_t>(owner->m_uID);
    }
    recordSubobject(L, owner->m_nLuaID);
}

void dropSubobjectHandles(lua_State* L, int64_t refid)
{
    // Exactly the handles recorded for this owner are emptied (another
    // owner's handle at the same address, of another type, stays), before
    // anything that can step the collector: only reads of registry tables
    // without metatables, raw reads and writes with existing keys. The list
    // goes last, so that a removal cut short and made again still finds the
    // handles not emptied yet.
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kSubobjects);        /* subs */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int subs = lua_gettop(L);
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_rawget(L, subs);                                    /* subs list */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int list = lua_gettop(L);
    lua_pushlightuserdata(L, &s_uboxKeyKey);
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* subs list key */
    const int key = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, list) != 0) {                        /* ... handle true */
        lua_pop(L, 1);
        emptyHandle(L, lua_gettop(L), key);
    }
    lua_pushnumber(L, static_cast<lua_Number>(refid));
    lua_pushnil(L);
    lua_rawset(L, subs);
    lua_settop(L, top);
}

void tieToOwner(lua_State* L, int owner)
{
    static const char kOwners[] = "tarvex_member_owners";
    if (!lua_isuserdata(L, -1) || !lua_isuserdata(L, owner)) {
        return;
    }
    owner = owner < 0 ? lua_gettop(L) + owner + 1 : owner;
    // A member of a handle that goes with another object (a record inside
    // an engine object's buffer) goes with that object too.
    pushAliasOwners(L);                                    /* member owners */
    lua_pushvalue(L, owner);
    lua_rawget(L, -2);                                     /* member owners refid */
    if (lua_isnumber(L, -1)) {
        const int64_t refid = static_cast<int64_t>(lua_tonumber(L, -1));
        lua_pop(L, 2);                                     /* member */
        recordSubobject(L, refid);
    } else {
        lua_pop(L, 2);
    }
    // Weak keys: an entry goes with its member handle.
    pushWeakKeyedRegistryTable(L, kOwners);                /* member owners */
    lua_pushvalue(L, -2);
    lua_pushvalue(L, owner);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void markEmbedded(lua_State* L, const CCObject* o)
{
    if (BindState* st = state(L)) {
        st->embedded.insert(o);
    }
}

void forgetEmbedded(lua_State* L, const CCObject* o)
{
    // Never makes the slots: an object may go while the interpreter closes,
    // after they went.
    lua_pushlightuserdata(L, &s_stateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool made = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    BindState* st = made ? state(L) : nullptr;
    if (st && !st->embedded.empty()) {
        st->embedded.erase(o);
    }
}

bool isKeepable(lua_State* L, const CCObject* o)
{
    BindState* st = state(L);
    return !o || !st || st->embedded.empty() || st->embedded.find(o) == st->embedded.end();
}

} // namespace bind
} // namespace engine2d
