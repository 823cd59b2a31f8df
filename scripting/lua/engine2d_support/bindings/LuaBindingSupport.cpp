#include "LuaBindingSupport.h"

#include <cstdio>

#include "DebugGuards.h"
#include "LuaCxxGuard.h"

#include <string>

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

int raise(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return lua_error(L);
}

int raiseRefusal(lua_State* L, const char* name, const char* why)
{
    char call[160];
    tolua_typename(L, 1);
    snprintf(call, sizeof(call), "%s:%s", lua_tostring(L, -1), name);
    lua_pop(L, 1);
    char text[1024];
    if (const char* hint = hintFor(call, why)) {
        snprintf(text, sizeof(text), "error in function '%s': %s: %s (%s)", name, call, hint, why);
    } else {
        snprintf(text, sizeof(text), "error in function '%s': %s", name, why);
    }
    return raise(L, text);
}

void pushNewWeakTable(lua_State* L, const char* mode)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, mode);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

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

} // namespace bind
} // namespace engine2d

// ---------------------------------------------------------------- type slots

#include <cstring>

#include "MemberLookup.h"
#include "ObjectHandles.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

BIND_STATE_TLS StateCache t_stateCache = {nullptr, nullptr};
bool g_quickCalls = true;
// Starts above the epoch of a TypeName that never remembered anything (0).
std::atomic<uint64_t> g_quickEpoch(1);

namespace {

// The registry key of the interpreter's slots: a box holding the BindState,
// whose finalizer frees it when the interpreter closes.
char s_stateKey;
std::atomic<uint64_t> s_generation(0);

size_t mtHash(const void* p, size_t mask)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return static_cast<size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

int findMt(const BindState* st, const void* mt)
{
    const size_t mask = st->byMt.size() - 1;
    for (size_t i = mtHash(mt, mask);; i = (i + 1) & mask) {
        const std::pair<const void*, int>& e = st->byMt[i];
        if (e.first == mt) {
            return e.second;
        }
        if (!e.first) {
            return -1;
        }
    }
}

void insertMt(BindState* st, const void* mt, int slot)
{
    if ((st->slots.size() + 1) * 2 > st->byMt.size()) {
        std::vector<std::pair<const void*, int>> old;
        old.swap(st->byMt);
        st->byMt.assign(old.empty() ? 1024 : old.size() * 2, std::make_pair(nullptr, -1));
        for (const auto& e : old) {
            if (e.first) {
                insertMt(st, e.first, e.second);
            }
        }
    }
    const size_t mask = st->byMt.size() - 1;
    size_t i = mtHash(mt, mask);
    while (st->byMt[i].first && st->byMt[i].first != mt) {
        i = (i + 1) & mask;
    }
    st->byMt[i] = std::make_pair(mt, slot);
}

int stateGc(lua_State* L)
{
    BindState** box = static_cast<BindState**>(lua_touserdata(L, 1));
    if (box && *box) {
        if (t_stateCache.state == *box) {
            t_stateCache = StateCache{nullptr, nullptr};
        }
        // Its metatables are freed after this (an interpreter runs every
        // finalizer before it frees anything): no quick check may trust
        // an address remembered so far.
        g_quickEpoch.fetch_add(1, std::memory_order_release);
        delete *box;
        *box = nullptr;
    }
    return 0;
}

// Makes a slot for the metatable on the top of the stack (which stays),
// registered under the name; returns it.
int newSlot(lua_State* L, BindState* st, const char* name)
{
    const int slot = static_cast<int>(st->slots.size());
    const void* mt = lua_topointer(L, -1);
    // tolua_usertype makes every T pass "const T" (T's "tolua_super" set
    // names it); the check for "const T" compares with both metatables.
    const void* plainMt = nullptr;
    if (strncmp(name, "const ", 6) == 0) {
        luaL_getmetatable(L, name + 6);                 // mt plain?
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "tolua_super");
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, -2);
                lua_rawget(L, -2);                      // mt plain super set
                if (lua_istable(L, -1)) {
                    lua_pushstring(L, name);
                    lua_rawget(L, -2);
                    if (lua_toboolean(L, -1)) {
                        plainMt = lua_topointer(L, -4);
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);                                  // mt
    }
    // The box table (the class's own, else the registry's shared one) is
    // kept in the cache and read as a table from then on.
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);                                  // mt ubox?
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    const bool boxes = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!boxes) {
        luaL_error(L, "the bindings' type tables were changed (%s)", name);
    }
    st->slots.push_back(TypeSlot{mt, plainMt, nullptr, {}});
    insertMt(st, mt, slot);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);   // mt C
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, kSlotBase + 2 * slot);
    // The box table: the class's own, else the registry's shared one.
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -3);                                  // mt C ubox?
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    lua_rawseti(L, -2, kSlotBase + 2 * slot + 1);
    lua_pop(L, 1);                                      // mt
    return slot;
}

