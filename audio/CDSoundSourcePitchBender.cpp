/*
 * Passes a property modifier's values to the pitch of a CDSoundSource, checking the cast of
 * m_target before use; without a suitable target the getter gives 0, although OpenAL's normal
 * pitch is 1.
 */
#include "CDSoundSourcePitchBender.h"

#include "CDSoundSource.h"

NS_AUDIO_BEGIN

void CDSoundSourcePitchBender::_setTargetProperty(float value)
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->setPitch(value);
    }
}

float CDSoundSourcePitchBender::_getTargetProperty()
{
    CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target);
    return t ? t->pitch() : 0.0f;
}

void CDSoundSourcePitchBender::_stopTarget()
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->stop();
    }
}

bool CDSoundSourcePitchBender::_allowableType(engine2d::CCObject* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

NS_AUDIO_END
