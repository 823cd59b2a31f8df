// The map services' table arguments, as scripts pass them, on each
// interpreter: every entry of the blocks table of saveDynBlock is a block the
// file can hold, or the whole table is refused (a script error, nothing
// written, an earlier save left as it was).
#include <gtest/gtest.h>

#include <string>

#include "BindingTestHost.h"
#include "CCFileUtils.h"
#include "CMapManager.h"
#include "TempDir.h"

namespace {

class MapServiceBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine2d::CCFileUtils::setResourceRoot(root.path().c_str());
        engine2d::CCFileUtils::setWriteablePath(writable.path().c_str());
        ASSERT_EQ("", host.run("MM = CMapManager:getInstance()"));
    }
    void TearDown() override
    {
        CMapManager::getInstance()->unloadDynBlock("m1");
        engine2d::CCFileUtils::setResourceRoot(nullptr);
        engine2d::CCFileUtils::setWriteablePath(nullptr);
    }

    // The saved blocks read back, "id: x y value ..." a block, in id order.
    std::string savedBlocks()
    {
        if (!CMapManager::getInstance()->loadDynBlock("m1")) {
            return "(not loaded)";
        }
        std::string out;
        const TDynBlocks* blocks = CMapManager::getInstance()->dynBlocks("m1");
        for (const auto& blk : *blocks) {
            out += (out.empty() ? "" : "; ") + std::to_string(blk.first) + ":";
            for (const TDynBlockElem& e : blk.second) {
                out += " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
                       std::to_string((unsigned char)e.value);
            }
        }
        return out;
    }

    TempDir root;
    TempDir writable;
    BindingTestHost host;
};

