#include "CCLuaEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
#ifndef LUA_BITLIBNAME
#include "lua-bitop.h"   // Lua 5.1: the Lua BitOp `bit` library (LuaJIT has it built in)
#endif
}

#include "CCCommon.h"
#include "CCActionInstant.h"
#include "CCControl.h"
#include "CCFileUtils.h"
#include "CCDirector.h"
#include "CCLayer.h"
#include "CCMenuItem.h"
#include "CCNotificationCenter.h"
#include "CCObject.h"
#include "CCSet.h"
#include "CCTouch.h"
#include "DebugGuards.h"
#include "Engine2dLuaLoader.h"
#include "LuaEngine2d.h"
#include "Lua51Library.h"
#include "LuaNestedCalls.h"
#include "LuaCxxGuard.h"
#include "LuaTinker.h"
#include "tolua_fix.h"
#include "bindings/ClassTables.h"
#include "bindings/KeptPeers.h"
#include "bindings/LuaBindingSupport.h"

#if __has_include("CCNode.h")
#include "CCNode.h"
#define ENGINE2D_LUA_HAS_NODE 1
#endif
#if __has_include("CCTimer.h")
#include "CCTimer.h"
#define ENGINE2D_LUA_HAS_TIMER 1
#endif
#if __has_include("CCTexture2D.h")
#include "CCTexture2D.h"
#define ENGINE2D_LUA_HAS_TEXTURE 1
#endif

NS_CC_BEGIN

namespace {

CCLuaEngine* s_defaultEngine = NULL;

const char* const kTrackback = "__G__TRACKBACK__";

// A handler's numeric answer as an int: toward zero, saturating; NaN is 0.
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

// Globals are read raw: scripts may give the globals table an __index that
// raises for unknown names, and a raise here would escape every protected call.
void pushGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

int handlerResult(lua_State* L, int index)
{
    if (lua_isnumber(L, index)) {
        return toInt(lua_tonumber(L, index));
    }
    if (lua_isboolean(L, index)) {
        return lua_toboolean(L, index) ? 1 : 0;
    }
    return 0;
}

// The text of an error value: strings and numbers as they are, anything else
// by its type (a script may raise a table or nil).
std::string errorText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        return std::string(text, len);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

// The call stack from `level` outward, one line per level, in the form of
// debug.traceback. Built here rather than through the debug library, which
// scripts may replace or remove.
std::string tracebackText(lua_State* L, int level)
{
    // A runaway recursion has thousands of levels: keep the first and the
    // last ones, as the debug library does.
    const size_t kFirstLevels = 12;
    const size_t kLastLevels = 10;
    std::vector<std::string> lines;
    lua_Debug ar;
    for (; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Snl", &ar)) {
            continue;
        }
        char number[32];
        std::string line = ar.short_src;
        if (ar.currentline > 0) {
            snprintf(number, sizeof(number), ":%d", ar.currentline);
            line += number;
        }
        line += ":";
        if (ar.namewhat && *ar.namewhat != '\0') {
            line += std::string(" in function '") + (ar.name ? ar.name : "?") + "'";
        } else if (ar.what && *ar.what == 'm') {
            line += " in main chunk";
        } else if (ar.what && *ar.what == 'C') {
            line += " ?";
        } else {
            snprintf(number, sizeof(number), ":%d>", ar.linedefined);
            line += std::string(" in function <") + ar.short_src + number;
        }
        lines.push_back(line);
    }
    std::string text = "stack traceback:";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines.size() > kFirstLevels + kLastLevels && i == kFirstLevels) {
            text += "\n\t...";
            i = lines.size() - kLastLevels - 1;
            continue;
        }
        text += "\n\t" + lines[i];
    }
    return text;
}

// Logs the error value at `index` with the traceback from `level`, then hands
// it to "__G__TRACKBACK__" when the scripts define that as a function. An
// error inside that function is logged as well and goes no further.
void reportToLogAndScripts(lua_State* L, int index, int level)
{
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    const std::string message = errorText(L, index);
    CCLog("LUA ERROR: %s\n%s", message.c_str(), tracebackText(L, level).c_str());
    if (!lua_checkstack(L, 3)) {
        return;
    }
    pushGlobal(L, kTrackback);
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, index);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            CCLog("LUA ERROR: in %s: %s", kTrackback, errorText(L, -1).c_str());
            lua_pop(L, 1);
        }
    } else {
        lua_pop(L, 1);
    }
}

