/*
 * Finds out by run-time casts whether a sprite or particle batch draws a node; a null node counts
 * as drawn by itself.
 */
#include "CCBatchDrawing.h"

#include "CCParticleSystem.h"
#include "CCSprite.h"

NS_CC_BEGIN

ccBatchDrawing ccBatchDrawingOf(CCNode* node)
{
    CCSprite* sprite = dynamic_cast<CCSprite*>(node);
    if (sprite && sprite->getBatchNode()) {
        return kCCDrawnBySpriteBatch;
    }
    CCParticleSystem* system = dynamic_cast<CCParticleSystem*>(node);
    if (system && system->getBatchNode()) {
        return kCCDrawnByParticleBatch;
    }
    return kCCDrawnByItself;
}

NS_CC_END
