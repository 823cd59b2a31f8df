#ifndef ENGINE2D_PARTICLE_METEOR_H
#define ENGINE2D_PARTICLE_METEOR_H

// Ready-made particle effect: a ball trailing towards the upper left.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleMeteor : public CCParticleSystemQuad
{
public:
    // 150 particles.
    static CCParticleMeteor* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
