/*
 * Lets a fader work on a CDLongAudioSource by reading and setting its volume. A target of another
 * type, or none, is ignored and reads as 0.
 */
#include "CDLongAudioSourceFader.h"

#include "CDLongAudioSource.h"

NS_AUDIO_BEGIN

void CDLongAudioSourceFader::_setTargetProperty(float value)
{
    if (CDLongAudioSource* t = dynamic_cast<CDLongAudioSource*>(m_target)) {
        t->setVolume(value);
    }
}

float CDLongAudioSourceFader::_getTargetProperty()
{
    CDLongAudioSource* t = dynamic_cast<CDLongAudioSource*>(m_target);
    return t ? t->volume() : 0.0f;
}

void CDLongAudioSourceFader::_stopTarget()
{
    if (CDLongAudioSource* t = dynamic_cast<CDLongAudioSource*>(m_target)) {
        // Pauses rather than stops, so the channel then reports paused().
        t->pause();
    }
}

bool CDLongAudioSourceFader::_allowableType(engine2d::CCObject* target) const
{
    return dynamic_cast<CDLongAudioSource*>(target) != nullptr;
}

NS_AUDIO_END
