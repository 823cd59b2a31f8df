// Classes registered after the script interface (by the client, a test, a
// tool) get the handle rules of every class: fields on their handles last
// while the game holds the object, and new keys on their class tables stay
// in those tables.

#include <gtest/gtest.h>

#include "CCNode.h"
#include "LuaTestRunner.h"
#include "tolua++.h"

using namespace engine2d;

namespace {

// The classes themselves.
class LateNode : public CCNode
{
};
class LateLeaf : public LateNode
{
};

// Two classes the way hand-written registrations make them: LateNode below
// CCNode, LateLeaf below LateNode.
void registerLateClasses(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "LateNode");
    tolua_usertype(L, "LateLeaf");
    tolua_module(L, NULL, 0);
    tolua_beginmodule(L, NULL);
    tolua_cclass(L, "LateNode", "LateNode", "CCNode", NULL);
    tolua_cclass(L, "LateLeaf", "LateLeaf", "LateNode", NULL);
    tolua_endmodule(L);
}

// The metatable event `event` of a registered class, as a C function.
lua_CFunction eventOf(lua_State* L, const char* type, const char* event)
{
    luaL_getmetatable(L, type);
    lua_pushstring(L, event);
    lua_rawget(L, -2);
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    return f;
}

class LateClasses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerLateClasses(runner.state());
        m_parent = CCNode::create();
        m_parent->retain();
        LateLeaf* leaf = new LateLeaf();
        m_parent->addChild(leaf, 0, 5);
        leaf->release();
        runner.pushTracked(m_parent, "CCNode");
        lua_setglobal(runner.state(), "parent");
    }
    void TearDown() override
    {
        m_parent->removeAllChildrenWithCleanup(true);
        m_parent->release();
    }

    LuaTestRunner runner;
    CCNode* m_parent = nullptr;
};

TEST_F(LateClasses, GetTheEventsOfEveryClassBeforeTheNextChunkRuns)
{
    lua_State* L = runner.state();
    const char* events[] = {"__index", "__newindex", "__gc", "__call", "__add", "__sub",
                            "__mul", "__div", "__lt", "__le", "__eq"};
    ASSERT_EQ(0, runner.run("x = 1"));
    for (const char* event : events) {
        for (const char* type : {"LateNode", "LateLeaf", "LuaTestObject"}) {
            EXPECT_EQ(eventOf(L, "CCNode", event), eventOf(L, type, event)) << type << " " << event;
        }
    }
}

TEST_F(LateClasses, FieldsOnTheirHandlesLastWhileTheGameHoldsTheObject)
{
    // The handle comes from a cast: the class gets its rules then at the latest.
    ASSERT_EQ(0, runner.run("local leaf = tolua.cast(parent:getChildByTag(5), 'LateLeaf')\n"
                            "leaf.hp = 2\n"
                            "function LateLeaf:describe() return 'leaf ' .. self.hp end\n"
                            "LateNode.KIND = 'late'\n"));
    ASSERT_EQ(0, runner.run("collectgarbage('collect') collectgarbage('collect')"));
    EXPECT_EQ("LateLeaf", runner.eval("tolua.type(parent:getChildByTag(5))"));
    EXPECT_EQ("2", runner.eval("parent:getChildByTag(5).hp"));
    EXPECT_EQ("leaf 2", runner.eval("parent:getChildByTag(5):describe()"));
    EXPECT_EQ("late", runner.eval("rawget(LateNode, 'KIND')"));
    EXPECT_EQ("nil", runner.eval("rawget(LateLeaf, 'KIND')"));
    EXPECT_EQ("late", runner.eval("parent:getChildByTag(5).KIND"));
}

} // namespace
