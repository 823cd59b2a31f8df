// Engine events turned into handler calls, checked with real script handlers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCLuaEngine.h"
#include "LuaTestRunner.h"

using engine2d::CCLuaEngine;
using engine2d::CCLuaValue;
using engine2d::CCLuaValueArray;
using engine2d::CCLuaValueDict;

namespace {

// `record` stores a description of its arguments in `got` and returns `answer`:
// "<count>|<arg1>|<arg2>...", tables as {k=v,...} with sorted keys, handles as
// their tolua type.
const char* const kRecorder = R"(
local function describe(v)
  if type(v) == 'table' then
    local keys, parts = {}, {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    for _, k in ipairs(keys) do
      parts[#parts + 1] = (type(k) == 'number' and '' or (k .. '=')) .. describe(v[k])
    end
    return '{' .. table.concat(parts, ',') .. '}'
  elseif type(v) == 'userdata' then
    return tolua.type(v)
  end
  return tostring(v)
end
function record(...)
  local parts = {tostring(select('#', ...))}
  for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
  got = table.concat(parts, '|')
  calls = (calls or 0) + 1
  return answer
end
)";

// Loads the recorder into a new runner for each test and keeps a handler id for `record`. Tests
// fire an engine event with that id, then read through `got` what the script received and through
// `calls` how often it ran.
class LuaEngineEvent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, runner.run(kRecorder));
        handler = runner.refGlobal("record");
        // Id 0 stands for no handler, so a usable id has to be positive.
        ASSERT_GT(handler, 0);
    }

    std::string got() { return runner.eval("got"); }
    // Clearing `answer` makes `record` return nil, which events report as 0. `calls` is set to 0
    // rather than nil so that a test expecting no call can compare it with "0".
    void reset() { ASSERT_EQ(0, runner.run("got = nil calls = 0 answer = nil")); }

    lua_State* L() { return runner.state(); }
    CCLuaEngine* engine() { return runner.engine(); }
    LuaTestRunner runner;
    int handler = 0;
};

