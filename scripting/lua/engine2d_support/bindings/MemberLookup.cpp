#include "MemberLookup.h"

#include "LuaCxxGuard.h"

#include "LuaBindingSupport.h"
#include "LuaNestedCalls.h"

#include <string>

extern "C" {
#include "lauxlib.h"
}

#if __has_include(<luajit.h>)
#include <luajit.h>
#endif

namespace engine2d {
namespace bind {

namespace {

lua_CFunction s_toluaIndex = nullptr;

// Registry keys: the lookup of the interpreter, its notes of peered
// handles (weak keys) and the getters it may call itself.
char s_indexKey;
char s_peeredKey;
char s_gettersKey;

// Whether lua_isnumber could hold for a string key (it reads it with
// strtod): only then the slow lookup's number branch can apply. Names that
// begin with a letter other than the starts of "inf" and "nan" never read as
// a number.
bool mayBeNumber(const char* s, size_t n)
{
    if (n == 0) {
        return false;
    }
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        if (c == 'i' || c == 'I') {
            return n >= 3 && (s[1] | 0x20) == 'n' && (s[2] | 0x20) == 'f';
        }
        if (c == 'n' || c == 'N') {
            return n >= 3 && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n';
        }
        return false;
    }
    return true;
}

// Notes the handle at idx when it has a peer.
void notePeerIfAny(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) {
        return;
    }
    lua_getfenv(L, idx);
    const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
    lua_pop(L, 1);
    if (peered) {
        notePeer(L, idx);
    }
}

// tolua++'s lookup on (obj, key). Its array fields give the handle a peer:
// the table that stands for the array is kept there.
int toluaLookup(lua_State* L)
{
    // Its getters of numeric keys (".geti") and a peer's __index may run
    // script code that looks up again: a nested call.
    int n = 0;
    {
        lua_nesting::Entry entry(L);
        n = s_toluaIndex(L);
    }
    notePeerIfAny(L, 1);
    return n;
}

// The native form: tolua++'s lookup without its per-level number test of
// the key and string building. Values are left on the stack as the walk
// goes (a C function returns the top ones), so that each step is as few
// interpreter calls as it can be; tolua++'s lookup and the getters are
// called with the stack back at (obj, key).
int fastIndex(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TSTRING) {
        return toluaLookup(L);
    }
    size_t len = 0;
    const char* key = lua_tolstring(L, 2, &len);
    if (mayBeNumber(key, len)) {
        return toluaLookup(L);
    }
    lua_getfenv(L, 1);                                  // obj key env
    if (!lua_rawequal(L, 3, TOLUA_NOPEER)) {
        lua_pushvalue(L, 2);
        {
            lua_nesting::Entry entry(L);                // the peer's __index may run
            lua_gettable(L, 3);
        }
        if (lua_type(L, 4) != LUA_TNIL) {
            return 1;
        }
        lua_settop(L, 3);
    }
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    int mt = 4;                                         // obj key env mt
    for (;;) {
        lua_pushvalue(L, 2);
        lua_rawget(L, mt);                              // ... mt member
        if (lua_type(L, mt + 1) != LUA_TNIL) {
            return 1;
        }
        lua_pushvalue(L, lua_upvalueindex(1));          // ".get"
        lua_rawget(L, mt);                              // ... mt nil tget
        int top = mt + 2;
        if (lua_type(L, mt + 2) == LUA_TTABLE) {
            lua_pushvalue(L, 2);
            lua_rawget(L, mt + 2);                      // ... mt nil tget g
            top = mt + 3;
            const int t = lua_type(L, top);
            if (t == LUA_TFUNCTION) {
                lua_CFunction get = lua_tocfunction(L, top);
                if (get) {
                    // Called in place on (obj, key) when it has no upvalues
                    // of its own: the same as a call with those two arguments.
                    if (!lua_getupvalue(L, top, 1)) {
                        lua_settop(L, 2);
                        return get(L);
                    }
                    lua_settop(L, top);
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
            } else if (t == LUA_TTABLE) {                 // an array field
                lua_settop(L, 2);
                return toluaLookup(L);
            }
        }
        if (!lua_getmetatable(L, mt)) {
            break;
        }
        // The next level's metatable is on the top. A level leaves at most
        // four values; the stack stays within the room every C function is
        // given (LUA_MINSTACK) by starting again at slot 4 now and then.
        mt = top + 1;
        if (mt > 12) {
            lua_replace(L, 4);
            lua_settop(L, 4);
            mt = 4;
        }
    }
    lua_pushnil(L);
    return 1;
}

#ifdef LUAJIT_VERSION

// Levels of the class chain the Lua form walks itself; a deeper chain is
// finished by the native form.
const int kTracedLevels = 16;

// The Lua form, as a chunk that returns it and the noting debug.setfenv.
// Every case it does not settle itself goes to the native form (`slow`), and
// a getter it knows is called, as a tail call: the callee then takes the
// lookup's place on the stack, so that what the script gets, and what an
// error's message and traceback show, are what the native form gives. A
// handle not noted as peered has no peer; a noted one has its peer read raw,
// and a peer with a metatable of its own (whose __index may run) is left to
// the native form. The walk is written out level by level: a loop inside
// the lookup would be a loop of its own to the trace compiler, which then
// gives up on the loop that calls the lookup.
std::string tracedLookupChunk()
{
    std::string s =
        "local slow, getmt, getfenv, setfenv, rawget, rawequal, type, byte, registry, peered, getters = ...\n"
        // first bytes: 1 a name's, 2 and 3 those of \"inf\" and \"nan\"
        "local start = {[95] = 1}\n"
        "for c = 65, 90 do start[c] = 1; start[c + 32] = 1 end\n"
        "start[73], start[105], start[78], start[110] = 2, 2, 3, 3\n"
        "local function index(obj, key)\n"
        "  if type(obj) ~= 'userdata' or type(key) ~= 'string' then return slow(obj, key) end\n"
        "  local s = start[byte(key, 1)]\n"
        "  if s ~= 1 then\n"
        "    if s == nil then return slow(obj, key) end\n"
        "    local c2, c3 = byte(key, 2, 3)\n"
        "    if s == 2 then\n"
        "      if (c2 == 110 or c2 == 78) and (c3 == 102 or c3 == 70) then return slow(obj, key) end\n"
        "    elseif (c2 == 97 or c2 == 65) and (c3 == 110 or c3 == 78) then\n"
        "      return slow(obj, key)\n"
        "    end\n"
        "  end\n"
        "  if peered[obj] then\n"
        "    local env = getfenv(obj)\n"
        "    if not rawequal(env, registry) then\n"
        "      local v = rawget(env, key)\n"
        "      if v ~= nil then return v end\n"
        "      if getmt(env) ~= nil then return slow(obj, key) end\n"
        "    end\n"
        "  end\n"
        "  local mt = getmt(obj)\n"
        "  if mt == nil then return nil end\n"
        "  local v, get, g\n";
    for (int level = 0; level < kTracedLevels; ++level) {
        if (level > 0) {
            s += "  mt = getmt(mt)\n"
                 "  if mt == nil then return nil end\n";
        }
        s += "  v = rawget(mt, key)\n"
             "  if v ~= nil then return v end\n"
             "  get = rawget(mt, '.get')\n"
             "  if type(get) == 'table' then\n"
             "    g = rawget(get, key)\n"
             "    if g ~= nil then\n"
             "      if getters[g] then return g(obj, key) end\n"
             "      return slow(obj, key)\n"
             "    end\n"
             "  end\n";
    }
    s += "  return slow(obj, key)\n"
         "end\n"
         "local function noting(...)\n"
         "  local obj = ...\n"
         "  if type(obj) == 'userdata' then peered[obj] = true end\n"
         "  return setfenv(...)\n"
         "end\n"
         "return index, noting\n";
    return s;
}

// Pushes t[name] for the table at idx, or nil when that is no table.
void pushField(lua_State* L, int idx, const char* name)
{
    if (lua_istable(L, idx)) {
        lua_getfield(L, idx, name);
    } else {
        lua_pushnil(L);
    }
}

// Builds the Lua form and wraps debug.setfenv; leaves the form on the top,
// or nothing when a library function it needs is missing.
bool pushTracedIndex(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "debug");
    const int debug = top + 1;
    lua_getglobal(L, "string");
    const int string = top + 2;
    std::string chunk = tracedLookupChunk();
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=member lookup") != 0) {
        lua_settop(L, top);
        return false;
    }
    const int fn = top + 3;
    pushNativeClassIndex(L);
    pushField(L, debug, "getmetatable");
    pushField(L, debug, "getfenv");
    pushField(L, debug, "setfenv");
    lua_getglobal(L, "rawget");
    lua_getglobal(L, "rawequal");
    lua_getglobal(L, "type");
    pushField(L, string, "byte");
    for (int i = fn + 1; i <= lua_gettop(L); ++i) {
        if (!lua_isfunction(L, i)) {
            lua_settop(L, top);
            return false;
        }
    }
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    pushNewWeakTable(L, "k");                           // peered: weak keys
    lua_pushlightuserdata(L, &s_peeredKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_newtable(L);                                    // getters
    lua_pushlightuserdata(L, &s_gettersKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    if (lua_pcall(L, 11, 2, 0) != 0) {
        for (char* key : {&s_peeredKey, &s_gettersKey}) {
            lua_pushlightuserdata(L, key);
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        lua_settop(L, top);
        return false;
    }
    lua_pushvalue(L, -1);                               // ... index noting noting
    lua_setfield(L, debug, "setfenv");
    lua_pop(L, 1);
    lua_replace(L, debug);
    lua_settop(L, debug);
    return true;
}

#endif

} // namespace

bool findToluaClassIndex(lua_State* L)
{
    if (!s_toluaIndex) {
        const int top = lua_gettop(L);
        luaL_getmetatable(L, "tolua_commonclass");
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            s_toluaIndex = lua_tocfunction(L, -1);
        }
        lua_settop(L, top);
    }
    return s_toluaIndex != nullptr;
}

