// The host's Lua stacks: every call from C into Lua works on the top it finds
// and leaves it there, also when the main thread is inside coroutine.resume
// (the event raised from the coroutine), nested, and with handlers that run
// the collector. And finalizers: an error in one is reported and the game
// goes on; a handle is invalidated when its object goes, whatever the order
// of finalization, also while the state closes.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "CCLuaValue.h"
#include "CCNotificationCenter.h"
#include "LuaBindingSupport.h"
#include "LuaTestRunner.h"
#include "tolua_fix.h"

using engine2d::CCLuaEngine;

namespace {

// Every way the host calls a handler by id, as the engine and the game raise
// them; each returns the handler's answer as the host converts it.
struct EventKind
{
    const char* name;
    std::function<int(CCLuaEngine*, int)> fire;
};

const std::vector<EventKind>& eventKinds()
{
    static const std::vector<EventKind> kinds = {
        {"node", [](CCLuaEngine* e, int h) { return e->executeNodeEventByHandler(h, engine2d::kCCNodeOnEnter); }},
        {"menu", [](CCLuaEngine* e, int h) { return e->executeMenuItemEventByHandler(h, 7); }},
        {"notification", [](CCLuaEngine* e, int h) { return e->executeNotificationEventByHandler(h, "n"); }},
        {"callfunc", [](CCLuaEngine* e, int h) { return e->executeCallFuncActionEventByHandler(h, NULL); }},
        {"schedule", [](CCLuaEngine* e, int h) { return e->executeScheduleByHandler(h, 0.5f); }},
        {"touches", [](CCLuaEngine* e, int h) { return e->executeLayerTouchesEventByHandler(h, 1, {1, 2, 3, 4}); }},
        {"touch", [](CCLuaEngine* e, int h) { return e->executeLayerTouchEventByHandler(h, 0, 1.0f, 2.0f); }},
        {"control", [](CCLuaEngine* e, int h) { return e->executeControlEventByHandler(h, 64); }},
        {"tableview", [](CCLuaEngine* e, int h) { return e->executeTableViewEvent(h, 3); }},
        {"scrollview", [](CCLuaEngine* e, int h) { return e->executeScrollViewEvent(h); }},
        {"spriteclick", [](CCLuaEngine* e, int h) { return e->executeSpriteClickEvent(h); }},
        {"richlabel", [](CCLuaEngine* e, int h) { return e->executeRichLabelClickEvent(h, NULL, 1, 2, "t"); }},
        {"accelerometer", [](CCLuaEngine* e, int h) { return e->executeLayerAccelerometerEvent(h, 1, 2, 3, 4); }},
        {"editbox", [](CCLuaEngine* e, int h) { return e->executeEditBoxEvent(h, 2); }},
        {"image", [](CCLuaEngine* e, int h) { return e->executeImageAsyncCallBackEvent(h, NULL); }},
        {"download", [](CCLuaEngine* e, int h) { return e->executeDownFileCallBackEvent(h, 1, 0); }},
        {"login", [](CCLuaEngine* e, int h) { return e->executeTarvexLoginEvent(h, "a", "b", "c", "d"); }},
        {"pay", [](CCLuaEngine* e, int h) { return e->executeSDKPayEvent(h, "a", "b", "c"); }},
        {"path",
         [](CCLuaEngine* e, int h) { return static_cast<int>(std::strtol(e->executePathEvent(h, "p"), NULL, 10)); }},
        {"direct",
         [](CCLuaEngine* e, int h) {
             lua_pushnumber(e->getLuaState(), 1);
             return e->executeFunctionByHandler(h, 1);
         }},
    };
    return kinds;
}

// fire(kind, handler): raises the event of that kind (1-based index into
// eventKinds) with the handler; returns what the host returned and the stack
// top before and after, as the binding that raised it sees them.
int luaFire(lua_State* L)
{
    const int kind = static_cast<int>(luaL_checkinteger(L, 1));
    const int handler = static_cast<int>(luaL_checkinteger(L, 2));
    luaL_argcheck(L, kind >= 1 && kind <= static_cast<int>(eventKinds().size()), 1, "no such event");
    const int before = lua_gettop(L);
    const int ret = eventKinds()[kind - 1].fire(CCLuaEngine::defaultEngine(), handler);
    const int after = lua_gettop(L);
    lua_pushinteger(L, ret);
    lua_pushboolean(L, before == after);
    return 2;
}

class HostStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lua_register(runner.state(), "fire", luaFire);
        lua_pushinteger(runner.state(), static_cast<lua_Integer>(eventKinds().size()));
        lua_setglobal(runner.state(), "KINDS");
    }
    LuaTestRunner runner;
};

