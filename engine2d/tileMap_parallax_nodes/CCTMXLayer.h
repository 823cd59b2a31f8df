#ifndef ENGINE2D_TMX_LAYER_H
#define ENGINE2D_TMX_LAYER_H

// One tile layer of a TMX map, drawn as a sprite batch: one quad per
// non-empty cell, written through a single reused sprite, so a layer costs no
// sprite per cell. A cell becomes a real sprite child (tagged with its cell
// index x + y * width) only when tileAt asks for it.
//
// Invariants, once settled: m_pAtlasIndexArray holds the cell indexes of
// the non-empty cells in ascending order, entry i being the cell drawn by
// quad i; the atlas holds exactly that many quads; a cell sprite's atlas
// index is its cell's position in that array. An edit of a cell without a
// sprite (a tile given to an empty cell, a tile removed) leaves the atlas
// and the array unsettled, as does taking a cell sprite out (by any path:
// its cell is emptied): the edits are kept aside (the quads of the cells
// given tiles, the places of the quads taken out, the sprites' places among
// the descendants left empty) and made in one pass
// before anything reads the atlas, the array or a sprite's index, or the
// layer draws; so an edit costs the same in any size of layer.
//
// Tile coordinates count cells from the top-left, x right and y down; node
// positions are points from the bottom-left.

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "CCDictionary.h"
#include "CCSpriteBatchNode.h"
#include "CCTMXTypes.h"
#include "ccCArray.h"

NS_CC_BEGIN

class CCTMXMapInfo;
class CCTMXLayerInfo;
class CCTMXTilesetInfo;
class CCSprite;
class CCString;

class CC_DLL CCTMXLayer : public CCSpriteBatchNode
{
public:
    CCTMXLayer();
    virtual ~CCTMXLayer();

    // Autoreleased, or NULL when the tileset image cannot be loaded or the
    // layer info has no tiles to give.
    static CCTMXLayer* create(CCTMXTilesetInfo* tilesetInfo, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);
    // Takes the layer info's GID array over (the layer info then holds none)
    // or copies it when the layer info does not own it.
    bool initWithTilesetInfo(CCTMXTilesetInfo* tilesetInfo, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);

    // Whether setupTiles may run: a tileset with a loaded image at least one
    // tile wide, no more non-empty cells than the atlas can draw, every GID at
    // or above the tileset's first GID, and no tiles set up yet. Logs why
    // not.
    bool canSetupTiles();
    // Writes the quads of all non-empty cells. Requires canSetupTiles().
    void setupTiles();

    // ---- cells (each requires the cell inside the layer and the map not
    // released)
    // The cell's sprite, made on first request; NULL for an empty cell.
    CCSprite* tileAt(const CCPoint& tileCoordinate);
    // The GID without its flags.
    unsigned int tileGIDAt(const CCPoint& tileCoordinate);
    // The same; flags, when not NULL, receives the cell's flag bits.
    unsigned int tileGIDAt(const CCPoint& tileCoordinate, ccTMXTileFlags* flags);
    // gid 0 or at least the tileset's first GID.
    void setTileGID(unsigned int gid, const CCPoint& tileCoordinate);
    void setTileGID(unsigned int gid, const CCPoint& tileCoordinate, ccTMXTileFlags flags);
    void removeTileAt(const CCPoint& tileCoordinate);
    // The cell's bottom-left corner in points.
    CCPoint positionAt(const CCPoint& tileCoordinate);
    // Frees the GID and atlas index arrays; the quads keep drawing but no
    // cell can be read or changed any more.
    void releaseMap();

    // Whether (x, y) names a cell of the GID array: inside the layer size
    // and the array still held.
    bool hasCell(const CCPoint& tileCoordinate);

    CCString* propertyNamed(const char* propertyName);

    const char* getLayerName() { return m_sLayerName.c_str(); }
    void setLayerName(const char* layerName) { m_sLayerName = layerName ? layerName : ""; }

    // Children are made by tileAt only.
    using CCSpriteBatchNode::addChild;
    virtual void addChild(CCNode* child, int zOrder, int tag);
    // Tiles come from setTileGID and tileAt only.
    virtual const char* childRefusal(CCNode* child);
    // Only the layer's cell sprites: the cell becomes empty.
    virtual void removeChild(CCNode* child, bool cleanup);
    // Removes every cell sprite as removeChild does.
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Cell sprites keep their cells' quads; sorting never renumbers them.
    virtual void sortAllChildren();

