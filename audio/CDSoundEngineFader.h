#ifndef TARVEX_AUDIO_CD_SOUND_ENGINE_FADER_H
#define TARVEX_AUDIO_CD_SOUND_ENGINE_FADER_H

#include "CDPropertyModifier.h"

NS_AUDIO_BEGIN

// Drives the sound engine's master gain; stopping stops every sound.
class CDSoundEngineFader : public CDPropertyModifier
{
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(engine2d::CCObject* target) const override;
};

NS_AUDIO_END

#endif