// The slot of the metatable on the top of the stack (which stays); -1 when
// it is no registered type's metatable.
int slotOfTopMt(lua_State* L, BindState* st)
{
    const void* mt = lua_topointer(L, -1);
    int slot = st->byMt.empty() ? -1 : findMt(st, mt);
    if (slot >= 0) {
        return slot;
    }
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // mt name?
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        return -1;
    }
    // The name must map back to this very table.
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // mt name mt'
    const bool same = lua_rawequal(L, -1, -3) != 0;
    lua_pop(L, 1);
    if (!same) {
        lua_pop(L, 1);
        return -1;
    }
    std::string name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return newSlot(L, st, name.c_str());
}

} // namespace

int findMtSlot(const BindState* st, const void* mt)
{
    return st->byMt.empty() ? -1 : findMt(st, mt);
}

namespace {

// Whether registry[name] is a table; pushes it.
bool pushRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_istable(L, -1);
}

} // namespace

bool toluaTablesSound(lua_State* L, const char* type, const void* ptr)
{
    const int top = lua_gettop(L);
    bool sound = pushRegistryTable(L, "tolua_super") && pushRegistryTable(L, "tolua_gc") &&
                 pushRegistryTable(L, "tolua_ubox");
    if (sound && type) {
        lua_pushstring(L, type);
        lua_rawget(L, LUA_REGISTRYINDEX);                   /* mt? */
        if (!lua_isnil(L, -1)) {
            sound = lua_istable(L, -1);
            if (sound) {
                lua_pushstring(L, "tolua_ubox");
                lua_rawget(L, -2);                          /* mt ubox? */
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    pushRegistryTable(L, "tolua_ubox");
                }
                sound = lua_istable(L, -1);
                if (sound) {
                    lua_pushlightuserdata(L, const_cast<void*>(ptr));
                    lua_rawget(L, -2);                      /* mt ubox box? */
                    // A box given out already is re-typed by the super set
                    // of its metatable, read as a table.
                    if (!lua_isnil(L, -1)) {
                        sound = lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1);
                        if (sound) {                        /* mt ubox box bmt */
                            lua_rawget(L, top + 1);         /* mt ubox box super[bmt] */
                            sound = lua_istable(L, -1);
                        }
                    }
                }
            }
        }
    }
    lua_settop(L, top);
    return sound;
}

void checkToluaTables(lua_State* L, const char* type, const void* ptr)
{
    if (!toluaTablesSound(L, type, ptr)) {
        luaL_error(L, "the bindings' type tables were changed (%s)", type ? type : "type check");
    }
}

BindState* stateSlow(lua_State* L, const void* registry)
{
    lua_pushlightuserdata(L, &s_stateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        BindState* st = *static_cast<BindState**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (st) {   // null: closing; never cached
            t_stateCache = StateCache{registry, st};
        }
        return st;
    }
    lua_pop(L, 1);

    BindState* st = new BindState();
    st->gen = ++s_generation;
    lua_newtable(L);
    lua_pushstring(L, TOLUA_REFID_PTR_MAPPING);
    lua_rawseti(L, -2, kPtrMapName);
    lua_pushstring(L, TOLUA_REFID_TYPE_MAPPING);
    lua_rawseti(L, -2, kTypeMapName);
    lua_pushstring(L, "tolua_gc");
    lua_rawseti(L, -2, kGcName);
    st->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &s_stateKey);
    *static_cast<BindState**>(lua_newuserdata(L, sizeof(BindState*))) = st;
    lua_newtable(L);
    lua_pushcfunction(L, lua_cxx::guarded<stateGc>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    t_stateCache = StateCache{registry, st};
    return st;
}

