#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "../textures/TextureTestFixture.h"
#include "CCGLProgram.h"
#include "CCSprite.h"
#include "CCString.h"
#include "CCTMXLayer.h"
#include "CCTMXMapInfo.h"
#include "CCTMXTiledMap.h"
#include "LogCapture.h"
#include "TMXFixtures.h"

using namespace engine2d;

namespace {

const GLTestContext::Rgba kYellow = {255, 255, 0, 255};

class TMXTiledMapTest : public TextureTest
{
protected:
    // "tiles.png": four 8 x 8 tiles in a row: GID 1 red, 2 green, 3 blue,
    // 4 white on its left half and yellow on its right half.
    void SetUp() override
    {
        TextureTest::SetUp();
        std::vector<unsigned char> px;
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 32; x++) {
                int tile = x / 8;
                if (tile == 0) px.insert(px.end(), {255, 0, 0, 255});
                if (tile == 1) px.insert(px.end(), {0, 255, 0, 255});
                if (tile == 2) px.insert(px.end(), {0, 0, 255, 255});
                if (tile == 3) {
                    if (x % 8 < 4) px.insert(px.end(), {255, 255, 255, 255});
                    else px.insert(px.end(), {255, 255, 0, 255});
                }
            }
        }
        root.write("tiles.png", png(32, 8, px));
        writeSolidPng("big.png", 64, 32, 10, 20, 30);
    }

    static std::string tiles() { return tmx::tileset("tiles.png", 8, 8); }

    CCTMXTiledMap* build(const std::string& text)
    {
        return CCTMXTiledMap::createWithXML(text.c_str(), root.path().c_str());
    }

    // A w x h orthogonal map of 8-pixel tiles with one layer "a".
    CCTMXTiledMap* single(int w, int h, const std::vector<uint32_t>& gids, const std::string& extra = "",
                          const std::string& inner = "")
    {
        return build(tmx::map("orthogonal", w, h, 8, 8, tiles() + tmx::layer("a", w, h, gids, "zlib", extra, inner)));
    }

    static CCPoint cell(int x, int y) { return CCPoint((float)x, (float)y); }

    // Lowest corner of a quad's texture coordinates, in texture pixels, and
    // of its vertices.
    static CCPoint texOrigin(const ccV3F_C4B_T2F_Quad& q, CCTexture2D* t)
    {
        float u = std::min(std::min(q.bl.texCoords.u, q.br.texCoords.u), std::min(q.tl.texCoords.u, q.tr.texCoords.u));
        float v = std::min(std::min(q.bl.texCoords.v, q.br.texCoords.v), std::min(q.tl.texCoords.v, q.tr.texCoords.v));
        return CCPoint(u * t->getPixelsWide(), v * t->getPixelsHigh());
    }
    static CCPoint vertexOrigin(const ccV3F_C4B_T2F_Quad& q)
    {
        return CCPoint(std::min(std::min(q.bl.vertices.x, q.br.vertices.x), std::min(q.tl.vertices.x, q.tr.vertices.x)),
                       std::min(std::min(q.bl.vertices.y, q.br.vertices.y), std::min(q.tl.vertices.y, q.tr.vertices.y)));
    }

    // Checks the layer's bookkeeping against the cells: one quad per
    // non-empty cell in cell order, each drawing its own cell's tile at the
    // cell's place, and every cell sprite pointing at its cell's quad.
    void checkLayer(CCTMXLayer* layer)
    {
        const int w = (int)layer->getLayerSize().width, h = (int)layer->getLayerSize().height;
        ccCArray* index = layer->getAtlasIndexArray();
        CCTextureAtlas* atlas = layer->getTextureAtlas();
        std::vector<unsigned> cells;
        for (int i = 0; i < w * h; i++) {
            if (layer->getTiles()[i] != 0) cells.push_back((unsigned)i);
        }
        ASSERT_EQ(cells.size(), index->num);
        ASSERT_EQ(cells.size(), atlas->getTotalQuads());
        for (unsigned i = 0; i < index->num; i++) {
            unsigned z = (unsigned)(uintptr_t)index->arr[i];
            ASSERT_EQ(cells[i], z) << "entry " << i;
            CCSprite* sprite = (CCSprite*)layer->getChildByTag((int)z);
            if (sprite) {
                EXPECT_EQ(i, sprite->getAtlasIndex()) << "sprite of cell " << z;
                sprite->updateTransform();
            }
            CCRect rect = layer->getTileSet()->rectForGID(layer->getTiles()[z]);
            const ccV3F_C4B_T2F_Quad& q = atlas->getQuads()[i];
            EXPECT_EQ(rect.origin, texOrigin(q, layer->getTexture())) << "tile of cell " << z;
            EXPECT_EQ(layer->positionAt(cell((int)z % w, (int)z / w)), vertexOrigin(q)) << "place of cell " << z;
        }
        unsigned spriteCount = layer->getChildren() ? layer->getChildren()->count() : 0;
        EXPECT_EQ(spriteCount, layer->getDescendants()->count());
    }
};

TEST_F(TMXTiledMapTest, PositionsPerOrientation)
{
    struct Case
    {
        const char* orientation;
        int tw, th;
        CCPoint tile, expected;
    } cases[] = {
        {"orthogonal", 32, 32, CCPoint(0, 0), CCPoint(0, 288)},
        {"orthogonal", 32, 32, CCPoint(9, 9), CCPoint(288, 0)},
        {"isometric", 64, 32, CCPoint(0, 0), CCPoint(288, 288)},
        {"isometric", 64, 32, CCPoint(9, 9), CCPoint(288, 0)},
        {"hexagonal", 32, 32, CCPoint(1, 0), CCPoint(24, 272)},
        {"hexagonal", 32, 32, CCPoint(2, 0), CCPoint(48, 288)},
    };
    std::vector<uint32_t> gids(100, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        CCTMXTiledMap* map = build(tmx::map(c.orientation, 10, 10, c.tw, c.th,
                                            tmx::tileset("big.png", c.tw, c.th) + tmx::layer("a", 10, 10, gids, "gzip")));
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        EXPECT_EQ(c.expected, layer->positionAt(c.tile));
        EXPECT_EQ(CCSize(10.0f * c.tw, 10.0f * c.th), layer->getContentSize());
        EXPECT_EQ(layer->getContentSize(), map->getContentSize());
    }
}

