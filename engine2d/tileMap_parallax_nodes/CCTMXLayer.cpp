#include "CCTMXLayer.h"

#include "CCCreate.h"
#include "CCNodeDepth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCSprite.h"
#include "CCString.h"
#include "CCTMXLayerInfo.h"
#include "CCTMXMapInfo.h"
#include "CCTMXTilesetInfo.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "CCObjectHold.h"
#include "CCStructuralHold.h"

NS_CC_BEGIN

namespace {

inline void* cellValue(unsigned int z)
{
    return (void*)(uintptr_t)z;
}

inline unsigned int cellOf(void* value)
{
    return (unsigned int)(uintptr_t)value;
}

int compareCells(const void* a, const void* b)
{
    long long x = (long long)cellOf(*(void* const*)a);
    long long y = (long long)cellOf(*(void* const*)b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Room for one more entry, grown by half at least: a reserve of the exact
// count copies the whole list on every edit.
template <typename T>
void roomForOneMore(std::vector<T>& v, size_t now)
{
    if (v.capacity() < now + 1) {
        v.reserve(std::max(now + 1, v.capacity() + v.capacity() / 2));
    }
}

} // namespace

CCTMXLayer::CCTMXLayer()
: m_tLayerSize(CCSizeZero)
, m_tMapTileSize(CCSizeZero)
, m_pTiles(NULL)
, m_uTileCount(0)
, m_pTileSet(NULL)
, m_uLayerOrientation(CCTMXOrientationOrtho)
, m_pProperties(NULL)
, m_cOpacity(255)
, m_uMinGID(0)
, m_uMaxGID(0)
, m_nVertexZvalue(0)
, m_bUseAutomaticVertexZ(false)
, m_pReusedTile(NULL)
, m_pAtlasIndexArray(NULL)
, m_fContentScaleFactor(1.0f)
{
}

CCTMXLayer::~CCTMXLayer()
{
    // Made here, while the layer's own settling can run: the batch's
    // destructor would settle as a plain batch.
    closeAtlasHoles();
    CC_SAFE_RELEASE(m_pTileSet);
    CC_SAFE_RELEASE(m_pReusedTile);
    CC_SAFE_RELEASE(m_pProperties);
    if (m_pAtlasIndexArray) {
        ccCArrayFree(m_pAtlasIndexArray);
        m_pAtlasIndexArray = NULL;
    }
    CC_SAFE_DELETE_ARRAY(m_pTiles);
}

CCTMXLayer* CCTMXLayer::create(CCTMXTilesetInfo* tilesetInfo, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo)
{
    return ccCreateWith<CCTMXLayer>(&CCTMXLayer::initWithTilesetInfo, tilesetInfo, layerInfo, mapInfo);
}

bool CCTMXLayer::initWithTilesetInfo(CCTMXTilesetInfo* tilesetInfo, CCTMXLayerInfo* layerInfo, CCTMXMapInfo* mapInfo)
{
    CCAssert(layerInfo != NULL && mapInfo != NULL, "layerInfo && mapInfo");
    if (!layerInfo || !mapInfo) {
        return false;
    }
    CCSize size = layerInfo->m_tLayerSize;
    if (layerInfo->m_pTiles == NULL) {
        CCLog("CCTMXLayer: layer '%s' has no tiles (already given to another layer?)", layerInfo->m_sName.c_str());
        return false;
    }
    if (!(size.width >= 1 && size.height >= 1)
        || (double)size.width * (double)size.height > (double)kCCTMXMaxLayerCells) {
        CCLog("CCTMXLayer: layer '%s' has an unsupported size", layerInfo->m_sName.c_str());
        return false;
    }
    const unsigned int cells = (unsigned int)size.width * (unsigned int)size.height;

    // The atlas holds a quad for each cell that has a tile: counted here, so
    // that it is sized once. (Grown by a third at a time from an estimate, a
    // full 2,048 x 2,048 layer reallocated and uploaded its atlas over and
    // over while it loaded.) Tiles set later grow it as any batch grows.
    unsigned int capacity = 0;
    for (unsigned int i = 0; i < cells; i++) {
        capacity += layerInfo->m_pTiles[i] != 0 ? 1 : 0;
    }
    if (capacity == 0) {
        capacity = 1;
    }
    static_assert(kCCTMXMaxLayerCells <= kCCTextureAtlasMaxQuads, "an atlas holds a quad for every cell");

    CCTexture2D* texture = NULL;
    if (tilesetInfo) {
        texture = CCTextureCache::sharedTextureCache()->addImage(tilesetInfo->m_sSourceImage.c_str());
        if (!texture) {
            CCLog("CCTMXLayer: cannot load the tileset image '%s'", tilesetInfo->m_sSourceImage.c_str());
        }
    }
    if (!CCSpriteBatchNode::initWithTexture(texture, capacity)) {
        return false;
    }

    m_sLayerName = layerInfo->m_sName;
    m_tLayerSize = size;
    // The layer info gives its array up when it owns it; an array it does not
    // own belongs to someone else and is copied.
    if (layerInfo->m_bOwnTiles) {
        m_pTiles = layerInfo->m_pTiles;
        layerInfo->m_pTiles = NULL;
        layerInfo->m_bOwnTiles = false;
    } else {
        m_pTiles = new unsigned int[cells];
        memcpy(m_pTiles, layerInfo->m_pTiles, sizeof(unsigned int) * cells);
    }
    m_uTileCount = cells;
    m_uMinGID = layerInfo->m_uMinGID;
    m_uMaxGID = layerInfo->m_uMaxGID;
    m_cOpacity = layerInfo->m_cOpacity;
    setProperties(CCDictionary::createWithDictionary(layerInfo->getProperties()));
    m_fContentScaleFactor = CCDirector::sharedDirector()->getContentScaleFactor();

    setTileSet(tilesetInfo);
    m_tMapTileSize = mapInfo->getTileSize();
    m_uLayerOrientation = (unsigned int)mapInfo->getOrientation();

    CCPoint offset = calculateLayerOffset(layerInfo->m_tOffset);
    setPosition(CCPoint(offset.x / m_fContentScaleFactor, offset.y / m_fContentScaleFactor));

    m_pAtlasIndexArray = ccCArrayNew(cells + 1);

    setContentSize(CCSize(m_tLayerSize.width * m_tMapTileSize.width / m_fContentScaleFactor,
                          m_tLayerSize.height * m_tMapTileSize.height / m_fContentScaleFactor));
    m_bUseAutomaticVertexZ = false;
    m_nVertexZvalue = 0;
    return true;
}

// ---- state

void CCTMXLayer::setTiles(unsigned int* tiles)
{
    closeAtlasHoles();
    if (tiles != m_pTiles) {
        delete[] m_pTiles;
        m_pTiles = tiles;
    }
    m_uTileCount = tiles ? (unsigned int)m_tLayerSize.width * (unsigned int)m_tLayerSize.height : 0;
}

void CCTMXLayer::setTileSet(CCTMXTilesetInfo* tileSet)
{
    ccSetRetained(m_pTileSet, tileSet);
}

void CCTMXLayer::setProperties(CCDictionary* properties)
{
    ccSetRetained(m_pProperties, properties);
}

CCString* CCTMXLayer::propertyNamed(const char* propertyName)
{
    if (!m_pProperties || !propertyName || m_pProperties->getDictType() == kCCDictInt) {
        return NULL;
    }
    return dynamic_cast<CCString*>(m_pProperties->objectForKey(std::string(propertyName)));
}

void CCTMXLayer::releaseMap()
{
    // The quads keep drawing: the edits kept aside are made first.
    closeAtlasHoles();
    CC_SAFE_DELETE_ARRAY(m_pTiles);
    m_uTileCount = 0;
    if (m_pAtlasIndexArray) {
        ccCArrayFree(m_pAtlasIndexArray);
        m_pAtlasIndexArray = NULL;
    }
}

// ---- loading

void CCTMXLayer::parseInternalProperties()
{
    CCString* vertexz = propertyNamed("cc_vertexz");
    if (!vertexz) {
        return;
    }
    if (strcmp(vertexz->getCString(), "automatic") == 0) {
        m_bUseAutomaticVertexZ = true;
        CCString* alphaFuncVal = propertyNamed("cc_alpha_func");
        float alphaFuncValue = alphaFuncVal ? alphaFuncVal->floatValue() : 0.0f;
        setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColorAlphaTest));
        CCGLProgram* program = getShaderProgram();
        if (program) {
            GLint alphaValueLocation = glGetUniformLocation(program->getProgram(), kCCUniformAlphaTestValue);
            // Texels whose alpha is not above the value are discarded.
            program->use();
            program->setUniformLocationWith1f(alphaValueLocation, alphaFuncValue);
        }
    } else {
        m_nVertexZvalue = vertexz->intValue();
    }
}