// The message handler of protectedCall: runs where the error was raised, so
// the traceback shows the levels that led to it (level 1 is the function
// that raised it). The error value passes through unchanged.
int hostMessageHandler(lua_State* L)
{
    reportToLogAndScripts(L, 1, 1);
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

// Takes the place of a function that is called too deep inside other calls:
// the call then fails, and is reported, as any run-time error.
int refuseNestedCall(lua_State* L)
{
    lua_pushstring(L, lua_nesting::kOverflowMessage);
    return lua_error(L);
}

// tolua++ keeps, per registered type, a table of the types it may be used
// as ("tolua_super"), keyed by the type's metatable. Types registered by
// name only get none for their const form, and tolua++ indexes that missing
// table without a check when such a handle is pushed again under another
// type (tolua.cast(h, "const CCSet") then tolua.cast(h, "CCSet")) or
// collected: it returns the wrong value or faults. An empty table (a type
// with no bases) is what those paths need.
void completeSuperTables(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* super */
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int super = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {           /* super key value */
        // A type's metatable is stored under its name, and its name under it.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);               /* super key mt name */
            const bool isType = lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3);
            lua_pop(L, 1);
            if (isType) {
                lua_pushvalue(L, -1);
                lua_rawget(L, super);                       /* super key mt super[mt] */
                const bool missing = lua_isnil(L, -1);
                lua_pop(L, 1);
                if (missing) {
                    lua_pushvalue(L, -1);
                    lua_newtable(L);
                    lua_rawset(L, super);
                }
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

#ifdef LUA_BITLIBNAME
// LuaJIT's libraries as Lua 5.1's plus `bit` and `jit`: its foreign function
// interface would let a script read and write any memory and call any C
// function, so `require "ffi"` fails as it does with Lua 5.1.
void restrictToLua51Libraries(lua_State* L)
{
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        for (const char* list : {"preload", "loaded"}) {
            lua_getfield(L, -1, list);
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                lua_setfield(L, -2, LUA_FFILIBNAME);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, LUA_FFILIBNAME);
}
#endif

} // namespace

CCLuaEngine* CCLuaEngine::defaultEngine()
{
    if (!s_defaultEngine) {
        CCLuaEngine* pEngine = new CCLuaEngine();
        pEngine->init();
        s_defaultEngine = pEngine;
    }
    return s_defaultEngine;
}

CCLuaEngine::CCLuaEngine()
    : m_state(NULL)
{
}

CCLuaEngine::~CCLuaEngine()
{
    // Collectors run while the state closes and may destroy tracked objects;
    // their removal calls find no state and do nothing.
    lua_State* L = m_state;
    m_state = NULL;
    if (L) {
        lua_close(L);
    }
    if (s_defaultEngine == this) {
        s_defaultEngine = NULL;
    }
}

bool CCLuaEngine::init()
{
    m_state = luaL_newstate();
    CCAssert(m_state, "out of memory for the Lua state");
    luaL_openlibs(m_state);
#ifdef LUA_BITLIBNAME
    restrictToLua51Libraries(m_state);
    completeLua51Library(m_state);
    lua_nesting::guardLibraries(m_state);
#else
    lua_pushcfunction(m_state, luaopen_bit);
    lua_pushstring(m_state, "bit");
    lua_call(m_state, 1, 0);
#endif
    lua_tinker::init(m_state);
    tolua_Engine2d_open(m_state);
    completeSuperTables(m_state);
    toluafix_open(m_state);
    guardDebugLibrary(m_state);
    lua_settop(m_state, 0);
    addLuaLoader(loader_lua);
    return true;
}

void CCLuaEngine::removeScriptObjectByCCObject(CCObject* pObj)
{
    if (m_state && pObj) {
        bind::ObjectRemovalScope removal;
        toluafix_remove_ccobject_by_refid(m_state, pObj->m_nLuaID);
        // Its delegate and protocol handles go with it.
        bind::dropSubobjectHandles(m_state, pObj->m_nLuaID);
        bind::forgetEmbedded(m_state, pObj);
    }
}

void CCLuaEngine::removeScriptHandler(int nHandler)
{
    if (m_state) {
        toluafix_remove_function_by_refid(m_state, nHandler);
    }
}

int CCLuaEngine::copyScriptHandler(int nHandler)
{
    if (!m_state || nHandler == 0) {
        return 0;
    }
    const int top = lua_gettop(m_state);
    toluafix_get_function_by_refid(m_state, nHandler);
    const int copy = toluafix_ref_function(m_state, -1, 0);
    lua_settop(m_state, top);
    return copy;
}

// Running code

void CCLuaEngine::reportError(int top)
{
    // No call is running: the message (a compile error carries its own
    // file:line) is all there is to trace.
    reportToLogAndScripts(m_state, -1, 1);
    lua_settop(m_state, top);
}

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
        lua_pushcfunction(L, refuseNestedCall);
        lua_replace(L, function);
    }
    lua_pushcfunction(L, lua_cxx::guarded<hostMessageHandler>);
    lua_insert(L, function);
    int status = 0;
    {
        lua_nesting::Level level;
        status = lua_pcall(L, nArgs, nResults, function);
    }
    if (status != 0) {
        // The handler runs for run-time errors; a memory error, or one while
        // handling an error, arrives here unreported.
        if (status != LUA_ERRRUN) {
            CCLog("LUA ERROR: %s", errorText(L, -1).c_str());
        }
        lua_settop(L, function - 1);
        return status;
    }
    lua_remove(L, function);
    return 0;
}

