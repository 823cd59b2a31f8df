/*
 * Checks what the map parser makes of TMX text: the fields it fills, the input it refuses and the
 * containers it writes to. Text comes from the tmx builders or is written out by hand, goes in
 * through formatWithXML() or formatWithTMXFile(), and is read back from the info objects. A
 * refused map shows as a null result together with a log line. The last test calls the element
 * handlers directly, in an order and with containers that a parse would not give. The fixture
 * resets the file utilities around each test, because the resource root is shared static state.
 */
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "CCTMXMapInfo.h"
#include "LogCapture.h"
#include "TMXFixtures.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// Points the resource root at a temporary directory for the length of one test and offers short
// ways to read the parsed objects.
class TMXMapInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The purge comes first so that the new root is not mixed with state left by an earlier
        // test.
        CCFileUtils::purgeFileUtils();
        CCFileUtils::setResourceRoot(root.path().c_str());
        // Some tests ask for missing files on purpose, which must not bring up a message.
        CCFileUtils::setPopupNotify(false);
    }
    void TearDown() override
    {
        // The parsed maps are autoreleased, so emptying the pools is what frees them; this happens
        // before the file utilities are reset.
        CCPoolManager::purgePoolManager();
        CCFileUtils::purgeFileUtils();
        // The root is static and would otherwise still name this test's directory after the
        // fixture is gone.
        CCFileUtils::setResourceRoot(NULL);
    }

    // A 2 x 2 orthogonal map of 32-pixel tiles around the body.
    static std::string small(const std::string& body)
    {
        // A 2 x 2 layer needs four GIDs, which is 16 bytes once decoded. The cases with wrong data
        // lengths below are measured against that.
        return tmx::map("orthogonal", 2, 2, 32, 32, tmx::tileset("tiles.png", 32, 32) + body);
    }

    static const char* str(CCDictionary* d, const char* key)
    {
        CCString* s = d ? dynamic_cast<CCString*>(d->objectForKey(std::string(key))) : NULL;
        return s ? s->getCString() : "<none>";
    }

    // The cast and the index are unchecked, so the caller must know that layer i exists.
    static CCTMXLayerInfo* layerAt(CCTMXMapInfo* info, unsigned i)
    {
        return (CCTMXLayerInfo*)info->getLayers()->objectAtIndex(i);
    }

    TempDir root;
};