int resolveSlot(lua_State* L, BindState* st, const TypeName& tn)
{
    luaL_getmetatable(L, tn.name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return -1;
    }
    const int slot = slotOfTopMt(L, st);
    lua_pop(L, 1);
    if (slot >= 0 && slot < 0xffffff) {
        tn.cache.store((st->gen << 24) | static_cast<uint64_t>(slot + 1), std::memory_order_relaxed);
    }
    return slot;
}

bool quickTypeSlow(lua_State* L, const TypeName& tn, const void* mt)
{
    const uint64_t epoch = g_quickEpoch.load(std::memory_order_acquire);
    BindState* st = state(L);
    if (!st) {
        return false;
    }
    const int e = slotOf(L, st, tn);
    if (e < 0 || !knownToPass(st, e, mt)) {
        return false;
    }
    tn.quickMt.store(mt, std::memory_order_relaxed);
    tn.quickEpoch.store(epoch, std::memory_order_release);
    return true;
}

int passesTop(lua_State* L, BindState* st, int e)
{
    const int h = slotOfTopMt(L, st);
    if (h < 0) {
        lua_pop(L, 1);
        return -1;
    }
    std::vector<int8_t>& row = st->slots[h].passes;
    if (static_cast<size_t>(e) < row.size() && row[e] != 0) {
        lua_pop(L, 1);
        return row[e] > 0 ? 1 : 0;
    }
    // tolua++'s rule: the handle's own type, or a name in its "tolua_super" set.
    int r = h == e ? 1 : 0;
    bool known = true;
    if (!r) {
        lua_pushstring(L, "tolua_super");
        lua_rawget(L, LUA_REGISTRYINDEX);                // mt super
        // Without the table (a script replaced it) the answer is no, for
        // now: it is not remembered.
        known = lua_istable(L, -1);
        if (known) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -2);                           // mt super set
            if (lua_istable(L, -1)) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);
                lua_rawgeti(L, -1, kSlotBase + 2 * e);   // mt super set C mtE
                lua_rawget(L, LUA_REGISTRYINDEX);        // mt super set C nameE
                lua_rawget(L, -3);                       // mt super set C flag
                r = lua_toboolean(L, -1) ? 1 : 0;
                lua_pop(L, 2);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!known) {
        return 0;
    }
    if (row.size() <= static_cast<size_t>(e)) {
        row.resize(e + 1, 0);
    }
    row[e] = r ? 1 : -1;
    return r;
}