int CCLuaEngine::runLoadedChunk(int top, int loadStatus)
{
    lua_State* L = m_state;
    if (loadStatus != 0) {
        reportError(top);
        lua_pushcfunction(L, collectGarbage);
        protectedCall(0, 0);
        return 1;
    }
    // Classes registered since the last chunk get the rules of every class.
    bind::completeClasses(L);
    const int error = protectedCall(0, LUA_MULTRET);
    // The chunk's results are not used by anyone; drop them.
    lua_settop(L, top);
    lua_pushcfunction(L, collectGarbage);
    protectedCall(0, 0);
    lua_settop(L, top);
    return error ? 1 : 0;
}

int CCLuaEngine::executeString(const char* codes)
{
    if (!codes) {
        CCLog("executeString: no code");
        return 1;
    }
    const int top = lua_gettop(m_state);
    return runLoadedChunk(top, luaL_loadstring(m_state, codes));
}

int CCLuaEngine::executeChunk(const char* codes, unsigned long length, char* chunkName)
{
    if (!codes) {
        CCLog("executeChunk: no code");
        return 1;
    }
    const int top = lua_gettop(m_state);
    return runLoadedChunk(top, luaL_loadbuffer(m_state, codes, length, chunkName ? chunkName : "chunk"));
}

int CCLuaEngine::executeScriptFile(const char* filename)
{
    if (!filename) {
        CCLog("executeScriptFile: no file name");
        return 1;
    }
    // Read through the file-system hook (and the scripts' path handler).
    const std::string path(filename);
    unsigned long size = 0;
    unsigned char* data = CCFileUtils::sharedFileUtils()->getFileData(path.c_str(), "rb", &size);
    if (!data) {
        // Not read means not run: report it as the failure it is.
        CCLog("can not get file data of %s", path.c_str());
        return 1;
    }
    const int top = lua_gettop(m_state);
    // Named as a file ("@" + path): messages and tracebacks then keep the
    // end of a long path, the file's own name, where a plain chunk name is
    // cut after its first characters.
    const std::string chunkName = "@" + path;
    const int loadStatus =
        luaL_loadbuffer(m_state, reinterpret_cast<const char*>(data), size, chunkName.c_str());
    delete[] data;
    return runLoadedChunk(top, loadStatus);
}

int CCLuaEngine::executeGlobalFunction(const char* functionName)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    bind::completeClasses(L);
    pushGlobal(L, functionName ? functionName : "");
    int ret = 0;
    if (lua_isfunction(L, -1) && protectedCall(0, 1) == 0 && lua_isnumber(L, -1)) {
        ret = toInt(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    return ret;
}

void CCLuaEngine::addSearchPath(const char* pszPath)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        const char* cur = lua_tostring(L, -1);
        lua_pushfstring(L, "%s;%s", cur ? cur : "", pszPath ? pszPath : "");
        lua_setfield(L, -3, "path");
    }
    lua_settop(L, top);
}

