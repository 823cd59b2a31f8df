// The host's protected entries that are made again when a finalizer's error
// cuts them short: many finalizers pending at once (more than any fixed
// number of attempts) still let the entry do its work once; an entry whose
// body fails for its own reason is not made again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "LuaTestRunner.h"

using engine2d::CCLuaEngine;

namespace {

// Leaves `count` failing finalizers pending in the current cycle, with the
// collector stepping at every allocation check: the first collection's
// error stops it after one finalizer, the others wait for the next steps.
void leaveManyPendingFinalizers(LuaTestRunner& runner, int count)
{
    lua_State* L = runner.state();
    lua_gc(L, LUA_GCSTOP, 0);
    const std::string code = R"(
        for i = 1, )" + std::to_string(count) + R"( do
            local p = newproxy(true)
            getmetatable(p).__gc = function() made = made + 1 error("finalizer failed") end
        end
    )";
    ASSERT_EQ(0, luaL_loadstring(L, code.c_str()));
    ASSERT_EQ(0, lua_pcall(L, 0, 0, 0)) << lua_tostring(L, -1);
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 100000);
    lua_gc(L, LUA_GCRESTART, 0);
    ASSERT_EQ(0, luaL_loadstring(L, "collectgarbage()"));
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    lua_pop(L, 1);
    // The collector steps at the next allocation.
    lua_gc(L, LUA_GCRESTART, 0);
}

// The count of finalizers run, read without running a chunk (the host
// collects after each).
double made(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "made");
    const double n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
}

// Runs the rest of the pending finalizers with the usual pace restored.
void drainFinalizers(LuaTestRunner& runner)
{
    runner.run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
    for (size_t seen = ~size_t(0); seen != runner.errors().size();) {
        seen = runner.errors().size();
        runner.run("collectgarbage()");
    }
}

struct PendingCase
{
    const char* name;
    int pending;
};

const std::vector<PendingCase> kPendingCases = {
    {"a few", 5},
    {"more than a hundred", 250},
};

} // namespace

// An object the game lets go while many failing finalizers are pending: its
// handle is invalid afterwards, however many finalizers ran during the
// removal.
TEST(HostRetry, RemovalWithManyPendingFinalizersInvalidatesTheHandle)
{
    for (const PendingCase& c : kPendingCases) {
        SCOPED_TRACE(c.name);
        LuaTestRunner runner;
        lua_State* L = runner.state();
        const int before = LuaTestObject::alive();
        LuaTestObject* object = new LuaTestObject();
        runner.pushTracked(object, "LuaTestObject");
        lua_setglobal(L, "held");
        ASSERT_EQ(0, runner.run("made = 0"));
        leaveManyPendingFinalizers(runner, c.pending);
        // The finalizer whose error stopped the setup's collection ran.
        const double ranInSetup = made(L);
        runner.clearErrors();
        object->release();
        ASSERT_EQ(0, lua_gettop(L));
        EXPECT_EQ(before, LuaTestObject::alive());
        lua_gc(L, LUA_GCSTOP, 0);
        EXPECT_EQ("false", runner.eval("(pcall(held.retainCount, held))"));
        lua_gc(L, LUA_GCRESTART, 0);
        drainFinalizers(runner);
        // Every finalizer ran once; each error after the first collection's
        // was reported once.
        EXPECT_EQ(c.pending, runner.number("made"));
        EXPECT_EQ(c.pending - ranInSetup, static_cast<double>(runner.errors().size())) << runner.errorText();
        for (const std::string& e : runner.errors()) {
            EXPECT_NE(std::string::npos, e.find("finalizer failed")) << e;
        }
    }
}