TEST_F(LuaEngineEvent, EachEventPushesItsValues)
{
    // The engine and the handler id are passed in, so the lambdas capture nothing and one table
    // covers events with quite different signatures.
    struct Case { const char* name; std::function<int(CCLuaEngine*, int)> fire; const char* expected; };
    const std::vector<Case> cases = {
        {"node enter", [](CCLuaEngine* e, int h) { return e->executeNodeEventByHandler(h, engine2d::kCCNodeOnEnter); },
         "1|{name=enter}"},
        {"node exit", [](CCLuaEngine* e, int h) { return e->executeNodeEventByHandler(h, engine2d::kCCNodeOnExit); },
         "1|{name=exit}"},
        {"menu item", [](CCLuaEngine* e, int h) { return e->executeMenuItemEventByHandler(h, 7); }, "1|7"},
        {"notification", [](CCLuaEngine* e, int h) { return e->executeNotificationEventByHandler(h, "evt"); }, "1|evt"},
        {"call func, no target", [](CCLuaEngine* e, int h) { return e->executeCallFuncActionEventByHandler(h, NULL); },
         "1|nil"},
        {"schedule", [](CCLuaEngine* e, int h) { return e->executeScheduleByHandler(h, 0.5f); }, "1|0.5"},
        {"layer touches",
         [](CCLuaEngine* e, int h) { return e->executeLayerTouchesEventByHandler(h, 2, {10, 20, 30, 40}); },
         "2|2|{10,20,30,40}"},
        {"layer touch", [](CCLuaEngine* e, int h) { return e->executeLayerTouchEventByHandler(h, 0, 1.5f, 2.5f); },
         "3|0|1.5|2.5"},
        {"control", [](CCLuaEngine* e, int h) { return e->executeControlEventByHandler(h, 64); }, "1|64"},
        {"table view", [](CCLuaEngine* e, int h) { return e->executeTableViewEvent(h, 3); }, "1|3"},
        {"scroll view", [](CCLuaEngine* e, int h) { return e->executeScrollViewEvent(h); }, "0"},
        {"sprite click", [](CCLuaEngine* e, int h) { return e->executeSpriteClickEvent(h); }, "0"},
        {"rich label, no label",
         [](CCLuaEngine* e, int h) { return e->executeRichLabelClickEvent(h, NULL, 1.0f, 2.25f, "link"); },
         "4|nil|1|2.25|link"},
        {"accelerometer",
         [](CCLuaEngine* e, int h) { return e->executeLayerAccelerometerEvent(h, 0.25f, -0.5f, 0.75f, 100.0f); },
         "4|0.25|-0.5|0.75|100"},
        {"edit box", [](CCLuaEngine* e, int h) { return e->executeEditBoxEvent(h, 2); }, "1|2"},
        {"image, null texture", [](CCLuaEngine* e, int h) { return e->executeImageAsyncCallBackEvent(h, NULL); }, "0"},
        {"download", [](CCLuaEngine* e, int h) { return e->executeDownFileCallBackEvent(h, -1, 0); }, "2|-1|0"},
        {"login", [](CCLuaEngine* e, int h) { return e->executeTarvexLoginEvent(h, "a", "b", "c", "d"); },
         "4|a|b|c|d"},
        {"pay", [](CCLuaEngine* e, int h) { return e->executeSDKPayEvent(h, "x", "y", "z"); }, "3|x|y|z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Has to follow reset(), which clears `answer`. With it set, the 1 expected from each
        // event is the handler's own result coming back.
        ASSERT_EQ(0, runner.run("answer = 1"));
        // Values below the event's are not the event's: they stay, untouched.
        lua_pushstring(L(), "below");
        // The two markers differ in type and value, so a lost, swapped or overwritten slot shows
        // up. An event that pushes several values, such as the four of the rich label, must still
        // end with a top of 2.
        lua_pushnumber(L(), 99);
        EXPECT_EQ(1, c.fire(engine(), handler));
        EXPECT_EQ(c.expected, got());
        ASSERT_EQ(2, lua_gettop(L()));
        EXPECT_STREQ("below", lua_tostring(L(), 1));
        EXPECT_EQ(99, lua_tonumber(L(), 2));
        // Empties the stack so the markers of the next case land at indexes 1 and 2 again.
        lua_settop(L(), 0);
    }
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

TEST_F(LuaEngineEvent, HandlerZeroMakesNoCallAndKeepsTheStack)
{
    reset();
    lua_pushstring(L(), "kept");
    EXPECT_EQ(0, engine()->executeNodeEventByHandler(0, 0));
    EXPECT_EQ(0, engine()->executeTableViewEvent(0, 1));
    EXPECT_EQ(0, engine()->executeSDKPayEvent(0, "a", "b", "c"));
    // With no handler the path event answers with an empty string, not a null pointer, which would
    // fail this comparison.
    EXPECT_STREQ("", engine()->executePathEvent(0, "p"));
    EXPECT_EQ(1, lua_gettop(L()));
    lua_settop(L(), 0);
    EXPECT_EQ("0", runner.eval("calls"));
}

TEST_F(LuaEngineEvent, OtherNodeActionsMakeNoCall)
{
    // The handler id is valid here, so it is the action alone that stops the call: the event
    // returns 0 without reaching `record`.
    for (int action : {2, 3, 4, -1}) {
        reset();
        lua_pushstring(L(), "below");
        EXPECT_EQ(0, engine()->executeNodeEventByHandler(handler, action)) << action;
        EXPECT_EQ("0", runner.eval("calls")) << action;
        EXPECT_EQ(1, lua_gettop(L())) << "the stack is left as found";
        lua_settop(L(), 0);
    }
}

// Shows how a script result becomes an int. Numbers are cut towards zero (2.9 gives 2, -2.9 gives
// -2), values out of range stop at the int limits and NaN gives 0. True counts as 1 and a numeric
// string as its number, while nil, false, tables and other strings give 0.
TEST_F(LuaEngineEvent, HandlerResultsAsTouchClaims)
{
    struct Case { const char* answer; int result; };
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"true", 1}, {"1", 1}, {"'1'", 1}, {"2.9", 2}, {"-2.9", -2}, {"1e300", 2147483647},
        {"-1e300", -2147483647 - 1}, {"0/0", 0}, {"nil", 0}, {"false", 0}, {"0", 0}, {"{}", 0}, {"'yes'", 0},
    };
    for (const Case& c : cases) {
        // The answer is pasted in as Lua source, so "1" becomes a number and "'1'" a string.
        ASSERT_EQ(0, runner.run(std::string("answer = ") + c.answer));
        EXPECT_EQ(c.result, engine()->executeLayerTouchEventByHandler(handler, engine2d::CCTOUCHBEGAN, 1, 2))
            << c.answer;
    }
}

