// Starting the host and running code, files and global functions; the
// script runs the termination signals interrupt.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CCLuaEngine.h"
#include "CTermination.h"
#include "HelperRun.h"
#include "LuaScriptRun.h"
#include "LuaTestRunner.h"
#include "TempDir.h"

using engine2d::CCLuaEngine;

namespace {

class LuaEngineRun : public ::testing::Test
{
protected:
    lua_State* L() { return runner.state(); }
    CCLuaEngine* engine() { return runner.engine(); }
    LuaTestRunner runner;
};

TEST_F(LuaEngineRun, StartOpensTheLibrariesAndSupport)
{
    EXPECT_EQ(engine(), CCLuaEngine::defaultEngine());
    EXPECT_EQ(engine2d::kScriptTypeLua, engine()->getScriptType());
    const char* checks =
        "assert(bit.band(6, 3) == 2 and bit.lshift(1, 4) == 16, 'bit library')\n"
        "for _, lib in ipairs({'package', 'table', 'io', 'os', 'string', 'math', 'debug'}) do\n"
        "  assert(type(_G[lib]) == 'table', lib)\n"
        "end\n"
        "assert(type(__s64) == 'table' and type(__u64) == 'table', '64-bit support')\n"
        "assert(type(tolua) == 'table' and type(tolua.type) == 'function', 'tolua module')\n"
        "local reg = debug.getregistry()\n"
        "assert(type(reg.toluafix_refid_ptr_mapping) == 'table')\n"
        "assert(type(reg.toluafix_refid_type_mapping) == 'table')\n"
        "assert(type(reg.toluafix_refid_function_mapping) == 'table')\n"
        // No foreign function interface on either interpreter: it would let
        // a script reach any memory.
        "assert(not pcall(require, 'ffi') and ffi == nil and package.loaded.ffi == nil, 'no ffi')\n"
        "assert(package.preload.ffi == nil, 'no ffi loader')\n";
    EXPECT_EQ(0, runner.run(checks)) << runner.errorText();
}

TEST_F(LuaEngineRun, ErrorsReachTheTracebackFunction)
{
    struct Case { const char* code; int result; const char* message; };
    const Case cases[] = {
        {"x = 1", 0, nullptr},
        {"error('boom')", 1, "boom"},
        {"local t = nil; t.field = 1", 1, "attempt to index"},
        {"this is not lua", 1, "'=' expected"},
        {"error({})", 1, "(error object is a table value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        runner.clearErrors();
        EXPECT_EQ(c.result, engine()->executeString(c.code));
        if (c.message) {
            ASSERT_EQ(1u, runner.errors().size());
            EXPECT_NE(std::string::npos, runner.errors()[0].find(c.message)) << runner.errors()[0];
        } else {
            EXPECT_TRUE(runner.errors().empty());
        }
        EXPECT_EQ(0, lua_gettop(L()));
    }
}

TEST_F(LuaEngineRun, ErrorsWithoutTracebackFunctionAreDropped)
{
    for (const char* traceback : {"nil", "42", "function() error('again') end"}) {
        SCOPED_TRACE(traceback);
        ASSERT_EQ(0, engine()->executeString((std::string("__G__TRACKBACK__ = ") + traceback).c_str()));
        EXPECT_EQ(1, engine()->executeString("error('boom')"));
        EXPECT_EQ(1, engine()->executeString("syntax error here"));
        EXPECT_EQ(0, lua_gettop(L()));
    }
}

TEST_F(LuaEngineRun, ChunkResultsAreNotLeftOnTheStack)
{
    EXPECT_EQ(0, engine()->executeString("return 1, 2, 3"));
    EXPECT_EQ(0, lua_gettop(L()));

    // Called from inside a script's C call, only the call's own slots change.
    lua_pushstring(L(), "caller's value");
    const char code[] = "return {}, {}";
    EXPECT_EQ(0, engine()->executeChunk(code, sizeof(code) - 1, const_cast<char*>("=chunk")));
    EXPECT_EQ(1, lua_gettop(L()));
    lua_settop(L(), 0);
}

TEST_F(LuaEngineRun, ChunkNameNamesTheSource)
{
    const char code[] = "\nerror('here')";
    EXPECT_EQ(1, engine()->executeChunk(code, sizeof(code) - 1, const_cast<char*>("named.lua")));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("named.lua\"]:2: here")) << runner.errors()[0];
}

TEST_F(LuaEngineRun, ScriptFiles)
{
    TempDir dir;
    dir.write("ok.lua", "fileRan = (fileRan or 0) + 1\nreturn 'ignored'");
    dir.write("bad.lua", "local x = \n\n error('in file')");
    EXPECT_EQ(0, engine()->executeScriptFile(dir.file("ok.lua").c_str()));
    EXPECT_EQ("1", runner.eval("fileRan"));
    EXPECT_EQ(0, lua_gettop(L()));

    EXPECT_EQ(1, engine()->executeScriptFile(dir.file("bad.lua").c_str()));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("bad.lua")) << "the chunk is named by its path";
}

