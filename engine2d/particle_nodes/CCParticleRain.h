#ifndef ENGINE2D_PARTICLE_RAIN_H
#define ENGINE2D_PARTICLE_RAIN_H

// Ready-made particle effect: drops falling from the top edge across the whole width.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleRain : public CCParticleSystemQuad
{
public:
    // 1000 particles.
    static CCParticleRain* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
