// The events of class metatables that call script code from C (the call form
// of a class table, the operators of handles) are the host's counted forms
// on every class, and give what the binding run time's own events give.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LuaTestRunner.h"
#include "tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

// The binding run time's own event functions, by event name, as it gives
// them to the class metatables and module tables of a state where the host
// replaced nothing.
struct RunTimeEvents
{
    std::vector<std::pair<std::string, lua_CFunction>> classEvents;
    std::vector<std::pair<std::string, lua_CFunction>> moduleEvents;
};

const char* const kClassEvents[] = {"__index", "__newindex", "__gc", "__call", "__add", "__sub",
                                    "__mul", "__div", "__lt", "__le", "__eq"};

RunTimeEvents runTimeEvents()
{
    RunTimeEvents events;
    lua_State* L = luaL_newstate();
    tolua_open(L);
    luaL_getmetatable(L, "tolua_commonclass");
    for (const char* name : kClassEvents) {
        lua_getfield(L, -1, name);
        if (lua_CFunction f = lua_tocfunction(L, -1)) {
            events.classEvents.emplace_back(name, f);
        }
        lua_pop(L, 1);
    }
    lua_newtable(L);
    tolua_module(L, "m", 1);
    lua_getfield(L, -1, "m");
    lua_getmetatable(L, -1);
    for (const char* name : {"__index", "__newindex"}) {
        lua_getfield(L, -1, name);
        if (lua_CFunction f = lua_tocfunction(L, -1)) {
            events.moduleEvents.emplace_back(name, f);
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    return events;
}

// Calls f(L, where) for each table whose events the scripts may reach: the
// tables the registry holds by name (class metatables, which are also the
// class tables), the globals' metatable and the metatable of each global
// table. The table is on the top of the stack during the call.
template <typename F>
void forEachMetatable(lua_State* L, F f)
{
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            f(L, std::string("registry.") + lua_tostring(L, -2));
        }
        lua_pop(L, 1);
    }
    if (lua_getmetatable(L, LUA_GLOBALSINDEX)) {
        f(L, "the globals' metatable");
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && lua_getmetatable(L, -1)) {
            f(L, std::string("the metatable of ") + lua_tostring(L, -3));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    ASSERT_EQ(top, lua_gettop(L));
}

TEST(ClassEvents, NoTableKeepsAnEventOfTheRunTimeThatCallsScriptsUncounted)
{
    const RunTimeEvents events = runTimeEvents();
    ASSERT_EQ(sizeof(kClassEvents) / sizeof(kClassEvents[0]), events.classEvents.size());
    ASSERT_EQ(2u, events.moduleEvents.size());
    LuaTestRunner runner;
    ASSERT_EQ(0, runner.run("x = 1"));
    lua_State* L = runner.state();
    int classes = 0;
    forEachMetatable(L, [&](lua_State* L, const std::string& where) {
        lua_getfield(L, -1, "__call");
        classes += lua_iscfunction(L, -1) ? 1 : 0;
        lua_pop(L, 1);
        for (const auto* list : {&events.classEvents, &events.moduleEvents}) {
            for (const auto& e : *list) {
                lua_pushstring(L, e.first.c_str());
                lua_rawget(L, -2);
                EXPECT_NE(e.second, lua_tocfunction(L, -1)) << where << " " << e.first;
                lua_pop(L, 1);
            }
        }
    });
    EXPECT_GT(classes, 100) << "the walk found the class metatables";
}

// Puts the run time's own call and operator events back in every table that
// has the host's counted form of CCNode's, each table a function value of its
// own. (The host's lookup, store and collection are forms of their own, which
// call the run time's inside; they stay.)
void restoreRunTimeEvents(lua_State* L, const RunTimeEvents& events)
{
    for (const auto& e : events.classEvents) {
        if (e.first == "__index" || e.first == "__newindex" || e.first == "__gc") {
            continue;
        }
        luaL_getmetatable(L, "CCNode");
        lua_getfield(L, -1, e.first.c_str());
        const lua_CFunction counted = lua_tocfunction(L, -1);
        lua_pop(L, 2);
        ASSERT_NE(counted, e.second) << e.first;
        forEachMetatable(L, [&](lua_State* L, const std::string&) {
            lua_pushstring(L, e.first.c_str());
            lua_rawget(L, -2);
            const bool hostForm = lua_tocfunction(L, -1) == counted;
            lua_pop(L, 1);
            if (hostForm) {
                lua_pushstring(L, e.first.c_str());
                lua_pushcfunction(L, e.second);
                lua_rawset(L, -3);
            }
        });
    }
}

TEST(ClassEvents, GiveWhatTheRunTimesOwnEventsGive)
{
    // Each case is an expression; its value is shown with what pcall gave.
    const char* const cases[] = {
        "pcall(function() return tolua.type(CCLayer()) end)",
        "pcall(CCDirector)",
        "pcall(function() return a + 1 end)",
        "pcall(function() return a - b end)",
        "pcall(function() return 2 * a end)",
        "pcall(function() return a < b end)",
        "pcall(function() return a == b, a == a, a == s end)",
        "pcall(function() return a <= s end)",
        "withKeys(function() return a + 1, a - 2, a * 3, a / 4 end)",
        "withKeys(function() return a < b, a <= b, a == b, b > a, a ~= b end)",
        "withKeys(function() return a == s, s == a end)",
        "withKeys(function() return a < s end)",
        "withKeys(function() return a + 'boom' end)",
        "withKeys(function() return CCNode(1, 2) end)",
    };
    const char* setUp = R"lua(
        a, b, s = CCNode:create(), CCNode:create(), CCArray:create()
        function show(...)
            local t = {}
            for i = 1, select("#", ...) do t[#t + 1] = tostring((select(i, ...))) end
            return table.concat(t, " | ")
        end
        local function op(name)
            return function(x, y)
                if y == "boom" then error("boom in " .. name) end
                return name .. "(" .. tolua.type(x) .. ", " .. tostring(y) .. ")"
            end
        end
        function withKeys(f)
            local keys = {".add", ".sub", ".mul", ".div", ".lt", ".le", ".eq", ".call"}
            local saved = {}
            for i, k in ipairs(keys) do
                saved[i] = rawget(CCNode, k)
                rawset(CCNode, k, op(k))
            end
            rawset(CCNode, ".call", function(class, ...) return "called with " .. select("#", ...) end)
            local results = {pcall(f)}
            for i, k in ipairs(keys) do rawset(CCNode, k, saved[i]) end
            return unpack(results, 1, table.maxn(results))
        end
    )lua";
    const RunTimeEvents events = runTimeEvents();
    ASSERT_GT(events.classEvents.size(), 4u);
    ASSERT_EQ("__add", events.classEvents[4].first);
    std::vector<std::string> counted;
    std::vector<std::string> original;
    for (std::vector<std::string>* results : {&counted, &original}) {
        LuaTestRunner runner;
        if (results == &original) {
            restoreRunTimeEvents(runner.state(), events);
        }
        ASSERT_EQ(0, runner.run(setUp)) << runner.errorText();
        for (const char* c : cases) {
            results->push_back(runner.eval(std::string("show(") + c + ")"));
        }
        // Which events the cases ran through.
        lua_State* L = runner.state();
        luaL_getmetatable(L, "CCNode");
        lua_getfield(L, -1, "__add");
        const bool runTimes = lua_tocfunction(L, -1) == events.classEvents[4].second;
        lua_pop(L, 2);
        EXPECT_EQ(results == &original, runTimes);
    }
    ASSERT_EQ(original.size(), counted.size());
    for (size_t i = 0; i < counted.size(); ++i) {
        EXPECT_EQ(original[i], counted[i]) << cases[i];
    }
    // The cases reach the events.
    EXPECT_NE(std::string::npos, counted[0].find("non-callable")) << counted[0];
    EXPECT_NE(std::string::npos, counted[2].find("invalid operand")) << counted[2];
    EXPECT_EQ("true | .add(CCNode, 1) | .sub(CCNode, 2) | .mul(CCNode, 3) | .div(CCNode, 4)", counted[8]);
    EXPECT_NE(std::string::npos, counted[12].find("boom in .add")) << counted[12];
    EXPECT_EQ("true | called with 2", counted[13]);
}

} // namespace
