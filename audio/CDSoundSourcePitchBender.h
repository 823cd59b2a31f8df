#ifndef TARVEX_AUDIO_CD_SOUND_SOURCE_PITCH_BENDER_H
#define TARVEX_AUDIO_CD_SOUND_SOURCE_PITCH_BENDER_H

#include "CDPropertyModifier.h"

NS_AUDIO_BEGIN

// Drives the pitch of a sound source; stopping stops it.
class CDSoundSourcePitchBender : public CDPropertyModifier
{
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(engine2d::CCObject* target) const override;
};

NS_AUDIO_END

#endif
