#ifndef ENGINE2D_LUA_BINDING_SUPPORT_H
#define ENGINE2D_LUA_BINDING_SUPPORT_H

// Run-time helpers of the generated script bindings (tools/bindgen). Every
// generated binding checks all its arguments, converts them, checks self and
// only then calls the engine, so that a Lua error (a longjmp in Debian's C
// build of Lua) never skips a C++ destructor. The helpers here keep that
// promise: none of them raises a Lua error while holding an object with a
// destructor, and every number conversion is defined for every double.
//
// The helpers' concerns each have a header of their own, all included here
// (the generated files include this one): the interpreter's type slots and
// the quick path (LuaBindingSlots.h), the refusals (LuaBindingRefusals.h),
// the handles of sub-objects and their owners (LuaBindingSubobjects.h), and
// the pushes and boxes of objects and values (LuaBindingPushes.h).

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

#include "LuaBindingPushes.h"
#include "LuaBindingRefusals.h"
#include "LuaBindingSlots.h"
#include "LuaBindingSubobjects.h"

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

// A colour or opacity component from a script: clamped to 0..255 (truncated
// toward zero, NaN 0), so 300 is full and -20 none rather than wrapped.
inline unsigned char toColorByte(double d)
{
    if (!(d > 0)) return 0;
    if (d >= 255) return 255;
    return static_cast<unsigned char>(d);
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

// Installs the member lookup (MemberLookup.h) and the collection of value
// results on every class metatable that still has tolua++'s, then the
// handling of class-table stores, peers and the checked `tolua` module
// (ObjectHandles.h); called at the end of a registration function.
void installFastIndex(lua_State* L);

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

} // namespace bind
} // namespace engine2d

#endif