// Of the values tried for visible only "0" hides the layer; the word "false" does not. Opacity is
// scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, while 2 gives 510, or 0x1FE,
// whose low byte is 254.
TEST_F(TMXMapInfoTest, LayerAttributes)
{
    struct Case
    {
        const char* extra;
        bool visible;
        int opacity;
    } cases[] = {
        {"", true, 255},
        {" visible=\"false\"", true, 255},
        {" visible=\"1\"", true, 255},
        {" visible=\"0\"", false, 255},
        {" opacity=\"0.5\"", true, 127},
        {" opacity=\"1\"", true, 255},
        {" opacity=\"0\"", true, 0},
        {" opacity=\"2\"", true, 254},    // low byte of 510
        {" opacity=\"1e300\"", true, 0},  // saturated, not undefined
        {" opacity=\"nan\"", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(small(tmx::layer("a", 2, 2, {1, 0, 0, 1}, "", c.extra)).c_str(), "");
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(c.visible, layerAt(info, 0)->m_bVisible);
        EXPECT_EQ(c.opacity, layerAt(info, 0)->m_cOpacity);
    }
}

TEST_F(TMXMapInfoTest, MapTilesetAndLayerFields)
{
    std::string text = tmx::map("isometric", 3, 2, 64, 32,
                                tmx::tileset("img/t.png", 64, 32, 5, " spacing=\"2\" margin=\"1\"")
                                    + tmx::layer("ground", 3, 2, {5, 6, 7, 0, 0, 8}, "", " x=\"1.5\" y=\"-2\""));
    // The second argument is the folder put in front of image paths, hence "res/img/t.png" below.
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), "res");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(CCTMXOrientationIso, info->getOrientation());
    EXPECT_EQ(CCSize(3, 2), info->getMapSize());
    EXPECT_EQ(CCSize(64, 32), info->getTileSize());
    // After a whole parse the state used between elements is back at rest: no parent element and
    // no text being collected.
    EXPECT_EQ(TMXPropertyNone, info->getParentElement());
    EXPECT_FALSE(info->getStoringCharacters());
    EXPECT_STREQ("", info->getTMXFileName());

    CCTMXTilesetInfo* ts = (CCTMXTilesetInfo*)info->getTilesets()->objectAtIndex(0);
    EXPECT_EQ("ts", ts->m_sName);
    EXPECT_EQ(5u, ts->m_uFirstGid);
    EXPECT_EQ(2u, ts->m_uSpacing);
    EXPECT_EQ(1u, ts->m_uMargin);
    EXPECT_EQ(CCSize(64, 32), ts->m_tTileSize);
    EXPECT_EQ("res/img/t.png", ts->m_sSourceImage);
    // Parsing does not open the image, so its size is still zero.
    EXPECT_EQ(CCSizeZero, ts->m_tImageSize);

    CCTMXLayerInfo* l = layerAt(info, 0);
    EXPECT_EQ("ground", l->m_sName);
    EXPECT_EQ(CCSize(3, 2), l->m_tLayerSize);
    EXPECT_EQ(CCPoint(1.5f, -2), l->m_tOffset);
    EXPECT_TRUE(l->m_bOwnTiles);
    // The smallest GID is above the largest because parsing does not scan the tiles: the range is
    // still at its starting values although the layer holds GIDs 5 to 8.
    EXPECT_EQ(100000u, l->m_uMinGID);
    EXPECT_EQ(0u, l->m_uMaxGID);
    // Tiles are kept in the order of the data, and empty cells keep their 0.
    const unsigned expected[] = {5, 6, 7, 0, 0, 8};
    for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], l->m_pTiles[i]) << i;

    // Without a resource folder the image path stays as written.
    info = CCTMXMapInfo::formatWithXML(text.c_str(), "");
    EXPECT_EQ("img/t.png", ((CCTMXTilesetInfo*)info->getTilesets()->objectAtIndex(0))->m_sSourceImage);
}

// An orientation the parser does not support, here "staggered", is read as orthogonal and does not
// make the map fail.
TEST_F(TMXMapInfoTest, OrientationWords)
{
    struct Case
    {
        const char* word;
        int orientation;
    } cases[] = {{"orthogonal", CCTMXOrientationOrtho}, {"isometric", CCTMXOrientationIso},
                 {"hexagonal", CCTMXOrientationHex}, {"staggered", CCTMXOrientationOrtho}};
    for (const Case& c : cases) {
        std::string text = tmx::map(c.word, 1, 1, 8, 8, tmx::tileset("t.png", 8, 8) + tmx::layer("a", 1, 1, {1}));
        CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), "");
        ASSERT_NE(nullptr, info) << c.word;
        EXPECT_EQ(c.orientation, info->getOrientation()) << c.word;
    }
}

TEST_F(TMXMapInfoTest, EncodingsDecodeToTheSameGids)
{
    // The values cover all four bytes: 0x80000003 and 0x60000004 carry flip flags in the top bits
    // above tiles 3 and 4, and 70000 does not fit in 16 bits. The flags must survive decoding,
    // since the tiles are compared as whole 32-bit values.
    const std::vector<uint32_t> gids = {1, 2, 0x80000003u, 0, 0x20000004u | 0x40000000u, 70000};
    for (const char* compression : {"", "zlib", "gzip"}) {
        SCOPED_TRACE(compression);
        std::string text = tmx::map("orthogonal", 3, 2, 8, 8,
                                    tmx::tileset("t.png", 8, 8) + tmx::layer("a", 3, 2, gids, compression));
        CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), "");
        ASSERT_NE(nullptr, info);
        for (size_t i = 0; i < gids.size(); i++) EXPECT_EQ(gids[i], layerAt(info, 0)->m_pTiles[i]) << i;
    }
}

