#ifndef ENGINE2D_PARTICLE_SNOW_H
#define ENGINE2D_PARTICLE_SNOW_H

// Ready-made particle effect: flakes falling slowly from above the top edge across the whole width.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleSnow : public CCParticleSystemQuad
{
public:
    // 700 particles.
    static CCParticleSnow* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
