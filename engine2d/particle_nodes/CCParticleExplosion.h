#ifndef ENGINE2D_PARTICLE_EXPLOSION_H
#define ENGINE2D_PARTICLE_EXPLOSION_H

// Ready-made particle effect: one burst of particles from the centre, emitted within its first tenth of a second.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleExplosion : public CCParticleSystemQuad
{
public:
    // 700 particles.
    static CCParticleExplosion* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
