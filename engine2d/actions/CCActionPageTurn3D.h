#ifndef ENGINE2D_ACTION_PAGE_TURN_3D_H
#define ENGINE2D_ACTION_PAGE_TURN_3D_H

// Curls the target like a turning page: the page bends around a cone whose
// apex lies below its left edge; as time runs the cone closes, the apex drops
// and the right part wraps over towards the left edge and the viewer.

#include "CCActionGrid.h"

NS_CC_BEGIN

class CC_DLL CCPageTurn3D : public CCGrid3DAction
{
public:
    virtual CCObject* copyWithZone(CCZone* pZone);
    virtual void update(float time);

    static CCPageTurn3D* create(const ccGridSize& gridSize, float time);
};

NS_CC_END

#endif
