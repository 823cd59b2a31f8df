#ifndef ENGINE2D_PARTICLE_PRESET_VALUES_H
#define ENGINE2D_PARTICLE_PRESET_VALUES_H

// The settings of one ready-made particle effect, applied by its
// initWithTotalParticles after the quad system's own initialisation. Every
// preset uses the gravity mode, free positions, and keeps the start size
// (end size kCCParticleStartSizeEqualToEndSize). Positions depend on the
// window size read at that moment.

#include "CCParticleSystem.h"

NS_CC_BEGIN

enum ccParticlePresetRate {
    kPresetRateFromLife,     // n / life
    kPresetRateFromDuration, // n / duration
    kPresetRateFixed,        // the given particles per second
};

struct ccParticlePresetValues
{
    float duration;
    CCPoint gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    // position (W * posWx + posX, H * posHy + posY)
    float posWx, posX, posHy, posY;
    // position variance (W * posVarWx + posVarX, posVarY)
    float posVarWx, posVarX, posVarY;
    float life, lifeVar;
    float startSize, startSizeVar;
    ccColor4F startColor, startColorVar;
    ccColor4F endColor, endColorVar;
    ccParticlePresetRate rateKind;
    float fixedRate;
    bool additive;
    bool additiveFirst;
};

void CC_DLL ccParticleApplyPreset(CCParticleSystem* system, const ccParticlePresetValues& v,
                                  unsigned int numberOfParticles);

NS_CC_END

#endif
