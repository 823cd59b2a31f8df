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

// C functions the host calls through, made once at start and kept in the
// registry under these integer keys (negative: luaL_ref never hands those
// out). Fetching one is a raw read that allocates nothing, so the host can
// set up a protected call without a step of the collector (whose finalizers
// may raise errors) running before the protection is in place.
const int kMessageHandlerSlot = -0x7ef3;
const int kRefuseNestedSlot = -0x7ef4;
const int kPushTrampolineSlot = -0x7ef5;
const int kCollectGarbageSlot = -0x7ef6;

// A body run protected and again while a finalizer's error cuts it short:
// each error has run (and reported) one finalizer, so the pending ones run
// out; the bound only keeps a body that fails for another reason from
// looping.
const int kProtectedAttempts = 100;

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
    if (!lua_checkstack(L, 4)) {
        return;
    }
    // What allocates comes before the line is logged (a number's text is
    // made on a copy, the handler's name pushed): a finalizer's error there
    // cuts the report short before anything is reported, never in between.
    lua_pushvalue(L, index);
    const std::string message = errorText(L, -1);
    lua_pop(L, 1);
    pushGlobal(L, kTrackback);
    CCLog("LUA ERROR: %s\n%s", message.c_str(), tracebackText(L, level).c_str());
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
// Errors the message handler has reported; a caller that gets an error back
// from code that may or may not have handed it to the handler (the parser)
// reports it only when this did not move.
unsigned long s_handlerReports = 0;

int hostMessageHandler(lua_State* L)
{
    ++s_handlerReports;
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
    , m_bClosing(false)
{
}

CCLuaEngine::~CCLuaEngine()
{
    // Finalizers run while the state closes; one may let an engine object go
    // whose handle a later one calls. The state stays this engine's until
    // lua_close returns, so such an object's handles are invalidated as
    // during play. Only then is it forgotten.
    if (m_state) {
        // First the finalizers of values nothing refers to any more, in full
        // collections run as protected calls: a finalizer's error is then
        // reported as any handler's. A collection cut short by one is made
        // again until one runs through (each error ran one finalizer).
        lua_State* L = m_state;
        const int top = lua_gettop(L);
        for (int attempt = 0; attempt < 10 * kProtectedAttempts && lua_checkstack(L, 2); ++attempt) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
            // Made again only after a run-time error (a finalizer's).
            if (!lua_isfunction(L, -1) || protectedCall(0, 0) != LUA_ERRRUN) {
                break;
            }
        }
        lua_settop(L, top);
        m_bClosing = true;
        lua_close(m_state);
        m_state = NULL;
        m_bClosing = false;
    }
    if (s_defaultEngine == this) {
        s_defaultEngine = NULL;
    }
}

