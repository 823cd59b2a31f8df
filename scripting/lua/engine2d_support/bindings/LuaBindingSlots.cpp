#include "LuaBindingSupport.h"

#include <cstring>

#include <string>

extern "C" {
#include "lauxlib.h"
}

#include "LuaBindingSupportParts.h"
#include "LuaCxxGuard.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

BIND_STATE_TLS StateCache t_stateCache = {nullptr, nullptr};
bool g_quickCalls = true;
// Starts above the epoch of a TypeName that never remembered anything (0).
std::atomic<uint64_t> g_quickEpoch(1);

// The registry key of the interpreter's slots: a box holding the BindState,
// whose finalizer frees it when the interpreter closes.
char s_stateKey;

namespace {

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
    st->slots.push_back(TypeSlot{mt, plainMt, nullptr, {}, LUA_NOREF});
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
    // Also straight from the registry, for the push of a box that is there.
    lua_pushvalue(L, -1);
    st->slots[slot].uboxRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawseti(L, -2, kSlotBase + 2 * slot + 1);
    lua_pop(L, 1);                                      // mt
    return slot;
}

} // namespace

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

int findMtSlot(const BindState* st, const void* mt)
{
    return st->byMt.empty() ? -1 : findMt(st, mt);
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

} // namespace bind
} // namespace engine2d
