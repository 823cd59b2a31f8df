#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// The error report: an error value's text, the traceback of the levels that
// led to it, the log line and the scripts' own "__G__TRACKBACK__".

#include <cstdio>
#include <cstring>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"

NS_CC_BEGIN

namespace {

const char* const kTrackback = "__G__TRACKBACK__";

// The call stack from `level` outward, one line per level, in the form of
// debug.traceback, added to `text`. Built here rather than through the debug
// library, which scripts may replace or remove, and without memory, as the
// report of a memory error must not need any (a stack too deep for the line
// is cut).
template <size_t N> void appendTraceback(lua_host::LogText<N>& text, lua_State* L, int level)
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
    text.append("stack traceback:");
    for (int i = 0; i < levels; ++i) {
        if (levels > kFirstLevels + kLastLevels && i == kFirstLevels) {
            text.append("\n\t...");
            i = levels - kLastLevels - 1;
            continue;
        }
        if (!lua_getstack(L, level + i, &ar) || !lua_getinfo(L, "Snl", &ar)) {
            continue;
        }
        text.append("\n\t%s", ar.short_src);
        if (ar.currentline > 0) {
            text.append(":%d", ar.currentline);
        }
        text.append(":");
        if (ar.namewhat && *ar.namewhat != '\0') {
            text.append(" in function '%s'", ar.name ? ar.name : "?");
        } else if (ar.what && *ar.what == 'm') {
            text.append(" in main chunk");
        } else if (ar.what && *ar.what == 'C') {
            text.append(" ?");
        } else {
            text.append(" in function <%s:%d>", ar.short_src, ar.linedefined);
        }
    }
}

} // namespace

namespace lua_host {

const char* errorText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING) {
        return lua_tostring(L, index);
    }
    // A number is written here, not converted by Lua (which allocates).
    static thread_local char text[64];
    if (lua_type(L, index) == LUA_TNUMBER) {
        snprintf(text, sizeof(text), LUA_NUMBER_FMT, lua_tonumber(L, index));
    } else {
        snprintf(text, sizeof(text), "(error object is a %s value)", luaL_typename(L, index));
    }
    return text;
}

void reportToLogAndScripts(lua_State* L, int index, int level)
{
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    if (!lua_checkstack(L, 4)) {
        return;
    }
    // The line is made in one buffer of the size of a log line, as CCLog
    // would format it, and written as it is: no memory, and no more of the
    // stack than CCLog's own buffer (this runs at the deepest point of a
    // runaway recursion). The message takes at most half of it, leaving the
    // traceback room.
    LogText<kMaxLogLen> line;
    line.append("LUA ERROR: ");
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = errorText(L, -1);
    if (lua_type(L, -1) == LUA_TSTRING) {
        lua_tolstring(L, -1, &length);
    } else {
        length = strlen(text);
    }
    line.appendBytes(text, length < kMaxLogLen / 2 ? length : kMaxLogLen / 2);
    lua_pop(L, 1);
    line.append("\n");
    pushGlobal(L, kTrackback);
    appendTraceback(line, L, level);
    CCLogText(line.c_str());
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
