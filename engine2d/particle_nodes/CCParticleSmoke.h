#ifndef ENGINE2D_PARTICLE_SMOKE_H
#define ENGINE2D_PARTICLE_SMOKE_H

// Ready-made particle effect: slow grey smoke rising from the bottom centre.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleSmoke : public CCParticleSystemQuad
{
public:
    // 200 particles.
    static CCParticleSmoke* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
