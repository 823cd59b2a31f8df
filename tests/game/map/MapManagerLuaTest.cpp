// The map manager's script entry points, called from real scripts. Until the
// class is registered by the bindings, the test hands the scripts a plain
// userdata as the manager and the entry points as globals.
#include <gtest/gtest.h>

extern "C" {
#include "lua.h"
}

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CMapManager.h"
#include "LuaTestRunner.h"
#include "MapFiles.h"
#include "TempDir.h"

namespace {

class MapManagerLuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine2d::CCFileUtils::setResourceRoot(root.path().c_str());
        lua_State* L = lua.state();
        lua_newuserdata(L, 4);
        lua_setglobal(L, "MM");
        const struct { const char* name; lua_CFunction fn; } fns[] = {
            {"getBackgroundInfo", &CMapManager::getBackgroundInfo_tolua},
            {"getMaskInfo", &CMapManager::getMaskInfo_tolua},
            {"getAnimationInfo", &CMapManager::getAnimationInfo_tolua},
            {"getDynBlockInfo", &CMapManager::getDynBlockInfo_tolua},
            {"loadAnimTemp", &CMapManager::loadAnimTemp_tolua},
            {"findPath", &CMapManager::findPath_tolua},
        };
        for (auto& f : fns) {
            lua_pushcfunction(L, f.fn);
            lua_setglobal(L, f.name);
        }
    }
    void TearDown() override
    {
        CMapManager::getInstance()->unloadMap("m1");
        engine2d::CCFileUtils::setResourceRoot(nullptr);
        engine2d::CCPoolManager::purgePoolManager();
    }
    void loadSample()
    {
        MapFixture f;
        f.blockCells = {0, 0, 0, 0,
                        0, 1, 1, 0,
                        0, 0, 0, 0};
        f.dyn = {{9, {{3, 1, 200}}}};
        const std::string d = "data/map/m1/";
        root.write(d + "index.map", f.mapFile());
        root.write(d + "index.bag", f.bagFile());
        root.write(d + "index.msk", f.mskFile());
        root.write(d + "index.anm", f.anmFile());
        root.write(d + "index.blk", f.blkFile());
        root.write(d + "index.dbk", f.dbkFile());
        ASSERT_TRUE(CMapManager::getInstance()->loadMap("m1"));
    }

    TempDir root;
    LuaTestRunner lua;
};

TEST_F(MapManagerLuaTest, TablesHaveTheScriptsShape)
{
    loadSample();
    EXPECT_EQ("11 22 2 2 a.png c.png b.png d.png",
              lua.eval("table.concat(getBackgroundInfo(MM, 'm1'), ' ')"));
    EXPECT_EQ("4 5 6 m/k.png",
              lua.eval("(function(t) local c = t[1] return c.area[4]..' '..c.lineK..' '..c.lineH..' '..c.imageName end)(getMaskInfo(MM, 'm1'))"));
    EXPECT_EQ("7 8 9 data/map/pub/fx/fire.anm",
              lua.eval("(function(t) local c = t[1] return c.lineH..' '..c.drawType..' '..c.order..' '..c.animName end)(getAnimationInfo(MM, 'm1'))"));
    EXPECT_EQ("3 1 200", lua.eval("table.concat(getDynBlockInfo(MM, 'm1')[9], ' ')"));
    // Maps that are not loaded give empty tables.
    EXPECT_EQ("0 0 0 0", lua.eval("#getBackgroundInfo(MM, 'zz')..' '..#getMaskInfo(MM, 'zz')..' '..#getAnimationInfo(MM, 'zz')..' '..#getDynBlockInfo(MM, 'zz')"));
    EXPECT_TRUE(lua.errors().empty()) << lua.errorText();
}

TEST_F(MapManagerLuaTest, FindPathFromScripts)
{
    loadSample();
    EXPECT_EQ("0 0 3 0", lua.eval("table.concat(findPath(MM, 0, 0, 3, 0, false), ' ')"));
    // Through the blocked middle row: a searched route, start to goal.
    EXPECT_EQ("0 1 3 1", lua.eval("(function(t) return t[1]..' '..t[2]..' '..t[#t-1]..' '..t[#t] end)(findPath(MM, 0, 1, 3, 1, 0))"));
    EXPECT_EQ("nil", lua.eval("findPath(MM, 0, 0, 0, 0, false)"));
    EXPECT_EQ("nil", lua.eval("findPath(MM, -1, 0, 3, 0, false)"));
    // A non-boolean direct flag counts as true when it is a non-zero number.
    EXPECT_EQ("0 1 3 1", lua.eval("table.concat(findPath(MM, 0, 1, 3, 1, 1), ' ')"));
}

TEST_F(MapManagerLuaTest, AnimationTemplatesFromScripts)
{
    root.write("t.ani", LEBytes().u32(0x12345678u).u8(1).u32(2).u32(100).str("a").u32(50).str("b").bytes());
    lua.run("t = loadAnimTemp(MM, '" + root.file("t.ani") + "')");
    EXPECT_EQ("150 2 true true 50 b", lua.eval("t.allTime..' '..t.num..' '..tostring(t.pingpong)..' '..tostring(t.loop)..' '..t.infoList[2][1]..' '..t.infoList[2][2]"));
    EXPECT_EQ("nil", lua.eval("loadAnimTemp(MM, 'missing.ani')"));
}

TEST_F(MapManagerLuaTest, ArgumentRules)
{
    // Too few arguments: no result at all.
    EXPECT_EQ("0", lua.eval("select('#', getMaskInfo(MM))"));
    EXPECT_EQ("0", lua.eval("select('#', findPath(MM, 1, 2, 3, 4))"));
    // A self that is not a userdata.
    EXPECT_EQ(1, lua.run("getMaskInfo('m1', 'm1')"));
    EXPECT_NE(std::string::npos, lua.errorText().find("no class at first argument. (forgot ':' expression ?)"));
    // A nil map name is refused with a script error instead of crashing.
    lua.clearErrors();
    EXPECT_EQ(1, lua.run("getBackgroundInfo(MM, nil)"));
    EXPECT_NE(std::string::npos, lua.errorText().find("map name expected"));
    // A number is taken as its text.
    EXPECT_EQ("0", lua.eval("#getMaskInfo(MM, 12)"));
}

TEST_F(MapManagerLuaTest, SaveDynBlockFromAScriptTable)
{
    loadSample();
    lua_State* L = lua.state();
    ASSERT_EQ(0, lua.run("blocks = { [4] = { 1, 2, 3, 3, 2 }, [5] = {} }"));
    lua_getglobal(L, "blocks");
    CMapManager::getInstance()->saveDynBlock("m1", lua_gettop(L));
    lua_pop(L, 1);
    ASSERT_TRUE(CMapManager::getInstance()->loadDynBlock("m1"));
    // (5 + 2) / 3 = 2 elements, the missing value counting as 0; empty block left out.
    EXPECT_EQ("1 2 3 3 2 0", lua.eval("table.concat(getDynBlockInfo(MM, 'm1')[4], ' ')"));
    EXPECT_EQ("nil", lua.eval("getDynBlockInfo(MM, 'm1')[5]"));
}

} // namespace
