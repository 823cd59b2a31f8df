/*
 * Moves the pan of a CDSoundSource for a property modifier, checking the cast of m_target before
 * use, so that a null or unsuitable target is left alone and reads as 0, like a centred one.
 */
#include "CDSoundSourcePanner.h"

#include "CDSoundSource.h"

NS_AUDIO_BEGIN

void CDSoundSourcePanner::_setTargetProperty(float value)
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->setPan(value);
    }
}

float CDSoundSourcePanner::_getTargetProperty()
{
    CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target);
    return t ? t->pan() : 0.0f;
}

void CDSoundSourcePanner::_stopTarget()
{
    if (CDSoundSource* t = dynamic_cast<CDSoundSource*>(m_target)) {
        t->stop();
    }
}

bool CDSoundSourcePanner::_allowableType(engine2d::CCObject* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

NS_AUDIO_END
