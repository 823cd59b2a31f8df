/*
 * Wraps one OpenAL source so that a caller can set its properties and drive its playback directly.
 * Calls go to AL with m_sourceId while live() holds, that is, until the engine clears m_engine;
 * changing the sound and asking its duration go through the engine. recordError() then moves AL's
 * error flag into m_lastError. Mute is emulated: AL's gain is set to 0 and m_preMuteGain stands in
 * for it in gain() and setGain().
 */
#include "CDSoundSource.h"

#include <AL/alc.h>

#include "CDNotificationCenter.h"
#include "CDSoundEngine.h"

NS_AUDIO_BEGIN

CDSoundSource::CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine)
    : m_sourceId(sourceId), m_sourceIndex(sourceIndex), m_engine(engine)
{
    if (m_engine) {
        m_engine->_attachSoundSource(this);
    }
}

CDSoundSource::~CDSoundSource()
{
    if (m_engine) {
        m_engine->_lockSource(m_sourceIndex, false);
        // The engine's set of sound sources holds plain pointers, so this one has to leave it
        // before the object is gone.
        m_engine->_detachSoundSource(this);
    }
}

ALenum CDSoundSource::recordError()
{
    m_lastError = alGetError();
    return m_lastError;
}

void CDSoundSource::setPitch(float pitch)
{
    if (!live()) return;
    alSourcef(m_sourceId, AL_PITCH, pitch);
    recordError();
}

float CDSoundSource::pitch()
{
    ALfloat value = 0.0f;
    if (live()) {
        alGetSourcef(m_sourceId, AL_PITCH, &value);
        recordError();
    }
    return value;
}

void CDSoundSource::setGain(float gain)
{
    // While muted the value is just stored: a fade goes on unheard, and its last value is applied
    // on unmuting.
    if (m_mute) {
        m_preMuteGain = gain;
        return;
    }
    if (!live()) return;
    alSourcef(m_sourceId, AL_GAIN, gain);
    recordError();
}

float CDSoundSource::gain()
{
    if (m_mute) {
        return m_preMuteGain;
    }
    ALfloat value = 0.0f;
    if (live()) {
        alGetSourcef(m_sourceId, AL_GAIN, &value);
        recordError();
    }
    return value;
}

void CDSoundSource::setPan(float pan)
{
    if (!live()) return;
    // Pan is the x coordinate of the source, with y and z at 0. OpenAL by default positions mono
    // buffers only, so stereo sounds are not panned.
    alSource3f(m_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    recordError();
}

float CDSoundSource::pan()
{
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    if (live()) {
        alGetSource3f(m_sourceId, AL_POSITION, &x, &y, &z);
        recordError();
    }
    return x;
}

void CDSoundSource::setLooping(bool looping)
{
    if (!live()) return;
    alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    recordError();
}

bool CDSoundSource::looping()
{
    ALint value = AL_FALSE;
    if (live()) {
        alGetSourcei(m_sourceId, AL_LOOPING, &value);
        recordError();
    }
    return value == AL_TRUE;
}

bool CDSoundSource::isPlaying()
{
    ALint state = 0;
    if (live()) {
        alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
        recordError();
    }
    return state == AL_PLAYING;
}

bool CDSoundSource::play()
{
    if (!m_enabled || !live()) {
        return false;
    }
    // Drops an error left by earlier AL calls, so that the check below judges alSourcePlay alone.
    alGetError();
    alSourcePlay(m_sourceId);
    if (recordError() == AL_NO_ERROR) {
        return true;
    }
    // Without a current context AL calls cannot work, so this cause is announced to observers;
    // other failures show in the result and lastError().
    if (alcGetCurrentContext() == NULL) {
        CDNotificationCenter::defaultCenter()->postNotification(kCDN_BadAlContext);
    }
    return false;
}

bool CDSoundSource::stop()
{
    if (!live()) return false;
    alGetError();
    alSourceStop(m_sourceId);
    return recordError() == AL_NO_ERROR;
}

bool CDSoundSource::pause()
{
    if (!live()) return false;
    alGetError();
    alSourcePause(m_sourceId);
    return recordError() == AL_NO_ERROR;
}

bool CDSoundSource::rewind()
{
    if (!live()) return false;
    alGetError();
    alSourceRewind(m_sourceId);
    return recordError() == AL_NO_ERROR;
}

void CDSoundSource::setSoundId(int soundId)
{
    if (live()) {
        m_engine->_soundSourceAttachToBuffer(this, soundId);
    }
}

float CDSoundSource::durationInSeconds()
{
    return live() ? m_engine->bufferDurationInSeconds(m_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool muteValue)
{
    if (muteValue == m_mute) {
        return;
    }
    if (muteValue) {
        // gain() has to run while m_mute is still false; later it would return the old
        // m_preMuteGain instead of AL's gain.
        m_preMuteGain = gain();
        if (live()) {
            alSourcef(m_sourceId, AL_GAIN, 0.0f);
            recordError();
        }
        m_mute = true;
    } else {
        // Cleared first, as setGain() would otherwise store the value again and leave AL at 0.
        m_mute = false;
        setGain(m_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabledValue)
{
    if (enabledValue == m_enabled) {
        return;
    }
    m_enabled = enabledValue;
    // Enabling again restarts nothing; it merely lets play() work.
    if (!m_enabled) {
        stop();
    }
}

NS_AUDIO_END