namespace {

// The second word of the boxes that tracked pushes make: such a box exists
// only while its object is recorded in this interpreter's reference tables
// (the record and the box's entry in its box table go together when the
// object dies), so pushing it again needs no look at the records.
void trackedMark(lua_State*, InlineHeader*) {}

// Records a tracked object on its first push into this interpreter:
// reference id -> address and type name.
void record(lua_State* L, BindState* st, CCObject* o, void* ptr, const char* type)
{
    if (o->m_nLuaID == 0) {
        o->m_nLuaID = static_cast<int64_t>(o->m_uID);
    }
    const lua_Number refid = static_cast<lua_Number>(o->m_nLuaID);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);    // C
    lua_rawgeti(L, -1, kPtrMapName);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // C ptrs
    if (lua_istable(L, -1)) {
        lua_pushnumber(L, refid);
        lua_rawget(L, -2);                              // C ptrs ptr?
        const bool recorded = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!recorded) {
            lua_pushnumber(L, refid);
            lua_pushlightuserdata(L, ptr);
            lua_rawset(L, -3);
            lua_rawgeti(L, -2, kTypeMapName);
            lua_rawget(L, LUA_REGISTRYINDEX);           // C ptrs types
            if (lua_istable(L, -1)) {
                lua_pushnumber(L, refid);
                lua_pushstring(L, type);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
            lua_pushstring(L, TOLUAFIX_OBJECT_ADDRESSES);
            lua_rawget(L, LUA_REGISTRYINDEX);           // C ptrs addrs
            if (lua_istable(L, -1)) {
                lua_pushlightuserdata(L, ptr);
                lua_pushlightuserdata(L, o);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
}

} // namespace

bool isTrackedBox(lua_State* L, int idx)
{
    if (lua_objlen(L, idx) < sizeof(InlineHeader)) {
        return false;
    }
    return static_cast<InlineHeader*>(lua_touserdata(L, idx))->finalize == &trackedMark;
}

namespace {

// The box of ptr under the slot's type (tolua_pushusertype's rules: one box
// per address in the type's box table, re-typed when the type pushed is not
// among the checks the box's present type passes); o: a tracked push.
void pushBoxOf(lua_State* L, BindState* st, int e, void* ptr, CCObject* o, const char* type)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);    // C
    lua_rawgeti(L, -1, kSlotBase + 2 * e + 1);          // C ubox
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);                                  // C ubox ud?
    // Anything but a box there (a script can write to a class's box table)
    // is replaced by a new box, and so is the box of an object that went
    // (its self nulled) when a new object takes its address: given to the
    // new object it would be as dead as the old one.
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) < sizeof(void*)
        || *static_cast<void**>(lua_touserdata(L, -1)) == NULL) {
        lua_pop(L, 1);
        if (o) {
            record(L, st, o, ptr, type);
            InlineHeader* h = static_cast<InlineHeader*>(lua_newuserdata(L, sizeof(InlineHeader)));
            h->ptr = ptr;
            h->finalize = &trackedMark;
            toluafix_note_handle(L, ptr, -1);
        } else {
            *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = ptr;
        }
        lua_pushlightuserdata(L, ptr);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);                              // ubox[ptr] = ud
        lua_rawgeti(L, -3, kSlotBase + 2 * e);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, TOLUA_NOPEER);
        lua_setfenv(L, -2);
    } else {
        if (o && !isTrackedBox(L, -1)) {
            record(L, st, o, ptr, type);
            toluafix_note_handle(L, ptr, -1);
            // A box made before the object was recorded (tolua.cast) may
            // carry a peer already, which now has to last.
            lua_getfenv(L, -1);
            const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
            lua_pop(L, 1);
            if (peered) {
                keepPeeredHandle(L, -1, true);
            }
        }
        if (lua_getmetatable(L, -1)) {                  // C ubox ud hmt
            if (lua_topointer(L, -1) == st->slots[e].mt) {
                lua_pop(L, 1);
            } else {
                // Kept when the pushed type is one its present type passes
                // (one of its bases), else re-typed to the pushed one.
                const int h = slotOfTopMt(L, st);
                bool keep = false;
                if (h >= 0 && h != e) {
                    keep = passesTop(L, st, e) > 0;     // pops hmt
                } else {
                    lua_pop(L, 1);
                }
                if (!keep) {
                    lua_rawgeti(L, -3, kSlotBase + 2 * e);
                    lua_setmetatable(L, -2);
                }
            }
        }
    }
    lua_replace(L, -3);
    lua_pop(L, 1);
}

} // namespace

void pushBox(lua_State* L, BindState* st, int e, void* ptr)
{
    pushBoxOf(L, st, e, ptr, nullptr, nullptr);
}

void pushPlainFast(lua_State* L, void* ptr, const TypeName& type)
{
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    BindState* st = state(L);
    if (!st) {
        checkToluaTables(L, type.name, ptr);
        tolua_pushusertype(L, ptr, type.name);
        return;
    }
    const int e = slotOf(L, st, type);
    if (e < 0) {
        lua_pushnil(L);
        return;
    }
    pushBoxOf(L, st, e, ptr, nullptr, nullptr);
}

