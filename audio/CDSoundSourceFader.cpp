/*
 * Passes a property modifier's values to the gain of a CDSoundSource, whose mute handling applies
 * to them, so that a fade on a muted source moves the stored gain without being heard.
 */
#include "CDSoundSourceFader.h"

#include "CDSoundSource.h"

NS_AUDIO_BEGIN

void CDSoundSourceFader::_setTargetProperty(float value)
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->setGain(value);
    }
}

float CDSoundSourceFader::_getTargetProperty()
{
    CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target);
    return t ? t->gain() : 0.0f;
}

void CDSoundSourceFader::_stopTarget()
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->stop();
    }
}

bool CDSoundSourceFader::_allowableType(engine2d::CCObject* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

NS_AUDIO_END
