#ifndef ENGINE2D_GRID_BASE_H
#define ENGINE2D_GRID_BASE_H

// A grid effect attached to a node. While it is active the node draws its
// subtree through it: beforeDraw() before the node's transform, afterDraw()
// after its children. The grid kinds (3D and tiled) and their off-screen
// texture and mesh build on this class.

#include "CCObject.h"

NS_CC_BEGIN

class CCNode;

class CC_DLL CCGridBase : public CCObject
{
public:
    CCGridBase(void) : m_bActive(false), m_nReuseGrid(0) {}
    virtual ~CCGridBase(void) {}

    bool isActive(void) { return m_bActive; }
    void setActive(bool bActive) { m_bActive = bActive; }
    int getReuseGrid(void) { return m_nReuseGrid; }
    void setReuseGrid(int nReuseGrid) { m_nReuseGrid = nReuseGrid; }

    // Starts rendering into the grid's texture.
    virtual void beforeDraw(void) {}
    // Ends rendering into the texture and draws it as the grid's mesh.
    virtual void afterDraw(CCNode* pTarget) { CC_UNUSED_PARAM(pTarget); }

protected:
    bool m_bActive;
    int m_nReuseGrid;
};

NS_CC_END

#endif