void CCLuaEngine::addLuaLoader(lua_CFunction func)
{
    if (!func) {
        return;
    }
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");                     /* package loaders */
        if (lua_istable(L, -1)) {
            // Move 2..n up by one, from the last down, and put func at 2.
            for (int i = static_cast<int>(lua_objlen(L, -1)) + 1; i > 2; --i) {
                lua_rawgeti(L, -1, i - 1);
                lua_rawseti(L, -2, i);
            }
            lua_pushcfunction(L, func);
            lua_rawseti(L, -2, 2);
            lua_setfield(L, -2, "loaders");
        }
    }
    lua_settop(L, top);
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

void CCLuaEngine::cleanStack()
{
    lua_settop(m_state, 0);
    lua_checkstack(m_state, LUA_MINSTACK);
}

void CCLuaEngine::pushInt(int value) { lua_pushinteger(m_state, value); }
void CCLuaEngine::pushFloat(float value) { lua_pushnumber(m_state, value); }
void CCLuaEngine::pushBoolean(bool value) { lua_pushboolean(m_state, value); }
void CCLuaEngine::pushString(const char* value) { lua_pushstring(m_state, value); }
void CCLuaEngine::pushNil() { lua_pushnil(m_state); }

void CCLuaEngine::pushCCObject(CCObject* pObject, const char* typeName)
{
    // An object that is going (its count reached zero) is nil to the scripts.
    if (!pObject || pObject->isGoing()) {
        lua_pushnil(m_state);
        return;
    }
    toluafix_pushusertype_ccobject(m_state, static_cast<int64_t>(pObject->m_uID), &pObject->m_nLuaID,
                                   pObject, typeName);
    toluafix_note_object(m_state, pObject, pObject);
}

void CCLuaEngine::pushCCLuaValue(const CCLuaValue& value)
{
    lua_checkstack(m_state, 3);
    switch (value.getType()) {
    case CCLuaValueTypeInt:
        lua_pushinteger(m_state, value.intValue());
        break;
    case CCLuaValueTypeFloat:
        lua_pushnumber(m_state, value.floatValue());
        break;
    case CCLuaValueTypeBoolean:
        lua_pushboolean(m_state, value.booleanValue());
        break;
    case CCLuaValueTypeString:
        lua_pushlstring(m_state, value.stringValue().data(), value.stringValue().size());
        break;
    case CCLuaValueTypeDict:
        pushCCLuaValueDict(value.dictValue());
        break;
    case CCLuaValueTypeArray:
        pushCCLuaValueArray(value.arrayValue());
        break;
    case CCLuaValueTypeCCObject:
        pushCCObject(value.ccobjectValue(), value.getCCObjectTypename().c_str());
        break;
    }
}

void CCLuaEngine::pushCCLuaValueDict(const CCLuaValueDict& dict)
{
    lua_newtable(m_state);
    for (CCLuaValueDict::const_iterator it = dict.begin(); it != dict.end(); ++it) {
        lua_pushlstring(m_state, it->first.data(), it->first.size());
        pushCCLuaValue(it->second);
        lua_rawset(m_state, -3);
    }
}

void CCLuaEngine::pushCCLuaValueArray(const CCLuaValueArray& array)
{
    lua_newtable(m_state);
    int index = 1;
    for (CCLuaValueArray::const_iterator it = array.begin(); it != array.end(); ++it) {
        pushCCLuaValue(*it);
        lua_rawseti(m_state, -2, index++);
    }
}

// Events

int CCLuaEngine::callPushedArguments(int nHandler)
{
    // The stack was emptied before the values were pushed, so all of it is
    // arguments (an object whose type has no script metatable counts as nil).
    return executeFunctionByHandler(nHandler, lua_gettop(m_state));
}

int CCLuaEngine::executeNodeEventByHandler(int nHandler, int nAction)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    const char* name = NULL;
    if (nAction == kCCNodeOnEnter) {
        name = "enter";
    } else if (nAction == kCCNodeOnExit) {
        name = "exit";
    } else {
        return 0;
    }
    lua_newtable(m_state);
    lua_pushstring(m_state, name);
    lua_setfield(m_state, -2, "name");
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeMenuItemEventByHandler(int nHandler, int nTag)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(nTag);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeNotificationEventByHandler(int nHandler, const char* pszName)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushString(pszName);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeCallFuncActionEventByHandler(int nHandler, CCObject* pTarget)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    // The handler may release the target; it lives until the call returns.
    CC_SAFE_RETAIN(pTarget);
    pushCCObject(pTarget, "CCNode");
    const int ret = callPushedArguments(nHandler);
    CC_SAFE_RELEASE(pTarget);
    return ret;
}

