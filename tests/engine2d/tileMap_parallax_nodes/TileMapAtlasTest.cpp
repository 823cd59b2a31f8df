/*
 * Checks tile maps that take their layout from a TGA file, where each cell's red byte picks a tile
 * of the image and 0 leaves the cell empty. The tests write a small map, create the atlas node
 * from it and read back the quads' corners and texture coordinates. Quads exist only for filled
 * cells, so a tile can be changed later but not added to an empty cell. Bad files give a null
 * node, while calls outside the map stop the program.
 */
#include <gtest/gtest.h>

#include "../textures/TextureTestFixture.h"
#include "CCTextureAtlas.h"
#include "CCTileMapAtlas.h"
#include "LogCapture.h"
#include "TGAlib.h"

using namespace engine2d;

namespace {

// Tile images of 8 x 8 tiles and TGA maps written by the tests. A cell's
// red byte is its tile number.
class TileMapAtlasTest : public TextureTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it points the file lookup at this test's root and
        // resets the GL state.
        TextureTest::SetUp();
        writeSolidPng("tiles.png", 64, 16, 255, 255, 255);  // 8 per row, 2 rows
    }
    // A 24-bit map from rows of (r, g, b) cells, row 0 first.
    std::string writeMap(const std::string& name, int w, int h, const std::vector<ccColor3B>& cells)
    {
        std::vector<unsigned char> body;
        for (const ccColor3B& c : cells) {
            // TGA stores a pixel as blue, green, red, so the components are turned round here.
            body.insert(body.end(), {c.b, c.g, c.r});
        }
        root.write(name, makeTga(2, w, h, 24, 0, body));
        return name;
    }
    static ccColor3B red(int r) { return ccc3((GLubyte)r, 0, 0); }
    static ccGridSize at(int x, int y) { return ccg(x, y); }
    // The cell a quad stands on, from its bottom-left corner.
    static std::pair<int, int> cellOf(CCTileMapAtlas* m, unsigned i)
    {
        // Tiles are 8 units wide and high, so a corner at 16, 8 belongs to cell 2, 1. This helper
        // does not fit maps with another tile size.
        const ccV3F_C4B_T2F_Quad& q = m->getTextureAtlas()->getQuads()[i];
        return {(int)(q.bl.vertices.x / 8), (int)(q.bl.vertices.y / 8)};
    }
};

TEST_F(TileMapAtlasTest, QuadsFollowTheColumns)
{
    writeMap("m.tga", 4, 2, {red(1), red(0), red(2), red(0), red(0), red(3), red(0), red(0)});
    CCTileMapAtlas* m = CCTileMapAtlas::create("tiles.png", "m.tga", 8, 8);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(3, m->getItemsToRender());
    EXPECT_EQ(3u, m->getTextureAtlas()->getTotalQuads());
    // The map has tiles at 0,0 and 2,0 in row 0 and at 1,1 in row 1. Going column by column puts
    // the one from row 1 second, where going by rows would put it last.
    EXPECT_EQ(std::make_pair(0, 0), cellOf(m, 0));
    EXPECT_EQ(std::make_pair(1, 1), cellOf(m, 1));
    EXPECT_EQ(std::make_pair(2, 0), cellOf(m, 2));
    EXPECT_TRUE(CCSize(32, 16).equals(m->getContentSize()));
    const ccV3F_C4B_T2F_Quad& q = m->getTextureAtlas()->getQuads()[2];
    // Cell 2, 0 begins at x = 16 and is 8 wide, so its top-right corner is at 24, 8.
    EXPECT_FLOAT_EQ(24.0f, q.tr.vertices.x);
    EXPECT_FLOAT_EQ(8.0f, q.tr.vertices.y);
    EXPECT_EQ(255, q.tl.colors.a);
}

TEST_F(TileMapAtlasTest, TileNumbersPickTheirPartOfTheImage)
{
    writeMap("m.tga", 1, 1, {red(10)});
    CCTileMapAtlas* m = CCTileMapAtlas::create("tiles.png", "m.tga", 8, 8);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(8u, m->getItemsPerRow());
    // Column 2, row 1 of the tile image.
    const ccV3F_C4B_T2F_Quad& q = m->getTextureAtlas()->getQuads()[0];
    // Tile 10 is 1 * 8 + 2. Its left edge is 16 / 64 = 0.25 and its right edge 24 / 64 = 0.375;
    // from top to bottom it runs from 8 / 16 = 0.5 to 1.
    EXPECT_FLOAT_EQ(0.25f, q.bl.texCoords.u);
    EXPECT_FLOAT_EQ(0.375f, q.br.texCoords.u);
    EXPECT_FLOAT_EQ(0.5f, q.tl.texCoords.v);
    EXPECT_FLOAT_EQ(1.0f, q.bl.texCoords.v);
}

