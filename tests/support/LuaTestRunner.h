#ifndef TARVEX_TEST_LUA_TEST_RUNNER_H
#define TARVEX_TEST_LUA_TEST_RUNNER_H

// Starts a real Lua host (CCLuaEngine::defaultEngine, installed as the script
// engine), runs code or .lua files on it, and captures what the scripts
// report: every "__G__TRACKBACK__" call (message and traceback) and every
// CCLog line. The host is removed again when the runner goes.
//
// For scripts it adds a global table `test`:
//   test.newObject()      a new LuaTestObject (count 1, owned by the script),
//                         pushed tracked as "LuaTestObject"
//   test.alive()          number of LuaTestObjects alive
//   test.ref(f)           handler id of f (toluafix_ref_function)
//   test.unref(id)        releases a handler id through the engine
//   test.call(id, ...)    executeFunctionByHandler(id, #args)
//   test.functions()      entries in the handler-id table
//   test.tracked()        entries in the reference-id table
//   test.s64(text), test.u64(text)   boxed 64-bit integers
// and registers the class "LuaTestObject" (retain, release, retainCount,
// getID, getLuaID) plus the type names the host pushes events as ("CCNode",
// "CCTexture2D", "CCLabelTTF") when the bindings have not registered them.

#include <memory>
#include <string>
#include <vector>

#include "CCObject.h"
#include "LogCapture.h"

struct lua_State;

namespace engine2d {
class CCLuaEngine;
}

// A tracked engine object for script tests; counts its live instances.
class LuaTestObject : public engine2d::CCObject
{
public:
    LuaTestObject() { ++s_alive; }
    ~LuaTestObject() override { --s_alive; }
    static int alive() { return s_alive; }

private:
    static int s_alive;
};

class LuaTestRunner
{
public:
    LuaTestRunner();
    ~LuaTestRunner();
    LuaTestRunner(const LuaTestRunner&) = delete;
    LuaTestRunner& operator=(const LuaTestRunner&) = delete;

    engine2d::CCLuaEngine* engine() const { return m_engine; }
    lua_State* state() const;

    // executeChunk / executeScriptFile results: 0 success, 1 failure.
    int run(const std::string& code, const std::string& chunkName = "=test");
    int runFile(const std::string& path);

    // tostring() of a Lua expression evaluated now; "<error: ...>" when it fails.
    std::string eval(const std::string& expression);
    double number(const std::string& expression);

    // Handler id of the global function `name` (0 when it is not a function).
    int refGlobal(const char* name);

    // Messages and tracebacks handed to "__G__TRACKBACK__" since the last clear.
    const std::vector<std::string>& errors() const { return m_errors; }
    const std::vector<std::string>& tracebacks() const { return m_tracebacks; }
    // All messages joined by newlines, for test failure output.
    std::string errorText() const;
    void clearErrors();

    const LogCapture& log() const { return *m_log; }

    int functionCount() const;
    int trackedCount() const;

    // Pushes an object tracked under its type name (leaves it on the stack).
    void pushTracked(engine2d::CCObject* object, const char* typeName);

private:
    static int traceback(lua_State* L);
    void installHelpers();

    std::unique_ptr<LogCapture> m_log;
    engine2d::CCLuaEngine* m_engine;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_tracebacks;
};

#endif
