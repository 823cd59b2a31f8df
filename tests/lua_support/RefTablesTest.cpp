// The reference tables: handler ids for script functions, and tracked engine
// objects whose script handles are invalidated when the objects die.

#include <gtest/gtest.h>

#include "CCLuaEngine.h"
#include "LuaTestRunner.h"
#include "tolua_fix.h"

namespace {

// Checks the two registries of tolua_fix from both sides: C++ calls on the raw Lua state, and
// scripts run in that same state. A function goes in through refGlobal, comes back as an id, and
// is looked up or removed by that id. An object goes in through a push that writes its id to
// m_nLuaID, and leaves either by removal or by its last release, after which its handle is refused
// as self. Each test gets its own fixture, hence its own runner, so ids, records and logged errors
// start afresh.
class RefTables : public ::testing::Test
{
protected:
    lua_State* L() { return runner.state(); }
    LuaTestRunner runner;
};

TEST_F(RefTables, HandlerIdsCountUpAndAreNeverReused)
{
    ASSERT_EQ(0, runner.run("function f() end"));
    const int first = runner.refGlobal("f");
    const int second = runner.refGlobal("f");
    EXPECT_GT(first, 0);
    EXPECT_EQ(first + 1, second) << "the same function registered twice gets two ids";

    lua_pushnumber(L(), 5);
    // Zero can stand for refusal because valid ids are above zero, as checked for the first one.
    EXPECT_EQ(0, toluafix_ref_function(L(), -1, 0)) << "a number is not a function";
    lua_pop(L(), 1);

    toluafix_remove_function_by_refid(L(), first);
    toluafix_remove_function_by_refid(L(), second);
    // If the first id is 1 and the second 2, this one must be 3, although both earlier ids are
    // free by now. It is also the only function left, hence the count of 1 below.
    EXPECT_EQ(second + 1, runner.refGlobal("f")) << "no id consumed by the number, none reused";
    EXPECT_EQ(1, runner.functionCount());
}

TEST_F(RefTables, FunctionLookupAndRelease)
{
    ASSERT_EQ(0, runner.run("function f() return 42 end"));
    const int id = runner.refGlobal("f");
    const int top = lua_gettop(L());

    toluafix_get_function_by_refid(L(), id);
    EXPECT_TRUE(lua_isfunction(L(), -1));
    lua_pop(L(), 1);

    toluafix_remove_function_by_refid(L(), id);
    toluafix_remove_function_by_refid(L(), id);      // twice is harmless
    toluafix_remove_function_by_refid(L(), 999999);  // unknown is harmless
    // A lookup that misses still pushes one value, nil, so the caller pops once whether or not the
    // id was known.
    toluafix_get_function_by_refid(L(), id);
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_pop(L(), 1);
    EXPECT_EQ(top, lua_gettop(L()));
    EXPECT_EQ(0, runner.functionCount());
}

TEST_F(RefTables, IsFunctionFillsTheErrorRecord)
{
    lua_settop(L(), 0);
    lua_pushcfunction(L(), [](lua_State*) { return 0; });
    lua_pushstring(L(), "not a function");
    tolua_Error err;
    EXPECT_EQ(1, toluafix_isfunction(L(), 1, "LUA_FUNCTION", 0, &err));
    // With two values on the stack, index -2 is the same slot as index 1.
    EXPECT_EQ(1, toluafix_isfunction(L(), -2, "LUA_FUNCTION", 0, &err));

    EXPECT_EQ(0, toluafix_isfunction(L(), 2, "LUA_FUNCTION", 0, &err));
    EXPECT_EQ(2, err.index);
    EXPECT_EQ(0, err.array);
    EXPECT_STREQ("[not function]", err.type);

    EXPECT_EQ(0, toluafix_isfunction(L(), 3, "LUA_FUNCTION", 1, &err)) << "a missing argument is an error";
    EXPECT_STREQ("[not function]", err.type);
    lua_settop(L(), 0);
}

TEST_F(RefTables, PushingTwiceRecordsOnceAndYieldsTheSameHandle)
{
    LuaTestObject* object = new LuaTestObject();
    runner.pushTracked(object, "LuaTestObject");
    lua_setglobal(L(), "first");
    EXPECT_EQ(static_cast<int64_t>(object->m_uID), object->m_nLuaID);

    runner.pushTracked(object, "LuaTestObject");
    lua_setglobal(L(), "second");
    EXPECT_EQ("true", runner.eval("rawequal(first, second)"));
    EXPECT_EQ(1, runner.trackedCount());
    EXPECT_EQ(static_cast<double>(object->m_uID), runner.number("first:getLuaID()"));
    // The count is still 1 after two pushes: handles own no reference, so the single release below
    // destroys the object.
    EXPECT_EQ("1", runner.eval("first:retainCount()"));

    // Destroying the object invalidates the handle the scripts still hold.
    object->release();
    EXPECT_EQ(0, runner.trackedCount());
    EXPECT_EQ(1, runner.run("first:retainCount()"));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("invalid 'self' in function 'retainCount'"))
        << runner.errors()[0];
    EXPECT_EQ(0, runner.run("assert(rawequal(first, second)); assert(type(first) == 'userdata')"))
        << "the stale handle stays a valid value";
}