bool CCLuaEngine::init()
{
    m_state = luaL_newstate();
    CCAssert(m_state, "out of memory for the Lua state");
    lua_pushcfunction(m_state, lua_cxx::guarded<hostMessageHandler>);
    lua_rawseti(m_state, LUA_REGISTRYINDEX, kMessageHandlerSlot);
    lua_pushcfunction(m_state, refuseNestedCall);
    lua_rawseti(m_state, LUA_REGISTRYINDEX, kRefuseNestedSlot);
    lua_pushcfunction(m_state, lua_cxx::guarded<pushTrampoline>);
    lua_rawseti(m_state, LUA_REGISTRYINDEX, kPushTrampolineSlot);
    lua_pushcfunction(m_state, lua_cxx::guarded<collectGarbage>);
    lua_rawseti(m_state, LUA_REGISTRYINDEX, kCollectGarbageSlot);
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

namespace {

// The removal of a destroyed object's records, run protected: the tables'
// names are pushed as strings, which may step the collector.
void removeObjectRecords(lua_State* L, void* data)
{
    CCObject* pObj = static_cast<CCObject*>(data);
    // Its delegate and protocol handles go with it, emptied first: that
    // takes no step of the collector, whose finalizers could reach them.
    bind::dropSubobjectHandles(L, pObj->m_nLuaID);
    toluafix_remove_ccobject_by_refid(L, pObj->m_nLuaID);
    bind::forgetEmbedded(L, pObj);
}

} // namespace

void CCLuaEngine::removeScriptObjectByCCObject(CCObject* pObj)
{
    // Called from the object's destructor, anywhere in the engine: no Lua
    // error may leave here. The removal runs protected; a finalizer's error
    // cuts it short after the finalizer has run (and been reported), so it
    // is made again, and each time one finalizer fewer is pending.
    if (m_state && pObj) {
        bind::ObjectRemovalScope removal;
        runProtectedToTheEnd(removeObjectRecords, pObj);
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

namespace {

// The report of the value at 1, run protected (see reportError).
void reportValue(lua_State* L, void*)
{
    reportToLogAndScripts(L, 1, 1);
}

} // namespace

void CCLuaEngine::reportError(int top)
{
    // No call is running: the message (a compile error carries its own
    // file:line) is all there is to trace. Reporting allocates, so it runs
    // protected, on a copy, and is made again when a finalizer's error (then
    // reported itself) cut it short.
    lua_State* L = m_state;
    const int value = lua_gettop(L);
    for (int attempt = 0; attempt < kProtectedAttempts && lua_checkstack(L, 1); ++attempt) {
        lua_pushvalue(L, value);
        if (pushProtected(reportValue, NULL, 1) != kPushRetryable) {
            break;
        }
    }
    lua_settop(L, top);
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
            CCLog("LUA ERROR: %s", errorText(L, -1).c_str());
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

namespace {

void completeClassesBody(lua_State* L, void*)
{
    bind::completeClasses(L);
}

} // namespace

namespace {

struct ChunkLoad
{
    const char* codes;
    size_t length;
    const char* name;
    int status;
};

// Loads the chunk: its function, or its error value, on the frame.
void loadBody(lua_State* L, void* data)
{
    ChunkLoad* load = static_cast<ChunkLoad*>(data);
    load->status = luaL_loadbuffer(L, load->codes, load->length, load->name);
}

} // namespace

int CCLuaEngine::loadChunk(const char* codes, size_t length, const char* chunkName)
{
    // Loading steps the collector, inside the interpreter's own protection
    // (a finalizer's error then comes back as a run-time error of the load;
    // syntax and memory errors have their own codes) and, on LuaJIT, after
    // it: the load runs inside a protected call. Cut short by a finalizer's
    // error (reported), it is made again.
    lua_State* L = m_state;
    ChunkLoad load = {codes, length, chunkName, LUA_ERRRUN};
    for (int attempt = 0; attempt < kProtectedAttempts; ++attempt) {
        const int top = lua_gettop(L);
        load.status = LUA_ERRRUN;
        const unsigned long reportsBefore = s_handlerReports;
        const int pushed = pushProtected(loadBody, &load, 0);
        if (pushed == kPushFinal) {
            break;
        }
        if (pushed < 0) {
            continue;
        }
        lua_settop(L, top + 1);
        if (load.status != LUA_ERRRUN) {
            return load.status;
        }
        // A finalizer's error inside the parser: Lua 5.1 hands it to the
        // running call's message handler as well, LuaJIT does so only for
        // some of the parser's steps. Reported once either way.
        if (s_handlerReports != reportsBefore) {
            lua_settop(L, top);
        } else {
            reportError(top);
        }
    }
    lua_pushnil(L);
    return LUA_ERRRUN;
}

int CCLuaEngine::runLoadedChunk(int top, int loadStatus)
{
    lua_State* L = m_state;
    if (loadStatus != 0) {
        reportError(top);
        lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
        protectedCall(0, 0);
        lua_settop(L, top);
        return 1;
    }
    // Classes registered since the last chunk get the rules of every class.
    runProtectedToTheEnd(completeClassesBody, NULL);
    const int error = protectedCall(0, LUA_MULTRET);
    // The chunk's results are not used by anyone; drop them.
    lua_settop(L, top);
    lua_rawgeti(L, LUA_REGISTRYINDEX, kCollectGarbageSlot);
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
    return runLoadedChunk(top, loadChunk(codes, strlen(codes), codes));
}

int CCLuaEngine::executeChunk(const char* codes, unsigned long length, char* chunkName)
{
    if (!codes) {
        CCLog("executeChunk: no code");
        return 1;
    }
    const int top = lua_gettop(m_state);
    return runLoadedChunk(top, loadChunk(codes, length, chunkName ? chunkName : "chunk"));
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
    const int loadStatus = loadChunk(reinterpret_cast<const char*>(data), size, chunkName.c_str());
    delete[] data;
    return runLoadedChunk(top, loadStatus);
}

namespace {

// Pushes the global named by data (a C string), classes completed first.
void pushGlobalFunction(lua_State* L, void* data)
{
    bind::completeClasses(L);
    pushGlobal(L, static_cast<const char*>(data));
}

// package.path = package.path .. ";" .. data (a C string).
void appendSearchPath(lua_State* L, void* data)
{
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        const char* cur = lua_tostring(L, -1);
        lua_pushfstring(L, "%s;%s", cur ? cur : "", static_cast<const char*>(data));
        lua_setfield(L, -3, "path");
    }
}

// Puts the loader (data, a lua_CFunction) second among package.loaders.
void insertLoader(lua_State* L, void* data)
{
    // Made first: a failure after the loaders moved would leave one twice.
    lua_pushcfunction(L, *static_cast<lua_CFunction*>(data));
    const int func = lua_gettop(L);
    pushGlobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");                     /* package loaders */
        if (lua_istable(L, -1)) {
            // Move 2..n up by one, from the last down, and put func at 2.
            for (int i = static_cast<int>(lua_objlen(L, -1)) + 1; i > 2; --i) {
                lua_rawgeti(L, -1, i - 1);
                lua_rawseti(L, -2, i);
            }
            lua_pushvalue(L, func);
            lua_rawseti(L, -2, 2);
            lua_setfield(L, -2, "loaders");
        }
    }
}

} // namespace

int CCLuaEngine::executeGlobalFunction(const char* functionName)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    if (pushProtectedToTheEnd(pushGlobalFunction, const_cast<char*>(functionName ? functionName : "")) < 1) {
        lua_settop(L, top);
        return 0;
    }
    lua_settop(L, top + 1);
    int ret = 0;
    if (lua_isfunction(L, -1) && protectedCall(0, 1) == 0 && lua_isnumber(L, -1)) {
        ret = toInt(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    return ret;
}

void CCLuaEngine::addSearchPath(const char* pszPath)
{
    runProtectedToTheEnd(appendSearchPath, const_cast<char*>(pszPath ? pszPath : ""));
}

void CCLuaEngine::addLuaLoader(lua_CFunction func)
{
    if (!func) {
        return;
    }
    runProtectedToTheEnd(insertLoader, &func);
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

// Events
//
// An event may be raised while scripts run: inside a binding a script called
// (a scene change makes nodes leave the stage), on the main thread while it
// is inside coroutine.resume (the binding runs in the coroutine), from a
// finalizer. The slots below the current top then belong to whoever runs:
// the binding's arguments, the coroutine being resumed. An event works on
// the top it finds and leaves the stack there: its values are pushed in a
// protected call (building them may step the collector, whose finalizers may
// raise), the handler is called, and the result popped.

// The values of one event, pushed in order by pushEventArgs.
struct CCLuaEngine::EventArgs
{
    enum Kind { kInt, kNumber, kString, kObject, kNameTable, kPoints };
    struct Arg
    {
        Kind kind;
        lua_Number number;
        const char* text;
        size_t length;
        CCObject* object;
        const std::vector<float>* points;
    };
    Arg args[5];
    int count = 0;

    EventArgs& add(Kind kind)
    {
        CCAssert(count < 5, "an event has at most five values");
        Arg& a = args[count++];
        a.kind = kind;
        a.number = 0;
        a.text = NULL;
        a.length = 0;
        a.object = NULL;
        a.points = NULL;
        return *this;
    }
    EventArgs& integer(int v) { add(kInt).args[count - 1].number = v; return *this; }
    EventArgs& number(float v) { add(kNumber).args[count - 1].number = v; return *this; }
    EventArgs& string(const char* v)
    {
        add(kString).args[count - 1].text = v;
        args[count - 1].length = v ? strlen(v) : 0;
        return *this;
    }
    EventArgs& string(const std::string& v)
    {
        add(kString).args[count - 1].text = v.data();
        args[count - 1].length = v.size();
        return *this;
    }
    // Pushed tracked as `type`, nil for null.
    EventArgs& object(CCObject* v, const char* type)
    {
        add(kObject).args[count - 1].object = v;
        args[count - 1].text = type;
        return *this;
    }
    // A table {name = v}.
    EventArgs& nameTable(const char* v) { add(kNameTable).args[count - 1].text = v; return *this; }
    EventArgs& points(const std::vector<float>& v) { add(kPoints).args[count - 1].points = &v; return *this; }
};

namespace {

// A pusher (runs inside the host's protected call): no C++ object with a
// destructor may live in its frame, as a Lua error skips it.
void pushEventArgs(lua_State* L, void* data)
{
    const CCLuaEngine::EventArgs* e = static_cast<const CCLuaEngine::EventArgs*>(data);
    luaL_checkstack(L, e->count + 3, "event values");
    for (int i = 0; i < e->count; ++i) {
        const CCLuaEngine::EventArgs::Arg& a = e->args[i];
        switch (a.kind) {
        case CCLuaEngine::EventArgs::kInt:
            lua_pushinteger(L, static_cast<lua_Integer>(a.number));
            break;
        case CCLuaEngine::EventArgs::kNumber:
            lua_pushnumber(L, a.number);
            break;
        case CCLuaEngine::EventArgs::kString:
            if (a.text) {
                lua_pushlstring(L, a.text, a.length);
            } else {
                lua_pushnil(L);
            }
            break;
        case CCLuaEngine::EventArgs::kObject:
            rawPushObject(L, a.object, a.text);
            break;
        case CCLuaEngine::EventArgs::kNameTable:
            lua_createtable(L, 0, 1);
            lua_pushstring(L, a.text);
            lua_setfield(L, -2, "name");
            break;
        case CCLuaEngine::EventArgs::kPoints: {
            const std::vector<float>& p = *a.points;
            lua_createtable(L, static_cast<int>(p.size()), 0);
            for (size_t k = 0; k < p.size(); ++k) {
                lua_pushnumber(L, p[k]);
                lua_rawseti(L, -2, static_cast<int>(k + 1));
            }
            break;
        }
        }
    }
}

// Converts the value at 1 (a number) to its text in place.
void numberToText(lua_State* L, void*)
{
    lua_tostring(L, 1);
}

} // namespace

int CCLuaEngine::callEvent(int nHandler, EventArgs& args)
{
    if (!nHandler || !m_state) {
        return 0;
    }
    const int base = lua_gettop(m_state);
    if (pushProtectedToTheEnd(pushEventArgs, &args) < 0) {
        return 0;
    }
    return executeFunctionByHandler(nHandler, lua_gettop(m_state) - base);
}

int CCLuaEngine::executeNodeEventByHandler(int nHandler, int nAction)
{
    if (!nHandler) {
        return 0;
    }
    EventArgs args;
    if (nAction == kCCNodeOnEnter) {
        args.nameTable("enter");
    } else if (nAction == kCCNodeOnExit) {
        args.nameTable("exit");
    } else {
        return 0;
    }
    return callEvent(nHandler, args);
}

int CCLuaEngine::executeMenuItemEventByHandler(int nHandler, int nTag)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nTag));
}

int CCLuaEngine::executeNotificationEventByHandler(int nHandler, const char* pszName)
{
    EventArgs args;
    return callEvent(nHandler, args.string(pszName));
}

int CCLuaEngine::executeCallFuncActionEventByHandler(int nHandler, CCObject* pTarget)
{
    if (!nHandler) {
        return 0;
    }
    // The handler may release the target; it lives until the call returns.
    CC_SAFE_RETAIN(pTarget);
    EventArgs args;
    const int ret = callEvent(nHandler, args.object(pTarget, "CCNode"));
    CC_SAFE_RELEASE(pTarget);
    return ret;
}

int CCLuaEngine::executeScheduleByHandler(int nHandler, float dt)
{
    EventArgs args;
    return callEvent(nHandler, args.number(dt));
}

int CCLuaEngine::executeLayerTouchesEventByHandler(int nHandler, int eventType, const std::vector<float>& glPoints)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(eventType).points(glPoints));
}