int CCLuaEngine::executeScheduleByHandler(int nHandler, float dt)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushFloat(dt);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeLayerTouchesEventByHandler(int nHandler, int eventType, const std::vector<float>& glPoints)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(eventType);
    lua_createtable(m_state, static_cast<int>(glPoints.size()), 0);
    int index = 1;
    for (size_t i = 0; i < glPoints.size(); ++i) {
        lua_pushnumber(m_state, glPoints[i]);
        lua_rawseti(m_state, -2, index++);
    }
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeLayerTouchEventByHandler(int nHandler, int eventType, float x, float y)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(eventType);
    pushFloat(x);
    pushFloat(y);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeControlEventByHandler(int nHandler, int nEvent)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(nEvent);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeObjectEventByHandler(int nHandler, CCObject* pObject, const char* typeName)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    CC_SAFE_RETAIN(pObject);
    if (pObject) {
        pushCCObject(pObject, typeName);
    }
    const int ret = callPushedArguments(nHandler);
    CC_SAFE_RELEASE(pObject);
    return ret;
}

// The events below read their handler id from an engine class; until that
// class exists in this build they have no handler to call.

int CCLuaEngine::executeNodeEvent(CCNode* pNode, int nAction)
{
    int nHandler = pNode ? pNode->getScriptHandler() : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove or release its own node.
    pNode->retain();
    int ret = executeNodeEventByHandler(nHandler, nAction);
    pNode->release();
    return ret;
}

int CCLuaEngine::executeMenuItemEvent(CCMenuItem* pMenuItem)
{
    const int nHandler = pMenuItem ? pMenuItem->getScriptTapHandler() : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove the item (or its menu) and drop the last
    // reference; the item lives until the call returns.
    pMenuItem->retain();
    const int ret = executeMenuItemEventByHandler(nHandler, pMenuItem->getTag());
    pMenuItem->release();
    return ret;
}

int CCLuaEngine::executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName)
{
    int nHandler = pNotificationCenter ? pNotificationCenter->getScriptHandler() : 0;
    return executeNotificationEventByHandler(nHandler, pszName);
}

int CCLuaEngine::executeCallFuncActionEvent(CCCallFunc* pAction, CCObject* pTarget)
{
    if (!pAction) {
        return 0;
    }
    // The handler may remove the action (and so release it): it lives
    // until the call returns.
    pAction->retain();
    const int ret = executeCallFuncActionEventByHandler(pAction->getScriptHandler(), pTarget);
    pAction->release();
    return ret;
}

int CCLuaEngine::executeSchedule(CCTimer* pTimer, float dt, CCNode* pNode)
{
    CC_UNUSED_PARAM(pNode);
#ifdef ENGINE2D_LUA_HAS_TIMER
    return executeScheduleByHandler(pTimer ? pTimer->getScriptHandler() : 0, dt);
#else
    CC_UNUSED_PARAM(pTimer);
    CC_UNUSED_PARAM(dt);
    return 0;
#endif
}

namespace {

// The handler of the layer's script touch entry; 0 when it has none.
int layerTouchHandler(CCLayer* pLayer)
{
    CCTouchScriptHandlerEntry* pEntry = pLayer ? pLayer->getScriptTouchHandlerEntry() : NULL;
    return pEntry ? pEntry->getHandler() : 0;
}

// A touch's location in GL coordinates, as the director converts it.
CCPoint glLocation(CCTouch* pTouch)
{
    return CCDirector::sharedDirector()->convertToGL(pTouch->getLocationInView());
}

} // namespace

int CCLuaEngine::executeLayerTouchesEvent(CCLayer* pLayer, int eventType, CCSet* pTouches)
{
    int nHandler = layerTouchHandler(pLayer);
    if (!nHandler || !pTouches) {
        return 0;
    }
    std::vector<float> points;
    points.reserve((size_t)pTouches->count() * 2);
    for (CCSetIterator it = pTouches->begin(); it != pTouches->end(); ++it) {
        CCPoint p = glLocation((CCTouch*)*it);
        points.push_back(p.x);
        points.push_back(p.y);
    }
    // The handler may remove or release its own layer.
    pLayer->retain();
    int ret = executeLayerTouchesEventByHandler(nHandler, eventType, points);
    pLayer->release();
    return ret;
}