TEST_F(TMXTiledMapTest, ContentScaleFactorAndLayerOffsets)
{
    CCDirector::sharedDirector()->setContentScaleFactor(2.0f);
    std::string text = tmx::map("orthogonal", 2, 2, 8, 8,
                                tiles() + tmx::layer("a", 2, 2, {1, 2, 3, 4}, "", " x=\"1\" y=\"2\""));
    CCTMXTiledMap* map = build(text);
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    EXPECT_EQ(CCPoint(0, 4), layer->positionAt(cell(0, 0)));
    EXPECT_EQ(CCSize(8, 8), layer->getContentSize());
    EXPECT_EQ(CCPoint(4, -8), layer->getPosition()); // (1 x 8, -2 x 8) pixels
    EXPECT_EQ(CCSize(4, 4), layer->tileAt(cell(1, 1))->getContentSize());

    CCDirector::sharedDirector()->setContentScaleFactor(1.0f);
    map = build(tmx::map("isometric", 2, 2, 8, 4, tiles() + tmx::layer("a", 2, 2, {1, 2, 3, 4}, "", " x=\"1\" y=\"2\"")));
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(CCPoint(-4, -6), map->layerNamed("a")->getPosition());
    LogCapture log;
    map = build(tmx::map("hexagonal", 2, 2, 8, 8, tiles() + tmx::layer("a", 2, 2, {1, 2, 3, 4}, "", " x=\"1\"")));
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(CCPointZero, map->layerNamed("a")->getPosition());
    EXPECT_TRUE(log.contains("offset of hexagonal layer"));
}

TEST_F(TMXTiledMapTest, MapBuildsVisibleLayersInOrder)
{
    std::string body = tiles() + tmx::layer("first", 2, 2, {1, 1, 1, 1}) +
                       tmx::layer("hidden", 2, 2, {2, 2, 2, 2}, "", " visible=\"0\"") +
                       tmx::layer("second", 3, 1, {3, 0, 3}, "", " opacity=\"0.5\"") +
                       "<properties><property name=\"p\" value=\"v\"/></properties>";
    std::string text = tmx::map("orthogonal", 3, 2, 8, 8, body) ;
    // The properties element after the layers belongs to nothing.
    text = tmx::map("orthogonal", 3, 2, 8, 8,
                    "<properties><property name=\"p\" value=\"v\"/></properties>"
                    + tmx::tileset("tiles.png", 8, 8, 1, "",
                                   "<tile id=\"1\"><properties><property name=\"k\" value=\"two\"/></properties></tile>")
                    + tmx::layer("first", 2, 2, {1, 1, 1, 1}) + tmx::layer("hidden", 2, 2, {2, 2, 2, 2}, "", " visible=\"0\"")
                    + tmx::layer("second", 3, 1, {3, 0, 3}, "", " opacity=\"0.5\"")
                    + "<objectgroup name=\"g\"><object name=\"o\" x=\"1\" y=\"2\"/></objectgroup>");
    CCTMXTiledMap* map = build(text);
    ASSERT_NE(nullptr, map);
    ASSERT_EQ(2u, map->getChildrenCount());
    CCTMXLayer* first = map->layerNamed("first");
    CCTMXLayer* second = map->layerNamed("second");
    EXPECT_EQ(nullptr, map->layerNamed("hidden"));
    EXPECT_EQ(nullptr, map->layerNamed("nothing"));
    EXPECT_EQ(first, map->getChildByTag(0));
    EXPECT_EQ(second, map->getChildByTag(1));
    EXPECT_EQ(1, second->getZOrder());
    EXPECT_EQ(CCSize(24, 16), map->getContentSize());
    EXPECT_EQ(127, second->tileAt(cell(0, 0))->getOpacity());
    EXPECT_EQ(2u, second->getTextureAtlas()->getTotalQuads());
    EXPECT_EQ(CCSize(3, 2), map->getMapSize());
    EXPECT_EQ(CCSize(8, 8), map->getTileSize());
    EXPECT_EQ(CCTMXOrientationOrtho, map->getMapOrientation());
    EXPECT_STREQ("v", map->propertyNamed("p")->getCString());
    EXPECT_EQ(nullptr, map->propertyNamed("q"));
    ASSERT_NE(nullptr, map->propertiesForGID(2));
    EXPECT_EQ(nullptr, map->propertiesForGID(3));
    ASSERT_NE(nullptr, map->objectGroupNamed("g"));
    EXPECT_EQ(nullptr, map->objectGroupNamed("h"));
    EXPECT_EQ(CCSize(32, 8), first->getTileSet()->m_tImageSize);
    EXPECT_EQ(1u, first->getMinGID());
    EXPECT_EQ(1u, first->getMaxGID());
}

TEST_F(TMXTiledMapTest, MapFromAFile)
{
    root.write("maps/level.tmx", tmx::map("orthogonal", 1, 1, 8, 8, tmx::tileset("../tiles.png", 8, 8)
                                                                         + tmx::layer("a", 1, 1, {2})));
    CCTMXTiledMap* map = CCTMXTiledMap::create("maps/level.tmx");
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(CCRect(8, 0, 8, 8), map->layerNamed("a")->tileAt(cell(0, 0))->getTextureRect());
    EXPECT_EQ(nullptr, CCTMXTiledMap::create("maps/none.tmx"));
}

