#include "CCParticleSmoke.h"

#include "CCParticlePresetValues.h"

NS_CC_BEGIN

static const ccParticlePresetValues kValues = {
    -1.0f, // duration
    CCPoint(0.0f, 0.0f), // gravity
    25.0f, 10.0f, // speed
    0.0f, 0.0f, // radial acceleration
    0.0f, 0.0f, // tangential acceleration
    90.0f, 5.0f, // angle
    0.5f, 0.0f, 0.0f, 0.0f, // position: W * a + b, H * c + d
    0.0f, 20.0f, 0.0f, // position variance: W * a + b, c
    4.0f, 1.0f, // life
    60.0f, 10.0f, // start size
    ccc4f(0.8f, 0.8f, 0.8f, 1.0f), ccc4f(0.02f, 0.02f, 0.02f, 0.0f), // start colour
    ccc4f(0.0f, 0.0f, 0.0f, 1.0f), ccc4f(0.0f, 0.0f, 0.0f, 0.0f), // end colour
    kPresetRateFromLife, 0.0f, // emission rate
    false, // additive
    false, // additive set before the values
};

CCParticleSmoke* CCParticleSmoke::create()
{
    CCParticleSmoke* pRet = new CCParticleSmoke();
    if (pRet->initWithTotalParticles(200)) {
        pRet->autorelease();
        return pRet;
    }
    ccParticleDiscard(pRet);
    return NULL;
}

bool CCParticleSmoke::initWithTotalParticles(unsigned int numberOfParticles)
{
    if (!CCParticleSystemQuad::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    ccParticleApplyPreset(this, kValues, numberOfParticles);
    return true;
}

NS_CC_END