TEST_F(MapServiceBindingTest, SaveDynBlockRefusesATableWithAnythingButBlocksWhole)
{
    const std::string saved = "data/map/m1/index.dbk";
    const char* good = "{ [3] = { 4, 5, 6 } }";
    struct Case
    {
        const char* table;
        const char* savedAs;   // the blocks read back, or null: refused
        const char* why;       // a part of the refusal's message
    };
    const Case cases[] = {
        // Keys of the blocks table that are no block id.
        {"{ [1] = { 1, 2, 3 }, gate = { 7, 8, 9 } }", nullptr, "the key \"gate\" is not a block id"},
        {"{ [1] = { 1, 2, 3 }, [true] = { 7, 8, 9 } }", nullptr, "the key true is not a block id"},
        {"{ [1] = { 1, 2, 3 }, [{}] = { 7, 8, 9 } }", nullptr, "the key a table is not a block id"},
        {"{ [1] = { 1, 2, 3 }, ['2'] = { 7, 8, 9 } }", nullptr, "the key \"2\" is not a block id"},
        // Blocks that are no table of cells.
        {"{ [1] = { 1, 2, 3 }, [2] = '7,8,9' }", nullptr, "block 2 is a string, not a table of cells"},
        {"{ [2] = 7 }", nullptr, "block 2 is a number, not a table of cells"},
        {"{ [2] = true }", nullptr, "block 2 is a boolean, not a table of cells"},
        {"{ [2] = print }", nullptr, "block 2 is a function, not a table of cells"},
        // Cell tables with keys that are no element's position.
        {"{ [2] = { 1, 2, 3, x = 4 } }", nullptr, "block 2 has the key \"x\", not the position"},
        {"{ [2] = { 1, 2, 3, [4.5] = 4 } }", nullptr, "block 2 has the key 4.5, not the position"},
        {"{ [2] = { [0] = 9, 1, 2, 3 } }", nullptr, "block 2 has the key 0, not the position"},
        {"{ [2] = { 1, 2, 3, [true] = 4 } }", nullptr, "block 2 has the key true, not the position"},
        {"{ [2] = { [1e300] = 1 } }", nullptr, "more than the 65535 a block holds"},
        // A missing element of a cell counts as 0 wherever the table's length
        // would stop; a cell with none of its elements is no cell the script
        // gave (saved as 0, 0, 0 it would clear the grid's corner).
        {"{ [2] = { 1, nil, 3, nil, nil, 6 } }", "2: 1 0 3 0 0 6", nullptr},
        {"{ [2] = { 1, 2, 3, 4 } }", "2: 1 2 3 4 0 0", nullptr},
        {"{ [2] = { 1, 2, 3, [7] = 4 } }", nullptr, "block 2, cell 2: none of its x, y and value is given"},
        {"{ [2] = { [5] = 8 } }", nullptr, "block 2, cell 1: none of its x, y and value is given"},
        {"{ [2] = { 1, 2, 3, [196605] = 1 } }", nullptr, "block 2, cell 2: none of its x, y and value is given"},
        // What was already right still is.
        {"{ [1] = { 1, 2, 3 }, [2] = { 7, 8, 9 } }", "1: 1 2 3; 2: 7 8 9", nullptr},
        {"{ }", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_EQ("", host.run(std::string("MM:saveDynBlock('m1', ") + good + ")"));
        const std::string before = writable.read(saved);
        ASSERT_FALSE(before.empty());
        const std::string error = host.run(std::string("MM:saveDynBlock('m1', ") + c.table + ")");
        if (!c.savedAs) {
            EXPECT_NE(std::string::npos, error.find(c.why)) << error;
            EXPECT_NE(std::string::npos, error.find("nothing saved")) << error;
            EXPECT_EQ(before, writable.read(saved));
            EXPECT_EQ("3: 4 5 6", savedBlocks());
            // The same refusal through pcall, the way a game catches it.
            EXPECT_EQ("", host.run(std::string("assert(not pcall(MM.saveDynBlock, MM, 'm1', ") + c.table + "))"));
            continue;
        }
        EXPECT_EQ("", error);
        EXPECT_EQ(c.savedAs, savedBlocks());
    }
}

// The cells written are the cells given: a few entries at high positions of
// many blocks' tables do not become millions of cells in memory and on disk.
TEST_F(MapServiceBindingTest, SaveDynBlockWritesNoMoreCellsThanTheTableGives)
{
    ASSERT_EQ("", host.run("MM:saveDynBlock('m1', { [3] = { 4, 5, 6 } })"));
    const std::string before = writable.read("data/map/m1/index.dbk");
    const std::string error = host.run("local t = {} for id = 0, 299 do t[id] = { [196605] = 1 } end "
                                       "MM:saveDynBlock('m1', t)");
    EXPECT_NE(std::string::npos, error.find("cell 1: none of its x, y and value is given")) << error;
    EXPECT_EQ(before, writable.read("data/map/m1/index.dbk"));
    // As many cells as a dense table gives still save.
    ASSERT_EQ("", host.run("local t = {} for id = 0, 9 do local b = {} for i = 1, 3 * 1000 do b[i] = i % 200 end "
                           "t[id] = b end MM:saveDynBlock('m1', t)"));
    EXPECT_EQ(10u * (2 + 1000 * 5 + 2), writable.read("data/map/m1/index.dbk").size());
}

// A table where a map service wants a name, a number or a flag is refused
// by every call, before anything is read or written.
TEST_F(MapServiceBindingTest, EveryMapCallRefusesATableForItsOtherArguments)
{
    const char* const calls[] = {
        "MM:loadMap({})",           "MM:unloadMap({})",          "MM:loadMapInfo({})",
        "MM:loadBackground({})",    "MM:loadMask({})",           "MM:loadAnimation({})",
        "MM:loadBlock({})",         "MM:addDynBlock({})",        "MM:removeDynBlock({})",
        "MM:saveDynBlock({}, {})",  "MM:getDynBlockInfo({})",    "MM:getBackgroundInfo({})",
        "MM:getAnimationInfo({})",  "MM:getMaskInfo({})",        "MM:loadAnimTemp({})",
        "MM:findPath({}, 0, 1, 1, false)", "MM:findPath(0, 0, 1, 1, {})",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE("", host.run(call));
    }
    EXPECT_FALSE(writable.exists("data"));
}

} // namespace