TEST_F(TMXTiledMapTest, RefusedMaps)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* log;
    } cases[] = {
        {"no tileset", tmx::map("orthogonal", 1, 1, 8, 8, tmx::layer("a", 1, 1, {1})), "no tileset"},
        {"two tilesets in a layer",
         tmx::map("orthogonal", 2, 1, 8, 8, tiles() + tmx::tileset("big.png", 8, 8, 5) + tmx::layer("a", 2, 1, {5, 1})),
         "more than one tileset"},
        {"missing image", tmx::map("orthogonal", 1, 1, 8, 8, tmx::tileset("none.png", 8, 8) + tmx::layer("a", 1, 1, {1})),
         "cannot load the tileset image"},
        {"image narrower than a tile",
         tmx::map("orthogonal", 1, 1, 8, 8, tmx::tileset("tiles.png", 40, 8) + tmx::layer("a", 1, 1, {1})),
         "narrower than one tile"},
        {"no tile size", tmx::map("orthogonal", 1, 1, 8, 8, tmx::tileset("tiles.png", 0, 0) + tmx::layer("a", 1, 1, {1})),
         "no tile size"},
        {"csv", tmx::map("orthogonal", 1, 1, 8, 8, tiles() + "<layer name=\"a\" width=\"1\" height=\"1\"><data encoding=\"csv\">1</data></layer>"),
         "the map is refused"},
        {"not tmx", "this is not xml", "not well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(nullptr, build(c.text));
        EXPECT_TRUE(log.contains(c.log));
    }
}

// A layer of more tiles than one draw of 16-bit indices names (300 x 300,
// some cells empty) is drawn whole: the camera is moved over it so that
// cells of every block of quads, the far corner among them, fall on the
// frame buffer, and each shows its own tile.
class BigTMXLayerTest : public TMXTiledMapTest
{
protected:
    static const int kSide = 300;

    // Red, green or blue by cell, empty now and then, so that a quad drawn
    // from the wrong block shows up as a wrong colour or a hole.
    static uint32_t gidFor(int x, int y)
    {
        if ((x * 7 + y * 13) % 29 == 0) return 0;
        return 1 + (uint32_t)((x + 2 * y) % 3);
    }

    static GLTestContext::Rgba colorOf(uint32_t gid)
    {
        static const GLTestContext::Rgba colors[] = {kBlack, kRed, kGreen, kBlue};
        return colors[gid];
    }

    void SetUp() override
    {
        TMXTiledMapTest::SetUp();
        std::vector<uint32_t> gids(kSide * kSide);
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) gids[(size_t)(x + y * kSide)] = gidFor(x, y);
        }
        map = single(kSide, kSide, gids);
        ASSERT_NE(nullptr, map);
        layer = map->layerNamed("a");
        ASSERT_NE(nullptr, layer);
    }

    // Draws the map moved so that cell (x, y) covers the frame buffer's
    // pixels (64..71, 64..71), and checks the colour of that cell and of its
    // neighbours against the layer's GIDs.
    void expectCellsAround(int x, int y)
    {
        SCOPED_TRACE(testing::Message() << "around cell (" << x << ", " << y << ")");
        CCPoint at = layer->positionAt(cell(x, y));
        map->setPosition(CCPoint(64 - at.x, 64 - at.y));
        GLTestContext::get().reset(0, 0, 0, 1);
        map->visit();
        for (int dy = -3; dy <= 3; dy++) {
            for (int dx = -3; dx <= 3; dx++) {
                int cx = x + dx, cy = y + dy;
                if (cx < 0 || cy < 0 || cx >= kSide || cy >= kSide) continue;
                // Tile y grows downwards, screen y upwards.
                GLTestContext::Rgba seen = pixel(64 + dx * 8 + 4, 64 - dy * 8 + 4);
                EXPECT_TRUE(colorNear(seen, colorOf(layer->tileGIDAt(cell(cx, cy)))))
                    << "cell (" << cx << ", " << cy << ")";
            }
        }
    }

    // The cell whose quad is quad i of the atlas.
    CCPoint cellOfQuad(unsigned int i)
    {
        unsigned int z = (unsigned int)(uintptr_t)layer->getAtlasIndexArray()->arr[i];
        return cell((int)(z % kSide), (int)(z / kSide));
    }

    CCTMXTiledMap* map = nullptr;
    CCTMXLayer* layer = nullptr;
};

TEST_F(BigTMXLayerTest, DrawsEveryBlockOfQuads)
{
    unsigned int used = 0;
    for (int y = 0; y < kSide; y++) {
        for (int x = 0; x < kSide; x++) used += gidFor(x, y) != 0;
    }
    ASSERT_GT(used, 5u * kCCQuadsPerDraw);
    EXPECT_EQ(used, layer->getTextureAtlas()->getTotalQuads());
    checkLayer(layer);

    // One draw per block of quads.
    unsigned int draws = g_uNumberOfDraws;
    map->visit();
    EXPECT_EQ(draws + (used + kCCQuadsPerDraw - 1) / kCCQuadsPerDraw, g_uNumberOfDraws);

    // The far corner (the last quad), the first cell, and the cells on both
    // sides of every block boundary.
    expectCellsAround(kSide - 1, kSide - 1);
    expectCellsAround(0, 0);
    for (unsigned int b = kCCQuadsPerDraw; b < used; b += kCCQuadsPerDraw) {
        CCPoint p = cellOfQuad(b);
        expectCellsAround((int)p.x, (int)p.y);
    }
}

// Cells whose quads lie past the first block change as on a small layer:
// new tiles, changed tiles, removed tiles and cell sprites, also when they
// move quads across a block boundary.
TEST_F(BigTMXLayerTest, TileEditsPastTheFirstBlock)
{
    // An empty cell far in: its new quad moves every later quad up by one.
    int ex = -1, ey = -1;
    for (int i = kSide * kSide - 1; i > 0 && ex < 0; i--) {
        if (gidFor(i % kSide, i / kSide) == 0 && i > 3 * kCCQuadsPerDraw) {
            ex = i % kSide;
            ey = i / kSide;
        }
    }
    ASSERT_GE(ex, 0);
    layer->setTileGID(3, cell(ex, ey));
    EXPECT_EQ(3u, layer->tileGIDAt(cell(ex, ey)));

    // A tile on a block boundary changes; the one after it goes.
    CCPoint boundary = cellOfQuad(2 * kCCQuadsPerDraw);
    uint32_t was = layer->tileGIDAt(boundary);
    layer->setTileGID(was == 1 ? 2 : 1, boundary);
    CCPoint next = cellOfQuad(kCCQuadsPerDraw + 1);
    layer->removeTileAt(next);
    EXPECT_EQ(0u, layer->tileGIDAt(next));

    // A cell sprite past the boundary keeps its quad through later edits.
    CCPoint far = cellOfQuad(4 * kCCQuadsPerDraw + 5);
    CCSprite* sprite = layer->tileAt(far);
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(4u * kCCQuadsPerDraw + 5, sprite->getAtlasIndex());
    layer->removeTileAt(cellOfQuad(3));
    EXPECT_EQ(4u * kCCQuadsPerDraw + 4, sprite->getAtlasIndex());
    layer->setTileGID(3, far);
    EXPECT_EQ(CCRect(16, 0, 8, 8), sprite->getTextureRect());
    checkLayer(layer);

    expectCellsAround(ex, ey);
    expectCellsAround((int)boundary.x, (int)boundary.y);
    expectCellsAround((int)next.x, (int)next.y);
    expectCellsAround((int)far.x, (int)far.y);
    // The sprite's quad is the one drawn for its cell: hiding it leaves a hole.
    sprite->setVisible(false);
    GLTestContext::get().reset(0, 0, 0, 1);
    map->visit();
    EXPECT_TRUE(colorNear(pixel(68, 68), kBlack));
}

