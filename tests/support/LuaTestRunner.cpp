/*
 * Runs Lua code for tests inside the shared CCLuaEngine. The constructor registers the engine with
 * the script engine manager and fills the state with a bound LuaTestObject class, a global table
 * "test" of C++ helpers and an error handler that records messages and stack traces. Each helper
 * carries the runner's address as an upvalue, which is how plain C functions reach it. run() and
 * runFile() go through the engine, while eval() and number() call Lua directly.
 */
#include "LuaTestRunner.h"

#include <cstdlib>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "LuaBindingSupport.h"
#include "LuaTinker.h"
#include "tolua++.h"
#include "tolua_fix.h"

using engine2d::CCLuaEngine;
using engine2d::CCScriptEngineManager;

int LuaTestObject::s_alive = 0;

namespace {

// Works only in closures made by installHelpers(), which stores the runner as upvalue 1. The
// object_ functions are bound without it and must not call this.
LuaTestRunner* runnerOf(lua_State* L)
{
    return static_cast<LuaTestRunner*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The LuaTestObject class, bound the way generated bindings are: check the
// arguments, convert, check self, call.
LuaTestObject* checkSelf(lua_State* L, const char* name)
{
    tolua_Error err;
    // Slot 2 must be empty, so a call with surplus arguments is refused too.
    if (!engine2d::bind::isUserType(L, 1, "LuaTestObject", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        // No C++ object may be alive here: the error is a longjmp.
        lua_pushfstring(L, "#ferror in function '%s'.", name);
        // The leading "#f" asks tolua_error to add the expected and the given argument type from
        // err; the message below has no such prefix and passes NULL.
        tolua_error(L, lua_tostring(L, -1), &err);
        return NULL;
    }
    LuaTestObject* self = static_cast<LuaTestObject*>(engine2d::bind::toUserType(L, 1, 0));
    // A value can have the right type and still carry a null pointer, so this is checked apart
    // from the type.
    if (!self) {
        lua_pushfstring(L, "invalid 'self' in function '%s'", name);
        tolua_error(L, lua_tostring(L, -1), NULL);
    }
    return self;
}

// Uses the result of checkSelf unchecked, as do the functions below: on a bad self checkSelf
// raises a Lua error instead of returning.
int object_retain(lua_State* L)
{
    checkSelf(L, "retain")->retain();
    return 0;
}

int object_release(lua_State* L)
{
    checkSelf(L, "release")->release();
    return 0;
}

int object_retainCount(lua_State* L)
{
    lua_pushnumber(L, checkSelf(L, "retainCount")->retainCount());
    return 1;
}

int object_getID(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(checkSelf(L, "getID")->m_uID));
    return 1;
}

int object_getLuaID(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(checkSelf(L, "getLuaID")->m_nLuaID));
    return 1;
}

// Type names are declared before the class is bound to them. The three CC types get a name but no
// methods here. Each tolua_beginmodule needs its tolua_endmodule, or the stack is left uneven.
void registerTestTypes(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "LuaTestObject");
    tolua_usertype(L, "CCNode");
    tolua_usertype(L, "CCTexture2D");
    tolua_usertype(L, "CCLabelTTF");
    tolua_module(L, NULL, 0);
    tolua_beginmodule(L, NULL);
    // The empty string means no base class, and NULL means no collector function for Lua to call.
    tolua_cclass(L, "LuaTestObject", "LuaTestObject", "", NULL);
    tolua_beginmodule(L, "LuaTestObject");
    tolua_function(L, "retain", object_retain);
    tolua_function(L, "release", object_release);
    tolua_function(L, "retainCount", object_retainCount);
    tolua_function(L, "getID", object_getID);
    tolua_function(L, "getLuaID", object_getLuaID);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

// The new object is not released here; a script gives up its reference with the release method.
int test_newObject(lua_State* L)
{
    LuaTestObject* object = new LuaTestObject();
    runnerOf(L)->pushTracked(object, "LuaTestObject");
    return 1;
}

int test_alive(lua_State* L)
{
    lua_pushnumber(L, LuaTestObject::alive());
    return 1;
}

// Returns the id that test.call and test.unref take.
int test_ref(lua_State* L)
{
    lua_pushinteger(L, toluafix_ref_function(L, 1, 0));
    return 1;
}

int test_unref(lua_State* L)
{
    runnerOf(L)->engine()->removeScriptHandler(static_cast<int>(luaL_checkinteger(L, 1)));
    return 0;
}

// The engine gets only a count, so the arguments must be the topmost values on the stack. For
// test.call(id, 5, "x") the top is 3 and nArgs is 2.
int test_call(lua_State* L)
{
    const int handler = static_cast<int>(luaL_checkinteger(L, 1));
    const int nArgs = lua_gettop(L) - 1;
    const int ret = runnerOf(L)->engine()->executeFunctionByHandler(handler, nArgs);
    lua_pushinteger(L, ret);
    return 1;
}

int test_functions(lua_State* L)
{
    lua_pushinteger(L, runnerOf(L)->functionCount());
    return 1;
}

int test_tracked(lua_State* L)
{
    lua_pushinteger(L, runnerOf(L)->trackedCount());
    return 1;
}

// Takes the number as text because a Lua number held as a double is exact only up to 2^53:
// 9007199254740993 would already be rounded. Values out of range are clamped by strtoll.
int test_s64(lua_State* L)
{
    lua_tinker::push_s64(L, strtoll(luaL_checkstring(L, 1), NULL, 10));
    return 1;
}

// strtoull accepts a minus sign, so "-1" gives 18446744073709551615.
int test_u64(lua_State* L)
{
    lua_tinker::push_u64(L, strtoull(luaL_checkstring(L, 1), NULL, 10));
    return 1;
}

} // namespace

