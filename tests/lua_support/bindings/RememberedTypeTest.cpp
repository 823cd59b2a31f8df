// The quick check of a generated call remembers, per type name, the last
// metatable whose handles passed. What it remembers must never let another
// value through: a handle of another interpreter alive at the same time, a
// table that took the place of a closed interpreter's metatable, a handle
// whose metatable was changed, or one whose object is gone. Each script runs
// with the quick path on and off and must give the same transcript.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lualib.h>
}

#include "BindingTestHost.h"
#include "CCAutoreleasePool.h"
#include "LuaBindingSupport.h"
#include "LuaEngine2d.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace remembered_type {

struct QuickPath
{
    explicit QuickPath(bool on) { bind::g_quickCalls = on; }
    ~QuickPath() { bind::g_quickCalls = true; }
};

// An interpreter with the bindings and the plain libraries (the debug
// library unguarded), as an embedding program opens one.
lua_State* openBound()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Engine2d_open(L);
    toluafix_open(L);
    return L;
}

// The transcript helper every chunk below uses: try(label, f, ...) notes
// the label and the call's results or error.
const char kTry[] = R"(
    out = {}
    function try(label, f, ...)
        local r = {pcall(f, ...)}
        local s = {}
        for i = 2, #r do s[#s + 1] = tostring(r[i]) end
        out[#out + 1] = label .. ": " .. (r[1] and "ok " or "error ") .. table.concat(s, " ")
    end
)";

// Calls on one node each in two interpreters alive at once, interleaved,
// and on a userdata of a metatable of its own in each.
std::string twoAtOnce()
{
    lua_State* A = openBound();
    lua_State* B = openBound();
    const char* setUp = R"(
        node = CCNode:create()
        node:retain()
        proxy = newproxy(true)
        return "" )";
    std::string t = runForText(A, setUp) + runForText(B, setUp);
    for (lua_State* S : {A, B}) {
        runForText(S, kTry);
    }
    for (int i = 0; i < 40; ++i) {
        lua_State* S = i % 2 ? B : A;
        const std::string v = std::to_string(i);
        t += runForText(S, ("try('set " + v + "', function() node:setPosition(" + v + ", -" + v +
                     ") return node:getPositionX(), node:getPositionY() end) return out[#out]")
                        .c_str()) + "\n";
        t += runForText(S, "try('proxy', CCNode.getPositionX, proxy) return out[#out]") + "\n";
    }
    for (lua_State* S : {A, B}) {
        runForText(S, "node:release()");
        lua_close(S);
    }
    CCPoolManager::sharedPoolManager()->pop();
    return t;
}

// In an interpreter opened after one that made calls on nodes closed: a
// userdata of a table of its own that holds a live node's address, checked
// before any node of this interpreter. The call must refuse it as any other
// foreign userdata.
std::string afterAClose()
{
    lua_State* A = openBound();
    runForText(A, "local n = CCNode:create() n:setPosition(1, 2) return tostring(n:getPositionX())");
    lua_close(A);
    CCPoolManager::sharedPoolManager()->pop();

    lua_State* B = openBound();
    runForText(B, kTry);
    runForText(B, "node = CCNode:create() node:retain() return ''");
    lua_getglobal(B, "node");
    void* object = *static_cast<void**>(lua_touserdata(B, -1));
    lua_pop(B, 1);
    *static_cast<void**>(lua_newuserdata(B, sizeof(void*))) = object;
    lua_newtable(B);
    lua_setmetatable(B, -2);
    lua_setglobal(B, "fake");
    std::string t = runForText(B, R"(
        try("fake", CCNode.getPositionX, fake)
        try("fake set", CCNode.setPosition, fake, 5, 6)
        try("node", function() node:setPosition(3, 4) return node:getPositionX() end)
        node:release()
        return table.concat(out, "\n") )");
    lua_close(B);
    CCPoolManager::sharedPoolManager()->pop();
    return t;
}

// Handles whose metatable a script changed, and a class's registry entry
// replaced (the debug library of a plain interpreter allows both).
const char kChanged[] = R"(
    local n = CCNode:create()
    local keep = CCNode:create()
    try("before", function() n:setPosition(1, 2) return n:getPositionX() end)
    local nodeMt = getmetatable(n)
    debug.setmetatable(n, {})
    try("own table", CCNode.getPositionX, n)
    try("own table set", CCNode.setPosition, n, 1, 2)
    debug.setmetatable(n, getmetatable(CCArray:create()))
    try("array's", CCNode.getPositionX, n)
    debug.setmetatable(n, nodeMt)
    try("back", CCNode.getPositionX, n)
    local reg = debug.getregistry()
    reg.CCNode = {}
    try("registry replaced", CCNode.getPositionX, n)
    try("registry replaced, other", CCNode.setPosition, keep, 7, 8)
    reg.CCNode = nodeMt
    try("registry back", CCNode.getPositionX, keep)
    return table.concat(out, "\n")
)";

