#ifndef ENGINE2D_PARTICLE_FLOWER_H
#define ENGINE2D_PARTICLE_FLOWER_H

// Ready-made particle effect: petals thrown out from the centre and curling back.
// Draws with no texture until the caller sets one.

#include "CCParticleSystemQuad.h"

NS_CC_BEGIN

class CC_DLL CCParticleFlower : public CCParticleSystemQuad
{
public:
    // 250 particles.
    static CCParticleFlower* create();
    virtual bool initWithTotalParticles(unsigned int numberOfParticles);
};

NS_CC_END

#endif
