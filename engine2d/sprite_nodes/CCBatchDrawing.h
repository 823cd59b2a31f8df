#ifndef ENGINE2D_BATCH_DRAWING_H
#define ENGINE2D_BATCH_DRAWING_H

// Whether a batch node draws a node in its place. A sprite of a
// CCSpriteBatchNode (bitmap-font labels and tile layers are such batches) and
// a particle system of a CCParticleBatchNode are quads of their batch's one
// draw: their own draw and their camera are never used.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCNode;

enum ccBatchDrawing
{
    kCCDrawnByItself,
    kCCDrawnBySpriteBatch,
    kCCDrawnByParticleBatch,
};

ccBatchDrawing ccBatchDrawingOf(CCNode* node);

NS_CC_END

#endif
