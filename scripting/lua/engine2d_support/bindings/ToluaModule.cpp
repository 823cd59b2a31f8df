#include "ToluaModule.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "CCObject.h"

#include "ClassTables.h"
#include "KeptPeers.h"
#include "LuaBindingSupport.h"
#include "LuaCxxGuard.h"
#include "MemberLookup.h"
#include "tolua_fix.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

namespace {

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

// ---- run-time classes

// The name of a class without its namespaces ("engine2d::CCSprite" gives
// "CCSprite"); template arguments are kept whole.
std::string plainName(const std::type_info& t)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : t.name();
    free(demangled);
    const size_t bracket = name.find('<');
    const size_t colons = name.rfind("::", bracket);
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Every class the class of t is, itself first (the Itanium ABI's class
// type information names each class's direct bases).
void collectClasses(const std::type_info& t, std::vector<std::string>& names)
{
    names.push_back(plainName(t));
    if (const abi::__si_class_type_info* si = dynamic_cast<const abi::__si_class_type_info*>(&t)) {
        collectClasses(*si->__base_type, names);
    } else if (const abi::__vmi_class_type_info* vmi = dynamic_cast<const abi::__vmi_class_type_info*>(&t)) {
        for (unsigned i = 0; i < vmi->__base_count; ++i) {
            collectClasses(*vmi->__base_info[i].__base_type, names);
        }
    }
}

// Whether the object is of the class that the script type name stands for
// ("const T" stands for T).
bool isOfClass(const CCObject* object, const char* name)
{
    static std::unordered_map<const std::type_info*, std::vector<std::string>> s_classes;
    if (strncmp(name, "const ", 6) == 0) {
        name += 6;
    }
    const std::type_info& t = typeid(*object);
    auto it = s_classes.find(&t);
    if (it == s_classes.end()) {
        std::vector<std::string> names;
        collectClasses(t, names);
        it = s_classes.emplace(&t, std::move(names)).first;
    }
    for (const std::string& n : it->second) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// Whether the type is CCObject or one of its classes (its "tolua_super" set
// names CCObject).
bool isEngineObjectType(lua_State* L, const char* name)
{
    if (strncmp(name, "const ", 6) == 0) {
        name += 6;
    }
    if (strcmp(name, "CCObject") == 0) {
        return true;
    }
    luaL_getmetatable(L, name);                          // mt
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);                    // mt supers
    bool object = false;
    if (lua_istable(L, -1) && lua_istable(L, -2)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);                               // mt supers bases
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "CCObject");
            lua_rawget(L, -2);
            object = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return object;
}

// tolua.cast(value, type): the object as a handle of type. nil (or a handle
// whose object is gone) gives nil; a light userdata is taken as the address
// itself, a table for the handle it stands for (tolua.inherit). An engine
// object whose class is known (it is recorded) is cast only to a class it
// is, its own or one of its bases; any other cast gives nil rather than a
// handle that would reach the object as what it is not.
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
    // The stack index of the handle cast (none for a light userdata).
    int handle = 0;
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
        handle = 1;
        break;
    case LUA_TTABLE:
        lua_pushstring(L, ".c_instance");
        {
            lua_nesting::Entry entry(L);                // its __index may run
            lua_gettable(L, 1);
        }
        if (isHandle(L, -1)) {
            address = addressOf(L, -1);
            lua_replace(L, 1);
            handle = 1;
        } else {
            lua_pop(L, 1);
        }
        break;
    default:
        return handleExpected(L, 1, "cast");
    }
    if (!address) {
        lua_pushnil(L);
        return 1;
    }
    if (const CCObject* object = static_cast<const CCObject*>(toluafix_object_at(L, address))) {
        if (!isOfClass(object, name)) {
            lua_pushnil(L);
            return 1;
        }
    } else if (handle && isEngineObjectType(L, name)) {
        // No recorded engine object (a value or record the handle holds):
        // read as an engine object class, it would be retained, released and
        // freed as one. Only its own class or one of its bases reads it as
        // what it is.
        tolua_Error err;
        checkToluaTables(L, nullptr, nullptr);
        if (!tolua_isusertype(L, handle, name, 0, &err)) {
            lua_pushnil(L);
            return 1;
        }
    }
    luaL_getmetatable(L, name);
    completeClassOf(L, -1);
    lua_pop(L, 1);
    checkToluaTables(L, name, address);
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
    setPeer(L, 1);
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
    // An object inside another one is freed with its owner, never alone.
    if (const CCObject* object = static_cast<const CCObject*>(toluafix_object_at(L, addressOf(L, 1)))) {
        if (!isKeepable(L, object)) {
            return argError(L, 1, "takeownership", "the object lives inside another object");
        }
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
    // Owned now: kept only while the game holds the object too.
    keepPeeredHandle(L, 1);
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

} // namespace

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
        {"cast", lua_cxx::guarded<castChecked>, nullptr},
        {"type", lua_cxx::guarded<typeChecked>, &s_toluaType},
        {"setpeer", lua_cxx::guarded<setpeerChecked>, nullptr},
        {"getpeer", lua_cxx::guarded<getpeerChecked>, nullptr},
        {"takeownership", lua_cxx::guarded<takeownershipChecked>, &s_toluaTake},
        {"releaseownership", lua_cxx::guarded<releaseownershipChecked>, &s_toluaRelease},
        {"inherit", lua_cxx::guarded<inheritChecked>, nullptr},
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

} // namespace bind
} // namespace engine2d
