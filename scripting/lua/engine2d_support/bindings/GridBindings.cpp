/*
 * Fetches an action's target grid and asks it whether it contains a position; a null action or
 * null grid gives false.
 */
#include "GridBindings.h"

#include "CCActionGrid.h"
#include "CCGrid3D.h"
#include "CCTiledGrid3D.h"

NS_CC_BEGIN

namespace bind {

bool gridHasVertex(CCGrid3DAction* pAction, const ccGridSize& pos)
{
    CCGrid3D* pGrid = pAction ? pAction->getTargetGrid() : NULL;
    return pGrid && pGrid->containsVertex(pos);
}

bool gridHasTile(CCTiledGrid3DAction* pAction, const ccGridSize& pos)
{
    CCTiledGrid3D* pGrid = pAction ? pAction->getTargetGrid() : NULL;
    return pGrid && pGrid->containsTile(pos);
}

} // namespace bind

NS_CC_END
