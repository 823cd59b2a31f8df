#include "KeptPeers.h"

#include "CCLuaEngine.h"
#include "CCNode.h"
#include "CCScriptSupport.h"
#include "LuaBindingSupport.h"
#include "tolua_fix.h"

namespace engine2d {
namespace bind {

// A handle made by tolua++ or the bindings: a full userdata holding an
// address, whose metatable is a registered type (the registry maps it back
// to its name). Other userdata (files, the host's own) are no handles.
bool isHandle(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return false;
    }
    if (!lua_getmetatable(L, idx)) {
        return false;
    }
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

void* addressOf(lua_State* L, int idx)
{
    return *static_cast<void**>(lua_touserdata(L, idx));
}

namespace {

// Depth of the host's removals of destroyed objects under way.
int s_removals = 0;

// Registry keys: a check is due (one could not run when it was); a sentinel
// is armed; the sentinel's metatable.
char s_dueKey;
char s_armedKey;
char s_sentinelMtKey;

bool registryFlag(lua_State* L, const char* key)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool set = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return set;
}

void setRegistryFlag(lua_State* L, const char* key, bool set)
{
    lua_pushlightuserdata(L, const_cast<char*>(key));
    if (set) {
        lua_pushboolean(L, 1);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the address is entered in tolua++'s collector table: the handle
// of that address owns its object.
bool collectedAddress(lua_State* L, void* ptr)
{
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
}

// Whether the handle owns its object: a value held by its handle, or an
// object entered in tolua++'s collector table.
bool ownsObject(lua_State* L, int idx, void* ptr)
{
    if (inlineHeader(L, idx) && !isTrackedBox(L, idx)) {
        return true;
    }
    return collectedAddress(L, ptr);
}

// Whether the game holds the object: it has more references than its
// script-owned handle (owned: 0 or 1) and its parent account for, or its
// parent is held so. A node's parent holds one reference (its children
// array); an object with no parent counts only its own references.
bool heldByGame(lua_State* L, CCObject* object, unsigned owned)
{
    CCNode* node = dynamic_cast<CCNode*>(object);
    if (!node) {
        return object->retainCount() > owned;
    }
    while (node) {
        CCNode* parent = node->getParent();
        if (node->retainCount() > owned + (parent ? 1u : 0u)) {
            return true;
        }
        node = parent;
        if (node) {
            owned = collectedAddress(L, static_cast<void*>(node)) ? 1u : 0u;
        }
    }
    return false;
}

// The records of L are current only when the engine's script engine is the
// host of L (it removes the records of destroyed objects) and no removal is
// under way (the object being destroyed, or its parent, may be half gone).
bool recordsCurrent(lua_State* L)
{
    if (s_removals > 0) {
        return false;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (!engine || engine->getScriptType() != kScriptTypeLua) {
        return false;
    }
    lua_State* host = static_cast<CCLuaEngine*>(engine)->getLuaState();
    return host && lua_topointer(host, LUA_REGISTRYINDEX) == lua_topointer(L, LUA_REGISTRYINDEX);
}

void arm(lua_State* L);

// __gc of the sentinel: a collection cycle has ended.
int sentinelGc(lua_State* L)
{
    setRegistryFlag(L, &s_armedKey, false);
    checkKeptHandles(L);
    arm(L);
    return 0;
}

// A userdata that nothing refers to: the end of the collection cycle that
// finds it calls its __gc, which checks the peered handles and arms the next.
void arm(lua_State* L)
{
    if (registryFlag(L, &s_armedKey)) {
        return;
    }
    lua_newuserdata(L, 1);
    lua_pushlightuserdata(L, &s_sentinelMtKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "__gc");
        lua_pushcfunction(L, sentinelGc);
        lua_rawset(L, -3);
        lua_pushlightuserdata(L, &s_sentinelMtKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    setRegistryFlag(L, &s_armedKey, true);
}

// Sets kept[ptr] to the value at idx, or to nil when idx is 0.
void setKept(lua_State* L, int kept, void* ptr, int idx)
{
    lua_pushlightuserdata(L, ptr);
    if (idx) {
        lua_pushvalue(L, idx);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, kept);
}

} // namespace

// Pushes the weak table of every peered handle and the table of kept ones
// at top + 1 and top + 2; false (and the stack back at top) when either is
// missing.
static bool pushPeerTables(lua_State* L, int top)
{
    lua_pushstring(L, TOLUAFIX_PEERED_WEAK);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, TOLUAFIX_PEERED_HANDLES);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, top + 1) || !lua_istable(L, top + 2)) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

void checkKeptHandles(lua_State* L)
{
    if (!recordsCurrent(L)) {
        setRegistryFlag(L, &s_dueKey, true);
        return;
    }
    setRegistryFlag(L, &s_dueKey, false);
    const int top = lua_gettop(L);
    if (!pushPeerTables(L, top)) {
        return;
    }
    const int all = top + 1;
    const int kept = top + 2;
    lua_pushnil(L);
    while (lua_next(L, all)) {                          // ... ptr handle
        const int handle = lua_gettop(L);
        void* ptr = lua_touserdata(L, handle - 1);
        bool keep = false;
        if (lua_type(L, handle) == LUA_TUSERDATA && addressOf(L, handle) == ptr &&
            toluafix_is_recorded(L, ptr)) {
            CCObject* object = static_cast<CCObject*>(toluafix_object_at(L, ptr));
            // An object whose class the pushing code did not say is kept as
            // long as it lives.
            keep = !object || heldByGame(L, object, ownsObject(L, handle, ptr) ? 1u : 0u);
        } else {
            // Assigning nil to a present key is allowed while traversing.
            lua_pushvalue(L, handle - 1);
            lua_pushnil(L);
            lua_rawset(L, all);
        }
        setKept(L, kept, ptr, keep ? handle : 0);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

void keepPeeredHandle(lua_State* L, int idx, bool recorded)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void*)) {
        return;
    }
    const int top = lua_gettop(L);
    idx = idx < 0 ? top + idx + 1 : idx;
    void* ptr = addressOf(L, idx);
    if (!ptr) {
        return;   // its object is gone; the record went with it
    }
    if (registryFlag(L, &s_dueKey)) {
        checkKeptHandles(L);
    }
    if (!pushPeerTables(L, top)) {
        return;
    }
    const int all = top + 1;
    const int kept = top + 2;
    lua_getfenv(L, idx);
    const bool peered = !lua_rawequal(L, -1, TOLUA_NOPEER);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, all);
    const bool entered = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
    if (!peered) {
        if (entered) {
            setKept(L, all, ptr, 0);
            setKept(L, kept, ptr, 0);
        }
        lua_settop(L, top);
        return;
    }
    if (!entered) {
        if (!recorded && !isTrackedBox(L, idx) && !toluafix_is_recorded(L, ptr)) {
            lua_settop(L, top);
            return;   // no record: its handle is the script's alone
        }
        setKept(L, all, ptr, idx);
        arm(L);
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, kept);
    const bool isKept = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
    if (!isKept) {
        setKept(L, kept, ptr, idx);
    }
    lua_settop(L, top);
}

ObjectRemovalScope::ObjectRemovalScope()
{
    ++s_removals;
}

ObjectRemovalScope::~ObjectRemovalScope()
{
    --s_removals;
}

} // namespace bind
} // namespace engine2d
