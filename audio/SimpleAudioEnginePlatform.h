#ifndef TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_PLATFORM_H
#define TARVEX_AUDIO_SIMPLE_AUDIO_ENGINE_PLATFORM_H

// The facade under the native SimpleAudioEngine: owns the links to the
// shared audio manager, its sound engine and a buffer manager. Paths reach
// it already resolved; volumes are not clamped here.

#include <AL/al.h>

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

    ALuint playEffect(const char* filePath, bool loop);
    ALuint playEffect(const char* filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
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
    bool m_mute = false;
    bool m_enabled = true;
};

} // namespace platform

NS_AUDIO_END

#endif