LuaTestRunner::LuaTestRunner()
    : m_log(new LogCapture())
    , m_engine(CCLuaEngine::defaultEngine())
{
    // From here the manager owns the engine, so the runner never deletes m_engine itself.
    CCScriptEngineManager::sharedManager()->setScriptEngine(m_engine);
    installHelpers();
}

LuaTestRunner::~LuaTestRunner()
{
    // Deletes the engine, which closes the state.
    CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
}

lua_State* LuaTestRunner::state() const
{
    return m_engine->getLuaState();
}

// The closures keep the address of this runner, so it must stay in place for as long as scripts
// can call them.
void LuaTestRunner::installHelpers()
{
    lua_State* L = state();
    registerTestTypes(L);

    static const luaL_Reg helpers[] = {
        {"newObject", test_newObject}, {"alive", test_alive},         {"ref", test_ref},
        {"unref", test_unref},         {"call", test_call},           {"functions", test_functions},
        {"tracked", test_tracked},     {"s64", test_s64},             {"u64", test_u64},
        {NULL, NULL},
    };
    lua_newtable(L);
    for (const luaL_Reg* r = helpers; r->name; ++r) {
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, -2, r->name);
    }
    lua_setglobal(L, "test");

    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &LuaTestRunner::traceback, 1);
    lua_setglobal(L, "__G__TRACKBACK__");
    // Leaves the stack empty for the first script.
    lua_settop(L, 0);
}

// Records the error, then returns the error value in slot 1 to whoever called the handler.
int LuaTestRunner::traceback(lua_State* L)
{
    LuaTestRunner* self = runnerOf(L);
    std::string message;
    if (lua_isstring(L, 1)) {
        message = lua_tostring(L, 1);
    } else {
        // For error({}) the text is "(error object is a table value)".
        message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
    }
    self->m_errors.push_back(message);

    // Starting from the plain message keeps m_tracebacks in step with m_errors even when
    // debug.traceback is missing or fails.
    std::string trace = message;
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_pushstring(L, message.c_str());
        // Level 2 leaves this handler out of the trace, so it starts at the function that raised
        // the error.
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) {
            trace = lua_tostring(L, -1);
        }
    }
    self->m_tracebacks.push_back(trace);
    lua_settop(L, 1);
    return 1;
}

int LuaTestRunner::run(const std::string& code, const std::string& chunkName)
{
    return m_engine->executeChunk(code.data(), code.size(), const_cast<char*>(chunkName.c_str()));
}

int LuaTestRunner::runFile(const std::string& path)
{
    return m_engine->executeScriptFile(path.c_str());
}

// Takes an expression, not statements: "1+1" runs as "return tostring(1+1)" and gives "2". A
// syntax or run-time error comes back as "<error: ...>" and is not added to m_errors, since the
// pcall has no handler.
std::string LuaTestRunner::eval(const std::string& expression)
{
    lua_State* L = state();
    const int top = lua_gettop(L);
    std::string code = "return tostring(" + expression + ")";
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        result = std::string("<error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?") + ">";
    } else {
        result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    }
    // Only after result has its copy, because Lua may free a string once it is off the stack.
    lua_settop(L, top);
    return result;
}

// Gives 0 for nil and for errors, whose text doesn't parse as a number, so a 0 alone doesn't prove
// the value exists. Precision is limited to the digits tostring prints.
double LuaTestRunner::number(const std::string& expression)
{
    return strtod(eval(expression).c_str(), NULL);
}

// The reference is taken while the function is on the stack; the pop then leaves the stack as it
// was.
int LuaTestRunner::refGlobal(const char* name)
{
    lua_State* L = state();
    lua_getglobal(L, name);
    const int id = toluafix_ref_function(L, -1, 0);
    lua_pop(L, 1);
    return id;
}

// Empty when no error was recorded; otherwise each trace is followed by a newline.
std::string LuaTestRunner::errorText() const
{
    std::string text;
    for (const std::string& trace : m_tracebacks) {
        text += trace;
        text += "\n";
    }
    return text;
}

// Both lists go together because traceback() adds one entry to each per error.
void LuaTestRunner::clearErrors()
{
    m_errors.clear();
    m_tracebacks.clear();
}

// Counts the live table, so comparing it before and after a step shows handlers that were not
// removed.
int LuaTestRunner::functionCount() const
{
    return toluafix_count_entries(state(), TOLUA_REFID_FUNCTION_MAPPING);
}

int LuaTestRunner::trackedCount() const
{
    return toluafix_count_entries(state(), TOLUA_REFID_PTR_MAPPING);
}

// Leaves the wrapped object on top of the stack, where test_newObject returns it.
void LuaTestRunner::pushTracked(engine2d::CCObject* object, const char* typeName)
{
    m_engine->pushCCObject(object, typeName);
}
