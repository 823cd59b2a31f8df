#include "CCParticleExplosion.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    0.1f, // duration
    CCPoint(0.0f, 0.0f), // gravity
    70.0f, 40.0f, // speed
    0.0f, 0.0f, // radial acceleration
    0.0f, 0.0f, // tangential acceleration
    90.0f, 360.0f, // angle
    0.5f, 0.0f, 0.5f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 0.0f, 0.0f, // position variance: W * a + b, c
    5.0f, 2.0f, // life
    15.0f, 10.0f, // start size
    ccc4f(0.7f, 0.1f, 0.2f, 1.0f), ccc4f(0.5f, 0.5f, 0.5f, 0.0f), // start colour
    ccc4f(0.5f, 0.5f, 0.5f, 0.0f), ccc4f(0.5f, 0.5f, 0.5f, 0.0f), // end colour
    kPresetRateFromDuration, 0.0f, // emission rate
    false, // additive
    false, // additive set before the values
};

CCParticleExplosion* CCParticleExplosion::create()
{
    CCParticleExplosion* pRet = new CCParticleExplosion();
    if (pRet->initWithTotalParticles(700)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleExplosion::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
