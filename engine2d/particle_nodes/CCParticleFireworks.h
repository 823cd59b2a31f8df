#ifndef ENGINE2D_PARTICLE_FIREWORKS_H
#define ENGINE2D_PARTICLE_FIREWORKS_H

// Ready-made particle effect: a fountain of sparks falling back under gravity.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleFireworks : public CCParticleSystemQuad
{
public:
    // 1500 particles.
    static CCParticleFireworks* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