// A tile changed past the first block of quads shows at the next visit
// after a draw of the first block alone.
TEST_F(BigTMXLayerTest, EditsPastTheFirstBlockShowAfterADrawOfIt)
{
    map->visit();
    CCPoint edited[] = {cellOfQuad(kCCQuadsPerDraw), cellOfQuad(2 * kCCQuadsPerDraw + 1)};
    for (const CCPoint& at : edited) {
        uint32_t was = layer->tileGIDAt(at);
        layer->setTileGID(was == 1 ? 2 : 1, at);
    }
    CCGLProgram* p = layer->getShaderProgram();
    p->use();
    p->setUniformForModelViewProjectionMatrix();
    layer->getTextureAtlas()->drawNumberOfQuads(kCCQuadsPerDraw, 0);
    for (const CCPoint& at : edited) {
        expectCellsAround((int)at.x, (int)at.y);
    }
}

// A tile changed, added or removed after the layer was drawn, then a draw of
// another part of the layer's atlas (a script drawing a range of it), shows
// at the layer's next visit: in a small layer and past the first block of
// quads of a big one.
TEST_F(TMXTiledMapTest, TileEditsShowAfterADrawOfAnotherPartOfTheAtlas)
{
    struct Case
    {
        const char* name;
        uint32_t gid; // the new GID of cell 3 (0: removed)
        unsigned int partialStart, partialCount;
    } cases[] = {{"changed", 2, 0, 1}, {"removed", 0, 0, 1}, {"changed, later range", 3, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCTMXTiledMap* map = single(5, 1, {1, 1, 0, 1, 1});
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        map->visit();
        if (c.gid) {
            layer->setTileGID(c.gid, cell(3, 0));
        } else {
            layer->removeTileAt(cell(3, 0));
        }
        layer->setTileGID(3, cell(2, 0)); // a new quad: the later ones move up
        CCGLProgram* p = layer->getShaderProgram();
        p->use();
        p->setUniformForModelViewProjectionMatrix();
        layer->getTextureAtlas()->drawNumberOfQuads(c.partialCount, c.partialStart);
        GLTestContext::get().reset(0, 0, 0, 1);
        map->visit();
        const GLTestContext::Rgba want[] = {kRed, kRed, kBlue, c.gid == 2 ? kGreen : c.gid == 3 ? kBlue : kBlack, kRed};
        for (int x = 0; x < 5; x++) {
            EXPECT_TRUE(colorNear(pixel(x * 8 + 4, 4), want[x], 0)) << "cell " << x;
        }
    }
}

// Empty layers are common: such a layer exists, draws nothing and takes
// tiles of the map's first tileset.
TEST_F(TMXTiledMapTest, EmptyLayerIsKept)
{
    CCTMXTiledMap* map = build(tmx::map("orthogonal", 2, 2, 8, 8, tiles() + tmx::tileset("big.png", 8, 8, 10)
                                                                  + tmx::layer("empty", 2, 2, {0, 0, 0, 0})
                                                                  + tmx::layer("full", 2, 2, {10, 10, 10, 10})));
    ASSERT_NE(nullptr, map);
    CCTMXLayer* empty = map->layerNamed("empty");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->getTextureAtlas()->getTotalQuads());
    EXPECT_EQ(1u, empty->getTileSet()->m_uFirstGid);
    EXPECT_EQ(10u, map->layerNamed("full")->getTileSet()->m_uFirstGid);
    empty->setTileGID(3, cell(1, 0));
    EXPECT_EQ(3u, empty->tileGIDAt(cell(1, 0)));
    checkLayer(empty);
    empty->visit();
}

TEST_F(TMXTiledMapTest, TileSpritesAndChanges)
{
    CCTMXTiledMap* map = single(3, 2, {1, 0, 2, 0, 3, 0});
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    EXPECT_EQ(nullptr, layer->tileAt(cell(1, 0)));
    CCSprite* s = layer->tileAt(cell(2, 0));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(s, layer->tileAt(cell(2, 0)));
    EXPECT_EQ(2, s->getTag());
    EXPECT_EQ(layer, s->getBatchNode());
    EXPECT_EQ(CCPointZero, s->getAnchorPoint());
    EXPECT_EQ(CCPoint(16, 8), s->getPosition());
    EXPECT_EQ(1u, s->getAtlasIndex());
    checkLayer(layer);

    // Same GID and flags: nothing changes.
    layer->setTileGID(2, cell(2, 0));
    EXPECT_EQ(s, layer->tileAt(cell(2, 0)));
    checkLayer(layer);

    // A tile before the sprite's cell moves its quad up; removing it moves it back.
    layer->setTileGID(4, cell(1, 0));
    EXPECT_EQ(2u, s->getAtlasIndex());
    checkLayer(layer);
    layer->removeTileAt(cell(1, 0));
    EXPECT_EQ(1u, s->getAtlasIndex());
    checkLayer(layer);

    // A new tile on a cell with a sprite changes the sprite's rectangle.
    layer->setTileGID(3, cell(2, 0));
    EXPECT_EQ(CCRect(16, 0, 8, 8), s->getTextureRect());
    EXPECT_EQ(3u, layer->tileGIDAt(cell(2, 0)));
    checkLayer(layer);

    // GID 0 removes the cell and its sprite.
    s->retain();
    layer->setTileGID(0, cell(2, 0));
    EXPECT_EQ(nullptr, s->getParent());
    EXPECT_EQ(nullptr, layer->getChildByTag(2));
    EXPECT_EQ(0u, layer->tileGIDAt(cell(2, 0)));
    s->release();
    checkLayer(layer);

    // Removing a cell sprite as a child empties its cell.
    CCSprite* first = layer->tileAt(cell(0, 0));
    layer->removeChild(first, true);
    EXPECT_EQ(0u, layer->tileGIDAt(cell(0, 0)));
    checkLayer(layer);
    layer->tileAt(cell(0, 1));
    layer->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(0u, layer->tileGIDAt(cell(0, 1)));
    checkLayer(layer);
}

