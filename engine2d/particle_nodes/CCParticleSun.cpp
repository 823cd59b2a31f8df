#include "CCParticleSun.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(0.0f, 0.0f), // gravity
    20.0f, 5.0f, // speed
    0.0f, 0.0f, // radial acceleration
    0.0f, 0.0f, // tangential acceleration
    90.0f, 360.0f, // angle
    0.5f, 0.0f, 0.5f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 0.0f, 0.0f, // position variance: W * a + b, c
    1.0f, 0.5f, // life
    30.0f, 10.0f, // start size
    ccc4f(0.76f, 0.25f, 0.12f, 1.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // start colour
    ccc4f(0.0f, 0.0f, 0.0f, 1.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // end colour
    kPresetRateFromLife, 0.0f, // emission rate
    true, // additive
    true, // additive set before the values
};

CCParticleSun* CCParticleSun::create()
{
    CCParticleSun* pRet = new CCParticleSun();
    if (pRet->initWithTotalParticles(350)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleSun::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
