#include "CCParticleMeteor.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(-200.0f, 200.0f), // gravity
    15.0f, 5.0f, // speed
    0.0f, 0.0f, // radial acceleration
    0.0f, 0.0f, // tangential acceleration
    90.0f, 360.0f, // angle
    0.5f, 0.0f, 0.5f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 0.0f, 0.0f, // position variance: W * a + b, c
    2.0f, 1.0f, // life
    60.0f, 10.0f, // start size
    ccc4f(0.2f, 0.4f, 0.7f, 1.0f), ccc4f(0.0f, 0.0f, 0.2f, 0.1f), // start colour
    ccc4f(0.0f, 0.0f, 0.0f, 1.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // end colour
    kPresetRateFromLife, 0.0f, // emission rate
    true, // additive
    false, // additive set before the values
};

CCParticleMeteor* CCParticleMeteor::create()
{
    CCParticleMeteor* pRet = new CCParticleMeteor();
    if (pRet->initWithTotalParticles(150)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleMeteor::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
