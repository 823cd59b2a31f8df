#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// Protected calls and pushes: the one protected call of the host, the pushes
// run on a frame of their own, the tries made again while finalizers' errors
// cut them short, and the calls through handler ids.

#include <cmath>
#include <string>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"
#include "CCObject.h"
#include "LuaCxxGuard.h"
#include "LuaNestedCalls.h"
#include "LuaScriptRun.h"
#include "tolua_fix.h"

NS_CC_BEGIN

namespace {

int handlerResult(lua_State* L, int index)
{
    if (lua_isnumber(L, index)) {
        return lua_host::toInt(lua_tonumber(L, index));
    }
    if (lua_isboolean(L, index)) {
        return lua_toboolean(L, index) ? 1 : 0;
    }
    return 0;
}

// The message handler of protectedCall: runs where the error was raised, so
// the traceback shows the levels that led to it (level 1 is the function
// that raised it). The error value passes through unchanged.
unsigned long s_handlerReports = 0;

int hostMessageHandler(lua_State* L)
{
    ++s_handlerReports;
    lua_host::reportToLogAndScripts(L, 1, 1);
    lua_settop(L, 1);
    return 1;
}

// A full collection, run as a protected call: a script's finalizer (a
// newproxy's __gc) may raise an error, which must not leave the host.
int collectGarbage(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// What a protected push runs: the pusher with its data, on the values below.
struct ProtectedPush
{
    CCLuaEngine::Pusher pusher;
    void* data;
};

// Called with the work (light userdata) and the pusher's arguments; runs the
// pusher on its own frame and returns all that the frame then holds.
int pushTrampoline(lua_State* L)
{
    const ProtectedPush* work = static_cast<const ProtectedPush*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    if (work && work->pusher) {
        work->pusher(L, work->data);
    }
    return lua_gettop(L);
}

// Takes the place of a function that is called too deep inside other calls:
// the call then fails, and is reported, as any run-time error.
int refuseNestedCall(lua_State* L)
{
    lua_pushstring(L, lua_nesting::kOverflowMessage);
    return lua_error(L);
}

} // namespace

namespace lua_host {

void registerHostFunctions(lua_State* L)
{
    lua_pushcfunction(L, lua_cxx::guarded<hostMessageHandler>);
    lua_rawseti(L, LUA_REGISTRYINDEX, kMessageHandlerSlot);
    lua_pushcfunction(L, refuseNestedCall);
    lua_rawseti(L, LUA_REGISTRYINDEX, kRefuseNestedSlot);
    lua_pushcfunction(L, lua_cxx::guarded<pushTrampoline>);
    lua_rawseti(L, LUA_REGISTRYINDEX, kPushTrampolineSlot);
    lua_pushcfunction(L, lua_cxx::guarded<collectGarbage>);
    lua_rawseti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
}

unsigned long messageHandlerReports()
{
    return s_handlerReports;
}

int toInt(lua_Number n)
{
    if (std::isnan(n)) {
        return 0;
    }
    if (n >= 2147483647.0) {
        return 2147483647;
    }
    if (n <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int>(n);
}

void pushGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

void rawPushObject(lua_State* L, CCObject* pObject, const char* typeName)
{
    // An object that is going (its count reached zero) is nil to the scripts.
    if (!pObject || pObject->isGoing()) {
        lua_pushnil(L);
        return;
    }
    toluafix_pushusertype_ccobject(L, static_cast<int64_t>(pObject->m_uID), &pObject->m_nLuaID, pObject, typeName);
    toluafix_note_object(L, pObject, pObject);
}

} // namespace lua_host

using namespace lua_host;

int CCLuaEngine::protectedCall(int nArgs, int nResults)
{
    lua_State* L = m_state;
    CCAssert(nArgs >= 0 && nArgs < lua_gettop(L), "the function and its arguments must be on the stack");
    const int function = lua_gettop(L) - nArgs;
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, function - 1);
        CCLog("LUA ERROR: stack overflow before a call");
        return LUA_ERRMEM;
    }
    if (!lua_nesting::mayNest()) {
        // An engine event raised by a handler of itself, again and again:
        // end it where Lua 5.1 ends a recursion through C functions.
        lua_rawgeti(L, LUA_REGISTRYINDEX, kRefuseNestedSlot);
        lua_replace(L, function);
    }
    // Fetched, not made: nothing before the call may step the collector.
    lua_rawgeti(L, LUA_REGISTRYINDEX, kMessageHandlerSlot);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, function - 1);
        CCLog("LUA ERROR: the host's message handler is gone from the registry");
        return LUA_ERRRUN;
    }
    lua_insert(L, function);
    int status = 0;
    {
        lua_nesting::Level level;
        // A script runs (the outermost call of the thread starts a run).
        lua_run::Scope run;
        status = lua_pcall(L, nArgs, nResults, function);
    }
    if (status != 0) {
        // The handler runs for run-time errors; a memory error, or one while
        // handling an error, arrives here unreported.
        if (status != LUA_ERRRUN) {
            CCLog("LUA ERROR: %s", errorText(L, -1));
        }
        lua_settop(L, function - 1);
        return status;
    }
    lua_remove(L, function);
    return 0;
}

