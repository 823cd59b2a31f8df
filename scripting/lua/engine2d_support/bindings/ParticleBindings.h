#ifndef TARVEX_BINDINGS_PARTICLE_BINDINGS_H
#define TARVEX_BINDINGS_PARTICLE_BINDINGS_H

#include "CCPlatformMacros.h"
#include "ccTypes.h"

// Checks of particle rows: the preconditions that the particle classes
// assert for C++ callers, tested before a script's call reaches them.

NS_CC_BEGIN
class CCNode;
class CCParticleBatchNode;
class CCParticleSystem;
class CCSpriteFrame;
class CCTexture2D;
namespace bind {

// The texture a system may take: not null for a quad system, and while
// batched one of the batch's texture (for a bare system the very same one,
// since any other change runs the blend update, which a batch forbids).
bool particleMayTakeTexture(CCParticleSystem* system, CCTexture2D* texture);
// The frame's texture, under the same rule.
bool particleMayTakeFrame(CCParticleSystem* system, CCSpriteFrame* frame);
// While batched the blend function cannot change.
bool particleMayTakeBlend(CCParticleSystem* system, const ccBlendFunc& blend);
// A batch node may only be set on a system that is its child (or null),
// so that the system never outlives the batch it points at.
bool particleMayJoin(CCParticleSystem* system, CCParticleBatchNode* batch);
// The child a batch takes: a particle system without a parent, with the
// batch's texture and, once the batch has children, its blend function.
bool batchTakesTexture(CCParticleBatchNode* batch, CCNode* child);
bool batchTakesBlend(CCParticleBatchNode* batch, CCNode* child);
// A particle system that is a child of the batch.
bool batchHolds(CCParticleBatchNode* batch, CCNode* child);

} // namespace bind
NS_CC_END

#endif
