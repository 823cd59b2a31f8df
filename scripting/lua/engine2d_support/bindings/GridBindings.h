#ifndef ENGINE2D_GRID_BINDINGS_H
#define ENGINE2D_GRID_BINDINGS_H

// Checks and bodies behind the grid action rows.

#include "CCPlatformMacros.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCGrid3DAction;
class CCTiledGrid3DAction;

namespace bind {

// Whether the action runs on a node whose grid is of its kind and holds the
// position (a vertex 0..x, 0..y; a tile 0..x-1, 0..y-1).
bool gridHasVertex(CCGrid3DAction* pAction, const ccGridSize& pos);
bool gridHasTile(CCTiledGrid3DAction* pAction, const ccGridSize& pos);

// The shuffle of the shuffle and switch-off effects over a one-element
// array holding value; the element after the call.
template <class T>
int shuffleOne(T* pAction, int value, int length)
{
    int array[1] = {value};
    pAction->shuffle(array, (unsigned int)length);
    return array[0];
}

} // namespace bind

NS_CC_END

#endif
