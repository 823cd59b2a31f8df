#ifndef ENGINE2D_GRID_3D_H
#define ENGINE2D_GRID_3D_H

// One bending surface: (x+1)·(y+1) shared vertices for x columns and y rows.
// Vertex (i, j) is element i·(y+1) + j (column by column).

#include "CCGridBase.h"

NS_CC_BEGIN

class CC_DLL CCGrid3D : public CCGridBase
{
public:
    CCGrid3D(void);
    virtual ~CCGrid3D(void);

    // Over a window-sized texture of its own; null when that fails.
    static CCGrid3D* create(const ccGridSize& gridSize);
    static CCGrid3D* create(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped);

    // Positions outside 0..x, 0..y read as the zero vertex and are not
    // written.
    ccVertex3F vertex(const ccGridSize& pos);
    ccVertex3F originalVertex(const ccGridSize& pos);
    void setVertex(const ccGridSize& pos, const ccVertex3F& vertex);
    bool containsVertex(const ccGridSize& pos) const;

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
