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
    loadSample();
    // A self that is not a userdata.
    EXPECT_EQ(1, lua.run("MM.getMaskInfo('m1', 'm1')"));
    EXPECT_NE(std::string::npos, lua.errorText().find("no class at first argument. (forgot ':' expression ?)"));
    // A number is taken as its text; a numeric string as a number.
    EXPECT_EQ("0", lua.eval("#MM:getMaskInfo(12)"));
    EXPECT_EQ("0 0 3 0", lua.eval("table.concat(MM:findPath('0', 0, 3, 0, false), ' ')"));

    // A wrong or missing argument is a script error that names the call,
    // the argument, what it was and what is wanted.
    struct Case {
        const char* call;
        const char* message;
    };
    const std::string pathHint = " (the start cell x1, y1 and the goal cell x2, y2, then true to go straight or "
                                 "false to search around blocked cells)";
    const std::string nameHint = " (the name of a map folder below data/map/, as given to loadMap)";
    const Case cases[] = {
        {"MM:findPath()", "CMapManager:findPath(x1, y1, x2, y2, direct): x1 is missing, a number is wanted"},
        {"MM:findPath(1, 2, 3, 4)", "CMapManager:findPath(x1, y1, x2, y2, direct): direct is missing, a boolean is wanted"},
        {"MM:findPath(1, 2, 3, 4, nil)", "CMapManager:findPath(x1, y1, x2, y2, direct): direct is nil, a boolean is wanted"},
        {"MM:findPath(1, 2, 3, 4, 'yes')", "CMapManager:findPath(x1, y1, x2, y2, direct): direct is a string, a boolean is wanted"},
        {"MM:findPath(1, 'two', 3, 4, false)", "CMapManager:findPath(x1, y1, x2, y2, direct): y1 is a string, a number is wanted"},
        {"MM:findPath(1, 2, {}, 4, false)", "CMapManager:findPath(x1, y1, x2, y2, direct): x2 is a table, a number is wanted"},
        {"MM:findPath(1, 2, 3, nil, false)", "CMapManager:findPath(x1, y1, x2, y2, direct): y2 is nil, a number is wanted"},
        {"MM:findPath(ccp(1, 2), ccp(3, 4), false)", "CMapManager:findPath(x1, y1, x2, y2, direct): x1 is a userdata, a number is wanted"},
        {"MM.findPath(1, 2, 3, 4, false)", "no class at first argument. (forgot ':' expression ?)"},
        {"MM:getMaskInfo()", "CMapManager:getMaskInfo(mapName): the map name is missing, a string is wanted"},
        {"MM:getBackgroundInfo(nil)", "CMapManager:getBackgroundInfo(mapName): the map name is nil, a string is wanted"},
        {"MM:getAnimationInfo({})", "CMapManager:getAnimationInfo(mapName): the map name is a table, a string is wanted"},
        {"MM:getDynBlockInfo(true)", "CMapManager:getDynBlockInfo(mapName): the map name is a boolean, a string is wanted"},
        {"MM:loadAnimTemp()", "CMapManager:loadAnimTemp(path): the path is missing, a string is wanted "
                              "(the whole path of an animation template file)"},
        {"MM.getDynBlockInfo()", "no class at first argument. (forgot ':' expression ?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lua.clearErrors();
        EXPECT_EQ(1, lua.run(std::string("result = ") + c.call));
        std::string message = c.message;
        if (message.find("findPath(") != std::string::npos) message += pathHint;
        if (message.find("(mapName)") != std::string::npos) message += nameHint;
        EXPECT_NE(std::string::npos, lua.errorText().find(message)) << lua.errorText();
        // The same text reaches a pcall.
        EXPECT_EQ(message, lua.eval(std::string("select(2, pcall(function() return ") + c.call + " end))"));
    }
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

// The saved file holds ids, x and y in 16 bits and a value in one byte: a
// table with anything else is refused as a whole (a script error, nothing
// written, the previous save intact) instead of being cut to fit.
TEST_F(MapManagerLuaTest, SaveDynBlockRefusesWhatTheFileCannotHold)
{
    loadSample();
    const std::string saved = "data/map/m1/index.dbk";
    ASSERT_EQ(0, lua.run("MM:saveDynBlock('m1', { [3] = { 4, 5, 6 } })")) << lua.errorText();
    const std::string good = writable.read(saved);
    ASSERT_FALSE(good.empty());
    auto expectGoodSaveKept = [&](const std::string& what) {
        EXPECT_EQ(good, writable.read(saved)) << what;
        EXPECT_FALSE(writable.exists(saved + ".new")) << what;
    };

    // The call as a script wrote it: 65537 would have become 1 (over block
    // 1's cells) and block 2 would have read (4464, 65535, 44).
    EXPECT_EQ(1, lua.run("MM:saveDynBlock('m1', {[1] = {1,2,3}, [65537] = {7,8,9}, [2] = {70000,-1,300}})"));
    EXPECT_NE(std::string::npos, lua.errorText().find("nothing saved")) << lua.errorText();
    EXPECT_NE(std::string::npos, lua.errorText().find("outside 0..65535")) << lua.errorText();
    expectGoodSaveKept("the issue's table");
    lua.clearErrors();

    struct Case {
        const char* table;
        const char* savedAs;   // the block read back as "id: cells", or null: refused
        const char* why;       // a part of the refusal's message
    };
    const Case cases[] = {
        {"{ [0] = { 0, 0, 0 } }", "0: 0 0 0", nullptr},
        {"{ [65535] = { 65535, 65535, 255 } }", "65535: 65535 65535 255", nullptr},
        {"{ [7.9] = { 2.7, 3.2, 4.99 } }", "7: 2 3 4", nullptr},
        {"{ [7] = { '12', '13', '14' } }", "7: 12 13 14", nullptr},
        {"{ [65536] = { 1, 1, 1 } }", nullptr, "block id 65536 is outside 0..65535"},
        {"{ [-1] = { 1, 1, 1 } }", nullptr, "block id -1 is outside 0..65535"},
        {"{ [1/0] = { 1, 1, 1 } }", nullptr, "block id inf is outside"},
        {"{ [4] = { 65536, 1, 1 } }", nullptr, "block 4, cell 1: the x 65536 is outside 0..65535"},
        {"{ [4] = { -1, 1, 1 } }", nullptr, "the x -1 is outside"},
        {"{ [4] = { 1, 1, 1, 1, 65536, 1 } }", nullptr, "block 4, cell 2: the y 65536 is outside"},
        {"{ [4] = { 1, -1, 1 } }", nullptr, "the y -1 is outside"},
        {"{ [4] = { 1, 1, 256 } }", nullptr, "the value 256 is outside 0..255"},
        {"{ [4] = { 1, 1, -1 } }", nullptr, "the value -1 is outside 0..255"},
        {"{ [4] = { 0/0, 1, 1 } }", nullptr, "the x nan is outside"},
        {"{ [4] = { 1, 1, 1/0 } }", nullptr, "the value inf is outside"},
        {"{ [4] = { 'abc', 1, 1 } }", nullptr, "the x is a string, not a number"},
        {"{ [4] = { 1, {}, 1 } }", nullptr, "the y is a table, not a number"},
        {"{ [4] = { 1, 1, true } }", nullptr, "the value is a boolean, not a number"},
        {"{ [5] = { 1, 1, 1 }, [5.5] = { 2, 2, 2 } }", nullptr, "block id 5 is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        lua.clearErrors();
        const int rc = lua.run(std::string("MM:saveDynBlock('m1', ") + c.table + ")");
        if (!c.savedAs) {
            EXPECT_EQ(1, rc);
            EXPECT_NE(std::string::npos, lua.errorText().find(c.why)) << lua.errorText();
            EXPECT_NE(std::string::npos, lua.errorText().find("nothing saved")) << lua.errorText();
            expectGoodSaveKept(c.table);
            continue;
        }
        ASSERT_EQ(0, rc) << lua.errorText();
        ASSERT_TRUE(CMapManager::getInstance()->loadDynBlock("m1"));
        EXPECT_EQ(c.savedAs, lua.eval("(function() local s for id, cells in pairs(MM:getDynBlockInfo('m1')) do "
                                      "s = id .. ': ' .. table.concat(cells, ' ') end return s end)()"));
        // Back to the good save for the next case.
        ASSERT_EQ(0, lua.run("MM:saveDynBlock('m1', { [3] = { 4, 5, 6 } })")) << lua.errorText();
    }

    // A block's cell count is 16 bits too: 65535 cells fit, 65536 do not.
    const char* fill = "function cells(n) local t = {} for i = 1, n do t[3*i-2] = i % 7 t[3*i-1] = 1 t[3*i] = 2 end return t end";
    ASSERT_EQ(0, lua.run(fill)) << lua.errorText();
    lua.clearErrors();
    EXPECT_EQ(1, lua.run("MM:saveDynBlock('m1', { [3] = cells(65536) })"));
    EXPECT_NE(std::string::npos, lua.errorText().find("block 3 has 65536 cells")) << lua.errorText();
    expectGoodSaveKept("65536 cells");
    ASSERT_EQ(0, lua.run("MM:saveDynBlock('m1', { [3] = cells(65535) })")) << lua.errorText();
    ASSERT_TRUE(CMapManager::getInstance()->loadDynBlock("m1"));
    EXPECT_EQ("196605", lua.eval("#MM:getDynBlockInfo('m1')[3]"));
}

} // namespace

// A save that writes nothing tells the script so (an error or a false
// result), as a refused table does: a map name that leads out of the map
// folder, or a map folder that cannot be made (a file in its place), never
// looks like a save that was made.
TEST_F(MapManagerLuaTest, SaveDynBlockThatWritesNothingIsNotReportedAsSaved)
{
    loadSample();
    writable.write("data/map/blocked", "a file where the map folder would go");
    const char* names[] = {"../../outside", "blocked"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        lua.clearErrors();
        const int rc = lua.run(std::string("saved = MM:saveDynBlock('") + name + "', { [3] = { 4, 5, 6 } })");
        const bool reported = rc != 0 || lua.eval("tostring(saved)") == "false";
        EXPECT_TRUE(reported) << "the call returned " << lua.eval("tostring(saved)") << " and raised nothing";
    }
}

// A save whose folder cannot be made says why, with the error.
TEST_F(MapManagerLuaTest, SaveDynBlockNamesTheErrorOfAFolderItCannotMake)
{
    loadSample();
    // A file where the map's folder should be.
    writable.write("data/map/blocked", "a file");
    testing::internal::CaptureStdout();
    const bool saved = CMapManager::getInstance()->saveDynBlock("blocked", TDynBlocks());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(saved);
    EXPECT_NE(std::string::npos, out.find("cannot make the folder of")) << out;
    EXPECT_NE(std::string::npos, out.find(": Not a directory; nothing saved")) << out;
}