// Each data element is read with its own encoding: a raw layer after a
// compressed one is not inflated.
TEST_F(TMXMapInfoTest, CompressionIsPerLayer)
{
    std::string text = small(tmx::layer("a", 2, 2, {1, 2, 3, 4}, "gzip") + tmx::layer("b", 2, 2, {4, 3, 2, 1})
                             + tmx::layer("c", 2, 2, {2, 2, 2, 2}, "zlib"));
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), "");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(3u, layerAt(info, 0)->m_pTiles[2]);
    EXPECT_EQ(4u, layerAt(info, 1)->m_pTiles[0]);
    EXPECT_EQ(2u, layerAt(info, 2)->m_pTiles[3]);
    // The attributes describe the last data element read: the zlib bit of "c" is set, and the gzip
    // bit of "a" is gone.
    EXPECT_EQ(TMXLayerAttribNone | TMXLayerAttribBase64 | TMXLayerAttribZlib, info->getLayerAttribs());
}

// Each case spoils one thing in an otherwise usable map, and all must end the same way, with no
// map and a line in the log.
TEST_F(TMXMapInfoTest, RefusedMapsFailWithALogLine)
{
    // Both streams hold the full 16 bytes of a 2 x 2 layer. The gzip case later drops 6 bytes,
    // which lie within the 8-byte trailer: all tile data is still there, yet the stream has no
    // proper end and must be refused.
    std::string gz = tmx::compress(tmx::littleEndian({1, 2, 3, 4}), "gzip");
    std::string zl = tmx::compress(tmx::littleEndian({1, 2, 3, 4}), "zlib");
    std::string corrupt = zl;
    // Damages a byte in the middle of the stream, so that inflating fails or the checksum at the
    // end does not match.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    // Some cases need a closer look. Raw data of three or five GIDs gives 12 or 20 bytes instead
    // of 16. The huge layer would need 10,000,000,000 cells, more than 32 bits can count. The
    // negative size multiplies to 4, exactly the number of GIDs supplied, so a check of the
    // product alone would let it through. In "csv after base64" the encoding of the first layer
    // must not carry over to the second.
    struct Case
    {
        const char* name;
        std::string layers;
    } cases[] = {
        {"csv", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"csv\">1,2,3,4</data></layer>"},
        {"xml", "<layer name=\"a\" width=\"2\" height=\"2\"><data><tile gid=\"1\"/><tile gid=\"1\"/>"
                "<tile gid=\"1\"/><tile gid=\"1\"/></data></layer>"},
        {"csv after base64", tmx::layer("a", 2, 2, {1, 1, 1, 1})
                                 + "<layer name=\"b\" width=\"2\" height=\"2\"><data encoding=\"csv\">1,1,1,1</data></layer>"},
        {"unknown compression", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\" compression=\"bzip2\">"
                                    + tmx::base64(tmx::littleEndian({1, 1, 1, 1})) + "</data></layer>"},
        {"short raw data", tmx::layer("a", 2, 2, {1, 2, 3})},
        {"long raw data", tmx::layer("a", 2, 2, {1, 2, 3, 4, 5})},
        {"empty data", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\"></data></layer>"},
        {"not base64", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\">!!!!</data></layer>"},
        {"truncated gzip", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\" compression=\"gzip\">"
                               + tmx::base64(gz.substr(0, gz.size() - 6)) + "</data></layer>"},
        {"corrupt zlib", "<layer name=\"a\" width=\"2\" height=\"2\"><data encoding=\"base64\" compression=\"zlib\">"
                             + tmx::base64(corrupt) + "</data></layer>"},
        {"zlib too short", tmx::layer("a", 2, 2, {1, 2, 3}, "zlib")},
        {"gzip too long", tmx::layer("a", 2, 2, {1, 2, 3, 4, 5, 6}, "gzip")},
        {"no data", "<layer name=\"a\" width=\"2\" height=\"2\"></layer>"},
        {"huge layer", "<layer name=\"a\" width=\"100000\" height=\"100000\"><data encoding=\"base64\" compression=\"zlib\">"
                           + tmx::base64(zl) + "</data></layer>"},
        {"negative size", "<layer name=\"a\" width=\"-2\" height=\"-2\">" + tmx::data({1, 1, 1, 1}) + "</layer>"},
        {"data outside a layer", tmx::data({1, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by one case cannot satisfy the check of
        // the next.
        LogCapture log;
        EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithXML(small(c.layers).c_str(), ""));
        EXPECT_TRUE(log.contains("the map is refused")) << (log.count() ? log.lines()[0] : "no log");
    }
}

// Null, empty, badly nested and missing input must all give null instead of a partly filled map.
TEST_F(TMXMapInfoTest, TextThatCannotBeParsed)
{
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithXML(NULL, ""));
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithXML("", ""));
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithXML("<map><layer></map>", ""));
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithTMXFile("missing.tmx"));
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithTMXFile(""));
    EXPECT_EQ(nullptr, CCTMXMapInfo::formatWithTMXFile(NULL));
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(small(tmx::layer("a", 2, 2, {1, 1, 1, 1})).c_str(), "");
    ASSERT_NE(nullptr, info);
    // An info object that has already been parsed reports unusable text through the return value.
    EXPECT_FALSE(info->parseXMLString(""));
    EXPECT_FALSE(info->parseXMLString(NULL));
}

