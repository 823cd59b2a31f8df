#ifndef ENGINE2D_LUA_BINDING_SLOTS_H
#define ENGINE2D_LUA_BINDING_SLOTS_H

// The interpreter's type slots (the metatables of the type names generated
// code uses, by slot, per interpreter) and the quick path of a generated
// call with its remembered metatable. Included by LuaBindingSupport.h.

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tolua++.h"

#include "LuaBindingRefusals.h"
#include "LuaNestedCalls.h"

// The check of self on a generated call's quick path (quickSelf, boxed) is
// inlined into every generated call whatever else its unit holds: left to its
// own judgement, GCC stops inlining it once a unit is large (several generated
// files compiled as one), and every bound call then pays a call more. The
// type check of an argument (quickType) stays a call (BIND_CALL): inlined
// into every argument check as well it makes the binding files half as long
// again to compile for a few instructions a call.
#if defined(__GNUC__)
#define BIND_HOT inline __attribute__((always_inline))
#define BIND_CALL inline __attribute__((noinline))
#else
#define BIND_HOT inline
#define BIND_CALL inline
#endif

namespace engine2d {
namespace bind {

// ---- the interpreter's type slots --------------------------------------
// The hot path of a binding call avoids tolua++'s string-keyed lookups: every
// registered type name that generated code uses gets a slot per interpreter,
// holding the address of its metatable; whether the handles of one type pass
// the check of another is worked out once from tolua++'s own tables (the
// registered type and its "tolua_super" set) and remembered. The Lua-side
// cache table holds the metatables and box tables by slot, so pushes need no
// names either. Anything the fast path does not know (a type registered
// after its first use, a value that is no full userdata, a table standing
// for an object) goes through tolua++ itself, so the results are always
// tolua++'s.

// A type name used by generated code: the text, and the slot it has in the
// current interpreter (resolved on first use, re-resolved for another one).
struct TypeName
{
    const char* name;
    // (interpreter generation << 24) | (slot + 1); 0 = not resolved.
    mutable std::atomic<uint64_t> cache;
    // The metatable whose handles last passed this name's quick check, and
    // the value g_quickEpoch had then (see quickType).
    mutable std::atomic<const void*> quickMt;
    mutable std::atomic<uint64_t> quickEpoch;
    constexpr explicit TypeName(const char* n) : name(n), cache(0), quickMt(nullptr), quickEpoch(0) {}
};

struct TypeSlot
{
    const void* mt;              // the metatable of the name
    const void* plainMt;         // for "const T": T's metatable (T's handles pass "const T")
    const void* lastPassed;      // the metatable of a derived type that passed last
    std::vector<int8_t> passes;  // by the slot checked for: 1 passes, -1 fails, 0 unknown
    int uboxRef;                 // registry reference of its table of live boxes (as in the cache)
};

struct BindState
{
    uint64_t gen = 0;            // unique per interpreter in this process
    int cacheRef = 0;            // registry reference of the cache table
    std::vector<TypeSlot> slots;
    std::vector<std::pair<const void*, int>> byMt;  // open addressing, metatable -> slot
    // Engine objects that live inside another object (a node's anchor point,
    // a rect's origin) and that a script has a handle of; see pushReferenced.
    std::unordered_set<const void*> embedded;
};

// Fixed entries of the cache table; slot s keeps its metatable at
// kSlotBase + 2s and its table of live boxes at kSlotBase + 2s + 1.
enum { kPtrMapName = 1, kTypeMapName = 2, kGcName = 3, kSlotBase = 8 };

// The interpreter last seen on this thread, by its registry's address. An
// interpreter's finalizer clears it when it closes, so an interpreter is
// used and closed on one thread (the main thread, for all bindings).
//
// Plain data set up without code: under GCC's __thread a use from another
// file reads it straight, where a C++ thread_local of class type goes through
// a call that checks for an initializer at every bound call.
struct StateCache
{
    const void* registry;
    BindState* state;
};
#if defined(__GNUC__)
#define BIND_STATE_TLS __thread
#else
#define BIND_STATE_TLS thread_local
#endif
extern BIND_STATE_TLS StateCache t_stateCache;

BindState* stateSlow(lua_State* L, const void* registry);

// The interpreter's slots; null while it is being closed (callers then take
// tolua++'s own path).
inline BindState* state(lua_State* L)
{
    const void* reg = lua_topointer(L, LUA_REGISTRYINDEX);
    if (reg == t_stateCache.registry) {
        return t_stateCache.state;
    }
    return stateSlow(L, reg);
}

int resolveSlot(lua_State* L, BindState* st, const TypeName& tn);

// The slot of a type name; -1 when the name has no metatable.
inline int slotOf(lua_State* L, BindState* st, const TypeName& tn)
{
    uint64_t c = tn.cache.load(std::memory_order_relaxed);
    if (c && (c >> 24) == st->gen) {
        return static_cast<int>(c & 0xffffff) - 1;
    }
    return resolveSlot(L, st, tn);
}

// Whether the handles whose metatable is on the top of the stack pass the
// check for slot e: 1 yes, 0 no, -1 when the metatable is no registered
// type's. Pops the metatable.
int passesTop(lua_State* L, BindState* st, int e);

// tolua_isusertype, answered from the slots for a full userdata.
inline bool isUserType(lua_State* L, int lo, const TypeName& tn, int def, tolua_Error* err)
{
    if (lua_type(L, lo) == LUA_TUSERDATA) {
        BindState* st = state(L);
        if (st) {
            const int e = slotOf(L, st, tn);
            if (e >= 0 && lua_getmetatable(L, lo)) {
                const void* mt = lua_topointer(L, -1);
                const TypeSlot& s = st->slots[e];
                if (mt == s.mt || mt == s.plainMt || mt == s.lastPassed) {
                    lua_pop(L, 1);
                    return true;
                }
                const int r = passesTop(L, st, e);   // may add slots
                if (r > 0) {
                    st->slots[e].lastPassed = mt;
                    return true;
                }
                if (r == 0) {
                    err->index = lo;
                    err->array = 0;
                    err->type = tn.name;
                    return false;
                }
            }
        }
    }
    if (lua_type(L, lo) == LUA_TTABLE) {
        // A table standing for an object: its ".c_instance" is read through
        // its __index, which may run script code.
        lua_nesting::Entry entry(L);
        checkToluaTables(L, nullptr, nullptr);
        return tolua_isusertype(L, lo, tn.name, def, err) != 0;
    }
    checkToluaTables(L, nullptr, nullptr);
    return tolua_isusertype(L, lo, tn.name, def, err) != 0;
}

// Whether handles whose metatable is mt are known to pass the check for
// slot e: the type itself, T for "const T", the type that passed last, or a
// type whose answer for e was worked out before (passesTop). No Lua calls.
int findMtSlot(const BindState* st, const void* mt);

// A type found to pass becomes the slot's last passed, so that a run of calls
// on handles of one derived type (a loop moving sprites through a CCNode
// method) is answered by the first compares.
inline bool knownToPass(BindState* st, int e, const void* mt)
{
    TypeSlot& s = st->slots[e];
    if (mt == s.mt || mt == s.plainMt || mt == s.lastPassed) {
        return true;
    }
    const int h = findMtSlot(st, mt);
    if (h >= 0 && static_cast<size_t>(e) < st->slots[h].passes.size() && st->slots[h].passes[e] > 0) {
        s.lastPassed = mt;
        return true;
    }
    return false;
}

// ---- the quick path of a generated call ----------------------------------
// A generated call first tries the plainest shape of its arguments: numbers,
// booleans and strings of their own Lua type, handles that are full userdata
// of a type known to pass. Such arguments pass every check of the full path
// and convert to the very same values, so the call goes ahead at once; any
// other shape (nil, a table standing for an object, a dead self, a type not
// seen yet) takes the full path, which decides and raises the errors. A
// number in a string may take either (quickNumber): both give one value. Tests switch the quick path off to compare the two.
extern bool g_quickCalls;

// Every TypeName remembers the last metatable that passed its quick check,
// so that a run of calls on handles of one type needs neither the
// interpreter's slots nor its registry. A metatable address stands for one
// live table: the interpreter's cache table keeps every metatable that a
// slot names for as long as the interpreter lives, and whether a slot's
// handles pass a check, once known, never changes. The remembered address
// is trusted only while g_quickEpoch holds the value it had when it was
// written; the epoch moves whenever an interpreter's slots go (it closes),
// before its tables are freed, so an address can never name a table that
// took a freed metatable's place, in this interpreter or another one. Two
// interpreters alive at once have distinct metatables: a handle of one
// never matches what the other remembered.
extern std::atomic<uint64_t> g_quickEpoch;

// The answer from the interpreter's slots for a handle whose metatable is
// mt; remembers mt in tn when it passes. Out of line: the first call on a
// type, or one after handles of another type.
bool quickTypeSlow(lua_State* L, const TypeName& tn, const void* mt);

// The box at lo (the block that holds the object's address) when the value
// is a userdata whose type is known to pass tn; null otherwise. A light
// userdata passes only where its metatable (the one all light userdata
// share) is a class's, as in tolua++'s own check, which the full path makes:
// both then read the address it points to.
BIND_HOT void** quickBox(lua_State* L, int lo, const TypeName& tn)
{
    void** box = static_cast<void**>(lua_touserdata(L, lo));
    if (!box || !lua_getmetatable(L, lo)) {
        return nullptr;
    }
    const void* mt = lua_topointer(L, -1);
    lua_pop(L, 1);
    // The epoch is read first: an address written under a later epoch is
    // never read with an earlier one (written address first, epoch last).
    const uint64_t epoch = tn.quickEpoch.load(std::memory_order_acquire);
    if ((mt == tn.quickMt.load(std::memory_order_relaxed) &&
         epoch == g_quickEpoch.load(std::memory_order_relaxed)) ||
        quickTypeSlow(L, tn, mt)) {
        return box;
    }
    return nullptr;
}

// Whether the value at lo is a userdata whose type is known to pass tn. For
// an argument: a call (see BIND_HOT).
BIND_CALL bool quickType(lua_State* L, int lo, const TypeName& tn)
{
    return quickBox(L, lo, tn) != nullptr;
}

// The address a userdata box at lo holds (quickType passed).
BIND_HOT void* boxed(lua_State* L, int lo)
{
    return *static_cast<void**>(lua_touserdata(L, lo));
}

// The object of self (at 1) when quickType passes and the handle is live;
// null sends the call down the full path.
BIND_HOT void* quickSelf(lua_State* L, const TypeName& tn)
{
    void** box = quickBox(L, 1, tn);
    return box ? *box : nullptr;
}

// A number argument, read once into *d: a number, or a string that reads as
// a number other than zero. Both pass the full check (isNumber) and convert
// to this very value there (toNumberArg), so the quick path may take them;
// anything that reads as 0 and is no number (nil, a table, "abc") takes the
// full path.
BIND_HOT bool quickNumber(lua_State* L, int lo, double* d)
{
    *d = lua_tonumber(L, lo);
    return *d != 0 || lua_type(L, lo) == LUA_TNUMBER;
}

// A by-value or by-reference argument: quickType and a live handle.
inline bool quickLive(lua_State* L, int lo, const TypeName& tn)
{
    return quickType(L, lo, tn) && boxed(L, lo) != nullptr;
}

// The class table of a static (isUserTable's own test).
inline bool quickTable(lua_State* L, const TypeName& tn)
{
    if (lua_type(L, 1) != LUA_TTABLE) {
        return false;
    }
    BindState* st = state(L);
    if (!st) {
        return false;
    }
    const int e = slotOf(L, st, tn);
    return e >= 0 && lua_topointer(L, 1) == st->slots[e].mt;
}

// tolua_isusertable: the class table itself is the metatable of its name.
inline bool isUserTable(lua_State* L, int lo, const TypeName& tn, int def, tolua_Error* err)
{
    if (lua_type(L, lo) == LUA_TTABLE) {
        BindState* st = state(L);
        if (st) {
            const int e = slotOf(L, st, tn);
            if (e >= 0 && lua_topointer(L, lo) == st->slots[e].mt) {
                return true;
            }
        }
    }
    return tolua_isusertable(L, lo, tn.name, def, err) != 0;
}

// tolua_tousertype: the address a box holds.
inline void* toUserType(lua_State* L, int lo, void* def)
{
    if (lua_type(L, lo) == LUA_TUSERDATA) {
        return *static_cast<void**>(lua_touserdata(L, lo));
    }
    if (lua_type(L, lo) == LUA_TTABLE) {
        lua_nesting::Entry entry(L);                    // its ".c_instance", as above
        return tolua_tousertype(L, lo, def);
    }
    return tolua_tousertype(L, lo, def);
}

} // namespace bind
} // namespace engine2d

#endif
