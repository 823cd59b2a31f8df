/*
 * Keeps a node's picture on one sheet whose neighbouring cells share their corners, so moving a
 * vertex bends every cell around it. The base's initWithSize sets the grid size, step and texture
 * and then calls calculateVertexPoints, which needs all three. Callers read positions with
 * originalVertex or vertex and write them with setVertex; blit draws the current positions, while
 * reuse makes them the undeformed ones.
 */
#include "CCGrid3D.h"

#include "CCCreate.h"
#include "CCPointExtension.h"
#include "CCTexture2D.h"

#include <cstdlib>
#include <cstring>

NS_CC_BEGIN

CCGrid3D::CCGrid3D(void)
: m_pTexCoordinates(NULL)
, m_pVertices(NULL)
, m_pOriginalVertices(NULL)
, m_pIndices(NULL)
{
}

CCGrid3D::~CCGrid3D(void)
{
    freeMesh(m_pTexCoordinates, m_pVertices, m_pOriginalVertices, m_pIndices);
}

CCGrid3D* CCGrid3D::create(const ccGridSize& gridSize)
{
    CCGrid3D* pRet = new CCGrid3D();
    return ccInitedOrNull(pRet, pRet->initWithSize(gridSize));
}

CCGrid3D* CCGrid3D::create(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped)
{
    CCGrid3D* pRet = new CCGrid3D();
    return ccInitedOrNull(pRet, pRet->initWithSize(gridSize, pTexture, bFlipped));
}

bool CCGrid3D::acceptsGridSize(const ccGridSize& gridSize) const
{
    // Adding 1LL widens each side before the product. 255 x 255 cells need 256 * 256 = 65536
    // vertices and pass; 256 x 255 need 65792 and are refused.
    return (long long)(gridSize.x + 1LL) * (gridSize.y + 1LL) <= kMaxVertices;
}

bool CCGrid3D::containsVertex(const ccGridSize& pos) const
{
    // The upper bounds are inclusive because there is one more vertex than cells in each
    // direction.
    return m_pVertices && pos.x >= 0 && pos.y >= 0 && pos.x <= m_sGridSize.x && pos.y <= m_sGridSize.y;
}

ccVertex3F CCGrid3D::vertex(const ccGridSize& pos)
{
    if (!containsVertex(pos)) {
        return vertex3(0, 0, 0);
    }
    // With 4 x 3 cells a column holds 4 vertices, so (2, 1) is element 2 * 4 + 1 = 9.
    int index = pos.x * (m_sGridSize.y + 1) + pos.y;
    return ((ccVertex3F*)m_pVertices)[index];
}

ccVertex3F CCGrid3D::originalVertex(const ccGridSize& pos)
{
    if (!containsVertex(pos)) {
        return vertex3(0, 0, 0);
    }
    int index = pos.x * (m_sGridSize.y + 1) + pos.y;
    return ((ccVertex3F*)m_pOriginalVertices)[index];
}

void CCGrid3D::setVertex(const ccGridSize& pos, const ccVertex3F& vertex)
{
    if (!containsVertex(pos)) {
        return;
    }
    int index = pos.x * (m_sGridSize.y + 1) + pos.y;
    ((ccVertex3F*)m_pVertices)[index] = vertex;
}

void CCGrid3D::blit(void)
{
    drawMesh(m_pVertices, m_pTexCoordinates, m_pIndices);
}

void CCGrid3D::reuse(void)
{
    reuseMesh(m_pOriginalVertices, m_pVertices, (size_t)(m_sGridSize.x + 1) * (m_sGridSize.y + 1));
}

void CCGrid3D::calculateVertexPoints(void)
{
    float width = (float)m_pTexture->getPixelsWide();
    float height = (float)m_pTexture->getPixelsHigh();
    float imageH = m_pTexture->getContentSizeInPixels().height;

    const int gx = m_sGridSize.x;
    const int gy = m_sGridSize.y;
    const size_t numOfPoints = (size_t)(gx + 1) * (gy + 1);

    if (!allocMesh(numOfPoints, m_pTexCoordinates, m_pVertices, m_pOriginalVertices, m_pIndices)) {
        // The arrays are null here, which hasMesh reports, so initWithSize fails.
        return;
    }

    GLfloat* vertArray = (GLfloat*)m_pVertices;
    GLfloat* texArray = (GLfloat*)m_pTexCoordinates;
    GLushort* idxArray = m_pIndices;

    for (int x = 0; x < gx; ++x) {
        for (int y = 0; y < gy; ++y) {
            // Cells are numbered row by row although vertices run column by column; this only
            // decides the drawing order.
            int idx = (y * gx) + x;

            GLfloat x1 = x * m_obStep.x;
            GLfloat x2 = x1 + m_obStep.x;
            GLfloat y1 = y * m_obStep.y;
            GLfloat y2 = y1 + m_obStep.y;

            // With 4 x 3 cells, cell (2, 1) has the corners a = 9, b = 13, c = 14 and d = 10,
            // giving the triangles 9, 13, 10 and 13, 14, 10. The limit in acceptsGridSize keeps
            // the casts from cutting off an index.
            GLushort a = (GLushort)(x * (gy + 1) + y);
            GLushort b = (GLushort)((x + 1) * (gy + 1) + y);
            GLushort c = (GLushort)((x + 1) * (gy + 1) + (y + 1));
            GLushort d = (GLushort)(x * (gy + 1) + (y + 1));

            GLushort tempidx[6] = {a, b, d, b, c, d};
            memcpy(&idxArray[6 * idx], tempidx, 6 * sizeof(GLushort));

            // Offsets in floats, three to a vertex. An inner vertex is written by four cells, each
            // time with the same position up to rounding.
            int l1[4] = {a * 3, b * 3, c * 3, d * 3};
            ccVertex3F e = {x1, y1, 0};
            ccVertex3F f = {x2, y1, 0};
            ccVertex3F g = {x2, y2, 0};
            ccVertex3F h = {x1, y2, 0};

            ccVertex3F l2[4] = {e, f, g, h};

            int tex1[4] = {a * 2, b * 2, c * 2, d * 2};
            CCPoint tex2[4] = {ccp(x1, y1), ccp(x2, y1), ccp(x2, y2), ccp(x1, y2)};

            for (int i = 0; i < 4; ++i) {
                vertArray[l1[i]] = l2[i].x;
                vertArray[l1[i] + 1] = l2[i].y;
                vertArray[l1[i] + 2] = l2[i].z;

                texArray[tex1[i]] = tex2[i].x / width;
                // Flipped, y = 0 reads the texture at imageH / height and the top edge reads it at
                // 0.
                if (m_bIsTextureFlipped) {
                    texArray[tex1[i] + 1] = (imageH - tex2[i].y) / height;
                } else {
                    texArray[tex1[i] + 1] = tex2[i].y / height;
                }
            }
        }
    }

    // Must follow the loops, so that both arrays start out equal.
    memcpy(m_pOriginalVertices, m_pVertices, numOfPoints * sizeof(ccVertex3F));
}

NS_CC_END
