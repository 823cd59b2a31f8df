#ifndef TARVEX_PRIMITIVES_SCENE_H
#define TARVEX_PRIMITIVES_SCENE_H

// The client's stand-in scene until the scripts start the game: drawing
// primitives over the 800 x 480 design space, one of them turning with the
// scheduler's updates.

#include "CCScene.h"

class PrimitivesScene : public engine2d::CCScene
{
public:
    static PrimitivesScene* create();
};

#endif
