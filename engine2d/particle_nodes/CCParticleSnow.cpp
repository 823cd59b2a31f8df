#include "CCParticleSnow.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(0.0f, -1.0f), // gravity
    5.0f, 1.0f, // speed
    0.0f, 1.0f, // radial acceleration
    0.0f, 1.0f, // tangential acceleration
    -90.0f, 5.0f, // angle
    0.5f, 0.0f, 1.0f, 10.0f, // position: W * a + b, H * c + d
    0.5f, 0.0f, 0.0f, // position variance: W * a + b, c
    45.0f, 15.0f, // life
    10.0f, 5.0f, // start size
    ccc4f(1.0f, 1.0f, 1.0f, 1.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // start colour
    ccc4f(1.0f, 1.0f, 1.0f, 0.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // end colour
    kPresetRateFixed, 10.0f, // emission rate
    false, // additive
    false, // additive set before the values
};

CCParticleSnow* CCParticleSnow::create()
{
    CCParticleSnow* pRet = new CCParticleSnow();
    if (pRet->initWithTotalParticles(700)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleSnow::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