TEST_F(TMXTiledMapTest, FlagsAreKeptAndReported)
{
    CCTMXTiledMap* map = single(2, 1, {1 | kCCTMXTileVerticalFlag, 2});
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    ccTMXTileFlags flags;
    EXPECT_EQ(1u, layer->tileGIDAt(cell(0, 0), &flags));
    EXPECT_EQ(kCCTMXTileVerticalFlag, flags);
    layer->setTileGID(4, cell(1, 0), kCCTMXTileHorizontalFlag);
    EXPECT_EQ(4u, layer->tileGIDAt(cell(1, 0), &flags));
    EXPECT_EQ(kCCTMXTileHorizontalFlag, flags);
    // Same GID, other flags: the cell changes.
    layer->setTileGID(4, cell(1, 0));
    EXPECT_EQ(4u, layer->getTiles()[1]);
    checkLayer(layer);
}

// Random sequences of cell operations keep the layer's bookkeeping whole.
// A layer's atlas is sized once, from its tiles: as many quads as the layer
// has tiles (room for one in an empty layer), whatever share of the cells
// they fill; tiles set later grow it and are drawn.
TEST_F(TMXTiledMapTest, LayerAtlasIsSizedFromItsTiles)
{
    struct Case
    {
        const char* name;
        int w, h;
        unsigned int every;   // every n-th cell has a tile (0: none)
    };
    const Case cases[] = {{"full", 9, 7, 1}, {"half", 9, 7, 2}, {"sparse", 20, 10, 17}, {"empty", 4, 4, 0},
                          {"one cell", 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> gids((size_t)c.w * c.h, 0);
        unsigned int tiles = 0;
        for (size_t i = 0; c.every && i < gids.size(); i += c.every) {
            gids[i] = 1 + (uint32_t)(i % 4);
            ++tiles;
        }
        CCTMXTiledMap* map = single(c.w, c.h, gids);
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        ASSERT_NE(nullptr, layer);
        EXPECT_EQ(tiles, layer->getTextureAtlas()->getTotalQuads());
        EXPECT_EQ(std::max(tiles, 1u), layer->getTextureAtlas()->getCapacity());
        // Filling every empty cell grows the atlas; each tile is kept.
        for (int y = 0; y < c.h; y++) {
            for (int x = 0; x < c.w; x++) {
                if (layer->tileGIDAt(cell(x, y)) == 0) {
                    layer->setTileGID(2, cell(x, y));
                }
            }
        }
        EXPECT_EQ((unsigned int)(c.w * c.h), layer->getTextureAtlas()->getTotalQuads());
        checkLayer(layer);
        layer->visit();
    }
}

TEST_F(TMXTiledMapTest, RandomOperationsKeepTheInvariants)
{
    std::mt19937 rng(7);
    const int w = 6, h = 5;
    std::vector<uint32_t> gids(w * h);
    for (uint32_t& g : gids) g = rng() % 3 == 0 ? 0 : 1 + rng() % 4;
    CCTMXTiledMap* map = single(w, h, gids);
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    for (int step = 0; step < 400; step++) {
        CCPoint p = cell((int)(rng() % w), (int)(rng() % h));
        switch (rng() % 5) {
        case 0:
            layer->tileAt(p);
            break;
        case 1:
        case 2:
            layer->setTileGID(rng() % 5, p);
            break;
        case 3:
            layer->removeTileAt(p);
            break;
        case 4: {
            CCSprite* s = layer->tileAt(p);
            if (s) layer->removeChild(s, true);
            break;
        }
        }
        checkLayer(layer);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            FAIL() << "after step " << step;
        }
        if (step % 50 == 0) layer->visit();
    }
}