int CCLuaEngine::executeLayerTouchEventByHandler(int nHandler, int eventType, float x, float y)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(eventType).number(x).number(y));
}

int CCLuaEngine::executeControlEventByHandler(int nHandler, int nEvent)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nEvent));
}

int CCLuaEngine::executeObjectEventByHandler(int nHandler, CCObject* pObject, const char* typeName)
{
    if (!nHandler) {
        return 0;
    }
    CC_SAFE_RETAIN(pObject);
    EventArgs args;
    if (pObject) {
        args.object(pObject, typeName);
    }
    const int ret = callEvent(nHandler, args);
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
    EventArgs args;
    return callEvent(nHandler, args.integer(nValue));
}

int CCLuaEngine::executeScrollViewEvent(int nHandler)
{
    EventArgs args;
    return callEvent(nHandler, args);
}

int CCLuaEngine::executeSpriteClickEvent(int nHandler)
{
    EventArgs args;
    return callEvent(nHandler, args);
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
    CC_SAFE_RETAIN(pObject);
    EventArgs args;
    const int ret = callEvent(nHandler, args.object(pObject, "CCLabelTTF").number(x).number(y).string(text));
    CC_SAFE_RELEASE(pObject);
    return ret;
}

int CCLuaEngine::executeLayerAccelerometerEvent(int nHandler, float x, float y, float z, float timestamp)
{
    EventArgs args;
    return callEvent(nHandler, args.number(x).number(y).number(z).number(timestamp));
}