int CCLuaEngine::pushProtected(Pusher pusher, void* data, int nArgs)
{
    lua_State* L = m_state;
    CCAssert(nArgs >= 0 && nArgs <= lua_gettop(L), "the arguments must be on the stack");
    const int base = lua_gettop(L) - nArgs;
    if (!lua_checkstack(L, 4)) {
        lua_settop(L, base);
        CCLog("LUA ERROR: stack overflow before a call");
        return kPushFinal;
    }
    // message handler, trampoline, work, arguments: raw reads and a light
    // userdata, none of which allocates.
    lua_rawgeti(L, LUA_REGISTRYINDEX, kMessageHandlerSlot);
    lua_insert(L, base + 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, kPushTrampolineSlot);
    lua_insert(L, base + 2);
    if (!lua_isfunction(L, base + 1) || !lua_isfunction(L, base + 2)) {
        lua_settop(L, base);
        CCLog("LUA ERROR: the host's call functions are gone from the registry");
        return kPushFinal;
    }
    ProtectedPush work = {pusher, data};
    lua_pushlightuserdata(L, &work);
    lua_insert(L, base + 3);
    const int status = lua_pcall(L, nArgs + 1, LUA_MULTRET, base + 1);
    if (status != 0) {
        // A run-time error (a finalizer's, most likely) was reported by the
        // message handler; a memory error, or one in the handler, was not.
        if (status != LUA_ERRRUN) {
            CCLog("LUA ERROR: %s", errorText(L, -1));
            lua_settop(L, base);
            return kPushFinal;
        }
        lua_settop(L, base);
        // Nested as deep as the C stack allows, the push fails the same way
        // however often it is made.
        return lua_nesting::mayNest() ? kPushRetryable : kPushFinal;
    }
    lua_remove(L, base + 1);
    return lua_gettop(L) - base;
}

int CCLuaEngine::runProtected(Pusher body, void* data)
{
    const int top = lua_gettop(m_state);
    const int n = pushProtected(body, data, 0);
    lua_settop(m_state, top);
    return n < 0 ? -1 : 0;
}

int CCLuaEngine::pushProtectedToTheEnd(Pusher pusher, void* data)
{
    for (int attempt = 0; attempt < kProtectedAttempts; ++attempt) {
        const int n = pushProtected(pusher, data, 0);
        if (n != kPushRetryable) {
            return n;
        }
    }
    return lastProtectedTry(pusher, data, 0);
}

int CCLuaEngine::lastProtectedTry(Pusher pusher, void* data, int nArgs)
{
    lua_State* L = m_state;
#ifdef LUAJIT_VERSION
    // Each failed try ran (and reported) one finalizer, and the error set
    // the collector's pace back; with it stepping at every allocation and
    // more failing finalizers pending than tries, every try fails. Once
    // more with the collector stopped (when it runs), restarted at its
    // usual pace after. Lua 5.1 restarts it with a step at the next
    // allocation, where this try would gain nothing.
    if (lua_gc(L, LUA_GCISRUNNING, 0)) {
        lua_gc(L, LUA_GCSTOP, 0);
        const int n = pushProtected(pusher, data, nArgs);
        lua_gc(L, LUA_GCRESTART, -1);
        return n;
    }
#else
    CC_UNUSED_PARAM(pusher);
    CC_UNUSED_PARAM(data);
#endif
    lua_settop(L, lua_gettop(L) - nArgs);
    return kPushRetryable;
}

int CCLuaEngine::runProtectedToTheEnd(Pusher body, void* data)
{
    const int top = lua_gettop(m_state);
    const int n = pushProtectedToTheEnd(body, data);
    lua_settop(m_state, top);
    return n < 0 ? -1 : 0;
}

// Calling handlers

bool CCLuaEngine::pushFunction(int nHandler)
{
    toluafix_get_function_by_refid(m_state, nHandler);
    if (!lua_isfunction(m_state, -1)) {
        lua_pop(m_state, 1);
        return false;
    }
    return true;
}

bool CCLuaEngine::callHandler(int nHandler, int nArgs, int& base)
{
    lua_State* L = m_state;
    CCAssert(nArgs >= 0 && nArgs <= lua_gettop(L), "the arguments must be on the stack");
    base = lua_gettop(L) - nArgs;
    if (!lua_checkstack(L, 2) || !pushFunction(nHandler)) {
        lua_settop(L, base);
        return false;
    }
    if (nArgs > 0) {
        lua_insert(L, -(nArgs + 1));
    }
    return protectedCall(nArgs, 1) == 0;
}

