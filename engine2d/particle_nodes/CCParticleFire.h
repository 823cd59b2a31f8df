#ifndef ENGINE2D_PARTICLE_FIRE_H
#define ENGINE2D_PARTICLE_FIRE_H

// Ready-made particle effect: flames rising from the bottom centre of the window.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleFire : public CCParticleSystemQuad
{
public:
    // 250 particles.
    static CCParticleFire* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
