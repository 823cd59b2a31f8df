// Typed reads and table handles of lua_tinker, on a bare interpreter state.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "LuaTinker.h"

extern "C" {
#include "lualib.h"
}

namespace {

// Each test gets an interpreter of its own. Handles declared in a test body are destroyed before
// the fixture's destructor closes the state, so dropping one can still touch the stack.
class LuaTinker : public ::testing::Test
{
protected:
    LuaTinker() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaTinker() override { lua_close(L); }

    // Pushes the value of a Lua expression.
    void pushExpr(const std::string& expr)
    {
        // The prefix turns an expression into a chunk with one result: "2^31" runs as "return
        // 2^31". A failed check leaves only this helper, so the caller carries on with Lua's error
        // message on top of the stack.
        std::string code = "return " + expr;
        ASSERT_EQ(0, luaL_loadstring(L, code.c_str()));
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
    }

    // The value is popped before it is returned, which keeps the stack level over many reads. That
    // suits numbers and booleans; a string pointer could outlive its string, so the string checks
    // push and read by themselves.
    template <typename T> T readExpr(const std::string& expr)
    {
        pushExpr(expr);
        T value = lua_tinker::read<T>(L, -1);
        lua_pop(L, 1);
        return value;
    }

    lua_State* L;
};

TEST_F(LuaTinker, NumberConversions)
{
    struct Case { const char* expr; int asInt; unsigned asUInt; unsigned char asByte; unsigned short asShort; };
    // Fractions are cut towards zero and the int and unsigned reads clamp to their range, with NaN
    // and non-numbers giving 0. The narrow reads keep the low bits of the clamped int: 70000 gives
    // 70000 - 65536 = 4464 as a short and 112 as a byte, while 2^40 clamps to INT_MAX and so gives
    // 65535 and 255.
    const Case cases[] = {
        {"300", 300, 300u, 44, 300},
        {"-1", -1, 0u, 255, 65535},
        {"5.9", 5, 5u, 5, 5},
        {"-5.9", -5, 0u, 251, 65531},
        {"70000", 70000, 70000u, 112, 4464},
        {"2^31", INT_MAX, 2147483648u, 255, 65535},
        {"-2^31 - 10", INT_MIN, 0u, 0, 0},
        {"2^40", INT_MAX, 4294967295u, 255, 65535},
        {"0/0", 0, 0u, 0, 0},
        {"'12'", 12, 12u, 12, 12},
        {"'x'", 0, 0u, 0, 0},
        {"nil", 0, 0u, 0, 0},
        {"{}", 0, 0u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(c.asInt, readExpr<int>(c.expr));
        EXPECT_EQ(c.asUInt, readExpr<unsigned int>(c.expr));
        EXPECT_EQ(c.asByte, readExpr<unsigned char>(c.expr));
        EXPECT_EQ(c.asShort, readExpr<unsigned short>(c.expr));
    }
}

TEST_F(LuaTinker, BooleanAndStringReads)
{
    // Truth here follows the number, not Lua's own rule, under which 0 and 'abc' would both count
    // as true.
    const std::map<std::string, bool> booleans = {
        {"0", false}, {"0.5", true}, {"'1'", true}, {"nil", false}, {"true", true},
        {"false", false}, {"'abc'", false}, {"-3", true},
    };
    for (const auto& c : booleans) {
        EXPECT_EQ(c.second, readExpr<bool>(c.first)) << c.first;
    }

    // The strings stay on the stack while they are compared, since the pointers belong to Lua.
    pushExpr("'text'");
    EXPECT_STREQ("text", lua_tinker::read<const char*>(L, -1));
    pushExpr("12");
    EXPECT_STREQ("12", lua_tinker::read<const char*>(L, -1));
    pushExpr("{}");
    EXPECT_EQ(nullptr, lua_tinker::read<const char*>(L, -1));
    lua_settop(L, 0);
}

TEST_F(LuaTinker, HandleRemovesItsTableAtTheLastDrop)
{
    {
        lua_tinker::table first(L);
        EXPECT_EQ(1, lua_gettop(L));
        {
            // A copy shares the counted object and pushes no second table.
            lua_tinker::table copy = first;
            EXPECT_EQ(2, copy.m_obj->m_ref);
        }
        EXPECT_EQ(1, lua_gettop(L)) << "the first drop keeps the table";
    }
    EXPECT_EQ(0, lua_gettop(L)) << "the second drop removes it";
}

TEST_F(LuaTinker, BuilderLeavesExactlyThePushedTable)
{
    // A C function that builds a table, fills it and returns it.
    lua_pushstring(L, "below");
    {
        lua_tinker::table result(L);
        result.set("name", "map");
        result.set(1, 7);
        result.set(2.0, true);
        result.set("size", static_cast<unsigned short>(513));
        lua_tinker::table inner(L);
        inner.set("x", 3u);
        result.set("inner", inner);
        // The stack now holds "below", result, inner and the pushed copy. Leaving the block drops
        // inner and then result from under the copy, which sinks from index 4 to 2.
        lua_tinker::push(L, result);
    }
    ASSERT_EQ(2, lua_gettop(L));
    ASSERT_TRUE(lua_istable(L, 2));
    lua_setglobal(L, "t");
    luaL_dostring(L, "return t.name == 'map' and t[1] == 7 and t[2] == true and t.size == 513 and t.inner.x == 3");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

TEST_F(LuaTinker, HandleFollowsItsTableWhenTheStackShifts)
{
    lua_tinker::table t(L);
    lua_pushstring(L, "inserted below");
    // The table moves from index 1 to 2 without the handle being told; after the next access its
    // stored index is 2.
    lua_insert(L, 1);
    t.set("k", 5);
    EXPECT_EQ(2, t.m_obj->m_index);
    EXPECT_EQ(5, t.get<int>("k"));
    lua_getfield(L, 2, "k");
    EXPECT_EQ(5, lua_tonumber(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(2, lua_gettop(L));
}

TEST_F(LuaTinker, LostTableReadsAsNothing)
{
    lua_tinker::table t(L);
    t.set(1, 200);
    lua_settop(L, 0);  // someone else dropped the table
    t.set(2, 1);
    // Writing through the lost handle must neither raise nor leave a half-pushed key or value
    // behind.
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_EQ(0, t.get<unsigned char>(1));
    EXPECT_EQ(0, lua_gettop(L));
    bool first = true;
    EXPECT_FALSE(t.can_get_next(first));
    lua_tinker::push(L, t);
    EXPECT_TRUE(lua_isnil(L, -1)) << "a lost table pushes nil";
    lua_settop(L, 0);
}

TEST_F(LuaTinker, NarrowGetsByNumberKey)
{
    pushExpr("{300, 70000, -1}");
    // The table stays on the stack under the handle's care, which is why the depth is still 1 at
    // the end.
    lua_tinker::table t = lua_tinker::pop<lua_tinker::table>(L);
    EXPECT_EQ(44, t.get<unsigned char>(1));
    EXPECT_EQ(4464, t.get<unsigned short>(2));
    EXPECT_EQ(255, t.get<unsigned char>(3));
    EXPECT_EQ(0, t.get<unsigned char>(4));
    EXPECT_EQ(1, lua_gettop(L));
}

TEST_F(LuaTinker, IterationVisitsEveryPair)
{
    // Something below the table puts it at index 2, so the handle cannot pass by assuming the
    // bottom slot.
    lua_pushnumber(L, 1);
    pushExpr("{a = 1, b = 2, [3] = 4}");
    lua_tinker::table t(L, -1);
    std::map<std::string, int> seen;
    bool first = true;
    // Each successful step leaves the key with its value above it. The body must pop the value and
    // leave the key on top, because the next step continues from that key; the last step removes
    // it, so the depth returns to 2.
    while (t.can_get_next(first)) {
        const int value = lua_tinker::read<int>(L, -1);
        lua_pop(L, 1);
        lua_pushvalue(L, -1);  // convert a copy of the key, not the key itself
        // lua_tostring changes a number in place: the key 3 would become "3", which is not in the
        // table, and the traversal would fail.
        seen[lua_tostring(L, -1)] = value;
        lua_pop(L, 1);
    }
    EXPECT_EQ((std::map<std::string, int>{{"a", 1}, {"b", 2}, {"3", 4}}), seen);
    EXPECT_EQ(2, lua_gettop(L));
}

TEST_F(LuaTinker, EmptyTableIterationLeavesTheStack)
{
    lua_tinker::table t(L);
    const int top = lua_gettop(L);
    bool first = true;
    EXPECT_FALSE(t.can_get_next(first));
    // The flag is cleared even when there was no pair to visit.
    EXPECT_FALSE(first);
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(LuaTinker, NonTableIndexGivesAnInvalidHandle)
{
    lua_pushnumber(L, 3);
    {
        lua_tinker::table t(L, -1);
        EXPECT_FALSE(t.valid());
        t.set("k", 1);  // would be a raised error on a number
        EXPECT_EQ(0, t.get<int>("k"));
    }
    EXPECT_EQ(1, lua_gettop(L)) << "an invalid handle removes nothing";
    lua_tinker::table empty;
    EXPECT_FALSE(empty.valid());
    lua_tinker::push(L, empty);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

} // namespace
