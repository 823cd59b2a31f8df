#ifndef ENGINE2D_TMX_TILED_MAP_H
#define ENGINE2D_TMX_TILED_MAP_H

// The node of a TMX map: one CCTMXLayer child per visible tile layer (z and
// tag 0, 1, 2, ... in file order), plus the object groups, the map's
// properties and the properties of single tiles by GID.
//
// A map that cannot be read or built fails with a log line: unreadable or
// refused TMX (see CCTMXMapInfo), no tileset, a tileset image that cannot be
// loaded or is narrower than one tile, a layer mixing tilesets. A layer of
// any size up to kCCTMXMaxLayerCells cells is drawn whole (its atlas in runs
// of kCCQuadsPerDraw quads). A visible layer whose cells are all empty
// is kept as an empty layer on the map's first tileset, ready for
// setTileGID.

#include "CCArray.h"
#include "CCDictionary.h"
#include "CCNode.h"
#include "CCTMXTypes.h"

NS_CC_BEGIN

class CCTMXLayer;
class CCTMXLayerInfo;
class CCTMXMapInfo;
class CCTMXObjectGroup;
class CCTMXTilesetInfo;
class CCString;

class CC_DLL CCTMXTiledMap : public CCNode
{
public:
    CCTMXTiledMap();
    virtual ~CCTMXTiledMap();

    // Autoreleased, or NULL when the map cannot be read or built.
    static CCTMXTiledMap* create(const char* tmxFile);
    // resourcePath: the folder that the text's relative paths start from.
    static CCTMXTiledMap* createWithXML(const char* tmxString, const char* resourcePath);

    // tmxFile must not be empty.
    bool initWithTMXFile(const char* tmxFile);
    bool initWithXML(const char* tmxString, const char* resourcePath);

    // The first layer child of that name, or NULL. The name must not be
    // empty.
    CCTMXLayer* layerNamed(const char* layerName);
    // The first object group of that name, or NULL. The name must not be
    // empty.
    CCTMXObjectGroup* objectGroupNamed(const char* groupName);
    // The map property, or NULL.
    CCString* propertyNamed(const char* propertyName);
    // The tile's property dictionary, or NULL.
    CCDictionary* propertiesForGID(int GID);

    // In tiles.
    virtual const CCSize& getMapSize() const { return m_tMapSize; }
    virtual void setMapSize(const CCSize& size) { m_tMapSize = size; }
    // In pixels.
    virtual const CCSize& getTileSize() const { return m_tTileSize; }
    virtual void setTileSize(const CCSize& size) { m_tTileSize = size; }
    virtual int getMapOrientation() const { return m_nMapOrientation; }
    virtual void setMapOrientation(int orientation) { m_nMapOrientation = orientation; }
    virtual CCArray* getObjectGroups() { return m_pObjectGroups; }
    virtual void setObjectGroups(CCArray* groups);
    virtual CCDictionary* getProperties() { return m_pProperties; }
    virtual void setProperties(CCDictionary* properties);

protected:
    // False (with a log line) when the map must not be built.
    bool buildWithMapInfo(CCTMXMapInfo* mapInfo);
    // NULL (with a log line) when the layer cannot be built.
    CCTMXLayer* parseLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);
    // The tileset of the layer's first non-empty cell, searched from the last
    // tileset down; NULL when every cell is empty.
    CCTMXTilesetInfo* tilesetForLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo);

    CCSize m_tMapSize;
    CCSize m_tTileSize;
    int m_nMapOrientation;
    CCArray* m_pObjectGroups;
    CCDictionary* m_pProperties;
    CCDictionary* m_pTileProperties;
};

NS_CC_END

#endif