// However deep the file lies, its messages and tracebacks end with the
// file's own name and line (Lua keeps the end of a file's name, where it
// would cut a plain chunk name after its first characters).
TEST_F(LuaEngineRun, ScriptFilesBelowALongPathAreNamedByTheirFile)
{
    TempDir dir;
    const std::string deep = "games/a-folder-name-long-enough-to-pass-any-chunk-name-limit/sdata/main.lua";
    dir.write(deep, "function f()\n  local t = nil\n  return t.x\nend\nf()\n");
    EXPECT_EQ(1, engine()->executeScriptFile(dir.file(deep).c_str()));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("sdata/main.lua:3: attempt to index local 't'"))
        << runner.errors()[0];
    EXPECT_EQ(std::string::npos, runner.errors()[0].find("[string")) << runner.errors()[0];
    EXPECT_TRUE(runner.log().contains("sdata/main.lua:5: in main chunk"));
    EXPECT_TRUE(runner.log().contains("sdata/main.lua:3: in function 'f'"));
    // Code run from strings keeps its own chunk names.
    runner.clearErrors();
    EXPECT_EQ(1, engine()->executeString("error('from a string')"));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("[string \"error('from a string')\"]:1:"))
        << runner.errors()[0];
}

TEST_F(LuaEngineRun, MissingScriptFileIsAFailure)
{
    // Not read means not run: the caller must not carry on as if it had run.
    TempDir dir;
    EXPECT_EQ(1, engine()->executeScriptFile(dir.file("missing.lua").c_str()));
    EXPECT_TRUE(runner.log().contains("can not get file data of " + dir.file("missing.lua")));
    EXPECT_EQ(0, lua_gettop(L()));
}

TEST_F(LuaEngineRun, GlobalFunctionResults)
{
    ASSERT_EQ(0, runner.run("function seven() return '7' end\n"
                            "function yes() return true end\n"
                            "function frac() return -2.9 end\n"
                            "function none() end\n"
                            "function fails() error('x') end\n"
                            "notFunction = 5\n"));
    struct Case { const char* name; int result; };
    const Case cases[] = {
        {"seven", 7}, {"yes", 0}, {"frac", -2}, {"none", 0}, {"fails", 0}, {"notFunction", 0}, {"undefined", 0},
    };
    lua_pushstring(L(), "below");
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, engine()->executeGlobalFunction(c.name)) << c.name;
        EXPECT_EQ(1, lua_gettop(L())) << c.name;
    }
    lua_settop(L(), 0);
}

TEST_F(LuaEngineRun, StrictGlobalsDoNotBreakTheHost)
{
    // A common script idiom: reading an undefined global raises.
    ASSERT_EQ(0, runner.run("__G__TRACKBACK__ = nil\n"
                            "function handler() return 3 end\n"
                            "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})"));
    const int handler = runner.refGlobal("handler");
    EXPECT_EQ(3, engine()->executeTableViewEvent(handler, 1));
    EXPECT_EQ(1, engine()->executeString("error('x')"));
    EXPECT_EQ(0, engine()->executeGlobalFunction("undefinedFunction"));
    engine()->addSearchPath("/strict/?.lua");
    EXPECT_EQ(0, lua_gettop(L()));
}

TEST_F(LuaEngineRun, SearchPathEntriesAreAppended)
{
    ASSERT_EQ(0, runner.run("basePath = package.path"));
    engine()->addSearchPath("/a/?.lua");
    engine()->addSearchPath("/b/?.lua");
    EXPECT_EQ("true", runner.eval("package.path == basePath .. ';/a/?.lua;/b/?.lua'"));
}

TEST_F(LuaEngineRun, LoaderGoesSecond)
{
    ASSERT_EQ(0, runner.run("before = {} for i, f in ipairs(package.loaders) do before[i] = f end"));
    engine()->addLuaLoader(NULL);
    EXPECT_EQ("true", runner.eval("#package.loaders == #before"));
    engine()->addLuaLoader([](lua_State* L) {
        lua_pushstring(L, "\n\tno file from the test loader");
        return 1;
    });
    const char* checks =
        "assert(#package.loaders == #before + 1)\n"
        "assert(package.loaders[1] == before[1], 'preload stays first')\n"
        "for i = 2, #before do assert(package.loaders[i + 1] == before[i]) end\n"
        "local ok, err = pcall(require, 'no.such.module')\n"
        "assert(not ok and err:find('no file from the test loader', 1, true), err)\n";
    EXPECT_EQ(0, runner.run(checks)) << runner.errorText();
}