// The issue's own reproduction: an observer that collects, the notification
// posted from a coroutine that nothing else holds.
TEST_F(HostStack, NotificationFromACoroutineWithACollectingObserver)
{
    const char* const code = R"(
        local center = CCNotificationCenter:sharedNotificationCenter()
        heard = 0
        center:registerScriptObserver(function(name) heard = heard + 1 collectgarbage() end)
        for i = 1, 50 do
            local ok, v = coroutine.resume(coroutine.create(function()
                center:postNotification("x") return 200 end))
            assert(ok == true and v == 200, "resume gave " .. tostring(ok) .. ", " .. tostring(v))
        end
        center:unregisterScriptObserver()
    )";
    ASSERT_EQ(0, runner.run(code)) << runner.errorText();
    EXPECT_EQ(50, runner.number("heard"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    EXPECT_EQ(0, lua_gettop(runner.state()));
}

// The second form: the observer resumes a new coroutine which posts again.
TEST_F(HostStack, ObserverResumingACoroutineThatPostsAgain)
{
    const char* const code = R"(
        local center = CCNotificationCenter:sharedNotificationCenter()
        heard = 0
        center:registerScriptObserver(function(name)
            heard = heard + 1
            if name == "outer" then
                local ok, v = coroutine.resume(coroutine.create(function()
                    center:postNotification("inner") collectgarbage() return 7 end))
                assert(ok == true and v == 7, "inner resume gave " .. tostring(ok) .. ", " .. tostring(v))
            end
        end)
        for i = 1, 50 do
            local ok, v = coroutine.resume(coroutine.create(function()
                center:postNotification("outer") return 200 end))
            assert(ok == true and v == 200, "resume gave " .. tostring(ok) .. ", " .. tostring(v))
        end
        center:unregisterScriptObserver()
    )";
    ASSERT_EQ(0, runner.run(code)) << runner.errorText();
    EXPECT_EQ(100, runner.number("heard"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// Every kind of call, raised from inside a coroutine, nested once more from
// the handler through a second coroutine, with collections in between.
TEST_F(HostStack, EveryKindFromCoroutinesNestedAndCollecting)
{
    const char* const code = R"(
        calls = 0
        local inner = test.ref(function(...) calls = calls + 1 collectgarbage() return 5 end)
        for kind = 1, KINDS do
            local outer = test.ref(function(...)
                calls = calls + 1
                collectgarbage()
                local ok, r, same = coroutine.resume(coroutine.create(function()
                    local r, same = fire(kind, inner)
                    collectgarbage()
                    return r, same
                end))
                assert(ok and r == 5 and same, "kind " .. kind .. " nested: " .. tostring(ok) .. " " .. tostring(r))
                return 9
            end)
            local ok, r, same, tail = coroutine.resume(coroutine.create(function(a, b)
                local r, same = fire(kind, outer)
                return r, same, a .. b
            end), "a", "b")
            assert(ok == true and r == 9 and same == true and tail == "ab",
                   "kind " .. kind .. ": " .. tostring(ok) .. " " .. tostring(r) .. " " .. tostring(tail))
            test.unref(outer)
        end
        test.unref(inner)
    )";
    ASSERT_EQ(0, runner.run(code)) << runner.errorText();
    EXPECT_EQ(2.0 * eventKinds().size(), runner.number("calls"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    EXPECT_EQ(0, lua_gettop(runner.state()));
}

// A model of the host's stacks under random schedules. A step raises an event
// of some kind, either from C++ at the outermost level or from a script
// (directly or inside a new coroutine); its handler may collect, fail, and
// run a nested step. The model says what each step returns (the handler's
// answer, 0 when it fails; the coroutine's own results) and how many handler
// calls and errors there are; after every step the stack top is where it was.
struct Step
{
    int kind = 1;
    bool inCoroutine = false;
    bool collect = false;
    bool fail = false;
    int answer = 0;
    std::vector<Step> nested;
};

Step randomStep(std::mt19937& rng, int depth)
{
    Step s;
    s.kind = std::uniform_int_distribution<int>(1, static_cast<int>(eventKinds().size()))(rng);
    s.inCoroutine = rng() % 2 == 0;
    s.collect = rng() % 3 == 0;
    s.fail = rng() % 6 == 0;
    s.answer = std::uniform_int_distribution<int>(1, 99)(rng);
    if (depth < 3) {
        const int n = static_cast<int>(rng() % 3);
        for (int i = 0; i < n; ++i) {
            s.nested.push_back(randomStep(rng, depth + 1));
        }
    }
    return s;
}

std::string toLua(const Step& s)
{
    std::ostringstream out;
    out << "{kind=" << s.kind << ",co=" << (s.inCoroutine ? "true" : "false")
        << ",gc=" << (s.collect ? "true" : "false") << ",fail=" << (s.fail ? "true" : "false")
        << ",answer=" << s.answer << ",nested={";
    for (const Step& n : s.nested) {
        out << toLua(n) << ",";
    }
    out << "}}";
    return out.str();
}

// What the host returns for the step's event.
int expectedResult(const Step& s)
{
    return s.fail ? 0 : s.answer;
}

void countModel(const Step& s, int& calls, int& errors)
{
    ++calls;
    if (s.fail) {
        ++errors;
    }
    for (const Step& n : s.nested) {
        countModel(n, calls, errors);
    }
}

const char* const kScheduleDriver = R"(
    -- Runs a step: raises its event with a handler made for it, from here or
    -- from a new coroutine, and checks what comes back against the model.
    function perform(step)
        local h
        h = test.ref(function(...)
            handled = handled + 1
            if step.gc then collectgarbage() end
            for _, n in ipairs(step.nested) do perform(n) end
            if step.fail then error("planned failure " .. step.answer) end
            return step.answer
        end)
        local expected = step.fail and 0 or step.answer
        if step.co then
            local ok, r, same, mark = coroutine.resume(coroutine.create(function(m)
                local r, same = fire(step.kind, h)
                return r, same, m
            end), "mark")
            assert(ok == true and mark == "mark", "coroutine: " .. tostring(ok) .. " " .. tostring(r))
            assert(r == expected, "kind " .. step.kind .. " gave " .. tostring(r) .. ", not " .. expected)
            assert(same, "kind " .. step.kind .. " moved the stack top")
        else
            local r, same = fire(step.kind, h)
            assert(r == expected, "kind " .. step.kind .. " gave " .. tostring(r) .. ", not " .. expected)
            assert(same, "kind " .. step.kind .. " moved the stack top")
        end
        test.unref(h)
    end
    handled = 0
)";

TEST_F(HostStack, RandomSchedulesAgainstTheModel)
{
    ASSERT_EQ(0, runner.run(kScheduleDriver)) << runner.errorText();
    lua_State* L = runner.state();
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::ostringstream schedule;
        int calls = 0;
        int errors = 0;
        runner.clearErrors();
        ASSERT_EQ(0, runner.run("handled = 0"));
        for (int i = 0; i < 12; ++i) {
            const Step step = randomStep(rng, 0);
            schedule << toLua(step) << "\n";
            countModel(step, calls, errors);
            // Values below the step are not the host's: they must stay.
            lua_pushstring(L, "below");
            const int top = lua_gettop(L);
            if (rng() % 2 == 0) {
                // From C++, at the outermost level: register the handler by running the driver
                // only for the nested steps; the step's own event is raised here.
                ASSERT_EQ(0, runner.run("step = " + toLua(step)));
                ASSERT_EQ(0, runner.run(R"(
                    stepHandler = test.ref(function(...)
                        handled = handled + 1
                        if step.gc then collectgarbage() end
                        for _, n in ipairs(step.nested) do perform(n) end
                        if step.fail then error("planned failure " .. step.answer) end
                        return step.answer
                    end))"));
                const int handler = static_cast<int>(runner.number("stepHandler"));
                const int ret = eventKinds()[step.kind - 1].fire(runner.engine(), handler);
                ASSERT_EQ(expectedResult(step), ret) << "seed " << seed << ", schedule:\n" << schedule.str();
                runner.engine()->removeScriptHandler(handler);
            } else {
                ASSERT_EQ(0, runner.run("perform(" + toLua(step) + ")"))
                    << "seed " << seed << ": " << runner.errorText() << "\nschedule:\n" << schedule.str();
            }
            ASSERT_EQ(top, lua_gettop(L)) << "seed " << seed << ", schedule:\n" << schedule.str();
            ASSERT_STREQ("below", lua_tostring(L, -1));
            lua_pop(L, 1);
            ASSERT_EQ(calls, runner.number("handled")) << "seed " << seed << ", schedule:\n" << schedule.str();
            ASSERT_EQ(static_cast<size_t>(errors), runner.errors().size())
                << "seed " << seed << ": " << runner.errorText() << "\nschedule:\n" << schedule.str();
        }
    }
}

// ---------------------------------------------------------------- finalizers

// A finalizer that raises while the host removes a destroyed object (the
// collector runs at every allocation here): reported, and the game goes on;
// the handles of the objects are invalid afterwards.
TEST_F(HostStack, FinalizerErrorsDuringRemovalsAreReported)
{
    lua_State* L = runner.state();
    const int before = LuaTestObject::alive();
    std::vector<LuaTestObject*> objects;
    lua_newtable(L);
    for (int i = 0; i < 40; ++i) {
        objects.push_back(new LuaTestObject());
        runner.pushTracked(objects.back(), "LuaTestObject");
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "objects");
    ASSERT_EQ(0, runner.run("made = 0 collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000)"));
    runner.clearErrors();
    for (LuaTestObject* object : objects) {
        // Finalizers that fail, left for the collector (a chunk that an
        // earlier one's error cuts short counts what it made).
        runner.run(R"(
            for i = 1, 3 do
                local p = newproxy(true)
                getmetatable(p).__gc = function() error("finalizer failed") end
                made = made + 1
            end
        )");
        // The game lets the object go (a frame's pool drain): its removal
        // allocates and steps the collector, which runs those finalizers.
        object->release();
        ASSERT_EQ(0, lua_gettop(L));
    }
    for (int i = 0; i < 10; ++i) {
        runner.run("collectgarbage()");
    }
    ASSERT_EQ(0, runner.run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"));
    EXPECT_EQ(before, LuaTestObject::alive());
    for (const std::string& e : runner.errors()) {
        EXPECT_NE(std::string::npos, e.find("finalizer failed")) << e;
    }
    // Reported, and never more than once per finalizer.
    EXPECT_GE(runner.errors().size(), 1u);
    EXPECT_GE(runner.number("made"), static_cast<double>(runner.errors().size())) << runner.errorText();
    ASSERT_EQ(0, runner.run(R"(
        for i, o in ipairs(objects) do
            local ok, err = pcall(o.retainCount, o)
            assert(not ok and err:find("invalid 'self'"), i .. ": " .. tostring(err))
        end
    )")) << runner.errorText();
}

// A handle that only a finalizer's closure refers to is finalized in the same
// cycle as that finalizer, which keeps it. When its object goes later, the
// handle is invalid, whichever of the two was made first.
TEST_F(HostStack, HandleKeptByAFinalizerOfItsOwnCycleIsInvalidated)
{
    struct Case { const char* name; const char* make; };
    const Case cases[] = {
        {"handle first", "local o = test.newObject() local p = newproxy(true) "
                         "getmetatable(p).__gc = function() kept = o end"},
        {"proxy first", "local p = newproxy(true) local o = test.newObject() "
                        "getmetatable(p).__gc = function() kept = o end"},
        {"finalizer calls it", "local o = test.newObject() local p = newproxy(true) "
                               "getmetatable(p).__gc = function() seen = o:retainCount() kept = o end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.clearErrors();
        const int before = LuaTestObject::alive();
        ASSERT_EQ(0, runner.run(std::string("kept = nil do ") + c.make + " end collectgarbage() collectgarbage()"))
            << runner.errorText();
        ASSERT_EQ("userdata", runner.eval("type(kept)"));
        ASSERT_EQ(1, runner.number("kept:retainCount()"));
        ASSERT_EQ(0, runner.run("kept:release()")) << runner.errorText();
        EXPECT_EQ(before, LuaTestObject::alive());
        EXPECT_EQ("false", runner.eval("(pcall(kept.retainCount, kept))"));
        EXPECT_NE(std::string::npos, runner.eval("select(2, pcall(kept.retainCount, kept))").find("invalid 'self'"));
        ASSERT_EQ(0, runner.run("kept = nil collectgarbage() collectgarbage()"));
    }
}

// The game's holds on the objects of a finalizer graph: kept on the C++ side
// (as the game keeps its nodes), so that no object is lost with its handles.
std::vector<LuaTestObject*>& gameHolds()
{
    static std::vector<LuaTestObject*> holds;
    return holds;
}

// newHeld(): a new object that the game holds (its one count), pushed
// tracked; the script owns nothing of it.
int luaNewHeld(lua_State* L)
{
    LuaTestObject* o = new LuaTestObject();
    gameHolds().push_back(o);
    toluafix_pushusertype_ccobject(L, static_cast<int64_t>(o->m_uID), &o->m_nLuaID, o, "LuaTestObject");
    toluafix_note_object(L, o, o);
    return 1;
}

// letGo(o): the game lets its hold on o's object go; an error when o is
// invalid, nothing when the game holds it no more.
int luaLetGo(lua_State* L)
{
    LuaTestObject* o = static_cast<LuaTestObject*>(engine2d::bind::toUserType(L, 1, 0));
    luaL_argcheck(L, o != NULL, 1, "invalid 'self'");
    std::vector<LuaTestObject*>& holds = gameHolds();
    for (size_t i = 0; i < holds.size(); ++i) {
        if (holds[i] == o) {
            holds.erase(holds.begin() + static_cast<long>(i));
            o->release();
            break;
        }
    }
    return 0;
}

// Random graphs of objects and finalizers that keep, call and let go each
// other's handles; every call on a handle either works on a live object or
// fails with invalid-self (under the sanitizers: no read of freed memory),
// and once the game lets everything go no object is left.
TEST_F(HostStack, RandomFinalizerGraphs)
{
    lua_register(runner.state(), "newHeld", luaNewHeld);
    lua_register(runner.state(), "letGo", luaLetGo);
    ASSERT_EQ(0, runner.run(R"(
        function graph(seed)
            math.randomseed(seed)
            local objects, proxies = {}, {}
            for i = 1, 12 do
                objects[i] = newHeld()
            end
            held = {}
            for i = 1, 12 do
                local p = newproxy(true)
                local a, b = objects[math.random(12)], objects[math.random(12)]
                local what = math.random(4)
                getmetatable(p).__gc = function()
                    if what == 1 then held[#held + 1] = a
                    elseif what == 2 then pcall(letGo, a)
                    elseif what == 3 then pcall(a.retainCount, a) held[#held + 1] = b
                    end
                end
                proxies[i] = p
            end
            -- Drop some of the handles with the proxies, keep the others.
            for i = 1, 12 do if math.random(2) == 1 then objects[i] = nil end end
            proxies = nil
            collectgarbage() collectgarbage()
            return objects
        end
    )")) << runner.errorText();
    for (int seed = 1; seed <= 30; ++seed) {
        runner.clearErrors();
        const int before = LuaTestObject::alive();
        ASSERT_EQ(0, runner.run("left = graph(" + std::to_string(seed) + ")")) << "seed " << seed;
        // Calls on every handle left: they work on live objects.
        ASSERT_EQ(0, runner.run(R"(
            all = {}
            for _, o in pairs(left) do all[#all + 1] = o end
            for _, o in ipairs(held) do all[#all + 1] = o end
            for _, o in ipairs(all) do
                local ok, n = pcall(o.retainCount, o)
                assert(not ok or n >= 1, tostring(n))
            end
        )")) << "seed " << seed << ": " << runner.errorText();
        // The game lets every object go; then every call must fail cleanly.
        std::vector<LuaTestObject*> holds;
        holds.swap(gameHolds());
        for (LuaTestObject* o : holds) {
            o->release();
        }
        ASSERT_EQ(0, runner.run(R"(
            collectgarbage() collectgarbage()
            for _, o in ipairs(all) do
                local ok, err = pcall(o.retainCount, o)
                assert(not ok and err:find("invalid 'self'"), tostring(err))
            end
            left, held, all = nil, nil, nil
            collectgarbage() collectgarbage()
        )")) << "seed " << seed << ": " << runner.errorText();
        EXPECT_TRUE(runner.errors().empty()) << "seed " << seed << ": " << runner.errorText();
        EXPECT_EQ(before, LuaTestObject::alive()) << "seed " << seed;
    }
}

// Finalizers run by lua_close: one lets an object go, a later one calls its
// handle. The handle is invalid by then; nothing reads freed memory.
TEST(HostClose, FinalizersAtCloseSeeInvalidHandles)
{
    for (int order = 0; order < 2; ++order) {
        const int before = LuaTestObject::alive();
        {
            LuaTestRunner runner;
            const char* const code = order == 0 ? R"(
                local o = test.newObject()
                caller = newproxy(true)
                getmetatable(caller).__gc = function() o:retainCount() end
                releaser = newproxy(true)
                getmetatable(releaser).__gc = function() o:release() end
            )" : R"(
                local o = test.newObject()
                releaser = newproxy(true)
                getmetatable(releaser).__gc = function() o:release() end
                caller = newproxy(true)
                getmetatable(caller).__gc = function() o:retainCount() end
            )";
            ASSERT_EQ(0, runner.run(code)) << runner.errorText();
            EXPECT_EQ(before + 1, LuaTestObject::alive());
        }
        EXPECT_EQ(before, LuaTestObject::alive()) << "order " << order;
    }
}

} // namespace

namespace {

// Leaves three failing finalizers pending (their proxies garbage, made with
// the collector stopped) and the collector ready to step at the next
// allocation, and counts them in the global `made`.
void leaveFailingFinalizers(lua_State* L)
{
    lua_gc(L, LUA_GCSTOP, 0);
    const char* const code = R"(
        for i = 1, 3 do
            local p = newproxy(true)
            getmetatable(p).__gc = function() error("finalizer failed") end
            made = made + 1
        end
    )";
    ASSERT_EQ(0, luaL_loadstring(L, code));
    ASSERT_EQ(0, lua_pcall(L, 0, 0, 0)) << lua_tostring(L, -1);
    lua_gc(L, LUA_GCRESTART, 0);
}

struct HostSite
{
    const char* name;
    // Calls the site; a failed check is a test failure.
    std::function<void(LuaTestRunner&)> call;
};

} // namespace

// Every host entry that allocates before or around a call into Lua, called
// while failing finalizers are pending and the collector steps at once: the
// host goes on, the entry does its work, and each finalizer's error is
// reported once, with the finalizer's message.
TEST(HostFinalizerSites, EntriesThatAllocateRunWhereFinalizerErrorsAreCaught)
{
    // Each site's check runs with the collector stopped (the checks' own
    // calls are not under test).
    const std::vector<HostSite> sites = {
        {"executeGlobalFunction",
         [](LuaTestRunner& r) {
             const int answer = r.engine()->executeGlobalFunction("answer");
             lua_gc(r.state(), LUA_GCSTOP, 0);
             EXPECT_EQ(42, answer);
         }},
        {"addSearchPath",
         [](LuaTestRunner& r) {
             r.engine()->addSearchPath("site/?.lua");
             lua_gc(r.state(), LUA_GCSTOP, 0);
             EXPECT_EQ("true", r.eval("package.path:sub(-11) == ';site/?.lua'"));
         }},
        {"executeString",
         [](LuaTestRunner& r) {
             lua_gc(r.state(), LUA_GCSTOP, 0);
             const double before = r.number("ran");
             lua_gc(r.state(), LUA_GCRESTART, 0);
             const int status = r.engine()->executeString("ran = ran + 1");
             lua_gc(r.state(), LUA_GCSTOP, 0);
             // The chunk ran once; a finalizer's error in the collection
             // after it makes the run a failure, but not in loading.
             EXPECT_EQ(before + 1, r.number("ran")) << status;
         }},
        {"pushString",
         [](LuaTestRunner& r) {
             lua_State* L = r.state();
             const int top = lua_gettop(L);
             r.engine()->pushString("abc");
             lua_gc(L, LUA_GCSTOP, 0);
             ASSERT_EQ(top + 1, lua_gettop(L));
             EXPECT_STREQ("abc", lua_tostring(L, -1));
             lua_settop(L, top);
         }},
        {"pushCCObject",
         [](LuaTestRunner& r) {
             lua_State* L = r.state();
             const int top = lua_gettop(L);
             LuaTestObject* o = new LuaTestObject();
             r.engine()->pushCCObject(o, "LuaTestObject");
             lua_gc(L, LUA_GCSTOP, 0);
             ASSERT_EQ(top + 1, lua_gettop(L));
             EXPECT_EQ(LUA_TUSERDATA, lua_type(L, -1));
             lua_settop(L, top);
             o->release();
         }},
        {"pushCCLuaValueDict",
         [](LuaTestRunner& r) {
             lua_State* L = r.state();
             const int top = lua_gettop(L);
             engine2d::CCLuaValueDict dict;
             dict["key"] = engine2d::CCLuaValue::stringValue("value");
             r.engine()->pushCCLuaValueDict(dict);
             lua_gc(L, LUA_GCSTOP, 0);
             ASSERT_EQ(top + 1, lua_gettop(L));
             lua_getfield(L, -1, "key");
             EXPECT_STREQ("value", lua_tostring(L, -1));
             lua_settop(L, top);
         }},
        {"notification event",
         [](LuaTestRunner& r) {
             lua_gc(r.state(), LUA_GCSTOP, 0);
             const int h = r.refGlobal("five");
             lua_gc(r.state(), LUA_GCRESTART, 0);
             const int answer = r.engine()->executeNotificationEventByHandler(h, "n");
             lua_gc(r.state(), LUA_GCSTOP, 0);
             EXPECT_EQ(5, answer);
             r.engine()->removeScriptHandler(h);
         }},
        {"path event",
         [](LuaTestRunner& r) {
             lua_gc(r.state(), LUA_GCSTOP, 0);
             const int h = r.refGlobal("seven");
             lua_gc(r.state(), LUA_GCRESTART, 0);
             const std::string answer = r.engine()->executePathEvent(h, "p");
             lua_gc(r.state(), LUA_GCSTOP, 0);
             EXPECT_EQ("7", answer);
             r.engine()->removeScriptHandler(h);
         }},
        {"removal of a destroyed object",
         [](LuaTestRunner& r) {
             lua_State* L = r.state();
             lua_gc(L, LUA_GCSTOP, 0);
             LuaTestObject* o = new LuaTestObject();
             r.engine()->pushCCObject(o, "LuaTestObject");
             lua_setglobal(L, "gone");
             lua_gc(L, LUA_GCRESTART, 0);
             o->release();
             lua_gc(L, LUA_GCSTOP, 0);
             EXPECT_EQ("false", r.eval("(pcall(gone.retainCount, gone))"));
         }},
    };
    for (const HostSite& site : sites) {
        SCOPED_TRACE(site.name);
        LuaTestRunner runner;
        lua_State* L = runner.state();
        ASSERT_EQ(0, runner.run("made, ran = 0, 0 function answer() return 42 end "
                                "function five() return 5 end function seven() return 7 end"));
        runner.clearErrors();
        lua_gc(L, LUA_GCSETSTEPMUL, 100000);
        size_t duringSite = 0;
        for (int i = 0; i < 20; ++i) {
            leaveFailingFinalizers(L);
            const size_t before = runner.errors().size();
            site.call(runner);
            duringSite += runner.errors().size() - before;
            ASSERT_EQ(0, lua_gettop(L));
        }
        // The site itself met finalizer errors (else it tests nothing).
        EXPECT_GT(duringSite, 0u);
        // The rest run now; none is reported twice, none lost.
        lua_gc(L, LUA_GCSETSTEPMUL, 200);
        lua_gc(L, LUA_GCRESTART, 0);
        for (size_t seen = ~size_t(0); seen != runner.errors().size();) {
            seen = runner.errors().size();
            // A chunk that a finalizer's error cuts short fails: no check.
            runner.run("collectgarbage()");
        }
        EXPECT_EQ(runner.number("made"), static_cast<double>(runner.errors().size())) << runner.errorText();
        for (const std::string& e : runner.errors()) {
            EXPECT_NE(std::string::npos, e.find("finalizer failed")) << e;
        }
    }
}

namespace {

std::vector<std::string>& closeErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

int recordCloseError(lua_State* L)
{
    closeErrors().push_back(lua_isstring(L, 1) ? lua_tostring(L, 1) : "?");
    return 0;
}

} // namespace

// A finalizer of garbage that raises while the game ends: reported as any
// handler's error, before the state closes.
TEST(HostClose, FinalizerErrorsAtTheEndAreReported)
{
    closeErrors().clear();
    {
        LuaTestRunner runner;
        lua_State* L = runner.state();
        ASSERT_EQ(0, runner.run("made = 0"));
        leaveFailingFinalizers(L);
        lua_gc(L, LUA_GCSTOP, 0);
        lua_register(L, "__G__TRACKBACK__", recordCloseError);
    }
    ASSERT_EQ(3u, closeErrors().size());
    for (const std::string& e : closeErrors()) {
        EXPECT_NE(std::string::npos, e.find("finalizer failed")) << e;
    }
}
