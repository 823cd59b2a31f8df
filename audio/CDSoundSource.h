#ifndef TARVEX_AUDIO_CD_SOUND_SOURCE_H
#define TARVEX_AUDIO_CD_SOUND_SOURCE_H

// One OpenAL source of the sound engine reserved for a caller who controls a
// sound directly. Made by CDSoundEngine::soundSourceForSound; while it lives
// its source is locked in its group, so playSound never takes it. When the
// engine goes first, the object is cut loose and every call does nothing.

#include <AL/al.h>

#include "CCObject.h"
#include "CDAudioInterruptProtocol.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDSoundEngine;

class CDSoundSource : public engine2d::CCObject, public CDAudioInterruptProtocol
{
public:
    CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine);
    virtual ~CDSoundSource();

    void setPitch(float pitch);
    float pitch();
    void setGain(float gain);
    float gain();
    void setPan(float pan);
    float pan();
    void setLooping(bool looping);
    bool looping();
    bool isPlaying();

    bool play();
    bool stop();
    bool pause();
    bool rewind();

    void setSoundId(int soundId);
    int soundId() const { return m_soundId; }
    float durationInSeconds();

    bool mute() override { return m_mute; }
    void setMute(bool muteValue) override;
    bool enabled() override { return m_enabled; }
    void setEnabled(bool enabledValue) override;

    ALenum lastError() const { return m_lastError; }
    ALuint sourceId() const { return m_sourceId; }
    int sourceIndex() const { return m_sourceIndex; }

    // For the engine.
    void _setSoundIdValue(int soundId) { m_soundId = soundId; }
    void _setPreMuteGain(float gain) { m_preMuteGain = gain; }
    void _engineGone() { m_engine = NULL; }

private:
    bool live() const { return m_engine != NULL; }
    ALenum recordError();

    ALenum m_lastError = AL_NO_ERROR;
    ALuint m_sourceId;
    int m_sourceIndex;
    CDSoundEngine* m_engine;   // not retained
    int m_soundId = -1;
    float m_preMuteGain = 1.0f;
    bool m_enabled = true;
    bool m_mute = false;
};

NS_AUDIO_END

#endif
