#ifndef ENGINE2D_PARTICLE_GALAXY_H
#define ENGINE2D_PARTICLE_GALAXY_H

// Ready-made particle effect: particles spiralling in towards the centre.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleGalaxy : public CCParticleSystemQuad
{
public:
    // 200 particles.
    static CCParticleGalaxy* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
