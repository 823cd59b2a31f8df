/*
 * Cuts a node's picture into tiles that can move without dragging their neighbours along, because
 * no two tiles share a vertex. The base's initWithSize calls calculateVertexPoints once the size,
 * step and texture are set. Callers take a quad from originalTile or tile, change it and store it
 * with setTile; blit then draws the current quads. The vertex arrays are read both as plain floats
 * and as ccQuad3 records, so the order in which corners are written matters.
 */
#include "CCTiledGrid3D.h"

#include "CCCreate.h"
#include "CCTexture2D.h"

#include <cstdlib>
#include <cstring>

NS_CC_BEGIN

CCTiledGrid3D::CCTiledGrid3D(void)
: m_pTexCoordinates(NULL)
, m_pVertices(NULL)
, m_pOriginalVertices(NULL)
, m_pIndices(NULL)
{
}

CCTiledGrid3D::~CCTiledGrid3D(void)
{
    // The arrays belong to this class, so the base's destructor does not free them. Null arrays,
    // left by a failed initialisation, are accepted.
    freeMesh(m_pTexCoordinates, m_pVertices, m_pOriginalVertices, m_pIndices);
}

CCTiledGrid3D* CCTiledGrid3D::create(const ccGridSize& gridSize)
{
    CCTiledGrid3D* pRet = new CCTiledGrid3D();
    return ccInitedOrNull(pRet, pRet->initWithSize(gridSize));
}

CCTiledGrid3D* CCTiledGrid3D::create(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped)
{
    CCTiledGrid3D* pRet = new CCTiledGrid3D();
    return ccInitedOrNull(pRet, pRet->initWithSize(gridSize, pTexture, bFlipped));
}

bool CCTiledGrid3D::acceptsGridSize(const ccGridSize& gridSize) const
{
    // Four vertices per tile: 128 x 128 tiles need 65536 and pass, 129 x 128 need 66048 and are
    // refused.
    return 4LL * gridSize.x * gridSize.y <= kMaxVertices;
}

bool CCTiledGrid3D::containsTile(const ccGridSize& pos) const
{
    // The upper bounds are exclusive, unlike those for the vertices of CCGrid3D: x columns have
    // tiles 0 to x - 1.
    return m_pVertices && pos.x >= 0 && pos.y >= 0 && pos.x < m_sGridSize.x && pos.y < m_sGridSize.y;
}

ccQuad3 CCTiledGrid3D::tile(const ccGridSize& pos)
{
    ccQuad3 ret;
    memset(&ret, 0, sizeof(ret));
    if (containsTile(pos)) {
        // With 4 x 3 tiles a column holds 3, so tile (2, 1) is quad 2 * 3 + 1 = 7, which covers
        // vertices 28 to 31.
        ret = ((ccQuad3*)m_pVertices)[pos.x * m_sGridSize.y + pos.y];
    }
    return ret;
}

ccQuad3 CCTiledGrid3D::originalTile(const ccGridSize& pos)
{
    ccQuad3 ret;
    memset(&ret, 0, sizeof(ret));
    if (containsTile(pos)) {
        ret = ((ccQuad3*)m_pOriginalVertices)[pos.x * m_sGridSize.y + pos.y];
    }
    return ret;
}

void CCTiledGrid3D::setTile(const ccGridSize& pos, const ccQuad3& coords)
{
    if (containsTile(pos)) {
        ((ccQuad3*)m_pVertices)[pos.x * m_sGridSize.y + pos.y] = coords;
    }
}

void CCTiledGrid3D::blit(void)
{
    drawMesh(m_pVertices, m_pTexCoordinates, m_pIndices);
}

void CCTiledGrid3D::reuse(void)
{
    // The count is in vertices, not quads: 4 x 3 tiles give 48.
    reuseMesh(m_pOriginalVertices, m_pVertices, (size_t)m_sGridSize.x * m_sGridSize.y * 4);
}

void CCTiledGrid3D::calculateVertexPoints(void)
{
    float width = (float)m_pTexture->getPixelsWide();
    float height = (float)m_pTexture->getPixelsHigh();
    float imageH = m_pTexture->getContentSizeInPixels().height;

    const int gx = m_sGridSize.x;
    const int gy = m_sGridSize.y;
    const size_t numQuads = (size_t)gx * gy;

    // Four corners of its own for every tile.
    if (!allocMesh(numQuads * 4, m_pTexCoordinates, m_pVertices, m_pOriginalVertices, m_pIndices)) {
        return;
    }

    GLfloat* vertArray = (GLfloat*)m_pVertices;
    GLfloat* texArray = (GLfloat*)m_pTexCoordinates;
    GLushort* idxArray = m_pIndices;

    // The running pointers make the loop order the storage order. Swapping the loops would break
    // the x * gy + y lookup in tile and setTile. Corners go out as (x1, y1), (x2, y1), (x1, y2),
    // (x2, y2), and the texture coordinates below must keep that order.
    for (int x = 0; x < gx; x++) {
        for (int y = 0; y < gy; y++) {
            float x1 = x * m_obStep.x;
            float x2 = x1 + m_obStep.x;
            float y1 = y * m_obStep.y;
            float y2 = y1 + m_obStep.y;

            *vertArray++ = x1;
            *vertArray++ = y1;
            *vertArray++ = 0;
            *vertArray++ = x2;
            *vertArray++ = y1;
            *vertArray++ = 0;
            *vertArray++ = x1;
            *vertArray++ = y2;
            *vertArray++ = 0;
            *vertArray++ = x2;
            *vertArray++ = y2;
            *vertArray++ = 0;

            float newY1 = y1;
            float newY2 = y2;
            // With a content height of 320 in a texture 512 high, a bottom tile 80 high gets 320 /
            // 512 = 0.625 at its lower edge and 240 / 512 = 0.46875 at its upper one.
            if (m_bIsTextureFlipped) {
                newY1 = imageH - y1;
                newY2 = imageH - y2;
            }

            *texArray++ = x1 / width;
            *texArray++ = newY1 / height;
            *texArray++ = x2 / width;
            *texArray++ = newY1 / height;
            *texArray++ = x1 / width;
            *texArray++ = newY2 / height;
            *texArray++ = x2 / width;
            *texArray++ = newY2 / height;
        }
    }

    // Tile 7 becomes the triangles 28, 29, 30 and 29, 30, 31. They wind in opposite directions, so
    // face culling would drop one half of each tile. At the limit of 16384 tiles the last index is
    // 16383 * 4 + 3 = 65535, the largest a GLushort holds.
    for (size_t n = 0; n < numQuads; n++) {
        idxArray[n * 6 + 0] = (GLushort)(n * 4 + 0);
        idxArray[n * 6 + 1] = (GLushort)(n * 4 + 1);
        idxArray[n * 6 + 2] = (GLushort)(n * 4 + 2);
        idxArray[n * 6 + 3] = (GLushort)(n * 4 + 1);
        idxArray[n * 6 + 4] = (GLushort)(n * 4 + 2);
        idxArray[n * 6 + 5] = (GLushort)(n * 4 + 3);
    }

    // Copied once all quads are written, so originalTile and tile agree until the first setTile.
    memcpy(m_pOriginalVertices, m_pVertices, numQuads * sizeof(ccQuad3));
}

NS_CC_END