int CCLuaEngine::executeEditBoxEvent(int nHandler, int nEvent)
{
    EventArgs args;
    return callEvent(nHandler, args.integer(nEvent));
}

const char* CCLuaEngine::executePathEvent(int nHandler, const char* pszPath)
{
    if (!nHandler || !m_state) {
        return "";
    }
    lua_State* L = m_state;
    const int base = lua_gettop(L);
    std::string result;
    EventArgs args;
    args.string(pszPath);
    if (pushProtectedToTheEnd(pushEventArgs, &args) >= 0 && executeFunctionByHandlerKeepRet(nHandler, lua_gettop(L) - base)) {
        // A number's text is made in place, which allocates: protected too
        // (on a copy, so that a try a finalizer's error cut short is made
        // again).
        const int answer = lua_gettop(L);
        for (int attempt = 0; lua_type(L, answer) == LUA_TNUMBER && attempt < kProtectedAttempts; ++attempt) {
            lua_pushvalue(L, answer);
            const int pushed = pushProtected(numberToText, NULL, 1);
            if (pushed >= 0) {
                lua_replace(L, answer);
                break;
            }
            if (pushed == kPushFinal) {
                break;
            }
        }
        lua_settop(L, answer);
        // Copied before the Lua string is popped and can be collected.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char* text = lua_tolstring(L, -1, &len);
            result.assign(text, len);
        }
    }
    lua_settop(L, base);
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
    EventArgs args;
    return callEvent(nHandler, args.integer(nTaskType).integer(nResult));
}

int CCLuaEngine::executeTarvexLoginEvent(int nHandler, const char* a, const char* b, const char* c, const char* d)
{
    EventArgs args;
    return callEvent(nHandler, args.string(a).string(b).string(c).string(d));
}

int CCLuaEngine::executeSDKPayEvent(int nHandler, const char* a, const char* b, const char* c)
{
    EventArgs args;
    return callEvent(nHandler, args.string(a).string(b).string(c));
}

NS_CC_END