// TMX measures y downwards from the top, while the parsed objects measure it upwards from the
// bottom to the object's lower edge: y becomes map height - y - object height.
TEST_F(TMXMapInfoTest, ObjectsTurnToABottomLeftOrigin)
{
    std::string groups =
        "<objectgroup name=\"plain\">"
        "<object name=\"door\" type=\"exit\" x=\"32\" y=\"64\" width=\"8\" height=\"16\">"
        "<properties><property name=\"to\" value=\"hall\"/></properties></object>"
        "<object x=\"3\" y=\"4\"><polygon points=\"0,0 1,1\"/><polyline points=\"0,0\"/></object>"
        "</objectgroup>"
        "<objectgroup name=\"moved\" x=\"1\" y=\"2\"><object name=\"m\" x=\"32\" y=\"64\" height=\"16\"/></objectgroup>";
    // Ten rows of 32 pixels make the map height of 320 used in the sums below.
    std::string text = tmx::map("orthogonal", 10, 10, 32, 32, tmx::tileset("t.png", 32, 32) + groups);
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(text.c_str(), "");
    ASSERT_NE(nullptr, info);
    ASSERT_EQ(2u, info->getObjectGroups()->count());
    CCTMXObjectGroup* plain = (CCTMXObjectGroup*)info->getObjectGroups()->objectAtIndex(0);
    EXPECT_STREQ("plain", plain->getGroupName());
    // The polygon and polyline inside the second object do not count as objects.
    ASSERT_EQ(2u, plain->getObjects()->count());
    CCDictionary* door = plain->objectNamed("door");
    ASSERT_NE(nullptr, door);
    EXPECT_STREQ("32", str(door, "x"));
    EXPECT_STREQ("240", str(door, "y")); // 320 - 64 - 16
    EXPECT_STREQ("exit", str(door, "type"));
    EXPECT_STREQ("8", str(door, "width"));
    EXPECT_STREQ("hall", str(door, "to"));
    // This object has no name, so it can only be reached by its index.
    CCDictionary* bare = (CCDictionary*)plain->getObjects()->objectAtIndex(1);
    for (const char* key : {"name", "type", "width", "height", "gid"}) EXPECT_STREQ("", str(bare, key)) << key;
    // A missing height counts as 0: 320 - 4 - 0 = 316.
    EXPECT_STREQ("316", str(bare, "y"));
    EXPECT_EQ(nullptr, plain->objectNamed("nobody"));

    CCTMXObjectGroup* moved = (CCTMXObjectGroup*)info->getObjectGroups()->objectAtIndex(1);
    // A group's offset is written in tiles and kept in pixels: (1, 2) times 32 is (32, 64). It is
    // added to the object's position, so x becomes 32 + 32 = 64.
    EXPECT_EQ(CCPoint(32, 64), moved->getPositionOffset());
    EXPECT_STREQ("64", str(moved->objectNamed("m"), "x"));
    EXPECT_STREQ("176", str(moved->objectNamed("m"), "y")); // 320 - (64 + 64) - 16
}