TEST_F(TileMapAtlasTest, TilesCanChangeWhereThereAreTiles)
{
    // Only red picks the tile; green and blue are free for the game's own data and must come back
    // unchanged.
    writeMap("m.tga", 2, 1, {ccc3(1, 77, 88), red(0)});
    CCTileMapAtlas* m = CCTileMapAtlas::create("tiles.png", "m.tga", 8, 8);
    ASSERT_NE(nullptr, m);
    ccColor3B v = m->tileAt(at(0, 0));
    EXPECT_EQ(1, v.r);
    EXPECT_EQ(77, v.g);
    EXPECT_EQ(88, v.b);
    m->setTile(red(9), at(1, 0));
    EXPECT_EQ(0, m->tileAt(at(1, 0)).r) << "no quad for an empty cell";
    m->setTile(red(9), at(0, 0));
    EXPECT_EQ(9, m->tileAt(at(0, 0)).r);
    // Tile 9 is column 1 of the second row, so its left edge is at 8 / 64 = 0.125.
    EXPECT_FLOAT_EQ(0.125f, m->getTextureAtlas()->getQuads()[0].bl.texCoords.u);
    // Released: the quads stay.
    m->releaseMap();
    EXPECT_EQ(nullptr, m->getTGAInfo());
    EXPECT_EQ(1u, m->getTextureAtlas()->getTotalQuads());
    // Updating and drawing must both work from the quads alone now that the map is gone.
    m->updateAtlasValues();
    m->visit();
}

TEST_F(TileMapAtlasTest, ContentSizeIsTheMapInTiles)
{
    writeSolidPng("big.png", 64, 32, 255, 255, 255);
    writeMap("m.tga", 10, 5, std::vector<ccColor3B>(50, red(1)));
    CCTileMapAtlas* m = CCTileMapAtlas::create("big.png", "m.tga", 32, 32);
    ASSERT_NE(nullptr, m);
    // 10 cells of 32 give 320 and 5 cells of 32 give 160.
    EXPECT_TRUE(CCSize(320, 160).equals(m->getContentSize()));
    EXPECT_EQ(50, m->getItemsToRender());
}

// A map read three bytes a cell must hold three bytes a cell: grey (one
// byte) maps would be read past their end, 32-bit ones misread.
TEST_F(TileMapAtlasTest, MapsThatAreNot24BitAreRefused)
{
    LogCapture log;
    // The grey and 32-bit maps carry all the bytes their size asks for, so their depth is what
    // rules them out. The short one has 5 of its 4 * 4 * 3 = 48 bytes.
    root.write("grey.tga", makeTga(3, 4, 4, 8, 0, std::vector<unsigned char>(16, 1)));
    root.write("rgba.tga", makeTga(2, 2, 2, 32, 0, std::vector<unsigned char>(16, 1)));
    root.write("short.tga", makeTga(2, 4, 4, 24, 0, std::vector<unsigned char>(5, 1)));
    for (const char* f : {"grey.tga", "rgba.tga", "short.tga", "missing.tga"}) {
        EXPECT_EQ(nullptr, CCTileMapAtlas::create("tiles.png", f, 8, 8)) << f;
    }
    EXPECT_TRUE(log.contains("not a 24-bit TGA map"));
    writeMap("m.tga", 1, 1, {red(1)});
    EXPECT_EQ(nullptr, CCTileMapAtlas::create("missing.png", "m.tga", 8, 8));
    // A tile width of 0 allows no count of tiles per row, so creation has to give up.
    EXPECT_EQ(nullptr, CCTileMapAtlas::create("tiles.png", "m.tga", 0, 8));
}

TEST_F(TileMapAtlasTest, OutsideTheMapIsAStoppingPrecondition)
{
    // In this style the child process runs the test again from its start up to the fatal call,
    // which is the careful choice when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeMap("m.tga", 2, 1, {red(1), red(2)});
    CCTileMapAtlas* m = CCTileMapAtlas::create("tiles.png", "m.tga", 8, 8);
    ASSERT_NE(nullptr, m);
    // The map is 2 cells wide, so 0 and 1 are the valid columns and 2 is the first one outside.
    EXPECT_DEATH(m->tileAt(at(2, 0)), "Invalid position.x");
    // 0 marks an empty cell, and a quad that already exists cannot be turned into one this way.
    EXPECT_DEATH(m->setTile(red(0), at(0, 0)), "R component must be non 0");
    m->releaseMap();
    EXPECT_DEATH(m->tileAt(at(0, 0)), "tgaInfo must not be nil");
}

} // namespace