bool CCTMXLayer::canSetupTiles()
{
    if (!m_pTileSet || !m_pobTextureAtlas || !m_pobTextureAtlas->getTexture()) {
        CCLog("CCTMXLayer: layer '%s' has no tileset", m_sLayerName.c_str());
        return false;
    }
    if (!m_pTiles || !m_pAtlasIndexArray) {
        CCLog("CCTMXLayer: the tiles of layer '%s' have been released", m_sLayerName.c_str());
        return false;
    }
    if (m_pAtlasIndexArray->num > 0 || m_pobTextureAtlas->getTotalQuads() > 0) {
        CCLog("CCTMXLayer: the tiles of layer '%s' are already set up", m_sLayerName.c_str());
        return false;
    }
    if (!(m_pTileSet->m_tTileSize.width > 0 && m_pTileSet->m_tTileSize.height > 0)) {
        CCLog("CCTMXLayer: tileset '%s' has no tile size", m_pTileSet->m_sName.c_str());
        return false;
    }
    m_pTileSet->m_tImageSize = m_pobTextureAtlas->getTexture()->getContentSizeInPixels();
    if (m_pTileSet->columnCount() == 0) {
        CCLog("CCTMXLayer: the image of tileset '%s' is narrower than one tile", m_pTileSet->m_sName.c_str());
        return false;
    }
    for (unsigned int i = 0; i < m_uTileCount; i++) {
        unsigned int gid = m_pTiles[i];
        if (gid == 0) {
            continue;
        }
        if (gid < m_pTileSet->m_uFirstGid) {
            CCLog("CCTMXLayer: layer '%s' uses more than one tileset (GID %u below %u)", m_sLayerName.c_str(), gid,
                  m_pTileSet->m_uFirstGid);
            return false;
        }
    }
    return true;
}

