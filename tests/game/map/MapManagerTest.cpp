/*
 * Exercises the map manager through its C++ interface, using binary map files built byte by byte
 * in temporary folders. A typical test fills a MapFixture, writes it out with writeMap, may
 * overwrite one file with writeFile, then loads the map and inspects the records, the current grid
 * or the routes found on it. The manager is a single shared instance, so maps and folder settings
 * outlive a test unless TearDown removes them. Saved dynamic blocks take a second path: they go to
 * the writable folder and are preferred over the resource folder's copy on the next load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CMapManager.h"
#include "LogCapture.h"
#include "MapFiles.h"
#include "PipeWaits.h"
#include "TempDir.h"
#include "UniqueFiles.h"

namespace {

// Each test gets a fresh resource root holding its map folders.
class MapManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine2d::CCFileUtils::setResourceRoot(root.path().c_str());
        engine2d::CCFileUtils::setWriteablePath(writable.path().c_str());
    }
    // Runs before the TempDir members are destroyed, so the manager lets go of its maps and the
    // two paths are cleared while the folders still exist.
    void TearDown() override
    {
        // Both names are unloaded whether or not the test loaded them, so unloadMap has to accept
        // a map that is not loaded. A test that loads a map under another name must unload it
        // itself, or the shared manager carries it into the next test.
        mm()->unloadMap("m1");
        mm()->unloadMap("m2");
        engine2d::CCFileUtils::setResourceRoot(nullptr);
        engine2d::CCFileUtils::setWriteablePath(nullptr);
        engine2d::CCPoolManager::purgePoolManager();
    }
    static CMapManager* mm() { return CMapManager::getInstance(); }

    // Writes a complete set of six files, replacing what an earlier call left under that name.
    // Tests that need one damaged file call this first and writeFile second; in the other order
    // the damage would be overwritten.
    void writeMap(const std::string& name, const MapFixture& f)
    {
        const std::string d = "data/map/" + name + "/";
        root.write(d + "index.map", f.mapFile());
        root.write(d + "index.bag", f.bagFile());
        root.write(d + "index.msk", f.mskFile());
        root.write(d + "index.anm", f.anmFile());
        root.write(d + "index.blk", f.blkFile());
        root.write(d + "index.dbk", f.dbkFile());
    }
    void writeFile(const std::string& name, const std::string& file, const std::string& bytes)
    {
        root.write("data/map/" + name + "/" + file, bytes);
    }

    // Two separate folders let a test tell which copy of index.dbk was written or read: shipped
    // files live under root, saved ones under writable, both at the same relative path.
    TempDir root;
    TempDir writable;
};

TEST_F(MapManagerTest, LoadsEveryFile)
{
    MapFixture f;
    f.dyn = {{9, {{3, 1, 7}, {0, 0, 200}}}};
    writeMap("m1", f);
    ASSERT_TRUE(mm()->loadMap("m1"));
    EXPECT_EQ("m1", mm()->currentMapName());

    EXPECT_EQ(4u, mm()->mapInfo("m1")->width);
    const TBackground* bg = mm()->background("m1");
    ASSERT_NE(nullptr, bg);
    EXPECT_EQ(11u, bg->value1);
    EXPECT_EQ(22u, bg->value2);
    // Listed column by column: s1, s2, s3, s4 land at 0, 2, 1, 3.
    EXPECT_EQ((std::vector<std::string>{"a.png", "c.png", "b.png", "d.png"}), bg->names);

    const TMask* mask = mm()->mask("m1");
    ASSERT_EQ(1u, mask->cells.size());
    EXPECT_EQ(4, mask->cells[0].area[3]);
    EXPECT_EQ(5, mask->cells[0].lineK);
    EXPECT_EQ(6, mask->cells[0].lineH);
    EXPECT_EQ("m/k.png", mask->cells[0].imageName);

    const TAnimation* anim = mm()->animation("m1");
    ASSERT_EQ(1u, anim->cells.size());
    EXPECT_EQ(7, anim->cells[0].lineH);
    EXPECT_EQ(8, anim->cells[0].drawType);
    EXPECT_EQ(9, anim->cells[0].order);
    EXPECT_EQ("data/map/pub/fx/fire.anm", anim->cells[0].animName);

    const TDynBlocks* dyn = mm()->dynBlocks("m1");
    ASSERT_EQ(1u, dyn->count(9));
    // 200 does not fit a signed char, where it would read as -56, so the byte is compared as
    // unsigned.
    EXPECT_EQ(200, (unsigned char)dyn->at(9)[1].value);
}

// With the byte after the two sizes set to 1, the file holds a prefix and a suffix instead of a
// list of names. Two columns and one row give b_0_0 and b_1_0, so the column number comes first,
// and "<cur>" turns into the map's own folder.
TEST_F(MapManagerTest, GeneratedBackgroundNamesExpandTheCurrentFolder)
{
    MapFixture f;
    writeMap("m1", f);
    writeFile("m1", "index.bag",
              LEBytes().u32(0xFFFF1234u).u32(1).u32(2).u32(2).u32(1).u8(1).str("<cur>b_").str(".png").bytes());
    ASSERT_TRUE(mm()->loadBackground("m1"));
    EXPECT_EQ((std::vector<std::string>{"data/map/m1/b_0_0.png", "data/map/m1/b_1_0.png"}),
              mm()->background("m1")->names);

    // A long prefix is cut, never overflowing.
    writeFile("m1", "index.bag",
              LEBytes().u32(0xFFFF1234u).u32(1).u32(2).u32(1).u32(1).u8(1).str("<cur>" + std::string(300, 'p')).str(".png").bytes());
    ASSERT_TRUE(mm()->loadBackground("m1"));
    EXPECT_LT(mm()->background("m1")->names[0].size(), 100u);
}

// Each round damages one file of an otherwise good map, so a failed load can be blamed on that
// file alone, and the log must name it.
TEST_F(MapManagerTest, LimitsAndCorruptFilesFail)
{
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        bool loads;
    };
    // The sizes are chosen to sit on a limit or to promise more than the bytes deliver. The large
    // bag claims 2000 * 3000 = 6,000,000 names with nothing behind them, and the large blk 50000 *
    // 38000 = 1,900,000,000 cells. The 2 by 2 blk needs four cells but has just three bytes after
    // its sizes. index.dbk is the lenient one: an empty file loads, and so does one whose only
    // group stops after three of a cell's five bytes (two each for x and y, one for the value).
    std::vector<Case> cases = {
        {"map width at limit", "index.map", LEBytes().u32(0xFFFF2345u).u32(800000).u32(1).bytes(), true},
        {"map width over", "index.map", LEBytes().u32(0xFFFF2345u).u32(800001).u32(1).bytes(), false},
        {"map wrong magic", "index.map", LEBytes().u32(0xFFFF2346u).u32(1).u32(1).bytes(), false},
        {"map cut", "index.map", LEBytes().u32(0xFFFF2345u).u32(1).bytes(), false},
        {"mask count 10000", "index.msk", LEBytes().u32(0xFFFF6789u).u32(10000).bytes(), false},
        {"mask cut after ints", "index.msk", LEBytes().u32(0xFFFF6789u).u32(1).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).bytes(), false},
        {"mask cut in name", "index.msk", LEBytes().u32(0xFFFF6789u).u32(1).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).u16(9).raw("ab").bytes(), false},
        {"bag columns over", "index.bag", LEBytes().u32(0xFFFF1234u).u32(0).u32(0).u32(2001).u32(1).u8(0).bytes(), false},
        {"bag promises more names than bytes", "index.bag", LEBytes().u32(0xFFFF1234u).u32(0).u32(0).u32(2000).u32(3000).u8(0).bytes(), false},
        {"bag listed names cut", "index.bag", LEBytes().u32(0xFFFF1234u).u32(0).u32(0).u32(1).u32(2).u8(0).str("a").raw("x").bytes(), false},
        {"anm wrong magic", "index.anm", LEBytes().u32(0xFFFF1234u).u32(0).bytes(), false},
        {"blk size over", "index.blk", LEBytes().u32(0xFFFF4321u).u32(50001).u32(1).u8(0).bytes(), false},
        {"blk huge but short", "index.blk", LEBytes().u32(0xFFFF4321u).u32(50000).u32(38000).u8(0).bytes(), false},
        {"blk bytes missing", "index.blk", LEBytes().u32(0xFFFF4321u).u32(2).u32(2).u8(0).u8(0).u8(0).bytes(), false},
        {"dbk empty", "index.dbk", "", true},
        {"dbk cut group", "index.dbk", LEBytes().u16(2).u16(1).u16(1).u8(1).bytes(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores all six files, which also undoes the damage of the previous round.
        writeMap("m2", MapFixture());
        writeFile("m2", c.file, c.bytes);
        // A new capture per round keeps a message logged for an earlier case from satisfying the
        // check for this one.
        LogCapture log;
        EXPECT_EQ(c.loads, mm()->loadMap("m2"));
        // The message is expected exactly when the load fails, so a good load must not log it
        // either.
        EXPECT_EQ(!c.loads, log.contains(std::string("cannot load ") + c.file + " of map \"m2\""));
        // Some cases do load; dropping the map keeps their records out of the next round.
        mm()->unloadMap("m2");
    }
    // A missing file fails the load.
    writeMap("m2", MapFixture());
    root.write("data/map/m2/index.dbk.gone", "");
    // An empty index.dbk was accepted above, but an absent one is not. The writable folder holds
    // no saved copy here that could stand in for it.
    std::remove(root.file("data/map/m2/index.dbk").c_str());
    EXPECT_FALSE(mm()->loadMap("m2"));
}

TEST_F(MapManagerTest, FailedLoadKeepsTheCurrentMap)
{
    writeMap("m1", MapFixture());
    ASSERT_TRUE(mm()->loadMap("m1"));
    MapFixture bad;
    bad.width = 800001;
    writeMap("m2", bad);
    EXPECT_FALSE(mm()->loadMap("m2"));
    EXPECT_EQ("m1", mm()->currentMapName());
    EXPECT_FALSE(mm()->isBlock(1, 1));
    std::vector<int> route;
    // This is the check that proves a grid is still in place: isBlock also answers false when
    // there is no current map, whereas findPath then fails.
    EXPECT_TRUE(mm()->findPath(0, 0, 3, 2, false, route));
}

// Cells are stored row by row, so (3, 1) on the grid four cells wide is index 1 * 4 + 3 = 7. The
// block's second cell, (50, 50), lies outside the grid and must be skipped without spoiling the
// first. Removing the block writes 0 into its cell.
TEST_F(MapManagerTest, DynamicBlocksChangeTheCurrentGrid)
{
    MapFixture f;
    f.dyn = {{9, {{3, 1, 7}, {50, 50, 1}}}};
    writeMap("m1", f);
    ASSERT_TRUE(mm()->loadMap("m1"));
    mm()->addDynBlock(9);
    EXPECT_EQ(7, mm()->block("m1")->cells[1 * 4 + 3]);
    EXPECT_TRUE(mm()->isBlock(3, 1));
    mm()->removeDynBlock(9);
    EXPECT_EQ(0, mm()->block("m1")->cells[1 * 4 + 3]);
    mm()->addDynBlock(123); // unknown id: nothing
}

TEST_F(MapManagerTest, DynamicBlocksOpenAndCloseRoutes)
{
    // . # . .
    // . # . .
    // . x . .   x: the only gap in the wall, switched by dynamic blocks
    MapFixture f;
    f.blockCells[0 * 4 + 1] = 1;
    f.blockCells[1 * 4 + 1] = 1;
    // Both blocks cover the same gap cell, 9 with the value 1 and 10 with the value 2, so the test
    // can switch the value without moving the block.
    f.dyn = {{9, {{1, 2, 1}}}, {10, {{1, 2, 2}}}};
    writeMap("m1", f);
    ASSERT_TRUE(mm()->loadMap("m1"));
    std::vector<int> route;
    ASSERT_TRUE(mm()->findPath(0, 0, 3, 0, false, route));
    // The route is a flat list of x, y pairs holding only the turning points: (0,0), (0,2), (2,2),
    // (3,1), (3,0).
    EXPECT_EQ((std::vector<int>{0, 0, 0, 2, 2, 2, 3, 1, 3, 0}), route);   // through the gap
    mm()->addDynBlock(9);
    EXPECT_FALSE(mm()->findPath(0, 0, 3, 0, false, route));
    mm()->removeDynBlock(9);
    ASSERT_TRUE(mm()->findPath(0, 0, 3, 0, false, route));
    // The last pair is the goal, so the second number from the end is its x.
    EXPECT_EQ(3, route[route.size() - 2]);
    // A value other than 1 stops the line probes but not the search.
    mm()->addDynBlock(10);
    EXPECT_TRUE(mm()->findPath(0, 0, 3, 0, false, route));
    // Block 10 is still in place; adding 9 overwrites the shared cell's 2 with 1, and that closes
    // the gap for the search.
    mm()->addDynBlock(9);
    EXPECT_FALSE(mm()->findPath(0, 0, 3, 0, false, route));
}

// Block 7 holds the same cell twice and must come back with both, as saving does not merge
// duplicates. The record is fetched after loadDynBlock, so it shows what the file holds and not
// what loadMap read earlier.
TEST_F(MapManagerTest, SavedBlocksReadBackAndEmptyOnesAreLeftOut)
{
    writeMap("m1", MapFixture());
    ASSERT_TRUE(mm()->loadMap("m1"));
    TDynBlocks blocks;
    blocks[5] = {};
    TDynBlockElem e;
    e.x = 1; e.y = 2; e.value = 3;
    blocks[6] = {e};
    blocks[7] = {e, e};
    ASSERT_TRUE(mm()->saveDynBlock("m1", blocks));
    ASSERT_TRUE(mm()->loadDynBlock("m1"));
    const TDynBlocks* back = mm()->dynBlocks("m1");
    EXPECT_EQ(0u, back->count(5));
    ASSERT_EQ(1u, back->at(6).size());
    EXPECT_EQ(2u, back->at(7).size());
    EXPECT_EQ(2, back->at(6)[0].y);
}

// Saved blocks go to the writable directory, never into the map's shipped
// files (which may be read-only); loading the map reads the saved copy when
// there is one, the shipped file otherwise.
TEST_F(MapManagerTest, SavedBlocksGoToTheWritableFolderAndAreReadBack)
{
    MapFixture f;
    f.dyn = {{9, {{3, 1, 7}}}};
    writeMap("m1", f);
    writeMap("m2", f);
    const std::string shipped = root.read("data/map/m1/index.dbk");
    TDynBlockElem e;
    e.x = 1; e.y = 2; e.value = 3;
    TDynBlocks blocks;
    blocks[6] = {e};

    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only map folder" : "writable map folder");
        // Clears the save of the previous round; otherwise the second round could pass on the
        // first one's file.
        std::filesystem::remove_all(writable.file("data"));
        const auto mode = readOnly ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
                                   : std::filesystem::perms::owner_all;
        // Without write permission an ordinary user cannot create a file in the map folder, so a
        // save that tried would fail. In the writable round such a save would succeed, which is
        // why the shipped bytes are compared as well.
        std::filesystem::permissions(root.file("data/map/m1"), mode);
        ASSERT_TRUE(mm()->saveDynBlock("m1", blocks));
        std::filesystem::permissions(root.file("data/map/m1"), std::filesystem::perms::owner_all);
        EXPECT_EQ(shipped, root.read("data/map/m1/index.dbk"));
        EXPECT_TRUE(writable.exists("data/map/m1/index.dbk"));
        EXPECT_FALSE(writable.exists("data/map/m1/index.dbk.new"));

        ASSERT_TRUE(mm()->loadMap("m1"));
        // A size of one with id 6 shows that the saved copy replaces the shipped blocks: merging
        // would have kept id 9 too.
        ASSERT_EQ(1u, mm()->dynBlocks("m1")->size());
        ASSERT_EQ(1u, mm()->dynBlocks("m1")->count(6));
        EXPECT_EQ(2, mm()->dynBlocks("m1")->at(6)[0].y);
        // Another map without a saved copy reads its own file.
        ASSERT_TRUE(mm()->loadMap("m2"));
        EXPECT_EQ(1u, mm()->dynBlocks("m2")->count(9));
    }

    // A name that leads out of the map folder saves nothing anywhere.
    for (const char* name : {"../m1", "m1/../../x", "/tmp/x", ".."}) {
        EXPECT_FALSE(mm()->saveDynBlock(name, blocks)) << name;
    }
    EXPECT_EQ(shipped, root.read("data/map/m1/index.dbk"));
    EXPECT_FALSE(writable.exists("data/x"));
}

// The file counts a block's cells in 16 bits: a block of more cells is
// refused whole, never saved cut to its first 65535.
TEST_F(MapManagerTest, ABlockOfMoreCellsThanTheFileCountsIsNotSaved)
{
    writeMap("m1", MapFixture());
    ASSERT_TRUE(mm()->loadMap("m1"));
    TDynBlockElem e;
    e.x = 1; e.y = 2; e.value = 3;
    TDynBlocks blocks;
    blocks[6] = {e};
    ASSERT_TRUE(mm()->saveDynBlock("m1", blocks));
    const std::string good = writable.read("data/map/m1/index.dbk");

    // 65536 is one more than 16 bits can count and would wrap to 0. Block 6 in the same table is
    // still valid, yet nothing of the table may be saved and the previous file must stay byte for
    // byte the same.
    blocks[7] = std::vector<TDynBlockElem>(65536, e);
    EXPECT_FALSE(mm()->saveDynBlock("m1", blocks));
    EXPECT_EQ(good, writable.read("data/map/m1/index.dbk"));
    EXPECT_FALSE(writable.exists("data/map/m1/index.dbk.new"));

    // Down to 65535 cells, the largest count that fits, and the same table is accepted.
    blocks[7].pop_back();
    ASSERT_TRUE(mm()->saveDynBlock("m1", blocks));
    ASSERT_TRUE(mm()->loadDynBlock("m1"));
    EXPECT_EQ(65535u, mm()->dynBlocks("m1")->at(7).size());
    EXPECT_EQ(1u, mm()->dynBlocks("m1")->at(6).size());
}

// Every call that works on the current grid has to cope with there being none: lookups and
// searches answer false, and adding a block does nothing.
TEST_F(MapManagerTest, UnloadingTheCurrentMapLeavesNoGrid)
{
    MapFixture f;
    f.dyn = {{9, {{3, 1, 7}}}};
    writeMap("m1", f);
    ASSERT_TRUE(mm()->loadMap("m1"));
    mm()->unloadMap("m1");
    EXPECT_EQ(nullptr, mm()->block("m1"));
    std::vector<int> route;
    EXPECT_FALSE(mm()->findPath(0, 0, 3, 2, false, route));
    EXPECT_FALSE(mm()->isBlock(0, 0));
    mm()->addDynBlock(9); // must not touch freed cells (ASan)
    // Left unset on purpose of the check: only the return value is read, since no blocked cell can
    // be reported.
    int x, y;
    EXPECT_FALSE(mm()->firstBlock(0, 0, 3, 0, x, y));
}

// loadBlock replaces the record of a map that is already current, so lookups must move on to the
// new one. The new grid has all 4 * 3 = 12 cells blocked, while the fixture's own (0, 0) is open,
// so a true answer can only come from the new bytes.
TEST_F(MapManagerTest, ReloadingTheCurrentBlockKeepsTheGridValid)
{
    writeMap("m1", MapFixture());
    ASSERT_TRUE(mm()->loadMap("m1"));
    MapFixture g;
    g.blockCells = std::vector<uint8_t>(12, 1);
    writeFile("m1", "index.blk", g.blkFile());
    ASSERT_TRUE(mm()->loadBlock("m1"));
    EXPECT_TRUE(mm()->isBlock(0, 0)); // reads the new record, not freed memory
}

TEST_F(MapManagerTest, AnimationTemplates)
{
    TAnimationTemp t;
    // This form has a single flag byte, for pingpong, and always loops; the total time is the sum
    // of the frames, 100 + 50 = 150.
    root.write("t0.ani", LEBytes().u32(0x12345678u).u8(1).u32(2).u32(100).str("a").u32(50).str("b").bytes());
    ASSERT_TRUE(mm()->loadAnimTemp(root.file("t0.ani"), t));
    EXPECT_TRUE(t.pingpong);
    EXPECT_TRUE(t.loop);
    EXPECT_EQ(150u, t.allTime);
    ASSERT_EQ(2u, t.frames.size());
    EXPECT_EQ("b", t.frames[1].name);

    // The other leading number announces two flag bytes, so looping can be switched off. The same
    // t is reused: both flags were true before, so the loader has to overwrite them.
    root.write("t1.ani", LEBytes().u32(0x22225678u).u8(0).u8(0).u32(1).u32(5).str("x").bytes());
    ASSERT_TRUE(mm()->loadAnimTemp(root.file("t1.ani"), t));
    EXPECT_FALSE(t.loop);
    EXPECT_FALSE(t.pingpong);

    // Bad magic, cut header, and a frame count far beyond the data.
    root.write("bad.ani", LEBytes().u32(0x12345679u).u8(0).u32(0).bytes());
    root.write("cut.ani", LEBytes().u32(0x12345678u).u8(0).bytes());
    // One frame follows a count of over four billion. The load must fail on the lacking data, and
    // a list sized from the count up front would ask for a huge amount of memory.
    root.write("huge.ani", LEBytes().u32(0x12345678u).u8(0).u32(0xFFFFFFFFu).u32(1).str("a").bytes());
    for (const char* name : {"bad.ani", "cut.ani", "huge.ani", "missing.ani"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(mm()->loadAnimTemp(root.file(name), t));
    }
}

// Only the step between two calls is compared, so the test does not depend on how many ids were
// handed out before.
TEST_F(MapManagerTest, UniqueIdsCount)
{
    int a = mm()->getUniqueId();
    EXPECT_EQ(a + 1, mm()->getUniqueId());
}

} // namespace

// A save makes its temporary file anew under a name of its own: a link left
// at the name earlier versions used is never written through nor followed,
// the saved file is a file of its own, and no temporary file is left. A named
// pipe where a map file belongs is refused without waiting for a writer (a
// helper opens the pipe's second name to write whenever a reader waits in
// its open, which releases it, and counts how often that was needed).
TEST_F(MapManagerTest, SavingAndLoadingNeverGoThroughWhatIsNoPlainFile)
{
    writeMap("m1", MapFixture());
    TempDir outside;
    outside.write("victim", "outside data");
    // Writing any file here creates the map's folder, which must exist before the link can be
    // placed in it.
    writable.write("data/map/m1/keep", "");
    const std::string temp = writable.file("data/map/m1/index.dbk.new");
    ASSERT_EQ(0, symlink(outside.file("victim").c_str(), temp.c_str()));
    TDynBlockElem e;
    e.x = 1; e.y = 2; e.value = 3;
    TDynBlocks blocks;
    blocks[6] = {e};
    ASSERT_TRUE(mm()->saveDynBlock("m1", blocks));
    EXPECT_EQ("outside data", outside.read("victim"));
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report its target as a regular
    // file.
    ASSERT_EQ(0, lstat(writable.file("data/map/m1/index.dbk").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(writable.file("data/map/m1")));
    unlink(temp.c_str());
    ASSERT_TRUE(mm()->loadMap("m1"));
    EXPECT_EQ(1u, mm()->dynBlocks("m1")->count(6));

    const std::string map = root.file("data/map/m1/index.map");
    const std::string handle = root.file("pipe-handle");
    // mkfifo fails on a name that is taken, so the real file goes first. The hard link then gives
    // the same pipe a second name, through which the helper can release a reader stuck on the
    // first.
    std::remove(map.c_str());
    ASSERT_EQ(0, mkfifo(map.c_str(), 0600));
    ASSERT_EQ(0, link(map.c_str(), handle.c_str()));
    std::atomic<bool> done(false);
    // Starts as true so that the final false can only come from loadMap. It is a plain bool
    // because it is read only after the join; done is polled while the thread runs and so has to
    // be atomic.
    bool loaded = true;
    LogCapture log;
    std::thread load([&] {
        loaded = mm()->loadMap("m1");
        done = true;
    });
    // Has to come before the join: if the load did block on the pipe, joining first would hang the
    // test with nobody left to open the other end.
    const int waits = pipeReaderWaits(handle, done);
    load.join();
    EXPECT_EQ(0, waits) << "the load waited on the pipe for a writer";
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(log.contains("no regular file")) << ::testing::PrintToString(log.lines());
}
