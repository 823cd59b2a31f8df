// The map manager's script interface, called from real scripts through the
// registered bindings.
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
        engine2d::CCFileUtils::setWriteablePath(writable.path().c_str());
        ASSERT_EQ(0, lua.run("MM = CMapManager:getInstance()")) << lua.errorText();
    }
    void TearDown() override
    {
        CMapManager::getInstance()->unloadMap("m1");
        engine2d::CCFileUtils::setResourceRoot(nullptr);
        engine2d::CCFileUtils::setWriteablePath(nullptr);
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
    TempDir writable;
    LuaTestRunner lua;
};

TEST_F(MapManagerLuaTest, TablesHaveTheScriptsShape)
{
    loadSample();
    EXPECT_EQ("11 22 2 2 a.png c.png b.png d.png",
              lua.eval("table.concat(MM:getBackgroundInfo('m1'), ' ')"));
    EXPECT_EQ("4 5 6 m/k.png",
              lua.eval("(function(t) local c = t[1] return c.area[4]..' '..c.lineK..' '..c.lineH..' '..c.imageName end)(MM:getMaskInfo('m1'))"));
    EXPECT_EQ("7 8 9 data/map/pub/fx/fire.anm",
              lua.eval("(function(t) local c = t[1] return c.lineH..' '..c.drawType..' '..c.order..' '..c.animName end)(MM:getAnimationInfo('m1'))"));
    EXPECT_EQ("3 1 200", lua.eval("table.concat(MM:getDynBlockInfo('m1')[9], ' ')"));
    // Maps that are not loaded give empty tables.
    EXPECT_EQ("0 0 0 0", lua.eval("#MM:getBackgroundInfo('zz')..' '..#MM:getMaskInfo('zz')..' '..#MM:getAnimationInfo('zz')..' '..#MM:getDynBlockInfo('zz')"));
    EXPECT_TRUE(lua.errors().empty()) << lua.errorText();
}

TEST_F(MapManagerLuaTest, FindPathFromScripts)
{
    loadSample();
    EXPECT_EQ("0 0 3 0", lua.eval("table.concat(MM:findPath(0, 0, 3, 0, false), ' ')"));
    // Through the blocked middle row: a searched route, start to goal.
    EXPECT_EQ("0 1 3 1", lua.eval("(function(t) return t[1]..' '..t[2]..' '..t[#t-1]..' '..t[#t] end)(MM:findPath(0, 1, 3, 1, 0))"));
    EXPECT_EQ("nil", lua.eval("MM:findPath(0, 0, 0, 0, false)"));
    EXPECT_EQ("nil", lua.eval("MM:findPath(-1, 0, 3, 0, false)"));
    // A non-boolean direct flag counts as true when it is a non-zero number.
    EXPECT_EQ("0 1 3 1", lua.eval("table.concat(MM:findPath(0, 1, 3, 1, 1), ' ')"));
}

TEST_F(MapManagerLuaTest, AnimationTemplatesFromScripts)
{
    root.write("t.ani", LEBytes().u32(0x12345678u).u8(1).u32(2).u32(100).str("a").u32(50).str("b").bytes());
    lua.run("t = MM:loadAnimTemp('" + root.file("t.ani") + "')");
    EXPECT_EQ("150 2 true true 50 b", lua.eval("t.allTime..' '..t.num..' '..tostring(t.pingpong)..' '..tostring(t.loop)..' '..t.infoList[2][1]..' '..t.infoList[2][2]"));
    EXPECT_EQ("nil", lua.eval("MM:loadAnimTemp('missing.ani')"));
}

TEST_F(MapManagerLuaTest, GeneratedBindings)
{
    loadSample();
    EXPECT_EQ("true false", lua.eval("tostring(MM:loadMapInfo('m1'))..' '..tostring(MM:loadMap('nope'))"));
    EXPECT_EQ("m1", CMapManager::getInstance()->currentMapName());
    ASSERT_EQ(0, lua.run("MM:addDynBlock(9)")) << lua.errorText();
    EXPECT_TRUE(CMapManager::getInstance()->isBlock(3, 1));
    ASSERT_EQ(0, lua.run("MM:removeDynBlock(9 + 65536)")) << lua.errorText(); // names no block
    EXPECT_TRUE(CMapManager::getInstance()->isBlock(3, 1));
    ASSERT_EQ(0, lua.run("MM:removeDynBlock(9)")) << lua.errorText();
    EXPECT_FALSE(CMapManager::getInstance()->isBlock(3, 1));
    EXPECT_EQ("1", lua.eval("CMapManager:getUniqueId() - CMapManager:getUniqueId() + 2"));
    // A nil name is the empty text (no such map); wrong kinds are script errors.
    EXPECT_EQ("false", lua.eval("MM:loadMap(nil)"));
    EXPECT_EQ(1, lua.run("MM:loadMap({})"));
    EXPECT_EQ(1, lua.run("MM:saveDynBlock('m1', {}, 1)"));
    EXPECT_EQ(1, lua.run("MM.saveDynBlock(nil, 'm1', {})"));
    ASSERT_EQ(0, lua.run("MM:unloadMap('m1')")) << lua.errorText();
    EXPECT_EQ("nil", lua.eval("MM:findPath(0, 0, 3, 0, false)"));
}

TEST_F(MapManagerLuaTest, ArgumentRules)
{
    // Too few arguments: no result at all.
    EXPECT_EQ("0", lua.eval("select('#', MM:getMaskInfo())"));
    EXPECT_EQ("0", lua.eval("select('#', MM:findPath(1, 2, 3, 4))"));
    // A self that is not a userdata.
    EXPECT_EQ(1, lua.run("MM.getMaskInfo('m1', 'm1')"));
    EXPECT_NE(std::string::npos, lua.errorText().find("no class at first argument. (forgot ':' expression ?)"));
    // A nil map name is refused with a script error instead of crashing.
    lua.clearErrors();
    EXPECT_EQ(1, lua.run("MM:getBackgroundInfo(nil)"));
    EXPECT_NE(std::string::npos, lua.errorText().find("map name expected"));
    // A number is taken as its text.
    EXPECT_EQ("0", lua.eval("#MM:getMaskInfo(12)"));
}

TEST_F(MapManagerLuaTest, SaveDynBlockFromAScriptTable)
{
    loadSample();
    const std::string shipped = root.read("data/map/m1/index.dbk");
    ASSERT_EQ(0, lua.run("MM:saveDynBlock('m1', { [4] = { 1, 2, 3, 3, 2 }, [5] = {} })")) << lua.errorText();
    EXPECT_EQ(shipped, root.read("data/map/m1/index.dbk"));
    EXPECT_TRUE(writable.exists("data/map/m1/index.dbk"));
    ASSERT_TRUE(CMapManager::getInstance()->loadDynBlock("m1"));
    // (5 + 2) / 3 = 2 elements, the missing value counting as 0; empty block left out.
    EXPECT_EQ("1 2 3 3 2 0", lua.eval("table.concat(MM:getDynBlockInfo('m1')[4], ' ')"));
    EXPECT_EQ("nil", lua.eval("MM:getDynBlockInfo('m1')[5]"));
}

} // namespace