// Edits of cells without sprites are kept aside and made in one pass before
// anything reads the layer: after any run of edits (tiles given, changed
// and removed, with flags, sprites made and removed among them) and any
// read, the layer holds the quads, cells and sprite indexes of a layer
// loaded fresh from its cells, quad for quad. (An edit makes its quad
// through the tile sprite, a load moves one quad per GID to each cell: the
// two agree to the bit, in each orientation and with depths per cell.)
TEST_F(TMXTiledMapTest, EditsKeptAsideLeaveTheLayerOfAFreshLoad)
{
    const uint32_t kFlags[] = {0, kCCTMXTileHorizontalFlag, kCCTMXTileVerticalFlag,
                               kCCTMXTileDiagonalFlag | kCCTMXTileHorizontalFlag};
    const char* kOrientations[] = {"orthogonal", "isometric", "hexagonal"};
    const std::string automaticDepth = "<properties><property name=\"cc_vertexz\" value=\"automatic\"/></properties>";
    for (unsigned int seed = 1; seed <= 9; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const int w = 23, h = 17;
        std::vector<uint32_t> gids(w * h);
        for (uint32_t& g : gids) g = rng() % 3 == 0 ? 0 : (1 + rng() % 4) | kFlags[rng() % 4];
        const char* orientation = kOrientations[seed % 3];
        const std::string inner = seed % 2 ? automaticDepth : "";
        auto single = [&](int w, int h, const std::vector<uint32_t>& gids) {
            return build(tmx::map(orientation, w, h, 8, 8, tiles() + tmx::layer("a", w, h, gids, "zlib", "", inner)));
        };
        CCTMXTiledMap* map = single(w, h, gids);
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        ASSERT_EQ(seed % 2 == 1, layer->usesAutomaticVertexZ());
        for (int round = 0; round < 30; round++) {
            for (int edits = (int)(rng() % 12); edits > 0; edits--) {
                CCPoint p = cell((int)(rng() % w), (int)(rng() % h));
                const unsigned int z = (unsigned int)(p.x + p.y * w);
                CCSprite* sprite = (CCSprite*)layer->getChildByTag((int)z);
                switch (rng() % 6) {
                case 0:
                case 1:
                case 2:
                    // A cell with a sprite keeps its tile unflipped: the
                    // sprite draws no flags.
                    layer->setTileGID(rng() % 5, p, (ccTMXTileFlags)(sprite ? 0 : kFlags[rng() % 4]));
                    break;
                case 3:
                    layer->removeTileAt(p);
                    break;
                case 4:
                    if ((layer->getTiles()[z] & kCCFlipedAll) == 0) layer->tileAt(p);
                    break;
                default:
                    if (sprite) layer->removeChild(sprite, true);
                    break;
                }
            }
            switch (rng() % 4) {
            case 0: layer->getAtlasIndexArray(); break;
            case 1: layer->getTextureAtlas()->getTotalQuads(); break;
            case 2:
                if (layer->getChildren() && layer->getChildren()->count() > 0) {
                    ((CCSprite*)layer->getChildren()->objectAtIndex(0))->getAtlasIndex();
                }
                break;
            default: break;
            }
            map->visit();
            std::vector<uint32_t> now(layer->getTiles(), layer->getTiles() + w * h);
            CCTMXTiledMap* fresh = single(w, h, now);
            ASSERT_NE(nullptr, fresh);
            CCTMXLayer* twin = fresh->layerNamed("a");
            ccCArray* a = layer->getAtlasIndexArray();
            ccCArray* b = twin->getAtlasIndexArray();
            ASSERT_EQ(b->num, a->num) << "round " << round;
            ASSERT_EQ(b->num, layer->getTextureAtlas()->getTotalQuads());
            for (unsigned int i = 0; i < a->num; i++) {
                ASSERT_EQ(b->arr[i], a->arr[i]) << "entry " << i << ", round " << round;
                ASSERT_EQ(0, memcmp(&twin->getTextureAtlas()->getQuads()[i], &layer->getTextureAtlas()->getQuads()[i],
                                    sizeof(ccV3F_C4B_T2F_Quad)))
                    << "quad " << i << ", round " << round;
                CCSprite* sprite = (CCSprite*)layer->getChildByTag((int)(uintptr_t)a->arr[i]);
                if (sprite) {
                    ASSERT_EQ(i, sprite->getAtlasIndex()) << "round " << round;
                }
            }
        }
    }
}

TEST_F(TMXTiledMapTest, DiagonalFlagsRotateAboutTheMiddle)
{
    struct Case
    {
        unsigned flags;
        float rotation;
        bool flipX, flipY;
    } cases[] = {
        {kCCTMXTileDiagonalFlag | kCCTMXTileHorizontalFlag, 90, false, false},
        {kCCTMXTileDiagonalFlag | kCCTMXTileVerticalFlag, 270, false, false},
        {kCCTMXTileDiagonalFlag | kCCTMXTileHorizontalFlag | kCCTMXTileVerticalFlag, 90, true, false},
        {kCCTMXTileDiagonalFlag, 270, true, false},
        {kCCTMXTileHorizontalFlag, 0, true, false},
        {kCCTMXTileVerticalFlag, 0, false, true},
        {kCCTMXTileHorizontalFlag | kCCTMXTileVerticalFlag, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        CCTMXTiledMap* map = single(2, 2, {1, 1, 1, 1});
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        CCSprite* s = layer->tileAt(cell(1, 0));
        // Flags on a cell with a sprite set the sprite up anew.
        layer->setTileGID(4, cell(1, 0), (ccTMXTileFlags)c.flags);
        EXPECT_EQ(c.rotation, s->getRotation());
        EXPECT_EQ(c.flipX, s->isFlipX());
        EXPECT_EQ(c.flipY, s->isFlipY());
        bool diagonal = (c.flags & kCCTMXTileDiagonalFlag) != 0;
        EXPECT_EQ(diagonal ? CCPoint(0.5f, 0.5f) : CCPointZero, s->getAnchorPoint());
        EXPECT_EQ(diagonal ? CCPoint(12, 12) : CCPoint(8, 8), s->getPosition());
    }
}

// A 2 x 2 map drawn into the frame buffer: four tiles, one mirrored, one
// turned; 8-pixel tiles at the origin.
TEST_F(TMXTiledMapTest, DrawsTheTiles)
{
    CCTMXTiledMap* map =
        single(3, 2, {1, 2, 4 | kCCTMXTileDiagonalFlag | kCCTMXTileHorizontalFlag | kCCTMXTileVerticalFlag, 3,
                      4 | kCCTMXTileHorizontalFlag, 4 | kCCTMXTileDiagonalFlag});
    ASSERT_NE(nullptr, map);
    map->visit();
    EXPECT_TRUE(colorNear(pixel(2, 12), kRed));
    EXPECT_TRUE(colorNear(pixel(10, 12), kGreen));
    EXPECT_TRUE(colorNear(pixel(2, 4), kBlue));
    // Mirrored: yellow left, white right.
    EXPECT_TRUE(colorNear(pixel(9, 4), kYellow));
    EXPECT_TRUE(colorNear(pixel(14, 4), kWhite));
    // Turned (transposed, then both mirrors): yellow on top, white below;
    // transposed only: white on top, yellow below.
    EXPECT_TRUE(colorNear(pixel(20, 14), kYellow));
    EXPECT_TRUE(colorNear(pixel(20, 9), kWhite));
    EXPECT_TRUE(colorNear(pixel(20, 6), kWhite));
    EXPECT_TRUE(colorNear(pixel(20, 1), kYellow));
    EXPECT_TRUE(colorNear(pixel(30, 4), kBlack)); // outside the map

    // Released maps keep drawing.
    CCTMXLayer* layer = map->layerNamed("a");
    layer->releaseMap();
    EXPECT_EQ(nullptr, layer->getTiles());
    EXPECT_FALSE(layer->hasCell(cell(0, 0)));
    GLTestContext::get().reset(0, 0, 0, 1);
    map->visit();
    EXPECT_TRUE(colorNear(pixel(2, 12), kRed));
}

TEST_F(TMXTiledMapTest, AutomaticVertexZAndAlphaTest)
{
    // Tile 1 is faint red (alpha 64 of 255), below the alpha threshold 0.5.
    std::vector<unsigned char> px;
    for (int i = 0; i < 64; i++) px.insert(px.end(), {255, 0, 0, 64});
    root.write("faint.png", png(8, 8, px));
    std::string props = "<properties><property name=\"cc_vertexz\" value=\"automatic\"/>"
                        "<property name=\"cc_alpha_func\" value=\"0.5\"/></properties>";
    CCTMXTiledMap* map = build(tmx::map("orthogonal", 2, 3, 8, 8, tmx::tileset("faint.png", 8, 8)
                                                                  + tmx::layer("a", 2, 3, {1, 1, 1, 1, 1, 1}, "", "", props)));
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    EXPECT_TRUE(layer->usesAutomaticVertexZ());
    EXPECT_EQ(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColorAlphaTest),
              layer->getShaderProgram());
    // Quads in cell order: rows 0, 1, 2 lie at -3, -2, -1.
    const float expected[] = {-3, -3, -2, -2, -1, -1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], layer->getTextureAtlas()->getQuads()[i].bl.vertices.z) << i;
    EXPECT_EQ(-3.0f, layer->tileAt(cell(1, 0))->getVertexZ());
    map->visit();
    EXPECT_TRUE(colorNear(pixel(4, 4), kBlack)) << "faint texels are discarded";

    // A fixed vertex z.
    map = build(tmx::map("orthogonal", 1, 1, 8, 8, tiles() + tmx::layer("a", 1, 1, {1}, "", "",
                                                                         "<properties><property name=\"cc_vertexz\" value=\"-7\"/></properties>")));
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(-7, map->layerNamed("a")->getVertexZValue());
    EXPECT_EQ(-7.0f, map->layerNamed("a")->getTextureAtlas()->getQuads()[0].bl.vertices.z);
}