TEST_F(LuaEngineEvent, FailingHandlerGivesZeroThroughTheMessageHandler)
{
    // The leading "=" in the chunk name makes Lua show the rest as it stands. The function starts
    // on the first line of the chunk, so the traceback names it <evt:1>.
    ASSERT_EQ(0, runner.run("function failing(phase)\n"
                            "  error('handler failed in ' .. phase)\n"
                            "end",
                            "=evt"));
    const int failing = runner.refGlobal("failing");
    EXPECT_EQ(0, engine()->executeEditBoxEvent(failing, 3));
    ASSERT_EQ(1u, runner.tracebacks().size());
    // Called as the message handler, the traceback still sees the failing
    // handler's frame.
    EXPECT_NE(std::string::npos, runner.tracebacks()[0].find("handler failed in 3")) << runner.tracebacks()[0];
    EXPECT_NE(std::string::npos, runner.tracebacks()[0].find("in function <evt:1>")) << runner.tracebacks()[0];
    EXPECT_EQ(0, lua_gettop(L()));

    // Without the global, errors are dropped.
    runner.clearErrors();
    // `failing` keeps its id from before, so the message handler is looked up when an event runs
    // and not fixed at registration.
    ASSERT_EQ(0, runner.run("__G__TRACKBACK__ = nil"));
    EXPECT_EQ(0, engine()->executeEditBoxEvent(failing, 3));
    EXPECT_TRUE(runner.errors().empty());
    EXPECT_EQ(0, lua_gettop(L()));
}

// Removing a handler drops the registered count by one, and its old id then acts like an id that
// was never handed out: the event returns 0, runs nothing and leaves the stack empty.
TEST_F(LuaEngineEvent, ReleasedHandlerMakesEventsNoOps)
{
    const int before = runner.functionCount();
    engine()->removeScriptHandler(handler);
    EXPECT_EQ(before - 1, runner.functionCount());
    reset();
    EXPECT_EQ(0, engine()->executeScheduleByHandler(handler, 0.1f));
    EXPECT_EQ(0, engine()->executeScheduleByHandler(123456, 0.1f)) << "never registered";
    EXPECT_EQ("0", runner.eval("calls"));
    EXPECT_EQ(0, lua_gettop(L()));
}

TEST_F(LuaEngineEvent, PathEventAnswers)
{
    struct Case { const char* body; const char* result; };
    // Strings and numbers come back as text, so 5 gives "5". Everything else, a raised error
    // included, gives an empty string.
    const Case cases[] = {
        {"return 'mapped/' .. p", "mapped/in.png"},
        {"return 5", "5"},
        {"return 2.5", "2.5"},
        {"return nil", ""},
        {"error('no')", ""},
        {"return {}", ""},
        {"return true", ""},
        {"return print", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, runner.run(std::string("function mapper(p) ") + c.body + " end"));
        const int mapper = runner.refGlobal("mapper");
        EXPECT_STREQ(c.result, engine()->executePathEvent(mapper, "in.png")) << c.body;
        EXPECT_EQ(0, lua_gettop(L())) << c.body;
        // Each round defines a new `mapper` and registers it again, so the old id is given back
        // here.
        engine()->removeScriptHandler(mapper);
    }
}

TEST_F(LuaEngineEvent, PathAnswerOutlivesTheLuaString)
{
    // The answer is a fresh string that nothing in Lua keeps; collecting it
    // must not touch the text the caller got.
    ASSERT_EQ(0, runner.run("function mapper(p) return string.rep('x', 64) .. p end"));
    const int mapper = runner.refGlobal("mapper");
    const char* answer = engine()->executePathEvent(mapper, "/long/path.png");
    // The loop between the two collections makes a thousand new strings, so memory freed by the
    // first is likely to be written over before the answer is read.
    ASSERT_EQ(0, runner.run("collectgarbage('collect') local s = {} for i = 1, 1000 do s[i] = tostring(i) .. 'y' end "
                            "collectgarbage('collect')"));
    EXPECT_EQ(std::string(64, 'x') + "/long/path.png", answer);
}

