#ifndef ENGINE2D_LUA_BINDING_SUPPORT_H
#define ENGINE2D_LUA_BINDING_SUPPORT_H

// Run-time helpers of the generated script bindings (tools/bindgen). Every
// generated binding checks all its arguments, converts them, checks self and
// only then calls the engine, so that a Lua error (a longjmp in Debian's C
// build of Lua) never skips a C++ destructor. The helpers here keep that
// promise: none of them raises a Lua error while holding an object with a
// destructor, and every number conversion is defined for every double.

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "tolua++.h"

#include "LuaNestedCalls.h"
#include "MemberLookup.h"

#include "CCGeometry.h"
#include "CCObject.h"

// The host's reference tables (scripting/lua/engine2d_support).
int toluafix_pushusertype_ccobject(lua_State* L, int64_t uid, int64_t* p_refid, void* ptr, const char* type);
int toluafix_ref_function(lua_State* L, int lo, int def);
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
void toluafix_note_object(lua_State* L, void* ptr, void* object);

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

class CCTextureAtlas;
struct ccV3F_C4B_T2F_Quad;

namespace bind {

// tolua++ takes the tables it keeps (the registry's "tolua_super",
// "tolua_ubox", "tolua_gc", a type's metatable and its "tolua_ubox") for
// tables without a check; a script can reach them (through the registry, or
// a class table) and put other values there. Called before handing a type
// check (type null) or a push of ptr as type to tolua++: raises a Lua error
// when an entry it would read is not what it stores.
void checkToluaTables(lua_State* L, const char* type, const void* ptr);
// The same answer without raising.
bool toluaTablesSound(lua_State* L, const char* type, const void* ptr);

// ---- number conversions -------------------------------------------------
// Script numbers are doubles. Integers are truncated toward zero; values
// beyond the target range give its nearest end; NaN gives 0. Types narrower
// than 32 bits take the low bits of the truncated 32-bit integer, so 300
// becomes 44 and -1 becomes 255 in a byte.

inline int64_t toInt64(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

inline uint64_t toUInt64(double d)
{
    if (std::isnan(d) || d <= 0.0) return 0;
    if (d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(d);
}

inline int32_t toInt32(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(d);
}

inline uint32_t toUInt32(double d)
{
    if (std::isnan(d) || d <= 0.0) return 0;
    if (d >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(d);
}

// Low bits of the truncated integer, two's complement.
inline uint32_t lowBits32(double d)
{
    return static_cast<uint32_t>(toInt32(d));
}

inline float toFloat(double d)
{
    // A double beyond the float range has no float to round to; it becomes
    // the infinity of its sign rather than an undefined conversion.
    if (d > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The conversion for one parameter type, chosen at compile time.
template <typename T>
inline T toNumber(double d)
{
    if constexpr (std::is_same<T, bool>::value) {
        return d != 0.0;
    } else if constexpr (std::is_floating_point<T>::value) {
        if constexpr (std::is_same<T, float>::value) return toFloat(d);
        else return static_cast<T>(d);
    } else if constexpr (std::is_enum<T>::value) {
        return static_cast<T>(toInt32(d));
    } else if constexpr (sizeof(T) < 4) {
        // unsigned narrowing is modular; signed narrowing of the low bits is
        // done through the unsigned type of the same width.
        typedef typename std::make_unsigned<T>::type U;
        return static_cast<T>(static_cast<U>(lowBits32(d)));
    } else if constexpr (sizeof(T) == 4) {
        if constexpr (std::is_signed<T>::value) return static_cast<T>(toInt32(d));
        else return static_cast<T>(toUInt32(d));
    } else {
        if constexpr (std::is_signed<T>::value) return static_cast<T>(toInt64(d));
        else return static_cast<T>(toUInt64(d));
    }
}

// A colour or opacity component from a script: clamped to 0..255 (truncated
// toward zero, NaN 0), so 300 is full and -20 none rather than wrapped.
inline unsigned char toColorByte(double d)
{
    if (!(d > 0)) return 0;
    if (d >= 255) return 255;
    return static_cast<unsigned char>(d);
}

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

// tolua_isusertype and tolua_tousertype for code that names its type (the
// hand-written bindings and the game's own calls): a table standing for an
// object is read as a nested call, as above.
inline bool isUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (lua_type(L, lo) == LUA_TTABLE) {
        lua_nesting::Entry entry(L);
        checkToluaTables(L, nullptr, nullptr);
        return tolua_isusertype(L, lo, type, def, err) != 0;
    }
    checkToluaTables(L, nullptr, nullptr);
    return tolua_isusertype(L, lo, type, def, err) != 0;
}

// Whether a value could pass an object check: a box (full or light
// userdata), a table standing for an object, or nil where nil passes.
inline bool mayBeObject(lua_State* L, int lo, bool nilPasses)
{
    const int t = lua_type(L, lo);
    return t == LUA_TUSERDATA || t == LUA_TTABLE || t == LUA_TLIGHTUSERDATA || (nilPasses && t == LUA_TNIL);
}

inline bool isNumber(lua_State* L, int lo, int def, tolua_Error* err)
{
    return lua_type(L, lo) == LUA_TNUMBER || tolua_isnumber(L, lo, def, err);
}

inline bool isNoObj(lua_State* L, int lo, tolua_Error* err)
{
    return lua_gettop(L) < lo || tolua_isnoobj(L, lo, err);
}

inline double toNumberArg(lua_State* L, int lo, double def)
{
    return lua_gettop(L) < lo ? def : lua_tonumber(L, lo);
}

// Pushes the box of ptr under the slot's type (tolua_pushusertype's rules:
// one box per address in the type's box table, re-typed when the type pushed
// is not among the checks the box's present type passes).
void pushBox(lua_State* L, BindState* st, int e, void* ptr);

// Installs the member lookup (MemberLookup.h) and the collection of value
// results on every class metatable that still has tolua++'s, then the
// handling of class-table stores, peers and the checked `tolua` module
// (ObjectHandles.h); called at the end of a registration function.
void installFastIndex(lua_State* L);

// Whether the handle at idx was made by a tracked push (its object is then
// recorded in the reference tables for as long as the box holds it).
bool isTrackedBox(lua_State* L, int idx);

// ---- argument checks ----------------------------------------------------

// A by-value or by-reference object argument: present, not nil, of the type,
// and holding an object (an invalidated handle fails like nil, with "value").
inline bool isValueObject(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && lua_gettop(L) < lo) return true;
    if (tolua_isvaluenil(L, lo, err)) return false;
    if (!isUserType(L, lo, type, 0, err)) return false;
    if (toUserType(L, lo, 0) == 0) {
        err->index = lo;
        err->array = 0;
        err->type = "value";
        return false;
    }
    return true;
}

inline bool isValueObject(lua_State* L, int lo, const TypeName& type, int def, tolua_Error* err)
{
    if (def && lua_gettop(L) < lo) return true;
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        if (tolua_isvaluenil(L, lo, err)) return false;
    }
    if (!isUserType(L, lo, type, 0, err)) return false;
    if (toUserType(L, lo, 0) == 0) {
        err->index = lo;
        err->array = 0;
        err->type = "value";
        return false;
    }
    return true;
}

// A script function argument: present, not nil, a function. A refusal names
// the kind wanted: "argument #2 is 'nil'; 'function' expected."
inline bool isFunction(lua_State* L, int lo, tolua_Error* err)
{
    if (!tolua_isvaluenil(L, lo, err) && toluafix_isfunction(L, lo, "LUA_FUNCTION", 0, err)) return true;
    err->type = "function";
    return false;
}

// Pushes a new table whose keys or values (mode "k", "v" or "kv") are weak.
void pushNewWeakTable(lua_State* L, const char* mode);

// ---- errors -------------------------------------------------------------

// Raises a text as it stands (never used as a format). Does not return.
// Out of line: every binding has error paths, none needs them inlined.
int raise(lua_State* L, const char* text);

// The hint of hints.txt for a check's text (the call as "Class:NAME" picks a
// row of that call first), or NULL. Generated: bind_hints.cpp.
const char* hintFor(const char* call, const char* check);

// Raises a refusal that a hand-written body found for the method `name` on
// the handle at index 1: "error in function 'NAME': Class:NAME: HINT (WHY)",
// or "error in function 'NAME': WHY" where WHY has no hint. Does not return.
int raiseRefusal(lua_State* L, const char* name, const char* why);

// The handle on top of the stack points into the storage of the value at
// `owner` (a field getter's record member): while that handle lives, the
// owner is kept from the collector, so an interpreter-owned record is not
// deleted under a handle into it. Leaves the stack as it was.
void tieToOwner(lua_State* L, int owner);

// ---- pushes -------------------------------------------------------------

// A tracked result: registered with the host by the object's reference id, so
// that the handle is invalidated when the object is destroyed. nil for null.
template <typename T>
inline void pushTracked(lua_State* L, T* obj, const char* type)
{
    CCObject* o = obj;  // tracked types are all reference-counted objects
    // An object that is going (a child's parent in its destruction) is nil,
    // as a destroyed one.
    if (!o || o->isGoing()) {
        lua_pushnil(L);
        return;
    }
    toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID,
                                   static_cast<void*>(obj), type);
    toluafix_note_object(L, static_cast<void*>(obj), o);
}

inline void pushPlain(lua_State* L, const void* obj, const char* type)
{
    checkToluaTables(L, type, obj);
    tolua_pushusertype(L, const_cast<void*>(obj), type);
}

// Every engine object result is pushed tracked, so that any handle of a
// reference-counted object is invalidated when the object dies (a stale
// handle then fails with the invalid-self error rather than reaching freed
// memory); other types are pushed plain. The type name is the declared one.
// An interface handle (a delegate, data source or protocol) that points into
// a reference-counted object is emptied when that object dies, like the
// object's own handles: trackSubobject records it under the owner's script
// reference id, dropSubobjectHandles (called by the host when the owner is
// destroyed) empties them.
void trackSubobject(lua_State* L, CCObject* owner, const void* subobject, const char* type);
void dropSubobjectHandles(lua_State* L, int64_t refid);

template <typename T>
inline void pushObject(lua_State* L, T* obj, const char* type)
{
    typedef typename std::remove_cv<T>::type U;
    if constexpr (std::is_base_of<CCObject, U>::value) {
        pushTracked(L, const_cast<U*>(obj), type);
    } else if constexpr (std::is_polymorphic<U>::value) {
        pushPlain(L, obj, type);
        if (obj) {
            if (CCObject* owner = dynamic_cast<CCObject*>(const_cast<U*>(obj))) {
                trackSubobject(L, owner, obj, type);
            }
        }
    } else {
        pushPlain(L, obj, type);
    }
}

// A reference result that points into its engine object (a colour, a size
// held by a node) is emptied with the object's handles, so that it can never
// reach the object's memory once the object is gone.
template <typename S, typename T>
inline void pushInto(lua_State* L, S* owner, T* obj, const TypeName& type);

void pushTrackedFast(lua_State* L, CCObject* o, void* ptr, const TypeName& type);
void pushPlainFast(lua_State* L, void* ptr, const TypeName& type);

template <typename T>
inline void pushObject(lua_State* L, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    if constexpr (std::is_base_of<CCObject, U>::value) {
        U* p = const_cast<U*>(obj);
        pushTrackedFast(L, p, static_cast<void*>(p), type);
    } else if constexpr (std::is_polymorphic<U>::value) {
        pushPlainFast(L, const_cast<void*>(static_cast<const void*>(obj)), type);
        if (obj) {
            if (CCObject* owner = dynamic_cast<CCObject*>(const_cast<U*>(obj))) {
                trackSubobject(L, owner, obj, type.name);
            }
        }
    } else {
        pushPlainFast(L, const_cast<void*>(static_cast<const void*>(obj)), type);
    }
}

// An engine object inside another one (a member reached through a field or
// a reference result) is no object of its own: its count does not keep it
// alive, its owner does. Such objects are noted when they are pushed, so that
// the bindings that keep an object (a user object, an array's or a
// dictionary's element) or hand it to the collector can refuse them: a slot
// holding one would outlive the owner and release freed memory. The note
// goes when the object dies (forgetEmbedded, called by the host).
void markEmbedded(lua_State* L, const CCObject* o);
void forgetEmbedded(lua_State* L, const CCObject* o);
// Whether o (null included) may be kept by a slot that retains it.
bool isKeepable(lua_State* L, const CCObject* o);

// Pushes a reference to an object held inside another (see markEmbedded).
template <typename T>
inline void pushReferenced(lua_State* L, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    pushObject(L, obj, type);
    if constexpr (std::is_base_of<CCObject, U>::value) {
        if (obj) {
            markEmbedded(L, obj);
        }
    }
}

// The object whose death ends a reference result into `owner`: the owner
// itself, unless the result lies in a buffer that the owner may move while it
// lives (an atlas's quads), which stands for itself.
template <typename S, typename T>
inline CCObject* referenceHolder(S* owner, T*)
{
    return owner;
}
CCObject* referenceHolder(CCTextureAtlas* atlas, ccV3F_C4B_T2F_Quad* quads);

template <typename S, typename T>
inline void pushInto(lua_State* L, S* owner, T* obj, const TypeName& type)
{
    typedef typename std::remove_cv<T>::type U;
    pushReferenced(L, obj, type);
    // Engine objects and interfaces are looked after by pushObject itself.
    if constexpr (std::is_base_of<CCObject, S>::value && !std::is_base_of<CCObject, U>::value &&
                  !std::is_polymorphic<U>::value) {
        if (obj && owner) {
            trackSubobject(L, referenceHolder(owner, obj), obj, type.name);
        }
    }
}

// Hands the value on the top of the stack to its class's collector.
void collectTop(lua_State* L);

// ---- value results -------------------------------------------------------
// A copy result (and the new_local object of a value class) is owned by its
// handle without going through tolua++'s collector table or the host's
// reference tables. Its handle is a 16-byte userdata: the box word (the
// object's address, as in every tolua++ box) and the function that
// finalizes it when the interpreter collects the handle.
// - A record (no engine object) lives inside the handle itself, after the
//   header: one interpreter allocation, destroyed with the handle.
// - An engine object (reference counted) is an Owned<T> on the heap that
//   knows its handle's box word: when the object dies (released once too
//   often by a script, or deleted) it nulls the word, so the handle then
//   gives the invalid-self error; when the handle is collected it gives up
//   its reference and forgets the word, so an object that native code still
//   holds lives on alone.
// Either way the handle is entered in its type's box table, so the same
// address (tolua.cast, a later push) gives the same handle.

struct InlineHeader
{
    void* ptr;                                      // the box word
    void (*finalize)(lua_State* L, InlineHeader* h);
};
static_assert(sizeof(InlineHeader) == 16, "records follow at a 16-byte offset");

// The header of the handle at idx when it is such a handle; else null.
inline InlineHeader* inlineHeader(lua_State* L, int idx)
{
    if (lua_objlen(L, idx) < sizeof(InlineHeader)) {
        return nullptr;
    }
    InlineHeader* h = static_cast<InlineHeader*>(lua_touserdata(L, idx));
    return h && h->finalize ? h : nullptr;
}

template <typename T>
struct Owned final : T
{
    void** box = nullptr;   // the handle's box word while the handle lives

    template <typename... A>
    explicit Owned(A&&... a) : T(std::forward<A>(a)...) {}
    ~Owned()
    {
        if (box) {
            *box = nullptr;
        }
    }
};

template <typename T>
using ValueOf = typename std::conditional<std::is_base_of<CCObject, T>::value, Owned<T>, T>::type;

// The classes whose copies and new_local objects are made so: the records
// (nothing to destroy) and the engine's geometry values (reference counted,
// but used as values). Everything else keeps tolua++'s collector, which
// native code may take over (it removes the "tolua_gc" entry).
template <typename T>
struct IsValue
{
    static constexpr bool value = std::is_base_of<CCObject, T>::value
                                      ? (std::is_same<T, CCPoint>::value || std::is_same<T, CCSize>::value ||
                                         std::is_same<T, CCRect>::value)
                                      : std::is_trivially_destructible<T>::value;
};

template <typename T>
void finalizeValue(lua_State*, InlineHeader* h)
{
    void* p = h->ptr;
    h->ptr = nullptr;
    if (!p) {
        return;   // already destroyed
    }
    if constexpr (std::is_base_of<CCObject, T>::value) {
        Owned<T>* o = static_cast<Owned<T>*>(static_cast<T*>(p));
        o->box = nullptr;
        o->release();   // the handle's reference; others may keep it alive
    } else {
        static_cast<T*>(p)->~T();
    }
}

// Pushes a new 16-byte handle (room for a record after it when size > 0)
// and returns the record's room, or heap memory for an engine object; null
// (nothing pushed) when the type has no slot. Raises only an out-of-memory
// error, before any object exists.
void* allocValueBox(lua_State* L, const TypeName& type, size_t inlineSize, size_t heapSize);

template <typename T>
inline void* allocValue(lua_State* L, const TypeName& type)
{
    if constexpr (!IsValue<T>::value) {
        (void)L;
        (void)type;
        return nullptr;
    } else if constexpr (std::is_base_of<CCObject, T>::value) {
        return allocValueBox(L, type, 0, sizeof(Owned<T>));
    } else {
        static_assert(alignof(T) <= 8, "handles are 8-byte aligned");
        return allocValueBox(L, type, sizeof(T), 0);
    }
}

// Completes the handle on the top of the stack around the object made in
// the memory allocValue gave: the box word, the finalizer, the type's
// metatable, no peer, and the entry in the type's box table.
void finishValueBox(lua_State* L, const TypeName& type, void* obj, void (*finalize)(lua_State*, InlineHeader*));

template <typename T>
inline void finishValue(lua_State* L, ValueOf<T>* obj, const TypeName& type)
{
    if constexpr (std::is_base_of<CCObject, T>::value) {
        obj->box = &static_cast<InlineHeader*>(lua_touserdata(L, -1))->ptr;
    }
    finishValueBox(L, type, static_cast<void*>(static_cast<T*>(obj)), &finalizeValue<T>);
}

// The delete method. A record held in its handle is destroyed in place;
// anything else is deleted. Either way the handle is marked dead and taken
// from the collector, so that a later use gives the invalid-self error and
// the collection does not delete it again.
void forgetDeleted(lua_State* L, void* self);

template <typename T>
inline void destroy(lua_State* L, T* self)
{
    if constexpr (!std::is_base_of<CCObject, T>::value) {
        InlineHeader* h = lua_type(L, 1) == LUA_TUSERDATA ? inlineHeader(L, 1) : nullptr;
        if (h && h->ptr == static_cast<void*>(self) &&
            h->ptr == reinterpret_cast<char*>(h) + sizeof(InlineHeader)) {
            h->ptr = nullptr;
            self->~T();
            return;
        }
    }
    // The handle lets go first (the address is only a key there), then the
    // object goes.
    forgetDeleted(L, static_cast<void*>(self));
    delete self;
}

// The library string a string argument stands for; nil stands for "".
inline std::string str(const char* s)
{
    return s ? std::string(s) : std::string();
}

// A string argument taken as bytes, zero bytes included; nil gives none.
inline const char* toBytes(lua_State* L, int lo, size_t* length)
{
    *length = 0;
    return lua_isnoneornil(L, lo) ? NULL : lua_tolstring(L, lo, length);
}

inline std::string bytes(const char* s, size_t length)
{
    return s ? std::string(s, length) : std::string();
}

// A byte string pushed whole: the script string has its length.
inline void pushBytes(lua_State* L, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
}

// ---- collectors -----------------------------------------------------------

// The collector of an interpreter-owned object. A reference-counted object
// gives up the script's reference rather than being deleted outright: it
// was made with count 1 for the script, so an object nothing else took is
// freed exactly as before, while one that an engine container retained in
// the meantime stays alive for its new owner.
//
// An object deleted here leaves its handle empty: a finalizer run in the same
// cycle may have kept the handle (the collector finalizes them in any order),
// and a call on it then gives the invalid-self error rather than reaching
// freed memory.
template <typename T>
inline int collect(lua_State* L)
{
    T* self = static_cast<T*>(tolua_tousertype(L, 1, 0));
    if (self) {
        if constexpr (std::is_base_of<CCObject, T>::value) {
            static_cast<CCObject*>(self)->release();
        } else {
            void** box = static_cast<void**>(lua_touserdata(L, 1));
            if (*box == static_cast<void*>(self)) {
                *box = nullptr;
            }
            delete self;
        }
    }
    return 0;
}

} // namespace bind
} // namespace engine2d

#endif
