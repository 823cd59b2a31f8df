#ifndef TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_PLATFORM_H
#define TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_PLATFORM_H

// The facade under the native SimpleAudioEngine: owns the links to the
// shared audio manager, its sound engine and a buffer manager. Paths reach
// it already resolved; volumes are not clamped here.

#include <AL/al.h>

#include <map>

#include "CCObject.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDAudioManager;
class CDBufferManager;
class CDSoundEngine;
class CDSoundSource;

namespace platform {

class SimpleAudioEngine : public engine2d::CCObject
{
public:
    // Created and initialised on first call, under a class-wide lock.
    static SimpleAudioEngine* sharedEngine();
    // Tears down: the manager link, the shared audio manager (with its sound
    // engine), the buffer manager and the singleton.
    static void end();

    bool init();
    virtual ~SimpleAudioEngine();

    void preloadBackgroundMusic(const char* filePath);
    void playBackgroundMusic(const char* filePath);
    void playBackgroundMusic(const char* filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();
    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float effectsVolume();
    void setEffectsVolume(float volume);

    // An effect's id, or the sound engine's result codes CD_MUTE (the file
    // cannot be loaded, or sound is off) and CD_NO_SOURCE (every source is
    // held by a looping effect or lent out). Ids come from one process-wide
    // counter and are not OpenAL source names: an id names its effect only
    // while the effect keeps its source, so stopping, pausing or resuming by
    // the id of an effect whose source went to a newer one does nothing.
    ALuint playEffect(const char* filePath, bool loop);
    ALuint playEffect(const char* filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
    // The OpenAL source of the effect the id names, or 0 when it names none.
    ALuint sourceForEffect(ALuint soundId) const;
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const char* filePath);
    void unloadEffect(const char* filePath);

    bool mute() const { return m_mute; }
    void setMute(bool muteValue);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabledValue);
    CDSoundSource* soundSourceForFile(const char* filePath);

    // The process-wide links (null outside sharedEngine .. end).
    static CDAudioManager* audioManager();
    static CDSoundEngine* soundEngine();
    static CDBufferManager* bufferManager();

private:
    SimpleAudioEngine();
    ALuint newEffectId() const;
    bool m_mute = false;
    bool m_enabled = true;
    // The effect id each source now plays (source name -> id); a source that
    // goes to another effect or is lent out loses its entry.
    std::map<ALuint, ALuint> m_effectOnSource;
};

} // namespace platform

NS_AUDIO_END

#endif
