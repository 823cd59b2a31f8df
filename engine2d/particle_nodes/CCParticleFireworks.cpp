#include "CCParticleFireworks.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(0.0f, -90.0f), // gravity
    180.0f, 50.0f, // speed
    0.0f, 0.0f, // radial acceleration
    0.0f, 0.0f, // tangential acceleration
    90.0f, 20.0f, // angle
    0.5f, 0.0f, 0.5f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 0.0f, 0.0f, // position variance: W * a + b, c
    3.5f, 1.0f, // life
    8.0f, 2.0f, // start size
    ccc4f(0.5f, 0.5f, 0.5f, 1.0f), ccc4f(0.5f, 0.5f, 0.5f, 0.1f), // start colour
    ccc4f(0.1f, 0.1f, 0.1f, 0.2f), ccc4f(0.1f, 0.1f, 0.1f, 0.2f), // end colour
    kPresetRateFromLife, 0.0f, // emission rate
    false, // additive
    false, // additive set before the values
};

CCParticleFireworks* CCParticleFireworks::create()
{
    CCParticleFireworks* pRet = new CCParticleFireworks();
    if (pRet->initWithTotalParticles(1500)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleFireworks::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