TEST_F(LuaEngineRun, EngineIsRecreatedAfterRemoval)
{
    ASSERT_EQ(0, runner.run("marker = true"));
    LuaTestObject* survivor = new LuaTestObject();
    runner.pushTracked(survivor, "LuaTestObject");
    lua_settop(L(), 0);

    // Removing the engine closes the state; the object outlives it.
    engine2d::CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);

    LuaTestRunner second;
    EXPECT_EQ("nil", second.eval("marker")) << "a fresh interpreter";
    second.pushTracked(survivor, "LuaTestObject");
    lua_setglobal(second.state(), "again");
    EXPECT_EQ(1, second.trackedCount()) << "known to the old state, recorded in the new one";
    survivor->release();
    EXPECT_EQ(1, second.run("again:retain()")) << "the new state's handle is invalidated too";
}

// What the host counts as a script run: its calls into Lua, the outermost
// one of the thread starting a run (a new id each time), the engine's calls
// back into Lua from inside it belonging to the same run.
TEST_F(LuaEngineRun, ScriptRunsAreTheHostsOutermostCallsIntoLua)
{
    using engine2d::lua_run::current;
    EXPECT_EQ(0u, current(NULL));
    runner.run("function inner() innerRun = runId() end\n"
               "function outer() outerRun = runId(); callInner() end\n");
    lua_pushcfunction(L(), [](lua_State* L) -> int {
        lua_pushnumber(L, (lua_Number)engine2d::lua_run::current(NULL));
        return 1;
    });
    lua_setglobal(L(), "runId");
    lua_pushcfunction(L(), [](lua_State* L) -> int {
        // As an engine event raised by a script's call does.
        lua_getglobal(L, "inner");
        engine2d::CCLuaEngine::defaultEngine()->protectedCall(0, 0);
        return 0;
    });
    lua_setglobal(L(), "callInner");
    ASSERT_EQ(0, runner.run("outer()")) << runner.errorText();
    const double first = runner.number("outerRun");
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, runner.number("innerRun"));
    ASSERT_EQ(0, runner.run("outer()")) << runner.errorText();
    EXPECT_GT(runner.number("outerRun"), first);
    EXPECT_EQ(0u, current(NULL));
}

// A termination signal interrupts only a script that holds the game's
// thread: when the engine's own work holds it past the grace (a long
// teardown), the short handler that runs after it is not interrupted; a
// script that then loops is, a grace after its run began. Run in a process
// of its own (the signal's timer ends it a few seconds later), skipped
// otherwise.
const char kInterruptionHelper[] = "TARVEX_INTERRUPTION_HELPER";

TEST_F(LuaEngineRun, HelperSignalsWhileTheEngineHoldsTheThread)
{
    if (!getenv(kInterruptionHelper)) {
        GTEST_SKIP() << "run by LuaEngineRun.TheInterruptionFiresOnlyWhileAScriptRuns";
    }
    ASSERT_TRUE(CTermination::install());
    CTermination::watchScripts(L());
    ASSERT_EQ(0, kill(getpid(), SIGTERM));
    // The engine's own work, no script running, past the grace of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    runner.clearErrors();
    EXPECT_EQ(0, runner.run("local x = 0\nfor i = 1, 1000 do x = x + i end\nshort = x"));
    EXPECT_EQ(500500, runner.number("short"));
    // Nothing was interrupted on the way either (loading the chunk, the
    // host's own calls around it).
    std::string log;
    for (const std::string& line : runner.log().lines()) log += line + "\n";
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    EXPECT_EQ(std::string::npos, log.find("interrupted")) << log;
    // A script that holds the thread is still interrupted (compiled loops
    // see no hook on LuaJIT: its compiler is off for this one).
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(0, runner.run("if jit then jit.off() end\nlooped = 0\nwhile true do looped = looped + 1 end"));
    const double heldMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(std::string::npos, runner.errorText().find("interrupted")) << runner.errorText();
    // Its own grace, counted from its start.
    EXPECT_GE(heldMs, 1000.0);
    CTermination::watchScripts(NULL);
    CTermination::stop();
    std::printf("interruption: the loop held the thread %.0f ms\n", heldMs);
}

TEST(LuaEngineRunProcess, TheInterruptionFiresOnlyWhileAScriptRuns)
{
    runHelperTest("LuaEngineRun.HelperSignalsWhileTheEngineHoldsTheThread", {std::string(kInterruptionHelper) + "=1"},
                  "interruption: the loop held the thread");
}

} // namespace