TEST_F(TMXMapInfoTest, PropertiesGoToTheirParentElement)
{
    // Gives every kind of parent its own key, so that a property landing in the wrong place shows
    // up. The map's key "m" appears twice to check that the later value wins.
    std::string body = "<properties><property name=\"m\" value=\"map\"/><property name=\"m\" value=\"map2\"/></properties>"
                       + tmx::tileset("t.png", 32, 32, 1,
                                      "", "<tile id=\"3\"><properties><property name=\"t\" value=\"four\"/></properties></tile>")
                       + tmx::layer("a", 2, 2, {1, 1, 1, 1}, "", "",
                                    "<properties><property name=\"l\" value=\"layer\"/></properties>")
                       + "<property name=\"dropped\" value=\"x\"/>"
                       + "<objectgroup name=\"g\"><properties><property name=\"g\" value=\"group\"/></properties>"
                         "<object name=\"o\"><properties><property name=\"p\" value=\"obj\"/></properties></object>"
                         "</objectgroup>";
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(tmx::map("orthogonal", 2, 2, 32, 32, body).c_str(), "");
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("map2", str(info->getProperties(), "m"));
    EXPECT_EQ(1u, info->getProperties()->count()) << "the property after the layer's end is dropped";
    EXPECT_STREQ("layer", str(layerAt(info, 0)->getProperties(), "l"));
    EXPECT_EQ(1u, layerAt(info, 0)->getProperties()->count());
    CCTMXObjectGroup* g = (CCTMXObjectGroup*)info->getObjectGroups()->objectAtIndex(0);
    EXPECT_STREQ("group", g->propertyNamed("g")->getCString());
    // The object's property must not leak into the group around it.
    EXPECT_EQ(nullptr, g->propertyNamed("p"));
    EXPECT_STREQ("obj", str(g->objectNamed("o"), "p"));
    // Tile properties are filed under the GID and not the local id: first GID 1 plus id 3 is 4.
    CCDictionary* tile = (CCDictionary*)info->getTileProperties()->objectForKey(4);
    ASSERT_NE(nullptr, tile);
    EXPECT_STREQ("four", str(tile, "t"));
    // The parent GID is not cleared when the tile ends; it still names the last tile read.
    EXPECT_EQ(4u, info->getParentGID());
}

