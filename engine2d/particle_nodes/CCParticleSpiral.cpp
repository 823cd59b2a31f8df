#include "CCParticleSpiral.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(0.0f, 0.0f), // gravity
    150.0f, 0.0f, // speed
    -380.0f, 0.0f, // radial acceleration
    45.0f, 0.0f, // tangential acceleration
    90.0f, 0.0f, // angle
    0.5f, 0.0f, 0.5f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 0.0f, 0.0f, // position variance: W * a + b, c
    12.0f, 0.0f, // life
    20.0f, 0.0f, // start size
    ccc4f(0.5f, 0.5f, 0.5f, 1.0f), ccc4f(0.5f, 0.5f, 0.5f, 0.0f), // start colour
    ccc4f(0.5f, 0.5f, 0.5f, 1.0f), ccc4f(0.5f, 0.5f, 0.5f, 0.0f), // end colour
    kPresetRateFromLife, 0.0f, // emission rate
    false, // additive
    false, // additive set before the values
};

CCParticleSpiral* CCParticleSpiral::create()
{
    CCParticleSpiral* pRet = new CCParticleSpiral();
    if (pRet->initWithTotalParticles(500)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleSpiral::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
