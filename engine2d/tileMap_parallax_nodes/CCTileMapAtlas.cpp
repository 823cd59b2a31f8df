/*
 * Draws a grid of tiles whose map is a 24-bit TGA image: the first byte of a cell picks the tile,
 * and zero means no tile. Init loads the image, counts the non-empty cells, has CCAtlasNode set up
 * for that many quads and fills them in updateAtlasValues. m_pPosToAtlasIndex records which quad
 * belongs to which cell, so that setTile can rewrite a single quad in place. Which cells are
 * non-empty is fixed at load, and that keeps the count, the quads and the recorded indices in
 * step.
 */
#include "CCTileMapAtlas.h"

#include <cstdio>

#include "CCCommon.h"
#include "CCDictionary.h"
#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCInteger.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "TGAlib.h"

NS_CC_BEGIN

CCTileMapAtlas::CCTileMapAtlas()
: m_pPosToAtlasIndex(NULL)
, m_nItemsToRender(0)
, m_pTGAInfo(NULL)
{
}

CCTileMapAtlas::~CCTileMapAtlas()
{
    if (m_pTGAInfo) {
        tgaDestroy(m_pTGAInfo);
    }
    CC_SAFE_RELEASE(m_pPosToAtlasIndex);
}

CCTileMapAtlas* CCTileMapAtlas::create(const char* tile, const char* mapFile, int tileWidth, int tileHeight)
{
    CCTileMapAtlas* pRet = new CCTileMapAtlas();
    if (pRet->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
        pRet->autorelease();
        return pRet;
    }
    // The destructor also frees a TGA image that was loaded before a later init step failed.
    delete pRet;
    return NULL;
}

bool CCTileMapAtlas::initWithTileFile(const char* tile, const char* mapFile, int tileWidth, int tileHeight)
{
    loadTGAfile(mapFile);
    if (!m_pTGAInfo) {
        return false;
    }
    // The count has to come before the base init, which takes it as the number of quads.
    calculateItemsToRender();
    if (tileWidth <= 0 || tileHeight <= 0
        || !CCAtlasNode::initWithTileFile(tile, (unsigned int)tileWidth, (unsigned int)tileHeight,
                                          (unsigned int)m_nItemsToRender)) {
        return false;
    }
    m_tColor = ccWHITE;
    // updateAtlasValues returns without building any quad while this dictionary is NULL, and it
    // copies m_tColor into the quads, so both are set first.
    m_pPosToAtlasIndex = new CCDictionary();
    updateAtlasValues();
    setContentSize(CCSizeMake((float)(m_pTGAInfo->width * m_uItemWidth), (float)(m_pTGAInfo->height * m_uItemHeight)));
    return true;
}

void CCTileMapAtlas::loadTGAfile(const char* file)
{
    CCAssert(file != NULL, "file must be non-nil");
    if (!file) {
        return;
    }
    std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(file);
    tImageTGA* info = tgaLoad(path.c_str());
    // Cells are read three bytes apiece: only a whole 24-bit image will do.
    if (!info || info->status != TGA_OK || info->pixelDepth != 24 || !info->imageData || info->width <= 0
        || info->height <= 0) {
        CCLog("CCTileMapAtlas: \"%s\" is not a 24-bit TGA map", file);
        if (info) {
            tgaDestroy(info);
        }
        return;
    }
    // Set only for an accepted image: a NULL here is how initWithTileFile learns that loading
    // failed.
    m_pTGAInfo = info;
}

void CCTileMapAtlas::calculateItemsToRender()
{
    m_nItemsToRender = 0;
    for (int x = 0; x < m_pTGAInfo->width; x++) {
        for (int y = 0; y < m_pTGAInfo->height; y++) {
            // Rows follow one another at three bytes per cell: with width 10, x 3 and y 2 starts
            // at byte 69. The size_t casts keep the product out of int range limits.
            const unsigned char* cell = m_pTGAInfo->imageData + ((size_t)x + (size_t)y * m_pTGAInfo->width) * 3;
            if (cell[0]) {
                ++m_nItemsToRender;
            }
        }
    }
}

bool CCTileMapAtlas::isInsideMap(const ccGridSize& position) const
{
    return m_pTGAInfo && position.x >= 0 && position.y >= 0 && position.x < m_pTGAInfo->width
           && position.y < m_pTGAInfo->height;
}

ccColor3B CCTileMapAtlas::tileAt(const ccGridSize& position)
{
    CCAssert(m_pTGAInfo != NULL, "tgaInfo must not be nil");
    CCAssert(position.x >= 0 && m_pTGAInfo && position.x < m_pTGAInfo->width, "Invalid position.x");
    CCAssert(position.y >= 0 && m_pTGAInfo && position.y < m_pTGAInfo->height, "Invalid position.y");
    ccColor3B value = {0, 0, 0};
    if (isInsideMap(position)) {
        const unsigned char* cell = m_pTGAInfo->imageData + ((size_t)position.x + (size_t)position.y * m_pTGAInfo->width) * 3;
        value.r = cell[0];
        value.g = cell[1];
        value.b = cell[2];
    }
    return value;
}

