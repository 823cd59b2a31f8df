/*
 * Builds a node with one child per visible tile layer from a parsed TMX map. Both init methods
 * reset the content size, let CCTMXMapInfo parse the source and pass the result to
 * buildWithMapInfo, which takes over sizes, groups and properties and calls parseLayer for the
 * layers. parseLayer picks a tileset through tilesetForLayer, hands the GID array to the new layer
 * and has it set up its tiles. The lookup methods search the children and the retained containers
 * afterwards.
 */
#include "CCTMXTiledMap.h"

#include <cstring>

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCString.h"
#include "CCTMXLayer.h"
#include "CCTMXMapInfo.h"
#include "CCObjectHold.h"

NS_CC_BEGIN

CCTMXTiledMap::CCTMXTiledMap()
: m_tMapSize(CCSizeZero)
, m_tTileSize(CCSizeZero)
, m_nMapOrientation(CCTMXOrientationOrtho)
, m_pObjectGroups(NULL)
, m_pProperties(NULL)
, m_pTileProperties(NULL)
{
}

CCTMXTiledMap::~CCTMXTiledMap()
{
    CC_SAFE_RELEASE(m_pProperties);
    CC_SAFE_RELEASE(m_pObjectGroups);
    CC_SAFE_RELEASE(m_pTileProperties);
}

CCTMXTiledMap* CCTMXTiledMap::create(const char* tmxFile)
{
    return ccCreateWith<CCTMXTiledMap>(&CCTMXTiledMap::initWithTMXFile, tmxFile);
}

CCTMXTiledMap* CCTMXTiledMap::createWithXML(const char* tmxString, const char* resourcePath)
{
    return ccCreateWith<CCTMXTiledMap>(&CCTMXTiledMap::initWithXML, tmxString, resourcePath);
}

bool CCTMXTiledMap::initWithTMXFile(const char* tmxFile)
{
    CCAssert(tmxFile != NULL && strlen(tmxFile) > 0, "TMXTiledMap: tmx file should not bi nil");
    if (tmxFile == NULL || tmxFile[0] == '\0') {
        return false;
    }
    // buildWithMapInfo only ever grows the content size, so it has to start from zero.
    setContentSize(CCSizeZero);
    CCTMXMapInfo* mapInfo = CCTMXMapInfo::formatWithTMXFile(tmxFile);
    if (!mapInfo) {
        CCLog("CCTMXTiledMap: cannot read the map %s", tmxFile);
        return false;
    }
    return buildWithMapInfo(mapInfo);
}

bool CCTMXTiledMap::initWithXML(const char* tmxString, const char* resourcePath)
{
    setContentSize(CCSizeZero);
    CCTMXMapInfo* mapInfo = CCTMXMapInfo::formatWithXML(tmxString, resourcePath);
    if (!mapInfo) {
        CCLog("CCTMXTiledMap: cannot read the map text");
        return false;
    }
    return buildWithMapInfo(mapInfo);
}

bool CCTMXTiledMap::buildWithMapInfo(CCTMXMapInfo* mapInfo)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    // parseLayer falls back on tileset 0 for an empty layer, so a map without tilesets must stop
    // here.
    if (!mapInfo->getTilesets() || mapInfo->getTilesets()->count() == 0) {
        CCLog("CCTMXTiledMap: the map has no tileset");
        return false;
    }
    m_tMapSize = mapInfo->getMapSize();
    m_tTileSize = mapInfo->getTileSize();
    m_nMapOrientation = mapInfo->getOrientation();
    // These containers are shared with mapInfo, which is autoreleased, so this object needs its
    // own references to them.
    setObjectGroups(mapInfo->getObjectGroups());
    setProperties(mapInfo->getProperties());
    ccSetRetained(m_pTileProperties, mapInfo->getTileProperties());

    int idx = 0;
    CCArray* layers = mapInfo->getLayers();
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(layers, pObj)
    {
        CCTMXLayerInfo* layerInfo = dynamic_cast<CCTMXLayerInfo*>(pObj);
        // Hidden layers get no child and do not advance idx: of three layers with the middle one
        // hidden, the other two get z and tag 0 and 1.
        if (!layerInfo || !layerInfo->m_bVisible) {
            continue;
        }
        CCTMXLayer* child = parseLayer(layerInfo, mapInfo);
        // One failed layer fails the whole map. Children added before it stay attached, so after
        // false the node may be half built.
        if (!child) {
            return false;
        }
        CCNode::addChild(child, idx, idx);

        // The map is as large as its largest layer.
        const CCSize& childSize = child->getContentSize();
        // Width and height grow separately: layers of 640x480 and 320x960 give 640x960.
        CCSize currentSize = getContentSize();
        currentSize.width = currentSize.width > childSize.width ? currentSize.width : childSize.width;
        currentSize.height = currentSize.height > childSize.height ? currentSize.height : childSize.height;
        setContentSize(currentSize);
        idx++;
    }
    return true;
}