void CCTMXLayer::setupTiles()
{
    CCAssert(m_pTileSet && m_pTiles && m_pAtlasIndexArray, "TMX: the layer has no tileset or no tiles");
    if (!m_pTileSet || !m_pTiles || !m_pAtlasIndexArray) {
        return;
    }
    m_pTileSet->m_tImageSize = m_pobTextureAtlas->getTexture()->getContentSizeInPixels();
    // Tiles sit edge to edge: linear filtering would bleed neighbours in.
    m_pobTextureAtlas->getTexture()->setAliasTexParameters();

    parseInternalProperties();

    const unsigned int width = (unsigned int)m_tLayerSize.width;
    const unsigned int height = (unsigned int)m_tLayerSize.height;
    bool any = false;
    TileTemplates templates;
    for (unsigned int y = 0; y < height; y++) {
        for (unsigned int x = 0; x < width; x++) {
            unsigned int pos = x + width * y;
            if (pos >= m_uTileCount) {
                break;
            }
            unsigned int gid = m_pTiles[pos];
            if (gid != 0) {
                appendTileForGID(gid, x, y, templates);
                m_uMinGID = gid < m_uMinGID ? gid : m_uMinGID;
                m_uMaxGID = gid > m_uMaxGID ? gid : m_uMaxGID;
                any = true;
            }
        }
    }
    CCAssert(!any || (m_uMaxGID >= m_pTileSet->m_uFirstGid && m_uMinGID >= m_pTileSet->m_uFirstGid),
             "TMX: Only 1 tileset per layer is supported");
}

CCPoint CCTMXLayer::calculateLayerOffset(const CCPoint& pos)
{
    CCPoint ret = CCPointZero;
    switch (m_uLayerOrientation) {
    case CCTMXOrientationOrtho:
        ret = CCPoint(pos.x * m_tMapTileSize.width, -pos.y * m_tMapTileSize.height);
        break;
    case CCTMXOrientationIso:
        ret = CCPoint((m_tMapTileSize.width / 2) * (pos.x - pos.y), (m_tMapTileSize.height / 2) * (-pos.x - pos.y));
        break;
    case CCTMXOrientationHex:
        // Offsets of hexagonal layers have no defined meaning; they are
        // ignored rather than trusted from the file.
        if (pos.x != 0 || pos.y != 0) {
            CCLog("CCTMXLayer: the offset of hexagonal layer '%s' is ignored", m_sLayerName.c_str());
        }
        break;
    default:
        break;
    }
    return ret;
}

// ---- cell geometry

CCPoint CCTMXLayer::positionAt(const CCPoint& pos)
{
    float x, y;
    placeOfCell(pos.x, pos.y, &x, &y);
    return CCPoint(x, y);
}

void CCTMXLayer::placeOfCell(float cx, float cy, float* px, float* py)
{
    float x = 0, y = 0;
    const float w = m_tMapTileSize.width;
    const float h = m_tMapTileSize.height;
    switch (m_uLayerOrientation) {
    case CCTMXOrientationOrtho:
        x = cx * w;
        y = (m_tLayerSize.height - cy - 1) * h;
        break;
    case CCTMXOrientationIso:
        x = w / 2 * (m_tLayerSize.width + cx - cy - 1);
        y = h / 2 * ((m_tLayerSize.height * 2 - cx - cy) - 2);
        break;
    case CCTMXOrientationHex: {
        // Odd columns sit half a tile lower.
        float diffY = std::fmod(std::trunc(cx), 2.0f) == 1.0f ? -h / 2 : 0;
        x = cx * w * 3 / 4;
        y = (m_tLayerSize.height - cy - 1) * h + diffY;
        break;
    }
    default:
        break;
    }
    *px = x / m_fContentScaleFactor;
    *py = y / m_fContentScaleFactor;
}