int CCLuaEngine::executeLayerTouchEvent(CCLayer* pLayer, int eventType, CCTouch* pTouch)
{
    int nHandler = layerTouchHandler(pLayer);
    if (!nHandler || !pTouch) {
        return 0;
    }
    CCPoint p = glLocation(pTouch);
    pLayer->retain();
    int ret = executeLayerTouchEventByHandler(nHandler, eventType, p.x, p.y);
    pLayer->release();
    return ret;
}

int CCLuaEngine::executeControlEvent(CCLayer* pControl, int nEvent)
{
    extension::CCControl* control = dynamic_cast<extension::CCControl*>(pControl);
    int nHandler = control ? control->getScriptTapHandler((unsigned int)nEvent) : 0;
    if (!nHandler) {
        return 0;
    }
    // The handler may remove or release its own control.
    control->retain();
    int ret = executeControlEventByHandler(nHandler, nEvent);
    control->release();
    return ret;
}

// Events that carry their handler id.

int CCLuaEngine::executeTableViewEvent(int nHandler, int nValue)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(nValue);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeScrollViewEvent(int nHandler)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeSpriteClickEvent(int nHandler)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeRichLabelClickEvent(int nHandler, CCNode* pLabel, float x, float y, std::string text)
{
    if (!nHandler) {
        return 0;
    }
#ifdef ENGINE2D_LUA_HAS_NODE
    CCObject* pObject = pLabel;
#else
    // Without the node class no label can exist in this build.
    CCAssert(pLabel == NULL, "labels need the node class");
    CCObject* pObject = NULL;
#endif
    cleanStack();
    CC_SAFE_RETAIN(pObject);
    pushCCObject(pObject, "CCLabelTTF");
    pushFloat(x);
    pushFloat(y);
    lua_pushlstring(m_state, text.data(), text.size());
    const int ret = callPushedArguments(nHandler);
    CC_SAFE_RELEASE(pObject);
    return ret;
}

int CCLuaEngine::executeLayerAccelerometerEvent(int nHandler, float x, float y, float z, float timestamp)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushFloat(x);
    pushFloat(y);
    pushFloat(z);
    pushFloat(timestamp);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeEditBoxEvent(int nHandler, int nEvent)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(nEvent);
    return callPushedArguments(nHandler);
}

const char* CCLuaEngine::executePathEvent(int nHandler, const char* pszPath)
{
    if (!nHandler) {
        return "";
    }
    cleanStack();
    pushString(pszPath);
    std::string result;
    if (executeFunctionByHandlerKeepRet(nHandler, 1)) {
        // Copied before the Lua string is popped and can be collected.
        if (lua_isstring(m_state, -1)) {
            size_t len = 0;
            const char* text = lua_tolstring(m_state, -1, &len);
            result.assign(text, len);
        }
        lua_pop(m_state, 1);
    }
    m_strPathResult.swap(result);
    return m_strPathResult.c_str();
}

int CCLuaEngine::executeImageAsyncCallBackEvent(int nHandler, CCTexture2D* pTexture)
{
#ifdef ENGINE2D_LUA_HAS_TEXTURE
    CCObject* pObject = pTexture;
#else
    // Without the texture class no texture can exist in this build.
    CCAssert(pTexture == NULL, "textures need the texture class");
    CCObject* pObject = NULL;
#endif
    return executeObjectEventByHandler(nHandler, pObject, "CCTexture2D");
}

int CCLuaEngine::executeDownFileCallBackEvent(int nHandler, int nTaskType, int nResult)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushInt(nTaskType);
    pushInt(nResult);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c, const char* d)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushString(a);
    pushString(b);
    pushString(c);
    pushString(d);
    return callPushedArguments(nHandler);
}

int CCLuaEngine::executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c)
{
    if (!nHandler) {
        return 0;
    }
    cleanStack();
    pushString(a);
    pushString(b);
    pushString(c);
    return callPushedArguments(nHandler);
}

NS_CC_END
