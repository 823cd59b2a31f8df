#ifndef ENGINE2D_LUA_BINDING_SUPPORT_H
#define ENGINE2D_LUA_BINDING_SUPPORT_H

// Run-time helpers of the generated script bindings (tools/bindgen). Every
// generated binding checks all its arguments, converts them, checks self and
// only then calls the engine, so that a Lua error (a longjmp in Debian's C
// build of Lua) never skips a C++ destructor. The helpers here keep that
// promise: none of them raises a Lua error while holding an object with a
// destructor, and every number conversion is defined for every double.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "tolua++.h"

#include "CCObject.h"

// The host's reference tables (scripting/lua/engine2d_support).
int toluafix_pushusertype_ccobject(lua_State* L, int64_t uid, int64_t* p_refid, void* ptr, const char* type);
int toluafix_ref_function(lua_State* L, int lo, int def);
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

namespace engine2d {
namespace bind {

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

// ---- argument checks ----------------------------------------------------

// A by-value or by-reference object argument: present, not nil, of the type,
// and holding an object (an invalidated handle fails like nil, with "value").
inline bool isValueObject(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && lua_gettop(L) < lo) return true;
    if (tolua_isvaluenil(L, lo, err)) return false;
    if (!tolua_isusertype(L, lo, type, 0, err)) return false;
    if (tolua_tousertype(L, lo, 0) == 0) {
        err->index = lo;
        err->array = 0;
        err->type = "value";
        return false;
    }
    return true;
}

// A script function argument: present, not nil, a function.
inline bool isFunction(lua_State* L, int lo, tolua_Error* err)
{
    if (tolua_isvaluenil(L, lo, err)) return false;
    return toluafix_isfunction(L, lo, "LUA_FUNCTION", 0, err) != 0;
}

// ---- errors -------------------------------------------------------------

// Raises a text as it stands (never used as a format). Does not return.
// Out of line: every binding has error paths, none needs them inlined.
int raise(lua_State* L, const char* text);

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
    if (!o) {
        lua_pushnil(L);
        return;
    }
    toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID,
                                   static_cast<void*>(obj), type);
}

inline void pushPlain(lua_State* L, const void* obj, const char* type)
{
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

// Hands the value on the top of the stack to its class's collector.
inline void collectTop(lua_State* L)
{
    tolua_register_gc(L, lua_gettop(L));
}

// The library string a string argument stands for; nil stands for "".
inline std::string str(const char* s)
{
    return s ? std::string(s) : std::string();
}

// ---- collectors -----------------------------------------------------------

// The collector of an interpreter-owned object. A reference-counted object
// gives up the script's reference rather than being deleted outright: it
// was made with count 1 for the script, so an object nothing else took is
// freed exactly as before, while one that an engine container retained in
// the meantime stays alive for its new owner.
template <typename T>
inline int collect(lua_State* L)
{
    T* self = static_cast<T*>(tolua_tousertype(L, 1, 0));
    if (self) {
        if constexpr (std::is_base_of<CCObject, T>::value) {
            static_cast<CCObject*>(self)->release();
        } else {
            delete self;
        }
    }
    return 0;
}

} // namespace bind
} // namespace engine2d

#endif