int CCTMXLayer::vertexZForPos(const CCPoint& pos)
{
    return vertexZAt(pos.x, pos.y);
}

int CCTMXLayer::vertexZAt(float x, float y)
{
    if (!m_bUseAutomaticVertexZ) {
        return m_nVertexZvalue;
    }
    switch (m_uLayerOrientation) {
    case CCTMXOrientationIso: {
        int maxVal = (int)(m_tLayerSize.width + m_tLayerSize.height);
        return (int)-(maxVal - (x + y));
    }
    case CCTMXOrientationOrtho:
        return (int)-(m_tLayerSize.height - y);
    default:
        // No depth order is defined for hexagonal layers.
        return m_nVertexZvalue;
    }
}

unsigned int CCTMXLayer::cellIndex(const CCPoint& pos)
{
    return (unsigned int)(pos.x + pos.y * m_tLayerSize.width);
}

bool CCTMXLayer::hasCell(const CCPoint& pos)
{
    if (!m_pTiles || !m_pAtlasIndexArray) {
        return false;
    }
    if (!(pos.x >= 0 && pos.x < m_tLayerSize.width && pos.y >= 0 && pos.y < m_tLayerSize.height)) {
        return false;
    }
    // The size may have been changed since the array was taken over.
    return (double)(unsigned int)pos.x + (double)(unsigned int)pos.y * (double)m_tLayerSize.width
           < (double)m_uTileCount;
}

CCRect CCTMXLayer::tileRect(unsigned int gid)
{
    CCRect rect = m_pTileSet->rectForGID(gid);
    return CCRect(rect.origin.x / m_fContentScaleFactor, rect.origin.y / m_fContentScaleFactor,
                  rect.size.width / m_fContentScaleFactor, rect.size.height / m_fContentScaleFactor);
}

// ---- the reused sprite

CCSprite* CCTMXLayer::reusedTileWithRect(const CCRect& rect)
{
    // Made once; afterwards only what setupTileSprite does not set again is
    // set (the flips first: they turn the texture coordinates of the rect).
    // It never takes an atlas index: its quads are read, not written.
    if (!m_pReusedTile) {
        m_pReusedTile = new CCSprite();
        m_pReusedTile->initWithTexture(m_pobTextureAtlas->getTexture(), rect, false);
        m_pReusedTile->setBatchNode(this);
    } else {
        m_pReusedTile->setFlipX(false);
        m_pReusedTile->setFlipY(false);
        m_pReusedTile->setTextureRect(rect, false, rect.size);
    }
    return m_pReusedTile;
}

void CCTMXLayer::tileQuad(unsigned int gid, const CCPoint& pos, ccV3F_C4B_T2F_Quad* quad)
{
    reusedTileWithRect(tileRect(gid));
    setupTileSprite(m_pReusedTile, pos, gid);
    m_pReusedTile->placedQuad(quad);
}