    // ---- state
    virtual const CCSize& getLayerSize() const { return m_tLayerSize; }
    virtual void setLayerSize(const CCSize& size) { m_tLayerSize = size; }
    virtual const CCSize& getMapTileSize() const { return m_tMapTileSize; }
    virtual void setMapTileSize(const CCSize& size) { m_tMapTileSize = size; }
    // The GID array, width x height entries, owned by the layer.
    virtual unsigned int* getTiles() const { return m_pTiles; }
    // Takes the new[] array of width x height GIDs over, freeing the old one.
    virtual void setTiles(unsigned int* tiles);
    virtual CCTMXTilesetInfo* getTileSet() { return m_pTileSet; }
    virtual void setTileSet(CCTMXTilesetInfo* tileSet);
    virtual unsigned int getLayerOrientation() const { return m_uLayerOrientation; }
    virtual void setLayerOrientation(unsigned int orientation) { m_uLayerOrientation = orientation; }
    virtual CCDictionary* getProperties() { return m_pProperties; }
    virtual void setProperties(CCDictionary* properties);

    unsigned int getMinGID() const { return m_uMinGID; }
    unsigned int getMaxGID() const { return m_uMaxGID; }
    int getVertexZValue() const { return m_nVertexZvalue; }
    bool usesAutomaticVertexZ() const { return m_bUseAutomaticVertexZ; }
    // Entry i is the cell index drawn by quad i; NULL after releaseMap.
    ccCArray* getAtlasIndexArray()
    {
        closeAtlasHoles();
        return m_pAtlasIndexArray;
    }

protected:
    CCPoint calculateLayerOffset(const CCPoint& offset);
    void parseInternalProperties();
    int vertexZForPos(const CCPoint& pos);
    void setupTileSprite(CCSprite* sprite, const CCPoint& pos, unsigned int gid);
    CCSprite* reusedTileWithRect(const CCRect& rect);
    // The quad of the cell's tile, made through the reused sprite.
    void tileQuad(unsigned int gid, const CCPoint& pos, ccV3F_C4B_T2F_Quad* quad);
    // The quad of a GID without flags with the sprite at the origin, by GID.
    typedef std::unordered_map<unsigned int, ccV3F_C4B_T2F_Quad> TileTemplates;
    // Appends the quad of cell (x, y), the cells coming in order.
    void appendTileForGID(unsigned int gid, unsigned int x, unsigned int y, TileTemplates& templates);
    // A cell's bottom-left corner in points (positionAt without a point).
    void placeOfCell(float x, float y, float* px, float* py);
    int vertexZAt(float x, float y);
    void insertTileForGID(unsigned int gid, const CCPoint& pos);
    void updateTileForGID(unsigned int gid, const CCPoint& pos);
    // The cell's place in the array as settled (the cell has a quad there).
    unsigned int atlasIndexForExistantZ(unsigned int z);
    // Takes a childless cell sprite out of the atlas bookkeeping as an edit
    // kept aside: its cell emptied, its quad's place listed as taken out,
    // its place among the descendants left empty. False (nothing changed)
    // when the sprite is not one this can take out so.
    bool leaveCellSprite(CCSprite* sprite);
    // The sprite's place among the descendants as they stand (places left
    // empty read by the index their sprite had), or the count when absent.
    unsigned int descendantPlace(CCSprite* sprite);
    // The quads once settled: one per non-empty cell.
    unsigned int settledQuads() const;
    // Makes the edits kept aside (see the invariants above).
    virtual void settleAtlas();
    // The tile's rectangle in points.
    CCRect tileRect(unsigned int gid);
    // x + y * width, truncated.
    unsigned int cellIndex(const CCPoint& pos);

    CCSize m_tLayerSize;
    CCSize m_tMapTileSize;
    unsigned int* m_pTiles;
    // Entries of m_pTiles (fixed when the array is taken over).
    unsigned int m_uTileCount;
    CCTMXTilesetInfo* m_pTileSet;
    unsigned int m_uLayerOrientation;
    CCDictionary* m_pProperties;
    std::string m_sLayerName;
    unsigned char m_cOpacity;
    unsigned int m_uMinGID;
    unsigned int m_uMaxGID;
    int m_nVertexZvalue;
    bool m_bUseAutomaticVertexZ;
    CCSprite* m_pReusedTile;
    ccCArray* m_pAtlasIndexArray;
    float m_fContentScaleFactor;
    // Edits kept aside: the quads of cells given a tile, by cell, and the
    // places in the settled array of the quads taken out.
    std::map<unsigned int, ccV3F_C4B_T2F_Quad> m_addedTiles;
    std::vector<unsigned int> m_removedQuads;
    // The settling's list of the cells given a tile, with room for each
    // cell kept aside.
    std::vector<unsigned int> m_addedCells;
    // The places among the descendants left empty by cell sprites taken
    // out since the last settling, with the atlas index each sprite had
    // there (the list stays ordered by it, empty places included).
    std::unordered_map<unsigned int, unsigned int> m_leftSprites;
};

NS_CC_END

#endif
