#ifndef ENGINE2D_PARTICLE_SPIRAL_H
#define ENGINE2D_PARTICLE_SPIRAL_H

// Ready-made particle effect: particles winding out from the centre in a spiral.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleSpiral : public CCParticleSystemQuad
{
public:
    // 500 particles.
    static CCParticleSpiral* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