TEST_F(LuaEngineEvent, StackStaysEmptyOverManyEvents)
{
    ASSERT_EQ(0, runner.run("function sometimes(v) if v % 3 == 0 then error('odd ' .. v) end return v end"));
    const int sometimes = runner.refGlobal("sometimes");
    for (int i = 0; i < 1000; ++i) {
        engine()->executeTableViewEvent(sometimes, i);
        ASSERT_EQ(0, lua_gettop(L())) << i;
    }
    // The failing values are the multiples of 3 from 0 to 999, that is 999 / 3 + 1 = 334, and each
    // is reported once.
    EXPECT_EQ(334u, runner.errors().size());
}

TEST_F(LuaEngineEvent, DirectCallsConsumeTheirArgumentsOnly)
{
    // Sessions push their own values and call by handler id, many times per
    // frame, without an event clearing the stack in between.
    ASSERT_EQ(0, runner.run("function sum(a, b) if a < 0 then error('negative') end return a + b end"));
    const int sum = runner.refGlobal("sum");
    lua_pushstring(L(), "caller's slot");
    // Covers both outcomes: -3 raises an error and gives 0, while 4 gives 4 + 1 = 5. Either way
    // both arguments are popped and only the caller's slot remains.
    for (int i = -5; i < 50; ++i) {
        lua_pushnumber(L(), i);
        lua_pushnumber(L(), 1);
        EXPECT_EQ(i < 0 ? 0 : i + 1, engine()->executeFunctionByHandler(sum, 2));
        ASSERT_EQ(1, lua_gettop(L())) << i;
    }
    EXPECT_EQ(0, engine()->executeFunctionByHandler(0, 0));
    lua_pushnumber(L(), 1);
    // The caller need not clean up after a bad id, since the call takes its argument off the stack
    // even though nothing runs.
    EXPECT_EQ(0, engine()->executeFunctionByHandler(99999, 1)) << "unknown id: arguments popped";
    EXPECT_EQ(1, lua_gettop(L()));

    lua_pushnumber(L(), 2);
    lua_pushnumber(L(), 3);
    // The return value says how many results were left: 1 here, with 2 + 3 = 5 on top of the
    // caller's slot, which the caller then has to pop.
    ASSERT_EQ(1, engine()->executeFunctionByHandlerKeepRet(sum, 2));
    ASSERT_EQ(2, lua_gettop(L())) << "only the result is left";
    EXPECT_EQ(5, lua_tonumber(L(), -1));
    lua_pop(L(), 1);
    // A negative first argument makes `sum` fail. The call then returns 0 and leaves no result,
    // not even a nil, so a caller must check the return value before reading the top of the stack.
    lua_pushnumber(L(), -2);
    lua_pushnumber(L(), 3);
    EXPECT_EQ(0, engine()->executeFunctionByHandlerKeepRet(sum, 2));
    EXPECT_EQ(1, lua_gettop(L()));
    lua_settop(L(), 0);

    // On failure nothing is pushed. On success the function is one extra value, which belongs to
    // the caller.
    EXPECT_FALSE(engine()->pushFunction(99999));
    EXPECT_EQ(0, lua_gettop(L()));
    EXPECT_TRUE(engine()->pushFunction(sum));
    EXPECT_EQ(1, lua_gettop(L()));
    lua_settop(L(), 0);
}