std::string changed()
{
    lua_State* L = openBound();
    runForText(L, kTry);
    std::string t = runForText(L, kChanged);
    lua_close(L);
    CCPoolManager::sharedPoolManager()->pop();
    return t;
}

// A handle whose object went, after calls that passed on it.
std::string gone()
{
    BindingTestHost host;
    lua_State* L = host.state();
    runForText(L, kTry);
    return runForText(L, R"(
        local n = CCNode:create()
        try("live", function() n:setPosition(4, 5) return n:getPositionX() end)
        bindtest.drain()
        try("gone", CCNode.getPositionX, n)
        try("gone set", CCNode.setPosition, n, 1, 2)
        try("gone method", function() return n:getPositionX() end)
        return table.concat(out, "\n") )");
}

// The answers of both paths, and the quick one's.
std::vector<std::string> bothPaths(std::string (*scenario)())
{
    std::string full;
    {
        QuickPath off(false);
        full = scenario();
    }
    return {full, scenario()};
}

TEST(BindingRememberedType, AnswersAreThoseOfTheFullChecks)
{
    struct Case
    {
        const char* name;
        std::string (*scenario)();
        std::vector<const char*> lines;   // lines the transcript must hold
    } cases[] = {
        {"two interpreters at once", twoAtOnce,
         {"set 1: ok 1 -1", "set 2: ok 2 -2", "set 39: ok 39 -39", "proxy: error "}},
        {"a foreign userdata after an interpreter closed", afterAClose,
         {"fake: error ", "fake set: error ", "node: ok 3"}},
        {"metatables changed", changed,
         {"before: ok 1", "own table: error ", "own table set: error ", "array's: error ", "back: ok 1",
          "registry back: ok 7"}},
        {"an object gone", gone,
         {"live: ok 4", "gone: error ", "gone set: error ", "invalid 'self' in function 'getPositionX'",
          "gone method: error "}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> t = bothPaths(c.scenario);
        EXPECT_EQ(t[0], t[1]) << c.name;
        for (const char* line : c.lines) {
            EXPECT_NE(std::string::npos, t[1].find(line)) << c.name << ": " << line << "\n" << t[1];
        }
        EXPECT_EQ(std::string::npos, t[1].find("failed:")) << c.name << "\n" << t[1];
    }
}

// What a type name remembers: the metatable of the handle that passed last,
// trusted in its own interpreter only while no interpreter has closed since
// (a closed one's metatables are freed, and their addresses may come back as
// any other table).
TEST(BindingRememberedType, NothingRememberedOutlivesAnInterpreterThatClosed)
{
    static const bind::TypeName tn("CCNode");
    lua_State* A = openBound();
    lua_State* B = openBound();
    const char* make = "node = CCNode:create() proxy = newproxy(true) return ''";
    runForText(A, make);
    runForText(B, make);
    auto metatableOf = [](lua_State* S, const char* global) {
        lua_getglobal(S, global);
        lua_getmetatable(S, -1);
        const void* mt = lua_topointer(S, -1);
        lua_pop(S, 2);
        return mt;
    };
    const void* mtA = metatableOf(A, "node");
    const void* mtB = metatableOf(B, "node");
    ASSERT_NE(mtA, mtB);
    struct Step
    {
        lua_State* S;
        const void* remembered;   // what the check leaves remembered
    } steps[] = {{A, mtA}, {B, mtB}, {A, mtA}, {A, mtA}, {B, mtB}};
    for (const Step& step : steps) {
        lua_getglobal(step.S, "node");
        EXPECT_TRUE(bind::quickType(step.S, -1, tn));
        lua_getglobal(step.S, "proxy");
        EXPECT_FALSE(bind::quickType(step.S, -1, tn));
        lua_settop(step.S, 0);
        EXPECT_EQ(step.remembered, tn.quickMt.load());
        EXPECT_EQ(bind::g_quickEpoch.load(), tn.quickEpoch.load());
    }
    lua_close(A);
    EXPECT_NE(bind::g_quickEpoch.load(), tn.quickEpoch.load()) << "remembered across a close";
    lua_getglobal(B, "node");
    EXPECT_TRUE(bind::quickType(B, -1, tn));
    lua_settop(B, 0);
    EXPECT_EQ(mtB, tn.quickMt.load());
    EXPECT_EQ(bind::g_quickEpoch.load(), tn.quickEpoch.load());
    lua_close(B);
    EXPECT_NE(bind::g_quickEpoch.load(), tn.quickEpoch.load()) << "remembered across a close";
    CCPoolManager::sharedPoolManager()->pop();
}

} // namespace remembered_type