// A layer info's GIDs build one layer; a second layer from the same info
// gets none rather than sharing (and twice freeing) the array.
TEST_F(TMXTiledMapTest, LayerInfoTilesBuildOneLayer)
{
    std::string text = tmx::map("orthogonal", 1, 1, 8, 8, tiles() + tmx::layer("a", 1, 1, {1}));
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), root.path().c_str());
    ASSERT_NE(nullptr, info);
    CCTMXLayerInfo* li = (CCTMXLayerInfo*)info->getLayers()->objectAtIndex(0);
    CCTMXTilesetInfo* ts = (CCTMXTilesetInfo*)info->getTilesets()->objectAtIndex(0);
    CCTMXLayer* layer = CCTMXLayer::create(ts, li, info);
    ASSERT_NE(nullptr, layer);
    EXPECT_FALSE(li->m_bOwnTiles);
    LogCapture log;
    EXPECT_EQ(nullptr, CCTMXLayer::create(ts, li, info));
    EXPECT_TRUE(log.contains("has no tiles"));
    EXPECT_EQ(nullptr, CCTMXLayer::create(NULL, (CCTMXLayerInfo*)CCTMXMapInfo::formatWithXML(text.c_str(), "")->getLayers()->objectAtIndex(0), info));
    ASSERT_TRUE(layer->canSetupTiles());
    layer->setupTiles();
    EXPECT_FALSE(layer->canSetupTiles()) << "set up once";
    EXPECT_EQ(1u, layer->getTextureAtlas()->getTotalQuads());
}

TEST_F(TMXTiledMapTest, PreconditionsAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCTMXTiledMap* map = single(2, 2, {1, 1, 1, 1});
    ASSERT_NE(nullptr, map);
    CCTMXLayer* layer = map->layerNamed("a");
    EXPECT_DEATH(layer->tileGIDAt(cell(2, 0)), "TMXLayer: invalid position");
    EXPECT_DEATH(layer->tileAt(cell(0, -1)), "TMXLayer: invalid position");
    EXPECT_DEATH(layer->setTileGID(1, cell(0, 2)), "TMXLayer: invalid position");
    EXPECT_DEATH(layer->addChild(CCSprite::create()), "addChild: is not supported on CCTMXLayer");
    EXPECT_DEATH(map->layerNamed(""), "Invalid layer name!");
    EXPECT_DEATH(map->objectGroupNamed(""), "Invalid group name!");
    layer->releaseMap();
    EXPECT_DEATH(layer->removeTileAt(cell(0, 0)), "TMXLayer: the tiles map has been released");
}

} // namespace

namespace {

// A tile layer driven by random edits next to a model of what it must hold:
// each cell's GID and the sprite tileAt gave for it, if any. The edits come
// in runs with nothing read between them but the cells, so that sprites
// taken out by every path pile up among the edits kept aside before
// anything settles them.
class LayerModel
{
public:
    LayerModel(CCTMXLayer* layer, int w, int h) : m_layer(layer), m_w(w), m_h(h)
    {
        // The sprites the layer has made so far are the model's too.
        for (int i = 0; i < w * h; i++) {
            m_gids.push_back(layer->getTiles()[i]);
            if (CCSprite* s = (CCSprite*)layer->getChildByTag(i)) {
                s->retain();
                m_sprites[(unsigned)i] = s;
            }
        }
    }
    ~LayerModel()
    {
        for (auto& kv : m_sprites) kv.second->release();
    }

