#ifndef TARVEX_TEST_BINDING_TEST_HOST_H
#define TARVEX_TEST_BINDING_TEST_HOST_H

#include <memory>
#include <string>
#include <vector>

#include "LuaTestRunner.h"
#include "tolua++.h"

int tolua_BindProbe_open(lua_State* L);

// The real Lua host (through LuaTestRunner: the whole interface registered,
// destroyed objects dropped from the interpreter), plus the test-only probe
// classes and the helpers of the module "bindtest" for Lua test files:
//   bindtest.forge(type)      a handle of the type at an address no code may
//                             touch (a reserved, inaccessible page)
//   bindtest.count(name)      entries of a registry table
//   bindtest.drain()          drains the current autorelease pool
//   bindtest.retainCount(h)   reference count behind a handle
//   bindtest.refid(h)         script reference id of the object behind a handle
//   bindtest.node()           a new autoreleased CCNode
//   bindtest.actionManager()  the director's action manager
//   bindtest.tick(dt)         one frame of the action manager
//   bindtest.nodeState(n)     x, y, rotation, scale x, visible
//   bindtest.place(n, x, y)   sets a node's position
//   bindtest.window(w, h)     the director's GL view with that design size
//   bindtest.scene()          a new autoreleased CCScene
//   bindtest.runScene(s)      makes s the running scene (one drawn frame)
//   bindtest.frame()          one director frame (when a scene runs), then
//                             the autorelease drain
//   bindtest.residentKB()     resident memory of the process, in KB
//   bindtest.quarantine       true when freed memory is held back (ASan)
// Lua test files call test(name, function) for each case; helpers eq, near,
// expect_error are global.
// Runs a chunk on L that returns a string: the string ("(no text)" when it
// returns none), or "failed: " and the error. The stack is left empty.
std::string runForText(lua_State* L, const char* chunk);

class TestApplication;

class BindingTestHost
{
public:
    BindingTestHost();
    ~BindingTestHost();
    BindingTestHost(const BindingTestHost&) = delete;
    BindingTestHost& operator=(const BindingTestHost&) = delete;

    lua_State* state() const { return m_L; }
    LuaTestRunner& runner() { return *m_runner; }

    // Runs a chunk; returns the error text, empty on success.
    std::string run(const std::string& code);
    // Runs a Lua test file from tests/lua and every case it declares; returns
    // one line per failed case (or the load error).
    std::vector<std::string> runTestFile(const std::string& relativePath);

private:
    std::unique_ptr<LuaTestRunner> m_runner;
    lua_State* m_L;
    // The application object the director's frames call into, while the
    // host lives, when no other one exists (a test's director harness
    // brings its own).
    std::unique_ptr<TestApplication> m_app;
};

// Absolute path of a file below tests/lua.
std::string luaTestPath(const std::string& relativePath);

#endif
