#include "SimpleAudioEnginePlatform.h"

#include <cstdlib>
#include <mutex>

#include "CDAudioManager.h"
#include "CDBufferManager.h"
#include "CDSoundEngine.h"

NS_AUDIO_BEGIN

namespace platform {

namespace {

std::mutex s_classLock;
SimpleAudioEngine* s_sharedEngine = nullptr;
CDAudioManager* am = nullptr;
CDSoundEngine* soundEngineLink = nullptr;
CDBufferManager* bufferManagerLink = nullptr;

void endAtExit()
{
    SimpleAudioEngine::end();
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    if (!s_sharedEngine) {
        s_sharedEngine = new SimpleAudioEngine();
        s_sharedEngine->init();
        // The process may end through exit() (the director's purge) without
        // anyone ending the engine. OpenAL may abort at exit while a device
        // is still open, so the engine ends itself then: registered after
        // init, the handler runs before the audio statics made there are
        // destroyed. Ending twice is harmless.
        static bool s_endAtExit = false;
        if (!s_endAtExit) {
            s_endAtExit = true;
            std::atexit(endAtExit);
        }
    }
    return s_sharedEngine;
}

void SimpleAudioEngine::end()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    am = nullptr;
    CDAudioManager::end();
    soundEngineLink = nullptr;
    if (bufferManagerLink) {
        bufferManagerLink->release();
        bufferManagerLink = nullptr;
    }
    if (s_sharedEngine) {
        s_sharedEngine->release();
        s_sharedEngine = nullptr;
    }
}

CDAudioManager* SimpleAudioEngine::audioManager()
{
    return am;
}

CDSoundEngine* SimpleAudioEngine::soundEngine()
{
    return soundEngineLink;
}

CDBufferManager* SimpleAudioEngine::bufferManager()
{
    return bufferManagerLink;
}

SimpleAudioEngine::SimpleAudioEngine()
{
}

bool SimpleAudioEngine::init()
{
    am = CDAudioManager::sharedManager();
    soundEngineLink = am->soundEngine();
    if (bufferManagerLink) {
        bufferManagerLink->release();
    }
    bufferManagerLink = new CDBufferManager();
    bufferManagerLink->initWithEngine(soundEngineLink);
    m_mute = false;
    m_enabled = true;
    return true;
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    // The links are cleared by end(), which is the one place that destroys
    // the singleton.
}

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath)
{
    am->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath)
{
    playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    am->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    am->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    am->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    am->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    am->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return am->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return am->willPlayBackgroundMusic();
}

float SimpleAudioEngine::backgroundMusicVolume()
{
    return am->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    am->backgroundMusic()->setVolume(volume);
}

float SimpleAudioEngine::effectsVolume()
{
    return soundEngineLink->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    soundEngineLink->setMasterGain(volume);
}

ALuint SimpleAudioEngine::playEffect(const char* filePath, bool loop)
{
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan,
                                     float gain)
{
    int soundId = bufferManagerLink->bufferForFile(filePath, true);
    if (soundId == -1) {
        return CD_MUTE;
    }
    return soundEngineLink->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId)
{
    soundEngineLink->stopSound(soundId);
}

void SimpleAudioEngine::pauseEffect(ALuint soundId)
{
    soundEngineLink->pauseSound(soundId);
}

void SimpleAudioEngine::resumeEffect(ALuint soundId)
{
    soundEngineLink->resumeSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    soundEngineLink->pauseAllSounds();
}

void SimpleAudioEngine::resumeAllEffects()
{
    soundEngineLink->resumeAllSounds();
}

void SimpleAudioEngine::stopAllEffects()
{
    soundEngineLink->stopAllSounds();
}

void SimpleAudioEngine::preloadEffect(const char* filePath)
{
    bufferManagerLink->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const char* filePath)
{
    bufferManagerLink->releaseBufferForFile(filePath);
}

void SimpleAudioEngine::setMute(bool muteValue)
{
    if (muteValue != m_mute) {
        m_mute = muteValue;
        am->setMute(muteValue);
    }
}

void SimpleAudioEngine::setEnabled(bool enabledValue)
{
    if (enabledValue != m_enabled) {
        m_enabled = enabledValue;
        am->setEnabled(enabledValue);
    }
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const char* filePath)
{
    int soundId = bufferManagerLink->bufferForFile(filePath, true);
    if (soundId == -1) {
        return nullptr;
    }
    return soundEngineLink->soundSourceForSound(soundId, 0);
}

} // namespace platform

NS_AUDIO_END
