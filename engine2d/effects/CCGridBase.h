#ifndef ENGINE2D_GRID_BASE_H
#define ENGINE2D_GRID_BASE_H

// A grid turns what a node draws into a deformable textured mesh. While it is
// active, the node's visit calls beforeDraw() before the node's transform, so
// the node and its subtree draw into the grid's texture, and afterDraw() after
// its children, which draws the texture as the grid's mesh. The kinds (one
// surface of shared vertices, or separate tiles) supply the mesh.

#include "CCDirector.h"
#include "CCGeometry.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCGrabber;
class CCGLProgram;
class CCNode;
class CCTexture2D;

class CC_DLL CCGridBase : public CCObject
{
public:
    virtual ~CCGridBase(void);

    // Over a texture of its own, the director's window size in pixels raised
    // to powers of two. False when the grid size is refused, the window has
    // no size or the texture cannot be made or drawn into.
    bool initWithSize(const ccGridSize& gridSize);
    // Over the given texture (retained). Grid sizes below 1 x 1, or meshes
    // whose vertices 16-bit indices cannot number, are refused with a log
    // line.
    bool initWithSize(const ccGridSize& gridSize, CCTexture2D* pTexture, bool bFlipped);

    bool isActive(void) { return m_bActive; }
    // Switching off applies the director's own projection again, so the
    // normal projection is in force once no grid draws.
    void setActive(bool bActive);

    // How many following grid actions take this grid over as it is.
    int getReuseGrid(void) { return m_nReuseGrid; }
    void setReuseGrid(int nReuseGrid) { m_nReuseGrid = nReuseGrid; }

    const ccGridSize& getGridSize(void) { return m_sGridSize; }
    // One cell in points.
    const CCPoint& getStep(void) { return m_obStep; }
    void setStep(const CCPoint& step) { m_obStep = step; }
    bool isTextureFlipped(void) { return m_bIsTextureFlipped; }
    CCTexture2D* getTexture(void) { return m_pTexture; }

    // Orthographic projection over the window in pixels, identity modelview.
    void set2DProjection(void);
    // From here the drawing goes into the grid's texture.
    virtual void beforeDraw(void);
    // Back to the previous framebuffer and projection; applies the target's
    // camera when it moved, then draws the mesh.
    virtual void afterDraw(CCNode* pTarget);

    // The kinds implement these; the base's stop with the assertion "0".
    // Draws the mesh with the bound texture.
    virtual void blit(void);
    // While the reuse count is above 0: the current vertices become the
    // undeformed ones and the count drops by one.
    virtual void reuse(void);
    // Builds the undeformed mesh.
    virtual void calculateVertexPoints(void);

    // Largest number of vertices that 16-bit indices can name.
    enum { kMaxVertices = 65536 };

protected:
    CCGridBase(void);

    // The kind's limit on the grid size.
    virtual bool acceptsGridSize(const ccGridSize& gridSize) const;
    // At least 1 x 1 and within the kind's limit; logged when not.
    bool checkGridSize(const ccGridSize& gridSize) const;
    // Whether calculateVertexPoints could allocate the mesh.
    virtual bool hasMesh(void) const;
    // One indexed draw of the mesh from client memory; nothing without a mesh
    // (null vertices).
    void drawMesh(const GLvoid* pVertices, const GLvoid* pTexCoordinates, const GLushort* pIndices);

    // The four heap arrays of a kind's mesh, passed as the kind's fields.
    // allocMesh frees what they held, then allocates them zero-filled for
    // nVertices vertices (3 floats each in the current and undeformed arrays,
    // 2 texture coordinates each) and the grid size's x·y·6 indices; when any
    // allocation fails all four are null and it returns false.
    bool allocMesh(size_t nVertices, GLvoid*& pTexCoordinates, GLvoid*& pVertices, GLvoid*& pOriginalVertices,
                   GLushort*& pIndices);
    static void freeMesh(GLvoid*& pTexCoordinates, GLvoid*& pVertices, GLvoid*& pOriginalVertices,
                         GLushort*& pIndices);
    // reuse() of either kind over its nVertices vertices.
    void reuseMesh(GLvoid* pOriginalVertices, const GLvoid* pVertices, size_t nVertices);

    bool m_bActive;
    int m_nReuseGrid;
    ccGridSize m_sGridSize;
    CCTexture2D* m_pTexture;
    CCPoint m_obStep;
    CCGrabber* m_pGrabber;
    bool m_bIsTextureFlipped;
    CCGLProgram* m_pShaderProgram;
    ccDirectorProjection m_directorProjection;
};

NS_CC_END

#endif
