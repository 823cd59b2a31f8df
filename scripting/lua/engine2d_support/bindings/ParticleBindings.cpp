/*
 * Tests whether a change of texture, frame, blend function or batch node agrees with the batch
 * that draws a particle system. The functions change nothing and raise nothing: each returns a
 * bool for the caller to act on. Textures are matched by name through sameName, not by object.
 */
#include "ParticleBindings.h"

#include "CCArray.h"
#include "CCGeometry.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystem.h"
#include "CCParticleSystemQuad.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"

NS_CC_BEGIN
namespace bind {

// Null matches nothing, not even another null, so a batched system is refused when either side
// lacks a texture.
static bool sameName(CCTexture2D* a, CCTexture2D* b)
{
    return a && b && a->getName() == b->getName();
}

// The null test for quads comes first because it holds outside a batch too.
bool particleMayTakeTexture(CCParticleSystem* system, CCTexture2D* texture)
{
    bool quad = dynamic_cast<CCParticleSystemQuad*>(system) != NULL;
    if (quad && !texture) {
        return false;
    }
    CCParticleBatchNode* batch = system->getBatchNode();
    if (!batch) {
        return true;
    }
    if (!sameName(texture, batch->getTexture())) {
        return false;
    }
    // If the batch and system share texture object A with name 7, another object B also named 7
    // gets this far: a quad system takes it, any other system must be given A itself.
    return quad || texture == system->getTexture();
}

bool particleMayTakeFrame(CCParticleSystem* system, CCSpriteFrame* frame)
{
    if (!frame->getTexture() || !system->getBatchNode()) {
        return true;
    }
    return sameName(frame->getTexture(), system->getBatchNode()->getTexture());
}

bool particleMayTakeBlend(CCParticleSystem* system, const ccBlendFunc& blend)
{
    ccBlendFunc now = system->getBlendFunc();
    // Setting the values already in force passes even in a batch, since nothing would change.
    return !system->getBatchNode() || (now.src == blend.src && now.dst == blend.dst);
}

bool particleMayJoin(CCParticleSystem* system, CCParticleBatchNode* batch)
{
    return batch == NULL || system->getParent() == (CCNode*)batch;
}

bool batchTakesTexture(CCParticleBatchNode* batch, CCNode* child)
{
    CCParticleSystem* system = dynamic_cast<CCParticleSystem*>(child);
    return system && sameName(system->getTexture(), batch->getTexture());
}

bool batchTakesBlend(CCParticleBatchNode* batch, CCNode* child)
{
    CCParticleSystem* system = dynamic_cast<CCParticleSystem*>(child);
    // A child that is no particle system passes here; batchTakesTexture is the check that turns it
    // down.
    if (!system || batch->getChildrenCount() == 0) {
        return true; // the first child gives the batch its function
    }
    ccBlendFunc mine = batch->getBlendFunc();
    ccBlendFunc theirs = system->getBlendFunc();
    return mine.src == theirs.src && mine.dst == theirs.dst;
}

bool batchHolds(CCParticleBatchNode* batch, CCNode* child)
{
    return dynamic_cast<CCParticleSystem*>(child) != NULL && batch->holdsChild(child);
}

} // namespace bind
NS_CC_END