    // One edit, its result checked against the model.
    void step(std::mt19937& rng)
    {
        const int x = (int)(rng() % m_w), y = (int)(rng() % m_h);
        const unsigned z = (unsigned)(x + y * m_w);
        const CCPoint p((float)x, (float)y);
        auto spriteAt = m_sprites.find(z);
        CCSprite* sprite = spriteAt == m_sprites.end() ? nullptr : spriteAt->second;
        switch (rng() % 8) {
        case 0: {
            CCSprite* s = m_layer->tileAt(p);
            ASSERT_EQ(m_gids[z] != 0, s != nullptr) << "cell " << z;
            if (s && sprite) ASSERT_EQ(sprite, s) << "cell " << z;
            if (s && !sprite) {
                s->retain();
                m_sprites[z] = s;
            }
            break;
        }
        case 1: {
            const unsigned gid = rng() % 5;
            m_layer->setTileGID(gid, p);
            m_gids[z] = gid;
            if (gid == 0) gone(z);
            break;
        }
        case 2:
            m_layer->removeTileAt(p);
            m_gids[z] = 0;
            gone(z);
            break;
        case 3:
        case 4:
        case 5:
        case 6: {
            if (m_sprites.empty()) break;
            // A sprite of the model, by every path a script takes one out.
            auto it = m_sprites.begin();
            std::advance(it, rng() % m_sprites.size());
            const unsigned cellOfSprite = it->first;
            CCSprite* s = it->second;
            switch (rng() % 3) {
            case 0: m_layer->removeChild(s, true); break;
            case 1: m_layer->removeChildByTag((int)cellOfSprite, true); break;
            default: s->removeFromParentAndCleanup(true); break;
            }
            m_gids[cellOfSprite] = 0;
            gone(cellOfSprite);
            break;
        }
        default:
            ASSERT_EQ(m_gids[z] & kCCFlippedMask, m_layer->tileGIDAt(p)) << "cell " << z;
            break;
        }
    }

    // The layer against the model: cells, children, descendants.
    void check()
    {
        for (int i = 0; i < m_w * m_h; i++) {
            ASSERT_EQ(m_gids[i], m_layer->tileGIDAt(CCPoint((float)(i % m_w), (float)(i / m_w)))) << "cell " << i;
        }
        ASSERT_EQ(m_sprites.size(), m_layer->getChildrenCount());
        CCArray* descendants = m_layer->getDescendants();
        ASSERT_EQ(m_sprites.size(), descendants->count());
        unsigned i = 0;
        for (auto& kv : m_sprites) {
            ASSERT_EQ(m_layer, kv.second->getParent()) << "cell " << kv.first;
            ASSERT_EQ((int)kv.first, kv.second->getTag());
            ASSERT_EQ(kv.second, m_layer->getChildByTag((int)kv.first));
            ASSERT_EQ(kv.second, descendants->objectAtIndex(i)) << "descendant " << i;
            ++i;
        }
    }

    const std::vector<uint32_t>& gids() const { return m_gids; }

private:
    void gone(unsigned z)
    {
        auto it = m_sprites.find(z);
        if (it == m_sprites.end()) return;
        EXPECT_EQ(nullptr, it->second->getParent()) << "cell " << z;
        EXPECT_EQ(nullptr, it->second->getBatchNode()) << "cell " << z;
        EXPECT_EQ(nullptr, m_layer->getChildByTag((int)z)) << "cell " << z;
        it->second->release();
        m_sprites.erase(it);
    }

    CCTMXLayer* m_layer;
    int m_w, m_h;
    std::vector<uint32_t> m_gids;
    std::map<unsigned, CCSprite*> m_sprites;
};

} // namespace

// Cell sprites taken out by removeChild, by tag, from their parent and with
// their cells, in runs among tiles given, changed and removed: the cells,
// the sprites and the atlas read as the model says, run after run.
TEST_F(TMXTiledMapTest, SpritesTakenOutInRunsKeepTheLayerAsTheModelSays)
{
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const int w = 13, h = 11;
        std::vector<uint32_t> gids(w * h);
        for (uint32_t& g : gids) g = rng() % 4 == 0 ? 0 : 1 + rng() % 4;
        CCTMXTiledMap* map = single(w, h, gids);
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        // Most cells given sprites first, so that runs take many out.
        for (int i = 0; i < w * h; i++) {
            if (rng() % 4 != 0) layer->tileAt(cell(i % w, i / w));
        }
        LayerModel model(layer, w, h);
        for (int round = 0; round < 40; round++) {
            for (int edits = (int)(rng() % 25); edits > 0; edits--) {
                model.step(rng);
                if (HasFatalFailure()) FAIL() << "round " << round;
            }
            if (round % 3 == 0) map->visit();
            model.check();
            checkLayer(layer);
            if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "round " << round;
        }
    }
}

// A layer drawn after sprites and cells were taken out and tiles given in
// runs, nothing read between, draws what a layer loaded with the same cells
// draws, pixel for pixel.
TEST_F(TMXTiledMapTest, RunsOfRemovalsDrawAsTheCellsSetDirectly)
{
    const int w = 12, h = 10;
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed * 31);
        std::vector<uint32_t> gids(w * h);
        for (uint32_t& g : gids) g = 1 + rng() % 4;
        CCTMXTiledMap* map = single(w, h, gids);
        ASSERT_NE(nullptr, map);
        CCTMXLayer* layer = map->layerNamed("a");
        for (int i = 0; i < w * h; i++) {
            if (rng() % 3 != 0) layer->tileAt(cell(i % w, i / w));
        }
        LayerModel model(layer, w, h);
        for (int round = 0; round < 6; round++) {
            for (int edits = 0; edits < 30; edits++) {
                model.step(rng);
                ASSERT_FALSE(HasFatalFailure());
            }
            GLTestContext::get().reset(0, 0, 0, 1);
            map->visit();
            const std::vector<uint8_t> drawn = GLTestContext::get().readPixels(0, 0, w * 8, h * 8);

            CCTMXTiledMap* fresh = single(w, h, model.gids());
            ASSERT_NE(nullptr, fresh);
            GLTestContext::get().reset(0, 0, 0, 1);
            fresh->visit();
            const std::vector<uint8_t> expected = GLTestContext::get().readPixels(0, 0, w * 8, h * 8);
            ASSERT_EQ(expected, drawn) << "round " << round;
        }
    }
}
