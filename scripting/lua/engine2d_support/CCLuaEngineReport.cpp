#include "CCLuaEngine.h"
#include "CCLuaEngineInternal.h"

// The error report: an error value's text, the traceback of the levels that
// led to it, the log line and the scripts' own "__G__TRACKBACK__".

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
}

#include "CCCommon.h"

NS_CC_BEGIN

namespace {

const char* const kTrackback = "__G__TRACKBACK__";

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

} // namespace

namespace lua_host {

std::string errorText(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        size_t len = 0;
        const char* text = lua_tolstring(L, index, &len);
        return std::string(text, len);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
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