void CCTMXLayer::setupTileSprite(CCSprite* sprite, const CCPoint& pos, unsigned int gid)
{
    CCPoint position = positionAt(pos);
    sprite->setPosition(position);
    sprite->setVertexZ((float)vertexZForPos(pos));
    sprite->setAnchorPoint(CCPointZero);
    sprite->setOpacity(m_cOpacity);

    sprite->setFlipX(false);
    sprite->setFlipY(false);
    sprite->setRotation(0.0f);
    sprite->setAnchorPoint(CCPoint(0, 0));

    if (gid & kCCTMXTileDiagonalFlag) {
        // Rotations turn about the middle of the tile.
        sprite->setAnchorPoint(CCPoint(0.5f, 0.5f));
        sprite->setPosition(CCPoint(position.x + sprite->getContentSize().height / 2,
                                    position.y + sprite->getContentSize().width / 2));
        unsigned int flag = gid & (kCCTMXTileHorizontalFlag | kCCTMXTileVerticalFlag);
        if (flag == kCCTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flag == kCCTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flag == (kCCTMXTileVerticalFlag | kCCTMXTileHorizontalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlipX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlipX(true);
        }
    } else {
        if (gid & kCCTMXTileHorizontalFlag) {
            sprite->setFlipX(true);
        }
        if (gid & kCCTMXTileVerticalFlag) {
            sprite->setFlipY(true);
        }
    }
}

// ---- atlas indexes

unsigned int CCTMXLayer::atlasIndexForExistantZ(unsigned int z)
{
    void* key = cellValue(z);
    void** item = (void**)bsearch(&key, m_pAtlasIndexArray->arr, m_pAtlasIndexArray->num, sizeof(void*), compareCells);
    CCAssert(item, "TMX atlas index not found. Shall not happen");
    if (!item) {
        return 0;
    }
    return (unsigned int)(item - m_pAtlasIndexArray->arr);
}

unsigned int CCTMXLayer::settledQuads() const
{
    return m_pAtlasIndexArray->num + (unsigned int)m_addedTiles.size() - (unsigned int)m_removedQuads.size();
}

// ---- quads of cells

void CCTMXLayer::appendTileForGID(unsigned int gid, unsigned int x, unsigned int y, TileTemplates& templates)
{
    // Cells arrive in increasing order, so the array stays sorted; the atlas
    // was made with room for every tile.
    const unsigned int index = m_pAtlasIndexArray->num;
    if (index >= m_pobTextureAtlas->getCapacity()) {
        return;
    }
    ccV3F_C4B_T2F_Quad quad;
    if (gid & kCCFlipedAll) {
        tileQuad(gid, CCPoint((float)x, (float)y), &quad);
    } else {
        // A tile without flags is placed by a plain move to its cell: its
        // quad is the one its GID has at the origin, each corner moved by
        // the cell's place (the sums the sprite's placement makes, the same
        // bits) and at the cell's depth.
        auto made = templates.find(gid);
        if (made == templates.end()) {
            CCSprite* tile = reusedTileWithRect(tileRect(gid));
            setupTileSprite(tile, CCPointZero, gid);
            tile->setPosition(CCPointZero);
            made = templates.emplace(gid, ccV3F_C4B_T2F_Quad()).first;
            tile->placedQuad(&made->second);
        }
        quad = made->second;
        float px, py;
        placeOfCell((float)x, (float)y, &px, &py);
        const float z = (float)vertexZAt((float)x, (float)y);
        ccV3F_C4B_T2F* corners[] = {&quad.bl, &quad.br, &quad.tl, &quad.tr};
        for (ccV3F_C4B_T2F* c : corners) {
            c->vertices.x += px;
            c->vertices.y += py;
            c->vertices.z = z;
        }
    }
    // The array's room is had before the quad goes in (std::bad_alloc,
    // nothing changed).
    ccCArrayEnsureExtraCapacity(m_pAtlasIndexArray, 1);
    m_pobTextureAtlas->updateQuadSettled(&quad, index);
    ccCArrayInsertValueAtIndex(m_pAtlasIndexArray, cellValue(x + (unsigned int)m_tLayerSize.width * y), index);
}

void CCTMXLayer::insertTileForGID(unsigned int gid, const CCPoint& pos)
{
    const unsigned int quads = settledQuads();
    if (quads >= (unsigned int)kCCTextureAtlasMaxQuads) {
        CCLog("CCTMXLayer: layer '%s' already draws %u tiles; the new tile is not added", m_sLayerName.c_str(),
              kCCTextureAtlasMaxQuads);
        return;
    }
    // Room first (the edits kept aside are made then): a third more.
    if (quads >= m_pobTextureAtlas->getCapacity()) {
        increaseAtlasCapacity();
        if (quads >= m_pobTextureAtlas->getCapacity()) {
            return;
        }
    }
    // The quad and the room the settling needs for the cell are had before
    // the edit is kept (std::bad_alloc, nothing changed).
    const unsigned int z = cellIndex(pos);
    ccV3F_C4B_T2F_Quad quad;
    tileQuad(gid, pos, &quad);
    roomForOneMore(m_addedCells, m_addedTiles.size());
    m_addedTiles[z] = quad;
    m_pTiles[z] = gid;
    leaveAtlasUnsettled();
}

void CCTMXLayer::updateTileForGID(unsigned int gid, const CCPoint& pos)
{
    const unsigned int z = cellIndex(pos);
    ccV3F_C4B_T2F_Quad quad;
    tileQuad(gid, pos, &quad);
    auto added = m_addedTiles.find(z);
    if (added != m_addedTiles.end()) {
        added->second = quad;
    } else {
        // Where the quad stands until the edits are made.
        m_pobTextureAtlas->updateQuadWhereItStands(&quad, atlasIndexForExistantZ(z));
    }
    m_pTiles[z] = gid;
}

void CCTMXLayer::settleAtlas()
{
    // The places of the cell sprites taken out close up (the list keeps its
    // order).
    if (!m_leftSprites.empty()) {
        ccArray* descendants = m_pobDescendants->data;
        unsigned int w = 0;
        for (unsigned int r = 0; r < descendants->num; ++r) {
            if (descendants->arr[r]) {
                descendants->arr[w++] = descendants->arr[r];
            }
        }
        descendants->num = w;
        m_leftSprites.clear();
    }
    if (m_addedTiles.empty() && m_removedQuads.empty()) {
        return;
    }
    ccCArray* cells = m_pAtlasIndexArray;
    void** cell = cells->arr;
    const unsigned int n = cells->num;
    // Nothing here allocates (the room for the added cells was had with
    // each edit): a read or a draw that settles cannot fail half-way.
    std::vector<unsigned int>& removed = m_removedQuads;
    std::sort(removed.begin(), removed.end());
    std::vector<unsigned int>& addedCells = m_addedCells;
    addedCells.clear();
    for (const auto& kv : m_addedTiles) {
        addedCells.push_back(kv.first);
    }

    // The cell sprites' places once the edits are made, from their places
    // now: each sprite's own place and cell are read before it is given its
    // new place, and the cells do not move before every sprite has one.
    CCObject* pObject = NULL;
    CCARRAY_FOREACH(m_pChildren, pObject)
    {
        CCSprite* sprite = dynamic_cast<CCSprite*>(pObject);
        if (sprite && sprite->getBatchNode() == this && sprite->atlasIndexAsItStands() < n) {
            const unsigned int at = sprite->atlasIndexAsItStands();
            const unsigned int gone = (unsigned int)(std::lower_bound(removed.begin(), removed.end(), at) - removed.begin());
            const unsigned int come = (unsigned int)(
                std::lower_bound(addedCells.begin(), addedCells.end(), cellOf(cell[at])) - addedCells.begin());
            sprite->setAtlasIndex(at - gone + come);
        }
    }

    // The quads taken out: the later ones move down.
    unsigned int kept = n;
    if (!removed.empty()) {
        const unsigned int first = removed.front();
        ccV3F_C4B_T2F_Quad* quads = m_pobTextureAtlas->getQuadsToChange(first, n - first);
        size_t next = 0;
        kept = first;
        for (unsigned int r = first; r < n; ++r) {
            if (next < removed.size() && removed[next] == r) {
                ++next;
                continue;
            }
            quads[kept] = quads[r];
            cell[kept] = cell[r];
            ++kept;
        }
        cells->num = kept;
        m_pobTextureAtlas->removeQuadsAtIndex(kept, n - kept);
    }

    // The quads of the cells given tiles go in, the later ones moving up:
    // from the end down, each quad moved once.
    if (!m_addedTiles.empty()) {
        const unsigned int total = kept + (unsigned int)m_addedTiles.size();
        const unsigned int first =
            (unsigned int)(std::lower_bound(cell, cell + kept, cellValue(addedCells.front()),
                                            [](void* a, void* b) { return cellOf(a) < cellOf(b); })
                           - cell);
        m_pobTextureAtlas->increaseTotalQuadsWith(total - kept);
        ccV3F_C4B_T2F_Quad* quads = m_pobTextureAtlas->getQuadsToChange(first, total - first);
        unsigned int r = kept, w = total;
        for (auto it = m_addedTiles.rbegin(); it != m_addedTiles.rend(); ++it) {
            while (r > 0 && cellOf(cell[r - 1]) > it->first) {
                --r;
                --w;
                quads[w] = quads[r];
                cell[w] = cell[r];
            }
            --w;
            quads[w] = it->second;
            cell[w] = cellValue(it->first);
        }
        cells->num = total;
    }
    m_addedTiles.clear();
    removed.clear();
}

// ---- cells

CCSprite* CCTMXLayer::tileAt(const CCPoint& pos)
{
    CCAssert(pos.x < m_tLayerSize.width && pos.y < m_tLayerSize.height && pos.x >= 0 && pos.y >= 0,
             "TMXLayer: invalid position");
    CCAssert(m_pTiles && m_pAtlasIndexArray, "TMXLayer: the tiles map has been released");
    if (!hasCell(pos)) {
        return NULL;
    }
    unsigned int gid = tileGIDAt(pos);
    if (gid == 0) {
        return NULL;
    }
    unsigned int z = cellIndex(pos);
    CCSprite* tile = dynamic_cast<CCSprite*>(getChildByTag((int)z));
    if (!tile) {
        // The cell's place in the atlas is read below.
        closeAtlasHoles();
        // A layer at the depth limit has no room for the tile's sprite: none
        // is made (a sprite the tree refused would stay listed and drawn).
        if (const char* why = ccDepthRefusalBelow(this, 0)) {
            CCLog("CCTMXLayer::tileAt: %s; no tile sprite", why);
            return NULL;
        }
        CCRect rect = tileRect(gid);
        tile = new CCSprite();
        // The cell's quad is already in the atlas. When memory runs out for
        // the sprite (std::bad_alloc) the layer is as it was.
        try {
            tile->initWithTexture(getTexture(), rect);
            tile->setBatchNode(this);
            tile->setPosition(positionAt(pos));
            tile->setVertexZ((float)vertexZForPos(pos));
            tile->setAnchorPoint(CCPointZero);
            tile->setOpacity(m_cOpacity);
            addSpriteWithoutQuad(tile, atlasIndexForExistantZ(z), (int)z);
        } catch (...) {
            tile->release();
            throw;
        }
        if (tile->getParent() != this) {
            tile->release();
            return NULL;
        }
        tile->release();
    }
    return tile;
}

unsigned int CCTMXLayer::tileGIDAt(const CCPoint& pos)
{
    return tileGIDAt(pos, NULL);
}

unsigned int CCTMXLayer::tileGIDAt(const CCPoint& pos, ccTMXTileFlags* flags)
{
    CCAssert(pos.x < m_tLayerSize.width && pos.y < m_tLayerSize.height && pos.x >= 0 && pos.y >= 0,
             "TMXLayer: invalid position");
    CCAssert(m_pTiles && m_pAtlasIndexArray, "TMXLayer: the tiles map has been released");
    if (!hasCell(pos)) {
        if (flags) {
            *flags = (ccTMXTileFlags)0;
        }
        return 0;
    }
    unsigned int tile = m_pTiles[cellIndex(pos)];
    if (flags) {
        *flags = (ccTMXTileFlags)(tile & kCCFlipedAll);
    }
    return tile & kCCFlippedMask;
}

void CCTMXLayer::setTileGID(unsigned int gid, const CCPoint& pos)
{
    setTileGID(gid, pos, (ccTMXTileFlags)0);
}

void CCTMXLayer::setTileGID(unsigned int gid, const CCPoint& pos, ccTMXTileFlags flags)
{
    CCAssert(pos.x < m_tLayerSize.width && pos.y < m_tLayerSize.height && pos.x >= 0 && pos.y >= 0,
             "TMXLayer: invalid position");
    CCAssert(m_pTiles && m_pAtlasIndexArray, "TMXLayer: the tiles map has been released");
    CCAssert(m_pTileSet && (gid == 0 || gid >= m_pTileSet->m_uFirstGid), "TMXLayer: invalid gid");
    if (!hasCell(pos) || !m_pTileSet) {
        return;
    }

    ccTMXTileFlags currentFlags;
    unsigned int currentGID = tileGIDAt(pos, &currentFlags);
    if (currentGID == gid && currentFlags == flags) {
        return;
    }
    unsigned int gidAndFlags = gid | (unsigned int)flags;

    if (gid == 0) {
        removeTileAt(pos);
    } else if (currentGID == 0) {
        insertTileForGID(gidAndFlags, pos);
    } else {
        unsigned int z = cellIndex(pos);
        CCSprite* sprite = dynamic_cast<CCSprite*>(getChildByTag((int)z));
        if (sprite) {
            CCRect rect = tileRect(gid);
            sprite->setTextureRect(rect, false, rect.size);
            if (flags) {
                setupTileSprite(sprite, pos, gidAndFlags);
            }
            m_pTiles[z] = gidAndFlags;
        } else {
            updateTileForGID(gidAndFlags, pos);
        }
    }
}

void CCTMXLayer::removeTileAt(const CCPoint& pos)
{
    CCAssert(pos.x < m_tLayerSize.width && pos.y < m_tLayerSize.height && pos.x >= 0 && pos.y >= 0,
             "TMXLayer: invalid position");
    CCAssert(m_pTiles && m_pAtlasIndexArray, "TMXLayer: the tiles map has been released");
    if (!hasCell(pos)) {
        return;
    }
    unsigned int gid = tileGIDAt(pos);
    if (gid == 0) {
        return;
    }
    unsigned int z = cellIndex(pos);
    CCSprite* sprite = dynamic_cast<CCSprite*>(getChildByTag((int)z));
    if (sprite && holdsChild(sprite)) {
        // The cell goes with its sprite.
        removeChild(sprite, true);
        return;
    }
    // Kept aside: a cell given its tile since the last settling only drops
    // it; otherwise its quad's place is taken out.
    auto added = m_addedTiles.find(z);
    if (added != m_addedTiles.end()) {
        m_addedTiles.erase(added);
    } else {
        m_removedQuads.push_back(atlasIndexForExistantZ(z));
    }
    m_pTiles[z] = 0;
    leaveAtlasUnsettled();
}

// ---- children

const char* CCTMXLayer::childRefusal(CCNode* child)
{
    CC_UNUSED_PARAM(child);
    return "addChild: is not supported on CCTMXLayer. Instead use setTileGID:at:/tileAt:";
}

void CCTMXLayer::addChild(CCNode* child, int zOrder, int tag)
{
    CC_UNUSED_PARAM(child);
    CC_UNUSED_PARAM(zOrder);
    CC_UNUSED_PARAM(tag);
    CCAssert(0, "addChild: is not supported on CCTMXLayer. Instead use setTileGID:at:/tileAt:");
}

void CCTMXLayer::removeChild(CCNode* node, bool cleanup)
{
    CCSprite* sprite = dynamic_cast<CCSprite*>(node);
    if (!node) {
        return;
    }
    // The parent, not a walk of the children.
    CCAssert(holdsChild(node), "Tile does not belong to TMXLayer");
    if (!sprite || !holdsChild(node)) {
        return;
    }
    // Kept aside as a removed tile's edit is: a layer emptied one sprite at
    // a time moves its quads, cells and sprites once.
    if (leaveCellSprite(sprite)) {
        CCNode::removeChild(sprite, cleanup);
        return;
    }
    closeAtlasHoles();
    unsigned int atlasIndex = sprite->getAtlasIndex();
    if (m_pAtlasIndexArray && atlasIndex < m_pAtlasIndexArray->num) {
        unsigned int z = cellOf(m_pAtlasIndexArray->arr[atlasIndex]);
        if (m_pTiles && z < m_uTileCount) {
            m_pTiles[z] = 0;
        }
        ccCArrayRemoveValueAtIndex(m_pAtlasIndexArray, atlasIndex);
    }
    CCSpriteBatchNode::removeChild(sprite, cleanup);
}

unsigned int CCTMXLayer::descendantPlace(CCSprite* sprite)
{
    // The descendants are in the order of their atlas indexes as they
    // stand, each below the next; an empty place is read by the index its
    // sprite had.
    ccArray* descendants = m_pobDescendants->data;
    const unsigned int n = descendants->num;
    const unsigned int at = sprite->atlasIndexAsItStands();
    // Where every cell has its sprite, a sprite's place is its index.
    if (at < n && descendants->arr[at] == sprite) {
        return at;
    }
    auto indexAt = [&](unsigned int i) {
        CCObject* o = descendants->arr[i];
        return o ? ((CCSprite*)o)->atlasIndexAsItStands() : m_leftSprites.at(i);
    };
    unsigned int lo = 0, hi = n;
    while (lo < hi) {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (indexAt(mid) < at) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < n && descendants->arr[lo] == sprite ? lo : n;
}

bool CCTMXLayer::leaveCellSprite(CCSprite* sprite)
{
    // A sprite with sprites of its own (their quads past the cells') and
    // one whose index a script set are taken out on the settled atlas.
    if (sprite->getBatchNode() != this || !m_pAtlasIndexArray || !m_pTiles || sprite->getChildrenCount() > 0) {
        return false;
    }
    const unsigned int at = sprite->atlasIndexAsItStands();
    if (at >= m_pAtlasIndexArray->num) {
        return false;
    }
    const unsigned int z = cellOf(m_pAtlasIndexArray->arr[at]);
    if (z >= m_uTileCount || m_pTiles[z] == 0 || m_addedTiles.count(z) > 0) {
        return false;
    }
    const unsigned int place = descendantPlace(sprite);
    if (place >= m_pobDescendants->data->num) {
        return false;
    }
    // The room first (std::bad_alloc, nothing changed); nothing below
    // allocates.
    roomForOneMore(m_removedQuads, m_removedQuads.size());
    m_leftSprites.emplace(place, at);
    // The children still hold the sprite: the list's reference goes now.
    sprite->setBatchNode(NULL);
    ccDropHold(this, sprite);
    m_pobDescendants->data->arr[place] = NULL;
    sprite->release();
    m_pTiles[z] = 0;
    m_removedQuads.push_back(at);
    leaveAtlasUnsettled();
    return true;
}

void CCTMXLayer::removeAllChildrenWithCleanup(bool cleanup)
{
    // The tiles' exit handlers may drop this layer's last reference.
    retain();
    while (m_pChildren && m_pChildren->count() > 0) {
        CCNode* child = (CCNode*)m_pChildren->lastObject();
        if (dynamic_cast<CCSprite*>(child)) {
            removeChild(child, cleanup);
        } else {
            CCNode::removeChild(child, cleanup);
        }
    }
    release();
}

void CCTMXLayer::sortAllChildren()
{
    if (m_bReorderChildDirty) {
        CCNode::sortAllChildren();
        m_bReorderChildDirty = false;
    }
}

NS_CC_END