TEST_F(TMXMapInfoTest, RectForGid)
{
    // The image size has to be set by hand here, because parsing leaves it at zero and the columns
    // are worked out from it.
    CCTMXTilesetInfo ts;
    ts.m_uFirstGid = 1;
    ts.m_tTileSize = CCSize(32, 32);
    ts.m_uMargin = 2;
    ts.m_uSpacing = 2;
    ts.m_tImageSize = CCSize(100, 100);
    EXPECT_EQ(2u, ts.columnCount()); // (100 - 4 + 2) / 34 = 2.88
    // One step is tile plus spacing, 34 pixels, starting at the margin. GID 2 is cell 1, at x = 2
    // + 34 = 36; GID 5 is cell 4, which with two columns is row 2, at y = 2 + 2 * 34 = 70. The
    // last two cases carry flip flags, which must be masked off before the cell is worked out.
    struct Case
    {
        unsigned gid;
        CCRect rect;
    } cases[] = {
        {1, CCRect(2, 2, 32, 32)},
        {2, CCRect(36, 2, 32, 32)},
        {3, CCRect(2, 36, 32, 32)},
        {4 | 0x80000000u, CCRect(36, 36, 32, 32)},
        {5 | 0xE0000000u, CCRect(2, 70, 32, 32)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rect, ts.rectForGID(c.gid)) << c.gid;

    // Narrower than one tile plus the margins: no column, no division by zero.
    ts.m_tImageSize = CCSize(30, 30);
    EXPECT_EQ(0u, ts.columnCount());
    // With no columns, any GID falls back to the first cell.
    EXPECT_EQ(CCRect(2, 2, 32, 32), ts.rectForGID(7));
    ts.m_tImageSize = CCSize(100, 100);
    ts.m_tTileSize = CCSize(0, 0);
    ts.m_uSpacing = 0;
    // A tile width and spacing of 0 would make the divisor 0; this too must give no columns.
    EXPECT_EQ(0u, ts.columnCount());
}

TEST_F(TMXMapInfoTest, ExternalTilesets)
{
    // The tileset file lives in a sub-folder and names neither a first GID
    // nor its image relative to itself: images resolve against the map.
    root.write("maps/sets/ground.tsx",
               "<?xml version=\"1.0\"?><tileset name=\"ground\" tilewidth=\"16\" tileheight=\"8\">"
               "<image source=\"ground.png\"/><tile id=\"1\"><properties><property name=\"k\" value=\"v\"/>"
               "</properties></tile></tileset>");
    // This tileset refers to itself, so following such references would never end.
    root.write("maps/sets/loop.tsx", "<?xml version=\"1.0\"?><tileset source=\"loop.tsx\"/>");
    // One good reference and two bad ones: the bad tilesets are dropped with a log line each, and
    // the map still loads with the good one.
    std::string body = "<tileset firstgid=\"1\" source=\"sets/ground.tsx\"/>"
                       "<tileset firstgid=\"9\" source=\"sets/missing.tsx\"/>"
                       "<tileset firstgid=\"20\" source=\"sets/loop.tsx\"/>"
                       + tmx::layer("a", 2, 2, {1, 2, 0, 1});
    root.write("maps/level.tmx", tmx::map("orthogonal", 2, 2, 16, 8, body));
    LogCapture log;
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithTMXFile("maps/level.tmx");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(root.file("maps/level.tmx"), info->getTMXFileName());
    ASSERT_EQ(1u, info->getTilesets()->count());
    CCTMXTilesetInfo* ts = (CCTMXTilesetInfo*)info->getTilesets()->objectAtIndex(0);
    EXPECT_EQ("ground", ts->m_sName);
    EXPECT_EQ(1u, ts->m_uFirstGid) << "numbered from the referencing element's firstgid";
    // The image is looked for in maps/, the folder of the map, and not in maps/sets/, where the
    // tileset file is.
    EXPECT_EQ(root.file("maps/ground.png"), ts->m_sSourceImage);
    // The tile has id 1 in its file, and with first GID 1 its properties are found under 2.
    EXPECT_NE(nullptr, info->getTileProperties()->objectForKey(2));
    EXPECT_TRUE(log.contains("missing.tsx"));
    EXPECT_TRUE(log.contains("may not name another one"));
}

// Properties and objects land in dictionaries a script may have replaced;
// wrong kinds of dictionary are skipped rather than asserted on.
TEST_F(TMXMapInfoTest, ReplacedContainersAreSafe)
{
    // Starts from a properly parsed map, then swaps its containers for null or for ones of the
    // wrong kind before calling the handlers.
    CCTMXMapInfo* info = CCTMXMapInfo::formatWithXML(small(tmx::layer("a", 2, 2, {1, 1, 1, 1})).c_str(), "");
    ASSERT_NE(nullptr, info);
    // A CCDictionary takes either integer or string keys, fixed by the first one stored. Map
    // properties need string keys and tile properties integer ones, so here each gets the
    // opposite.
    CCDictionary* intKeyed = CCDictionary::create();
    intKeyed->setObject(CCString::create("x"), 1);
    info->setProperties(intKeyed);
    info->setTileProperties(CCDictionary::create());
    info->getTileProperties()->setObject(CCString::create("x"), "named");
    info->setLayers(NULL);
    info->setObjectGroups(NULL);
    info->setTilesets(CCArray::createWithObject(CCString::create("not a tileset")));
    // Attributes come as name and value pairs in turn, ended by NULL, as a SAX parser passes them.
    const char* propAtts[] = {"name", "p", "value", "v", NULL};
    const char* tileAtts[] = {"id", "1", NULL};
    // The order matters, since each start element sets the parent for the next property: the first
    // property is meant for the map, the second for the tile. The image, the object and the end of
    // data then find no usable tileset, group or layer.
    info->startElement(NULL, "map", NULL);
    info->startElement(NULL, "property", propAtts);
    info->startElement(NULL, "tile", tileAtts);
    info->startElement(NULL, "property", propAtts);
    info->startElement(NULL, "image", NULL);
    info->startElement(NULL, "object", NULL);
    info->endElement(NULL, "data");
    info->startElement(NULL, "objectgroup", NULL);
    info->startElement(NULL, "object", NULL);
    // The groups were set to null, so the objectgroup element had to make a new array before
    // adding itself.
    EXPECT_EQ(1u, info->getObjectGroups()->count());
    // Only the entry stored above is there: the property named "p" was skipped.
    EXPECT_EQ(1u, intKeyed->count());
}

} // namespace
