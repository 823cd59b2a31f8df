#ifndef ENGINE2D_TILE_MAP_ATLAS_H
#define ENGINE2D_TILE_MAP_ATLAS_H

// A grid map whose layout is a 24-bit TGA image: each pixel is one cell and
// its red component is the number of the tile drawn there (0: no tile).
// The tiles are equal rectangles of one tile image, drawn as quads of the
// atlas node's texture atlas, column by column. Cells that hold a tile can
// be changed at run time; the atlas has room only for the tiles the map had
// when it was loaded.

#include "CCAtlasNode.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCDictionary;
struct sImageTGA;

class CC_DLL CCTileMapAtlas : public CCAtlasNode
{
public:
    CCTileMapAtlas();
    virtual ~CCTileMapAtlas();

    // tile: the tile image; mapFile: the TGA map; tile sizes in points.
    // NULL when either file cannot be used (a map must be a 24-bit TGA).
    static CCTileMapAtlas* create(const char* tile, const char* mapFile, int tileWidth, int tileHeight);
    bool initWithTileFile(const char* tile, const char* mapFile, int tileWidth, int tileHeight);

    // The cell's RGB value (green and blue included, which drawing
    // ignores). Asserts a loaded map and a position inside it.
    ccColor3B tileAt(const ccGridSize& position);
    // Asserts a loaded map, a position inside it and tile.r != 0. Only a
    // cell that holds a tile changes (value and quad); others have no quad.
    void setTile(const ccColor3B& tile, const ccGridSize& position);
    // Frees the map and the index dictionary; the quads stay and are drawn.
    void releaseMap();

    // Rebuilds every quad from the map.
    virtual void updateAtlasValues();

    // Plain accessors: setTGAInfo does not free the previous image.
    virtual struct sImageTGA* getTGAInfo() { return m_pTGAInfo; }
    virtual void setTGAInfo(struct sImageTGA* info) { m_pTGAInfo = info; }

    int getItemsToRender() const { return m_nItemsToRender; }
    // Whether the position is a cell of the loaded map.
    bool isInsideMap(const ccGridSize& position) const;

protected:
    void loadTGAfile(const char* file);
    void calculateItemsToRender();
    void updateAtlasValueAt(const ccGridSize& pos, const ccColor3B& value, unsigned int index);

    CCDictionary* m_pPosToAtlasIndex;
    int m_nItemsToRender;
    struct sImageTGA* m_pTGAInfo;
};

NS_CC_END

#endif
