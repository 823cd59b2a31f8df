#ifndef ENGINE2D_TILED_GRID_3D_H
#define ENGINE2D_TILED_GRID_3D_H

// x·y independent quads (tiles) that can be moved apart. Tile (i, j) is quad
// i·y + j (column by column).

#include "CCGridBase.h"

NS_CC_BEGIN

class CC_DLL CCTiledGrid3D : public CCGridBase
{
public:
    CCTiledGrid3D(void);
    virtual ~CCTiledGrid3D(void);

    // Over a window-sized texture of its own; null when that fails.
    static CCTiledGrid3D* create(const ccGridSize& gridSize);
    static CCTiledGrid3D* create(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped);

    // Positions outside 0..x-1, 0..y-1 read as the all-zero quad and are not
    // written.
    ccQuad3 tile(const ccGridSize& pos);
    ccQuad3 originalTile(const ccGridSize& pos);
    void setTile(const ccGridSize& pos, const ccQuad3& coords);
    bool containsTile(const ccGridSize& pos) const;

    virtual void blit(void);
    virtual void reuse(void);
    virtual void calculateVertexPoints(void);

protected:
    virtual bool acceptsGridSize(const ccGridSize& gridSize) const;
    virtual bool hasMesh(void) const { return m_pVertices != NULL; }

    GLvoid* m_pTexCoordinates;
    GLvoid* m_pVertices;
    GLvoid* m_pOriginalVertices;
    GLushort* m_pIndices;
};

NS_CC_END

#endif