CCTMXLayer* CCTMXTiledMap::parseLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo)
{
    CCTMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    if (!tileset) {
        // An empty layer still takes tiles later: give it the first tileset.
        CCLog("CCTMXTiledMap: layer '%s' has no tiles", layerInfo->m_sName.c_str());
        tileset = dynamic_cast<CCTMXTilesetInfo*>(mapInfo->getTilesets()->objectAtIndex(0));
    }
    CCTMXLayer* layer = CCTMXLayer::create(tileset, layerInfo, mapInfo);
    if (!layer) {
        CCLog("CCTMXTiledMap: cannot build layer '%s'", layerInfo->m_sName.c_str());
        return NULL;
    }
    // The layer owns the GID array now.
    layerInfo->m_bOwnTiles = false;
    // Ownership of the GID array has moved by now, so a refusal leaves it to the layer alone.
    if (!layer->canSetupTiles()) {
        CCLog("CCTMXTiledMap: layer '%s' is refused", layerInfo->m_sName.c_str());
        return NULL;
    }
    layer->setupTiles();
    return layer;
}

// Each tileset, from the last to the first, scans the cells for a GID that reaches its
// m_uFirstGid, so the choice relies on ascending first GIDs. With tilesets starting at 1 and 101,
// a layer holding 20 and then 150 gets the second one, and a layer holding only 20 gets the first.
CCTMXTilesetInfo* CCTMXTiledMap::tilesetForLayer(CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo)
{
    CCSize size = layerInfo->m_tLayerSize;
    CCArray* tilesets = mapInfo->getTilesets();
    if (!tilesets || !layerInfo->m_pTiles) {
        return NULL;
    }
    const unsigned int width = (unsigned int)size.width;
    const unsigned int height = (unsigned int)size.height;
    CCObject* pObj = NULL;
    CCARRAY_FOREACH_REVERSE(tilesets, pObj)
    {
        CCTMXTilesetInfo* tileset = dynamic_cast<CCTMXTilesetInfo*>(pObj);
        if (!tileset) {
            continue;
        }
        for (unsigned int y = 0; y < height; y++) {
            for (unsigned int x = 0; x < width; x++) {
                // Cells are stored row by row: with width 10, x 3 and y 2 is index 23. The mask
                // below drops the flip bits, so 0x80000005 compares as 5.
                unsigned int gid = layerInfo->m_pTiles[x + width * y];
                // The first non-empty cell decides.
                if (gid != 0 && (gid & kCCFlippedMask) >= tileset->m_uFirstGid) {
                    return tileset;
                }
            }
        }
    }
    return NULL;
}

// Only children are searched, so a layer that was hidden in the file is not found. Children of
// other types are skipped.
CCTMXLayer* CCTMXTiledMap::layerNamed(const char* layerName)
{
    CCAssert(layerName != NULL && strlen(layerName) > 0, "Invalid layer name!");
    if (layerName == NULL || !m_pChildren) {
        return NULL;
    }
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pChildren, pObj)
    {
        CCTMXLayer* layer = dynamic_cast<CCTMXLayer*>(pObj);
        if (layer && strcmp(layer->getLayerName(), layerName) == 0) {
            return layer;
        }
    }
    return NULL;
}

CCTMXObjectGroup* CCTMXTiledMap::objectGroupNamed(const char* groupName)
{
    CCAssert(groupName != NULL && strlen(groupName) > 0, "Invalid group name!");
    if (groupName == NULL || !m_pObjectGroups) {
        return NULL;
    }
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pObjectGroups, pObj)
    {
        CCTMXObjectGroup* objectGroup = dynamic_cast<CCTMXObjectGroup*>(pObj);
        if (objectGroup && strcmp(objectGroup->getGroupName(), groupName) == 0) {
            return objectGroup;
        }
    }
    return NULL;
}

CCString* CCTMXTiledMap::propertyNamed(const char* propertyName)
{
    if (!m_pProperties || !propertyName || m_pProperties->getDictType() == kCCDictInt) {
        return NULL;
    }
    return dynamic_cast<CCString*>(m_pProperties->objectForKey(std::string(propertyName)));
}

CCDictionary* CCTMXTiledMap::propertiesForGID(int GID)
{
    // The keys are integer GIDs. The GID is looked up as passed, so a caller must first strip flip
    // bits with kCCFlippedMask.
    if (!m_pTileProperties || m_pTileProperties->getDictType() == kCCDictStr) {
        return NULL;
    }
    return dynamic_cast<CCDictionary*>(m_pTileProperties->objectForKey(GID));
}

void CCTMXTiledMap::setObjectGroups(CCArray* groups)
{
    ccSetRetained(m_pObjectGroups, groups);
}

void CCTMXTiledMap::setProperties(CCDictionary* properties)
{
    ccSetRetained(m_pProperties, properties);
}

NS_CC_END