void CCTileMapAtlas::setTile(const ccColor3B& tile, const ccGridSize& position)
{
    CCAssert(m_pTGAInfo != NULL, "tgaInfo must not be nil");
    CCAssert(m_pPosToAtlasIndex != NULL, "posToAtlasIndex must not be nil");
    CCAssert(position.x >= 0 && m_pTGAInfo && position.x < m_pTGAInfo->width, "Invalid position.x");
    CCAssert(position.y >= 0 && m_pTGAInfo && position.y < m_pTGAInfo->height, "Invalid position.y");
    CCAssert(tile.r != 0, "R component must be non 0");
    // A zero first byte is refused because it would mark the cell empty while its quad still
    // exists.
    if (!isInsideMap(position) || !m_pPosToAtlasIndex || tile.r == 0) {
        return;
    }
    unsigned char* cell = m_pTGAInfo->imageData + ((size_t)position.x + (size_t)position.y * m_pTGAInfo->width) * 3;
    // A cell without a tile has no quad to change.
    if (cell[0] == 0) {
        return;
    }
    cell[0] = tile.r;
    cell[1] = tile.g;
    cell[2] = tile.b;
    char key[32];
    // The key must be the same text that updateAtlasValues stores, such as "3,2".
    snprintf(key, sizeof(key), "%ld,%ld", (long)position.x, (long)position.y);
    CCInteger* num = dynamic_cast<CCInteger*>(m_pPosToAtlasIndex->objectForKey(key));
    if (num) {
        updateAtlasValueAt(position, tile, (unsigned int)num->getValue());
    }
}

// Frees the map but leaves the quads in the atlas. Tiles can no longer be read or changed through
// this object afterwards.
void CCTileMapAtlas::releaseMap()
{
    if (m_pTGAInfo) {
        tgaDestroy(m_pTGAInfo);
    }
    m_pTGAInfo = NULL;
    CC_SAFE_RELEASE_NULL(m_pPosToAtlasIndex);
}

void CCTileMapAtlas::updateAtlasValueAt(const ccGridSize& pos, const ccColor3B& value, unsigned int index)
{
    ccV3F_C4B_T2F_Quad quad;
    const float c = CCDirector::sharedDirector()->getContentScaleFactor();
    const int x = pos.x;
    const int y = pos.y;
    // row is the tile's place along its texture row, and col is the number of that row from the
    // top: with 16 items per row, value 35 gives 3 and 2.
    const float row = (float)(value.r % m_uItemsPerRow);
    const float col = (float)(value.r / m_uItemsPerRow);

    CCTexture2D* texture = m_pTextureAtlas->getTexture();
    const float textureWide = (float)texture->getPixelsWide();
    const float textureHigh = (float)texture->getPixelsHigh();
    // Texture coordinates are pixels over pixels, so the item size is scaled here, while the
    // vertices below use it unscaled. Row 3 with 32-pixel items in a 512-pixel texture spans u
    // 0.1875 to 0.25.
    const float itemWidthInPixels = m_uItemWidth * c;
    const float itemHeightInPixels = m_uItemHeight * c;

    const float left = (row * itemWidthInPixels) / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = (col * itemHeightInPixels) / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;

    quad.tl.texCoords.u = left;
    quad.tl.texCoords.v = top;
    quad.tr.texCoords.u = right;
    quad.tr.texCoords.v = top;
    quad.bl.texCoords.u = left;
    quad.bl.texCoords.v = bottom;
    quad.br.texCoords.u = right;
    quad.br.texCoords.v = bottom;

    const float w = (float)m_uItemWidth;
    const float h = (float)m_uItemHeight;
    // Cell y 0 lies at the bottom, since node coordinates grow upward. With width 32, x 3 spans 96
    // to 128.
    quad.bl.vertices = vertex3(x * w, y * h, 0.0f);
    quad.br.vertices = vertex3(x * w + w, y * h, 0.0f);
    quad.tl.vertices = vertex3(x * w, y * h + h, 0.0f);
    quad.tr.vertices = vertex3(x * w + w, y * h + h, 0.0f);

    ccColor4B color = {m_tColor.r, m_tColor.g, m_tColor.b, m_cOpacity};
    quad.tr.colors = color;
    quad.tl.colors = color;
    quad.br.colors = color;
    quad.bl.colors = color;

    m_pTextureAtlas->updateQuad(&quad, index);
}

void CCTileMapAtlas::updateAtlasValues()
{
    // After releaseMap there is nothing to rebuild from: the quads stay.
    if (!m_pTGAInfo || !m_pPosToAtlasIndex) {
        return;
    }
    // Quads are numbered column by column over the non-empty cells: if (0,0) is empty and (0,1)
    // and (1,0) are filled, these get 0 and 1. setTile never empties or fills a cell, so a rebuild
    // gives each cell the same index.
    int total = 0;
    for (int x = 0; x < m_pTGAInfo->width; x++) {
        for (int y = 0; y < m_pTGAInfo->height; y++) {
            // The atlas was set up for m_nItemsToRender quads, so no index may reach that number.
            if (total < m_nItemsToRender) {
                const unsigned char* cell = m_pTGAInfo->imageData + ((size_t)x + (size_t)y * m_pTGAInfo->width) * 3;
                ccColor3B value = {cell[0], cell[1], cell[2]};
                if (value.r != 0) {
                    ccGridSize pos = {x, y};
                    updateAtlasValueAt(pos, value, (unsigned int)total);
                    char key[32];
                    snprintf(key, sizeof(key), "%d,%d", x, y);
                    CCInteger* num = CCInteger::create(total);
                    m_pPosToAtlasIndex->setObject(num, key);
                    total++;
                }
            }
        }
    }
}

NS_CC_END
