#ifndef TARVEX_AUDIO_CD_SOUND_SOURCE_FADER_H
#define TARVEX_AUDIO_CD_SOUND_SOURCE_FADER_H

#include "CDPropertyModifier.h"

NS_AUDIO_BEGIN

// Drives the gain of a sound source; stopping stops it.
class CDSoundSourceFader : public CDPropertyModifier
{
public:
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(engine2d::CCObject* target) const override;
};

NS_AUDIO_END

#endif