TEST_F(RefTables, ScriptReleasingItsObjectLeavesAStaleHandle)
{
    // The argument o.retain is evaluated before pcall starts, so looking up a method on a stale
    // handle must still work; only the call itself fails.
    const char* script =
        "local o = test.newObject()\n"
        "local before = test.alive()\n"
        "o:release()\n"
        "assert(test.alive() == before - 1, 'destroyed by the release')\n"
        "local ok, err = pcall(o.retain, o)\n"
        "assert(not ok and err:find(\"invalid 'self' in function 'retain'\"), err)\n"
        "assert(test.tracked() == 0)\n";
    EXPECT_EQ(0, runner.run(script)) << runner.errorText();
}

TEST_F(RefTables, RemovalResults)
{
    lua_settop(L(), 0);
    EXPECT_EQ(-1, toluafix_remove_ccobject_by_refid(L(), 0));
    EXPECT_EQ(-2, toluafix_remove_ccobject_by_refid(L(), 123456789));

    LuaTestObject* kept = new LuaTestObject();
    runner.pushTracked(kept, "LuaTestObject");
    lua_setglobal(L(), "kept");
    EXPECT_EQ(0, toluafix_remove_ccobject_by_refid(L(), kept->m_nLuaID));
    // The result is -2 and not the -1 given for id 0, so the removal left the object's m_nLuaID as
    // it was.
    EXPECT_EQ(-2, toluafix_remove_ccobject_by_refid(L(), kept->m_nLuaID)) << "records are gone";
    EXPECT_EQ(1, runner.run("kept:retain()"));

    // A handle that the scripts dropped and the collector took: no box left.
    LuaTestObject* dropped = new LuaTestObject();
    runner.pushTracked(dropped, "LuaTestObject");
    lua_pop(L(), 1);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    // The record was still there, but it did not keep the handle from the collector, which is what
    // sets -3 apart from -2.
    EXPECT_EQ(-3, toluafix_remove_ccobject_by_refid(L(), dropped->m_nLuaID));
    EXPECT_EQ(0, lua_gettop(L())) << "every path leaves the stack as it found it";

    // Their records are gone, so destruction makes no further change.
    kept->release();
    dropped->release();
    EXPECT_EQ(0, runner.trackedCount());
}

TEST_F(RefTables, NullOrUnknownTypePushesNilAndRecordsNothing)
{
    lua_settop(L(), 0);
    int64_t refid = 0;
    EXPECT_EQ(-1, toluafix_pushusertype_ccobject(L(), 7, &refid, NULL, "LuaTestObject"));
    EXPECT_EQ(1, lua_gettop(L()));
    EXPECT_TRUE(lua_isnil(L(), -1));

    LuaTestObject* object = new LuaTestObject();
    EXPECT_EQ(-1, toluafix_pushusertype_ccobject(L(), 7, NULL, object, "LuaTestObject"));
    // A type the bindings never registered: one nil, not nothing, so callers
    // that count their results do not pick up a stale stack slot.
    EXPECT_EQ(-1, toluafix_pushusertype_ccobject(L(), static_cast<int64_t>(object->m_uID), &object->m_nLuaID,
                                                 object, "NoSuchType"));
    // Three refused pushes, one nil each.
    EXPECT_EQ(3, lua_gettop(L()));
    EXPECT_TRUE(lua_isnil(L(), -1));
    EXPECT_EQ(0, object->m_nLuaID);
    EXPECT_EQ(0, runner.trackedCount());
    lua_settop(L(), 0);
    object->release();
}

TEST_F(RefTables, IdsBeyond32BitsAreKeptExactly)
{
    // Object ids are 64-bit; a refid above 2^32 must round-trip through the
    // tables (Lua numbers hold integers up to 2^53 exactly).
    LuaTestObject* object = new LuaTestObject();
    // The low 32 bits of this id are just 3, so a cut to 32 bits anywhere on the way would show in
    // the comparison below.
    const int64_t bigId = (int64_t(1) << 40) + 3;
    lua_settop(L(), 0);
    ASSERT_EQ(0, toluafix_pushusertype_ccobject(L(), bigId, &object->m_nLuaID, object, "LuaTestObject"));
    lua_setglobal(L(), "big");
    EXPECT_EQ(bigId, object->m_nLuaID);
    // The neighbouring id must miss: rounding to single precision would make the two equal and
    // remove the wrong record.
    EXPECT_EQ(-2, toluafix_remove_ccobject_by_refid(L(), bigId + 1));
    EXPECT_EQ(0, toluafix_remove_ccobject_by_refid(L(), bigId));
    EXPECT_EQ(1, runner.run("big:retain()"));
    object->release();
}

} // namespace
