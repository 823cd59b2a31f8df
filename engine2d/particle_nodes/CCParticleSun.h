#ifndef ENGINE2D_PARTICLE_SUN_H
#define ENGINE2D_PARTICLE_SUN_H

// Ready-made particle effect: a glowing ball at the centre of the window.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleSun : public CCParticleSystemQuad
{
public:
    // 350 particles.
    static CCParticleSun* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
