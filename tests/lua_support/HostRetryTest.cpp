// The host's protected entries that are made again when a finalizer's error
// cuts them short: many finalizers pending at once (more than any fixed
// number of attempts) still let the entry do its work once; an entry whose
// body fails for its own reason is not made again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "CCNotificationCenter.h"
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
            getmetatable(p).__gc = function() made = made + 1 error("finalizer failed #" .. i .. "#") end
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

// The finalizer numbers named by the reported errors, in report order.
std::vector<int> reportedFinalizers(const LuaTestRunner& runner)
{
    std::vector<int> numbers;
    for (const std::string& e : runner.errors()) {
        const size_t at = e.find("finalizer failed #");
        if (at != std::string::npos) {
            numbers.push_back(std::atoi(e.c_str() + at + 18));
        }
    }
    return numbers;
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

// One engine notification while many failing finalizers are pending and the
// collector steps at every allocation: the observer runs exactly once (the
// tries that a finalizer cut short never reached it), and every finalizer's
// error is reported exactly once, none lost, none twice.
TEST(HostRetry, NotificationWithManyPendingFinalizersReachesTheObserverOnce)
{
    for (const PendingCase& c : kPendingCases) {
        SCOPED_TRACE(c.name);
        LuaTestRunner runner;
        lua_State* L = runner.state();
        ASSERT_EQ(0, runner.run(R"(
            made = 0
            heard = 0
            heardName = ""
            CCNotificationCenter:sharedNotificationCenter():registerScriptObserver(
                function(name) heard = heard + 1 heardName = name end)
        )")) << runner.errorText();
        leaveManyPendingFinalizers(runner, c.pending);
        // The finalizers that ran in the setup, whose errors went to it.
        const double ranInSetup = made(L);
        runner.clearErrors();
        engine2d::CCNotificationCenter::sharedNotificationCenter()->postNotification("ping");
        EXPECT_EQ(0, lua_gettop(L));
        lua_getfield(L, LUA_GLOBALSINDEX, "heard");
        EXPECT_EQ(1, lua_tonumber(L, -1));
        lua_pop(L, 1);
        drainFinalizers(runner);
        EXPECT_EQ(1, runner.number("heard"));
        EXPECT_EQ("ping", runner.eval("heardName"));
        EXPECT_EQ(c.pending, runner.number("made"));
        // Every finalizer the setup did not run is reported once.
        std::vector<int> numbers = reportedFinalizers(runner);
        EXPECT_EQ(c.pending - ranInSetup, static_cast<double>(runner.errors().size())) << runner.errorText();
        EXPECT_EQ(runner.errors().size(), numbers.size()) << runner.errorText();
        std::sort(numbers.begin(), numbers.end());
        EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
            << "a finalizer's error was reported twice";
        for (int n : numbers) {
            EXPECT_TRUE(n >= 1 && n <= c.pending) << n;
        }
        runner.run("CCNotificationCenter:sharedNotificationCenter():unregisterScriptObserver()");
    }
}

namespace {

// A failure that trying again cannot mend: what makes it, and the text the
// host logs or reports for it.
struct FinalCase
{
    const char* name;
    std::function<void(LuaTestRunner&, int)> fire;
    const char* text;
    bool reportedToScripts;
};

// Fills the main thread's stack to the last slot, raises the event, and
// takes the fill off again.
void fireWithNoStackRoom(LuaTestRunner& runner, int handler)
{
    lua_State* L = runner.state();
    const int top = lua_gettop(L);
    while (lua_checkstack(L, 1)) {
        lua_pushboolean(L, 1);
    }
    const int full = lua_gettop(L);
    runner.engine()->executeNotificationEventByHandler(handler, "full");
    EXPECT_EQ(full, lua_gettop(L)) << "the host changed a stack it did not own";
    lua_settop(L, top);
}

// The handler raises the event again from inside itself until the nesting
// limit refuses it.
void fireToTheNestingLimit(LuaTestRunner& runner, int handler)
{
    runner.engine()->executeNotificationEventByHandler(handler, "deep");
}

} // namespace

TEST(HostRetry, FinalFailureIsLoggedOnceAndNotMadeAgain)
{
    const std::vector<FinalCase> cases = {
        {"no stack room", fireWithNoStackRoom, "stack overflow before a call", false},
        {"nesting limit", fireToTheNestingLimit, "stack overflow", true},
    };
    for (const FinalCase& c : cases) {
        SCOPED_TRACE(c.name);
        LuaTestRunner runner;
        ASSERT_EQ(0, runner.run(R"(
            heard = 0
            function observer(name)
                heard = heard + 1
                if name == "deep" then
                    test.call(selfHandler, name)
                end
            end
        )")) << runner.errorText();
        const int handler = runner.refGlobal("observer");
        ASSERT_NE(0, handler);
        ASSERT_EQ(0, runner.run("selfHandler = " + std::to_string(handler)));
        runner.clearErrors();
        const size_t logged = runner.log().count();
        c.fire(runner, handler);
        EXPECT_EQ(0, lua_gettop(runner.state()));
        int seen = 0;
        const std::vector<std::string> lines = runner.log().lines();
        for (size_t i = logged; i < lines.size(); ++i) {
            seen += lines[i].find(c.text) != std::string::npos ? 1 : 0;
        }
        if (c.reportedToScripts) {
            int reported = 0;
            for (const std::string& e : runner.errors()) {
                reported += e.find(c.text) != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(1, reported) << runner.errorText();
            EXPECT_LT(0, runner.number("heard"));
        } else {
            EXPECT_EQ(1, seen) << "logged " << seen << " times";
            EXPECT_EQ(0, runner.number("heard"));
        }
        // The host goes on as before.
        ASSERT_EQ(0, runner.run("heard = 0 test.call(selfHandler, 'again')")) << runner.errorText();
        EXPECT_EQ(1, runner.number("heard"));
    }
}
