/*
 * Passes a property modifier's values to the master gain of a CDSoundEngine, casting m_target
 * again at each use, so that a null target or one of another class is skipped on writes and reads
 * as 0.
 */
#include "CDSoundEngineFader.h"

#include "CDSoundEngine.h"

NS_AUDIO_BEGIN

void CDSoundEngineFader::_setTargetProperty(float value)
{
    if (CDSoundEngine* t = dynamic_cast<CDSoundEngine*>(m_target)) {
        t->setMasterGain(value);
    }
}

float CDSoundEngineFader::_getTargetProperty()
{
    CDSoundEngine* t = dynamic_cast<CDSoundEngine*>(m_target);
    return t ? t->masterGain() : 0.0f;
}

void CDSoundEngineFader::_stopTarget()
{
    if (CDSoundEngine* t = dynamic_cast<CDSoundEngine*>(m_target)) {
        t->stopAllSounds();
    }
}

bool CDSoundEngineFader::_allowableType(engine2d::CCObject* target) const
{
    return dynamic_cast<CDSoundEngine*>(target) != nullptr;
}

NS_AUDIO_END