TEST_F(LuaEngineEvent, ObjectEventsPushTrackedHandles)
{
    // The test owns the reference from new and gives it up with the release further down.
    LuaTestObject* target = new LuaTestObject();
    reset();
    ASSERT_EQ(0, runner.run("function keep(o) kept = o return 1 end"));
    const int keep = runner.refGlobal("keep");

    EXPECT_EQ(1, engine()->executeCallFuncActionEventByHandler(keep, target));
    EXPECT_EQ("CCNode", runner.eval("tolua.type(kept)")) << "pushed as CCNode whatever its class";
    // Pushing an object to Lua stores its own id in m_nLuaID, which marks it as tracked.
    EXPECT_EQ(static_cast<int64_t>(target->m_uID), target->m_nLuaID);
    // The result is 0 because reset() cleared `answer`, although the handler did run.
    EXPECT_EQ(0, engine()->executeObjectEventByHandler(handler, target, "CCTexture2D"));
    EXPECT_EQ("1|CCTexture2D", got()) << "the live handle is re-typed to an unrelated pushed type";

    // Tracking ends with the object even though the script still holds the handle in `kept`. That
    // variable remains a userdata, so its type alone does not tell a script that the object is
    // alive.
    target->release();
    EXPECT_EQ(0, runner.trackedCount());
    EXPECT_EQ(0, runner.run("assert(type(kept) == 'userdata')"));
}

TEST_F(LuaEngineEvent, HandlerMayReleaseTheObjectItReceives)
{
    LuaTestObject* target = new LuaTestObject();
    const int before = LuaTestObject::alive();
    runner.pushTracked(target, "LuaTestObject");
    lua_setglobal(L(), "obj");
    // The script's release gives up the reference the test got from new. That is why the test
    // never releases `target` itself and reads only the alive count after the event.
    ASSERT_EQ(0, runner.run("function drop(o) obj:release() aliveInCall = test.alive() end"));
    EXPECT_EQ(0, engine()->executeObjectEventByHandler(runner.refGlobal("drop"), target, "LuaTestObject"));
    EXPECT_EQ(std::to_string(before), runner.eval("aliveInCall")) << "alive for the whole call";
    EXPECT_EQ(before - 1, LuaTestObject::alive()) << "destroyed once the call returned";
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

TEST_F(LuaEngineEvent, LuaValuesBuildScriptTables)
{
    LuaTestObject* object = new LuaTestObject();
    CCLuaValueArray array;
    array.push_back(CCLuaValue::intValue(3));
    array.push_back(CCLuaValue::stringValue("s"));
    array.push_back(CCLuaValue::booleanValue(false));
    CCLuaValueDict dict;
    dict["f"] = CCLuaValue::floatValue(0.5f);
    dict["list"] = CCLuaValue::arrayValue(array);
    dict["obj"] = CCLuaValue::ccobjectValue(object, "LuaTestObject");
    EXPECT_EQ(2u, object->retainCount()) << "the value holds the object";
    // Follows the reference count: 1 from new, 2 once the dictionary holds the object, and 3 when
    // this value copies the dictionary. Clearing the original brings it back to 2.
    const CCLuaValue value = CCLuaValue::dictValue(dict);
    EXPECT_EQ(3u, object->retainCount()) << "copies retain";
    dict.clear();
    EXPECT_EQ(2u, object->retainCount());

    lua_settop(L(), 0);
    engine()->pushCCLuaValue(value);
    // `answer` is not set in this test, so the call returns 0 and the sum is 1.
    EXPECT_EQ(1, engine()->executeFunctionByHandler(handler, 1) + 1);
    // The recorder sorts the keys and leaves out numeric ones, so the array shows as {3,s,false},
    // in the order its values were added.
    EXPECT_EQ("1|{f=0.5,list={3,s,false},obj=LuaTestObject}", got());

    CCLuaValue assigned = CCLuaValue::stringValue("x");
    assigned = value;
    // Assigning a value to itself must not free the dictionary it is about to copy. The type and
    // the count of 3 (the test, `value` and `assigned`) have to survive it.
    assigned = assigned;
    EXPECT_EQ(engine2d::CCLuaValueTypeDict, assigned.getType());
    EXPECT_EQ(3u, object->retainCount());
    object->release();
}

using LuaEngineEventDeathTest = LuaEngineEvent;

TEST_F(LuaEngineEventDeathTest, MoreArgumentsThanTheStackHoldsIsAnAssertion)
{
    // The threadsafe style runs the test again from its start in a child process, so the assertion
    // ends the child and not the test run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    lua_settop(L(), 0);
    // One value is on the stack while the call below claims two arguments.
    lua_pushnumber(L(), 1);
    EXPECT_DEATH(engine()->executeFunctionByHandler(handler, 2), "the arguments must be on the stack");
}

} // namespace
