#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// The error report: an error value's text, the traceback of the levels that
// led to it, the log line and the scripts' own "__G__TRACKBACK__".


extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"

NS_CC_BEGIN

namespace {

const char* const kTrackback = "__G__TRACKBACK__";

// The call stack from `level` outward, one line per level, in the form of
// debug.traceback. Built here rather than through the debug library, which
// scripts may replace or remove; into a buffer of its own, as the report of
// a memory error must not need memory (a stack too deep for it is cut).
struct TracebackText : lua_host::LogText<8 * 1024>
{
    void build(lua_State* L, int level);
};

const char* traceback(lua_State* L, int level)
{
    static thread_local TracebackText text;
    text.clear();
    text.build(L, level);
    return text.c_str();
}

void TracebackText::build(lua_State* L, int level)
{
    // A runaway recursion has thousands of levels: keep the first and the
    // last ones, as the debug library does.
    const int kFirstLevels = 12;
    const int kLastLevels = 10;
    lua_Debug ar;
    int levels = 0;
    while (lua_getstack(L, level + levels, &ar)) {
        ++levels;
    }
    append("stack traceback:");
    for (int i = 0; i < levels; ++i) {
        if (levels > kFirstLevels + kLastLevels && i == kFirstLevels) {
            append("\n\t...");
            i = levels - kLastLevels - 1;
            continue;
        }
        if (!lua_getstack(L, level + i, &ar) || !lua_getinfo(L, "Snl", &ar)) {
            continue;
        }
        append("\n\t%s", ar.short_src);
        if (ar.currentline > 0) {
            append(":%d", ar.currentline);
        }
        append(":");
        if (ar.namewhat && *ar.namewhat != '\0') {
            append(" in function '%s'", ar.name ? ar.name : "?");
        } else if (ar.what && *ar.what == 'm') {
            append(" in main chunk");
        } else if (ar.what && *ar.what == 'C') {
            append(" ?");
        } else {
            append(" in function <%s:%d>", ar.short_src, ar.linedefined);
        }
    }
}

} // namespace

namespace lua_host {

const char* errorText(lua_State* L, int index)
{
    // A number is written here, not converted by Lua (which allocates).
    static thread_local LogText<8 * 1024> text;
    text.clear();
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        text.appendBytes(s, len);
    } else if (lua_type(L, index) == LUA_TNUMBER) {
        text.append(LUA_NUMBER_FMT, lua_tonumber(L, index));
    } else {
        text.append("(error object is a %s value)", luaL_typename(L, index));
    }
    return text.c_str();
}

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
    // The message is copied out of errorText's buffer, which the traceback
    // leaves alone; both live outside the stack of nested calls.
    static thread_local LogText<8 * 1024> message;
    message.clear();
    const char* text = errorText(L, -1);
    message.appendBytes(text, strlen(text));
    lua_pop(L, 1);
    pushGlobal(L, kTrackback);
    CCLog("LUA ERROR: %s\n%s", message.c_str(), traceback(L, level));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, index);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            CCLog("LUA ERROR: in %s: %s", kTrackback, errorText(L, -1));
            lua_pop(L, 1);
        }
    } else {
        lua_pop(L, 1);
    }
}

} // namespace lua_host

using namespace lua_host;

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

NS_CC_END