lua_CFunction toluaClassIndex()
{
    return s_toluaIndex;
}

void pushNativeClassIndex(lua_State* L)
{
    lua_pushstring(L, ".get");
    lua_pushcclosure(L, lua_cxx::guarded<fastIndex>, 1);
}

void pushClassIndex(lua_State* L)
{
    lua_pushlightuserdata(L, &s_indexKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) {
        return;
    }
    lua_pop(L, 1);
#ifdef LUAJIT_VERSION
    if (!pushTracedIndex(L))
#endif
    {
        pushNativeClassIndex(L);
    }
    lua_pushlightuserdata(L, &s_indexKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool classIndexIsTraced(lua_State* L)
{
    lua_pushlightuserdata(L, &s_peeredKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool traced = lua_istable(L, -1);
    lua_pop(L, 1);
    return traced;
}

void noteGetters(lua_State* L, int idx)
{
    if (!lua_istable(L, idx)) {
        return;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    lua_pushlightuserdata(L, &s_gettersKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, ".get");
    lua_rawget(L, idx);                                 // getters tget
    if (lua_istable(L, top + 1) && lua_istable(L, top + 2)) {
        lua_pushnil(L);
        while (lua_next(L, top + 2)) {                  // getters tget k g
            // Called as a tail call: what a getter without upvalues does
            // when the native form runs it in place.
            bool plainC = lua_iscfunction(L, -1) != 0;
            if (plainC && lua_getupvalue(L, -1, 1)) {
                lua_pop(L, 1);
                plainC = false;
            }
            if (plainC) {
                lua_pushboolean(L, 1);
                lua_rawset(L, top + 1);
            } else {
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, top);
}

void notePeer(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA) {
        return;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    lua_pushlightuserdata(L, &s_peeredKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, idx);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}

void setPeer(lua_State* L, int idx)
{
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    notePeer(L, idx);
    lua_setfenv(L, idx);
}

} // namespace bind
} // namespace engine2d