int CCLuaEngine::executeFunctionByHandler(int nHandler, int nArgs)
{
    int base = 0;
    int ret = 0;
    if (callHandler(nHandler, nArgs, base)) {
        ret = handlerResult(m_state, -1);
    }
    lua_settop(m_state, base);
    return ret;
}

int CCLuaEngine::executeFunctionByHandlerKeepRet(int nHandler, int nArgs)
{
    int base = 0;
    return callHandler(nHandler, nArgs, base) ? 1 : 0;
}

// Pushing values

void CCLuaEngine::pushInt(int value) { lua_pushinteger(m_state, value); }
void CCLuaEngine::pushFloat(float value) { lua_pushnumber(m_state, value); }
void CCLuaEngine::pushBoolean(bool value) { lua_pushboolean(m_state, value); }
void CCLuaEngine::pushNil() { lua_pushnil(m_state); }

namespace {

// The pushes proper, for pushers (they allocate, and so may step the
// collector).
void rawPushValue(lua_State* L, const CCLuaValue& value);

void rawPushDict(lua_State* L, const CCLuaValueDict& dict)
{
    lua_newtable(L);
    for (CCLuaValueDict::const_iterator it = dict.begin(); it != dict.end(); ++it) {
        lua_pushlstring(L, it->first.data(), it->first.size());
        rawPushValue(L, it->second);
        lua_rawset(L, -3);
    }
}

void rawPushArray(lua_State* L, const CCLuaValueArray& array)
{
    lua_newtable(L);
    int index = 1;
    for (CCLuaValueArray::const_iterator it = array.begin(); it != array.end(); ++it) {
        rawPushValue(L, *it);
        lua_rawseti(L, -2, index++);
    }
}

void rawPushValue(lua_State* L, const CCLuaValue& value)
{
    luaL_checkstack(L, 3, "nested values");
    switch (value.getType()) {
    case CCLuaValueTypeInt:
        lua_pushinteger(L, value.intValue());
        break;
    case CCLuaValueTypeFloat:
        lua_pushnumber(L, value.floatValue());
        break;
    case CCLuaValueTypeBoolean:
        lua_pushboolean(L, value.booleanValue());
        break;
    case CCLuaValueTypeString:
        lua_pushlstring(L, value.stringValue().data(), value.stringValue().size());
        break;
    case CCLuaValueTypeDict:
        rawPushDict(L, value.dictValue());
        break;
    case CCLuaValueTypeArray:
        rawPushArray(L, value.arrayValue());
        break;
    case CCLuaValueTypeCCObject:
        rawPushObject(L, value.ccobjectValue(), value.getCCObjectTypename().c_str());
        break;
    }
}

struct ObjectPush
{
    CCObject* object;
    const char* type;
};

void pushStringBody(lua_State* L, void* data) { lua_pushstring(L, static_cast<const char*>(data)); }
void pushObjectBody(lua_State* L, void* data)
{
    const ObjectPush* p = static_cast<const ObjectPush*>(data);
    rawPushObject(L, p->object, p->type);
}
void pushValueBody(lua_State* L, void* data) { rawPushValue(L, *static_cast<const CCLuaValue*>(data)); }
void pushDictBody(lua_State* L, void* data) { rawPushDict(L, *static_cast<const CCLuaValueDict*>(data)); }
void pushArrayBody(lua_State* L, void* data) { rawPushArray(L, *static_cast<const CCLuaValueArray*>(data)); }

} // namespace

void CCLuaEngine::pushOne(Pusher pusher, void* data)
{
    // Exactly one value whatever happens: nil when the push failed (the
    // error was reported) or the stack has no room.
    const int top = lua_gettop(m_state);
    const int n = pushProtectedToTheEnd(pusher, data);
    if (n < 1) {
        lua_settop(m_state, top);
        if (lua_checkstack(m_state, 1)) {
            lua_pushnil(m_state);
        }
        return;
    }
    lua_settop(m_state, top + 1);
}

void CCLuaEngine::pushString(const char* value)
{
    if (!value) {
        lua_pushnil(m_state);
        return;
    }
    pushOne(pushStringBody, const_cast<char*>(value));
}

void CCLuaEngine::pushCCObject(CCObject* pObject, const char* typeName)
{
    if (!pObject || pObject->isGoing()) {
        lua_pushnil(m_state);
        return;
    }
    ObjectPush p = {pObject, typeName};
    pushOne(pushObjectBody, &p);
}

void CCLuaEngine::pushCCLuaValue(const CCLuaValue& value)
{
    pushOne(pushValueBody, const_cast<CCLuaValue*>(&value));
}

void CCLuaEngine::pushCCLuaValueDict(const CCLuaValueDict& dict)
{
    pushOne(pushDictBody, const_cast<CCLuaValueDict*>(&dict));
}

void CCLuaEngine::pushCCLuaValueArray(const CCLuaValueArray& array)
{
    pushOne(pushArrayBody, const_cast<CCLuaValueArray*>(&array));
}

NS_CC_END
