#include "ClassTables.h"

#include "LuaCxxGuard.h"

#include "KeptPeers.h"
#include "LuaBindingSupport.h"
#include "LuaNestedCalls.h"
#include "MemberLookup.h"

extern "C" {
#include "lauxlib.h"
}

namespace engine2d {
namespace bind {

namespace {

lua_CFunction s_toluaNewIndex = nullptr;

// The events of the binding run time that call script code from C: the call
// of a class table (`CCLayer()` runs its ".call") and the operators of
// handles (`a + b` runs ".add" of a's class chain, and so on). Each class
// metatable gets, in their place, a counted form that runs the run time's
// own function in its own call frame, so that what it does, its results and
// its errors are what they were. A nested call refused (too deep, or too
// little C stack left) raises "C stack overflow" before the event runs.
struct CountedEvent
{
    const char* name;
    lua_CFunction counted;
};

template <int Slot>
struct Forward
{
    static lua_CFunction original;

    static int call(lua_State* L)
    {
        lua_nesting::Entry entry(L);
        return original(L);
    }
};

template <int Slot>
lua_CFunction Forward<Slot>::original = nullptr;

const CountedEvent kCountedEvents[] = {
    {"__call", &lua_cxx::guarded<&Forward<0>::call>},
    {"__add", &lua_cxx::guarded<&Forward<1>::call>},
    {"__sub", &lua_cxx::guarded<&Forward<2>::call>},
    {"__mul", &lua_cxx::guarded<&Forward<3>::call>},
    {"__div", &lua_cxx::guarded<&Forward<4>::call>},
    {"__lt", &lua_cxx::guarded<&Forward<5>::call>},
    {"__le", &lua_cxx::guarded<&Forward<6>::call>},
    {"__eq", &lua_cxx::guarded<&Forward<7>::call>},
};
lua_CFunction* const kOriginals[] = {
    &Forward<0>::original, &Forward<1>::original, &Forward<2>::original, &Forward<3>::original,
    &Forward<4>::original, &Forward<5>::original, &Forward<6>::original, &Forward<7>::original,
};
const int kEventCount = sizeof(kCountedEvents) / sizeof(kCountedEvents[0]);
static_assert(sizeof(kOriginals) / sizeof(kOriginals[0]) == kEventCount, "one original per event");

// Takes the run time's events from its common class metatable (once per
// process: the run time is linked in, its functions are the same for every
// interpreter); false when one is missing.
bool findToluaEvents(lua_State* L)
{
    if (*kOriginals[0]) {
        return true;
    }
    const int top = lua_gettop(L);
    luaL_getmetatable(L, "tolua_commonclass");
    lua_CFunction found[kEventCount] = {};
    bool all = lua_istable(L, -1);
    for (int i = 0; all && i < kEventCount; ++i) {
        lua_pushstring(L, kCountedEvents[i].name);
        lua_rawget(L, top + 1);
        found[i] = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        all = found[i] && found[i] != kCountedEvents[i].counted;
    }
    lua_settop(L, top);
    if (!all) {
        return false;
    }
    for (int i = 0; i < kEventCount; ++i) {
        *kOriginals[i] = found[i];
    }
    return true;
}

// Gives the metatable on the top the counted events in place of the run
// time's. Each gets a function value of its own, as the run time gives each
// metatable: the interpreter calls __eq, __lt and __le only for two values
// whose metatables hold the same function value, which a shared one would
// change.
void countEventsOfTop(lua_State* L)
{
    for (int i = 0; i < kEventCount; ++i) {
        lua_pushstring(L, kCountedEvents[i].name);
        lua_rawget(L, -2);
        const bool tolua = lua_tocfunction(L, -1) == *kOriginals[i];
        lua_pop(L, 1);
        if (tolua) {
            lua_pushstring(L, kCountedEvents[i].name);
            lua_pushcfunction(L, kCountedEvents[i].counted);
            lua_rawset(L, -3);
        }
    }
}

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
    {
        // Its setters of numeric keys (".seti") and the store into a peer
        // (whose __newindex may run) call script code.
        lua_nesting::Entry entry(L);
        s_toluaNewIndex(L);
    }
    if (t == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
        lua_pop(L, 1);
        if (peered) {
            notePeer(L, 1);
            notePeeredField(L, 1);
        }
    }
    return 0;
}

} // namespace

void installClassTables(lua_State* L)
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
    const bool events = findToluaEvents(L);
    lua_pushcfunction(L, lua_cxx::guarded<classNewIndex>);                // f
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {            // f k v
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushstring(L, "__newindex");
            lua_rawget(L, -2);
            const bool tolua = lua_tocfunction(L, -1) == s_toluaNewIndex;
            lua_pop(L, 1);
            // A metatable that still has the run time's store is new: the
            // run time gave it all its events at once.
            if (tolua) {
                if (events) {
                    countEventsOfTop(L);
                }
                lua_pushstring(L, "__newindex");
                lua_pushvalue(L, top + 1);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

void completeClasses(lua_State* L)
{
    installFastIndex(L);
}

void completeClassOf(lua_State* L, int idx)
{
    if (!s_toluaNewIndex || !lua_istable(L, idx)) {
        return;
    }
    lua_pushstring(L, "__newindex");
    lua_rawget(L, idx < 0 && idx > LUA_REGISTRYINDEX ? idx - 1 : idx);
    const bool late = lua_tocfunction(L, -1) == s_toluaNewIndex;
    lua_pop(L, 1);
    if (late) {
        completeClasses(L);
    }
}

} // namespace bind
} // namespace engine2d