void pushTrackedFast(lua_State* L, CCObject* o, void* ptr, const TypeName& type)
{
    // An object that is going is nil, as a destroyed one (see pushTracked).
    if (!o || !ptr || o->isGoing()) {
        lua_pushnil(L);
        return;
    }
    BindState* st = state(L);
    if (!st) {
        toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID, ptr, type.name);
        toluafix_note_object(L, ptr, o);
        return;
    }
    const int e = slotOf(L, st, type);
    if (e < 0) {
        lua_pushnil(L);
        return;
    }
    pushBoxOf(L, st, e, ptr, o, type.name);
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

void forgetDeleted(lua_State* L, void* self)
{
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        void** box = static_cast<void**>(lua_touserdata(L, 1));
        if (*box == self) {
            *box = nullptr;
            // Out of its box table too: a new object at the same address
            // gets a box of its own.
            if (lua_getmetatable(L, 1)) {
                lua_pushstring(L, "tolua_ubox");
                lua_rawget(L, -2);
                if (!lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    lua_pushstring(L, "tolua_ubox");
                    lua_rawget(L, LUA_REGISTRYINDEX);
                }
                if (lua_istable(L, -1)) {
                    lua_pushlightuserdata(L, self);
                    lua_rawget(L, -2);
                    if (lua_rawequal(L, -1, 1)) {
                        lua_pushlightuserdata(L, self);
                        lua_pushnil(L);
                        lua_rawset(L, -4);
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 2);
            }
        }
    }
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, self);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

void collectTop(lua_State* L)
{
    const int top = lua_gettop(L);
    if (lua_type(L, top) != LUA_TUSERDATA) {
        return;   // nothing was pushed to own (an unknown type gives nil)
    }
    BindState* st = state(L);
    if (!st) {
        checkToluaTables(L, nullptr, nullptr);
        tolua_register_gc(L, top);
        return;
    }
    // tolua_register_gc: "tolua_gc"[address] = the handle's metatable, unless
    // the address is owned already.
    void* value = *static_cast<void**>(lua_touserdata(L, top));
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);
    lua_rawgeti(L, -1, kGcName);
    lua_rawget(L, LUA_REGISTRYINDEX);                   // C gc
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        luaL_error(L, "the bindings' type tables were changed (tolua_gc)");
    }
    lua_pushlightuserdata(L, value);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pushlightuserdata(L, value);
        lua_getmetatable(L, top);
        lua_rawset(L, -4);
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------- values in handles

void* allocValueBox(lua_State* L, const TypeName& type, size_t inlineSize, size_t heapSize)
{
    BindState* st = state(L);
    if (!st || slotOf(L, st, type) < 0) {
        return nullptr;
    }
    InlineHeader* h = static_cast<InlineHeader*>(lua_newuserdata(L, sizeof(InlineHeader) + inlineSize));
    h->ptr = nullptr;
    h->finalize = nullptr;
    if (heapSize) {
        return ::operator new(heapSize);
    }
    return reinterpret_cast<char*>(h) + sizeof(InlineHeader);
}

void finishValueBox(lua_State* L, const TypeName& type, void* obj, void (*finalize)(lua_State*, InlineHeader*))
{
    InlineHeader* h = static_cast<InlineHeader*>(lua_touserdata(L, -1));
    h->ptr = obj;
    h->finalize = finalize;
    BindState* st = state(L);
    const int e = slotOf(L, st, type);   // resolved by allocValueBox
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->cacheRef);   // ud C
    lua_rawgeti(L, -1, kSlotBase + 2 * e);
    lua_setmetatable(L, -3);
    lua_pushvalue(L, TOLUA_NOPEER);
    lua_setfenv(L, -3);
    lua_rawgeti(L, -1, kSlotBase + 2 * e + 1);          // ud C ubox
    lua_pushlightuserdata(L, obj);
    lua_pushvalue(L, -4);
    lua_rawset(L, -3);
    lua_pop(L, 2);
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
