/*
 * Plays music and sound effects by forwarding to a shared audio manager, its sound engine and a
 * buffer manager, all reached through file-level pointers. sharedEngine() fills those pointers and
 * end() clears them. The playback methods use them without a null test, so they may run only
 * between the two calls. An effect's path becomes a buffer id, then a playing source, and the
 * caller gets a separate effect id. m_effectOnSource ties that id to the source, and stopping,
 * pausing or resuming one effect goes back through it.
 */
#include "SimpleAudioEnginePlatform.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "CDAudioManager.h"
#include "CDBufferManager.h"
#include "CDSoundEngine.h"
#include "CDSoundSource.h"

NS_AUDIO_BEGIN

namespace platform {

namespace {

// Held by sharedEngine() and end() for their whole run. It is not recursive, so nothing init() or
// the teardown calls may call either of them again, or the thread would deadlock.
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
        // The flag outlives the engine: after end() and a new sharedEngine() the handler is still
        // registered, and a second registration would only repeat the teardown.
        if (!s_endAtExit) {
            s_endAtExit = true;
            std::atexit(endAtExit);
        }
    }
    return s_sharedEngine;
}

// Each link is nulled as it is dropped, so a second call finds nothing left to release here. A
// pointer obtained earlier from sharedEngine() must be fetched again afterwards.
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

// The three accessors lend the raw links without a retain and without taking the lock, so a caller
// must not keep the result across end().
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
    // After end() the link is already null; this release matters when init() is called again on a
    // live engine, which would otherwise leak the old buffer manager.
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

// The short form loops the track; pass false to the other overload to play it once.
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

// Effects volume is the sound engine's master gain, separate from the gain playEffect() passes for
// a single sound.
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
    // -1 means no buffer for the file. It is turned into CD_MUTE here because callers know only
    // the sound engine's result codes.
    if (soundId == -1) {
        return CD_MUTE;
    }
    ALuint source = soundEngineLink->playSound(soundId, 0, pitch, pan, gain, loop);
    if (source == CD_MUTE || source == CD_NO_SOURCE) {
        return source;
    }
    ALuint id = newEffectId();
    // Overwriting the entry retires the id of the effect that had this source. If source 5 held id
    // 8 and now gets id 9, stopEffect(8) finds no source and leaves the new sound alone.
    m_effectOnSource[source] = id;
    return id;
}

ALuint SimpleAudioEngine::newEffectId() const
{
    // Process-wide, so an id kept across end() and a new engine names
    // nothing either. After 2^32 plays the counter wraps: an id still held
    // by a source is passed over then, as are 0 and the result codes.
    static std::atomic<ALuint> s_lastEffectId{0};
    for (;;) {
        // The increment yields the new value, so the first id is 1. After 0xFFFFFFFF the counter
        // gives 0, which is skipped, and the next candidate is 1 again.
        ALuint id = ++s_lastEffectId;
        if (id == 0 || id == CD_MUTE || id == CD_NO_SOURCE) {
            continue;
        }
        bool held = false;
        for (const auto& entry : m_effectOnSource) {
            held = held || entry.second == id;
        }
        if (!held) {
            return id;
        }
    }
}

// The map is keyed by source, so finding an id means a scan. Entries are not removed when a sound
// ends or is stopped: an id still resolves until its source is reused or lent out. 0 means no
// match, which callers test for.
ALuint SimpleAudioEngine::sourceForEffect(ALuint soundId) const
{
    for (const auto& entry : m_effectOnSource) {
        if (entry.second == soundId) {
            return entry.first;
        }
    }
    return 0;
}

void SimpleAudioEngine::stopEffect(ALuint soundId)
{
    if (ALuint source = sourceForEffect(soundId)) {
        soundEngineLink->stopSound(source);
    }
}

void SimpleAudioEngine::pauseEffect(ALuint soundId)
{
    if (ALuint source = sourceForEffect(soundId)) {
        soundEngineLink->pauseSound(source);
    }
}

void SimpleAudioEngine::resumeEffect(ALuint soundId)
{
    if (ALuint source = sourceForEffect(soundId)) {
        soundEngineLink->resumeSound(source);
    }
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

// The buffer id is dropped, so a failed load is not reported here; playEffect() reports it as
// CD_MUTE if the file still cannot be loaded.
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
    // Only a change is forwarded. m_mute is written just here and in init(), so a mute set
    // directly on the manager is not seen, and a call matching the stale flag does nothing.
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

// Returns null when the file has no buffer or the engine gives no source.
CDSoundSource* SimpleAudioEngine::soundSourceForFile(const char* filePath)
{
    int soundId = bufferManagerLink->bufferForFile(filePath, true);
    if (soundId == -1) {
        return nullptr;
    }
    CDSoundSource* lent = soundEngineLink->soundSourceForSound(soundId, 0);
    if (lent) {
        // The source is the caller's now: the id of the effect it played
        // must not reach it.
        m_effectOnSource.erase(lent->sourceId());
    }
    return lent;
}

} // namespace platform

NS_AUDIO_END
