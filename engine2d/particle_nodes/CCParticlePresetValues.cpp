/*
 * Copies a preset record into a particle system through its setters. The window-relative position
 * and the emission rate are worked out here, since they depend on the window size and on the
 * particle count the caller passes.
 */
#include "CCParticlePresetValues.h"

#include "CCDirector.h"

NS_CC_BEGIN

void ccParticleApplyPreset(CCParticleSystem* system, const ccParticlePresetValues& v,
                           unsigned int numberOfParticles)
{
    if (v.additiveFirst) {
        system->setBlendAdditive(v.additive);
    }
    system->setDuration(v.duration);
    // Goes before the gravity, speed and acceleration setters, which assert that the system is in
    // gravity mode.
    system->setEmitterMode(kCCParticleModeGravity);
    system->setGravity(v.gravity);
    system->setSpeed(v.speed);
    system->setSpeedVar(v.speedVar);
    system->setRadialAccel(v.radialAccel);
    system->setRadialAccelVar(v.radialAccelVar);
    system->setTangentialAccel(v.tangentialAccel);
    system->setTangentialAccelVar(v.tangentialAccelVar);
    system->setAngle(v.angle);
    system->setAngleVar(v.angleVar);

    const CCSize winSize = CCDirector::sharedDirector()->getWinSize();
    system->setPosition(CCPoint(winSize.width * v.posWx + v.posX, winSize.height * v.posHy + v.posY));
    system->setPosVar(CCPoint(winSize.width * v.posVarWx + v.posVarX, v.posVarY));

    system->setLife(v.life);
    system->setLifeVar(v.lifeVar);
    system->setStartSize(v.startSize);
    system->setStartSizeVar(v.startSizeVar);
    system->setEndSize(kCCParticleStartSizeEqualToEndSize);

    float rate = v.fixedRate;
    if (v.rateKind == kPresetRateFromLife) {
        // The fire preset, with 250 particles and a life of 3, gets about 83 particles per second.
        rate = (float)numberOfParticles / v.life;
    } else if (v.rateKind == kPresetRateFromDuration) {
        // The explosion preset, with 700 particles and a duration of 0.1, gets about 7000 per
        // second.
        rate = (float)numberOfParticles / v.duration;
    }
    system->setEmissionRate(rate);

    system->setStartColor(v.startColor);
    system->setStartColorVar(v.startColorVar);
    system->setEndColor(v.endColor);
    system->setEndColorVar(v.endColorVar);

    if (!v.additiveFirst) {
        system->setBlendAdditive(v.additive);
    }
}

NS_CC_END
