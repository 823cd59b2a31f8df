/*
 * Forwards audio calls to the shared platform::SimpleAudioEngine, which does the playing. File
 * names first pass through realPath(), which asks CCFileUtils for the real path; when there is
 * none, the request is dropped after a log line. Volumes are clamped to 0..1 on the way in. The
 * wrapper in s_engine is made on first use, and end() deletes it before ending the platform
 * engine.
 */
#include "SimpleAudioEngine.h"

#include <string>

#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CCScriptSupport.h"
#include "SimpleAudioEnginePlatform.h"

using engine2d::CCFileUtils;
using engine2d::CCLog;

NS_AUDIO_BEGIN

namespace {

SimpleAudioEngine* s_engine = nullptr;

// Fetched at each call, so that no pointer to the platform engine is kept across end().
platform::SimpleAudioEngine* inner()
{
    return platform::SimpleAudioEngine::sharedEngine();
}

// The hook's real path, copied at once (the hook may reuse its buffer). False
// for a missing path.
bool realPath(const char* path, std::string* out)
{
    if (!path) {
        CCLog("SimpleAudioEngine: no file name");
        return false;
    }
    const char* real = CCFileUtils::sharedFileUtils()->getRealFilePath(path);
    if (!real) {
        CCLog("SimpleAudioEngine: the file system gave no path for %s", path);
        return false;
    }
    *out = real;
    return true;
}

void releaseHandler(int handler)
{
    engine2d::CCScriptEngineProtocol* engine =
        engine2d::CCScriptEngineManager::sharedManager()->getScriptEngine();
    // Handler 0 stands for none, and without a script engine there is nothing to remove a handler
    // from.
    if (handler != 0 && engine) {
        engine->removeScriptHandler(handler);
    }
}

float clampVolume(float volume)
{
    if (volume > 1.0f) {
        volume = 1.0f;
    }
    // Below 0, and not a number at all, is silence.
    if (!(volume >= 0.0f)) {
        // Comparisons with NaN are false, so the negated test catches it where volume < 0 would
        // let it through. 1.5 becomes 1 and -0.2 becomes 0.
        volume = 0.0f;
    }
    return volume;
}

} // namespace

SimpleAudioEngine::SimpleAudioEngine()
{
}

SimpleAudioEngine::~SimpleAudioEngine()
{
}

long SimpleAudioEngine::getClassTypeInfo()
{
    // The class's own name: a compiler's run-time type names differ.
    return (long)hashClassName("SimpleAudioEngine");
}

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    if (!s_engine) {
        s_engine = new SimpleAudioEngine();
    }
    return s_engine;
}

void SimpleAudioEngine::end()
{
    // Deleting null does nothing, so this holds even if sharedEngine() was never called. Pointers
    // that callers kept are invalid from here on; the reset lets the next sharedEngine() build a
    // new wrapper.
    delete s_engine;
    s_engine = nullptr;
    platform::SimpleAudioEngine::end();
}

void SimpleAudioEngine::preloadBackgroundMusic(const char* pszFilePath)
{
    std::string path;
    if (realPath(pszFilePath, &path)) {
        inner()->preloadBackgroundMusic(path.c_str());
    }
}

void SimpleAudioEngine::playBackgroundMusic(const char* pszFilePath, bool bLoop)
{
    std::string path;
    if (realPath(pszFilePath, &path)) {
        inner()->playBackgroundMusic(path.c_str(), bLoop);
    }
}

// On each way out nHandler is either released or passed to the download task, so the caller gives
// it up with this call.
void SimpleAudioEngine::playBackgroundMusicAsync(const char* pszFilePath, int nHandler)
{
    std::string path;
    if (!realPath(pszFilePath, &path)) {
        releaseHandler(nHandler);
        return;
    }
    // The real path may hold two parts around a bar: "a|b" gives url "a" and local "b". The first
    // bar splits, so a later one stays in local.
    size_t bar = path.find('|');
    if (bar == std::string::npos) {
        inner()->playBackgroundMusic(path.c_str(), true);
        // Nothing will call the handler: give its script function back.
        releaseHandler(nHandler);
        return;
    }
    std::string url = path.substr(0, bar);
    std::string local = path.substr(bar + 1);
    // On this branch no music is started here, and the handler is not released because the task
    // carries it.
    CCFileUtils::sharedFileUtils()->addDownTask(1, url.c_str(), local.c_str(), nHandler);
}

void SimpleAudioEngine::stopBackgroundMusic(bool bReleaseData)
{
    (void)bReleaseData;
    // The music stops the same way for both values of bReleaseData, as the platform call takes no
    // argument.
    inner()->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    inner()->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    inner()->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    inner()->rewindBackgroundMusic();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return inner()->willPlayBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return inner()->isBackgroundMusicPlaying();
}

float SimpleAudioEngine::getBackgroundMusicVolume()
{
    return inner()->backgroundMusicVolume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    inner()->setBackgroundMusicVolume(clampVolume(volume));
}

float SimpleAudioEngine::getEffectsVolume()
{
    return inner()->effectsVolume();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    inner()->setEffectsVolume(clampVolume(volume));
}

unsigned int SimpleAudioEngine::playEffect(const char* pszFilePath, bool bLoop)
{
    std::string path;
    if (!realPath(pszFilePath, &path)) {
        // CDSoundEngine also gives CD_MUTE for plays while it is not functioning, so a missing
        // path looks to the caller like a sound that did not start.
        return CD_MUTE;
    }
    return inner()->playEffect(path.c_str(), bLoop);
}

void SimpleAudioEngine::stopEffect(unsigned int nSoundId)
{
    inner()->stopEffect(nSoundId);
}

void SimpleAudioEngine::preloadEffect(const char* pszFilePath)
{
    std::string path;
    if (realPath(pszFilePath, &path)) {
        inner()->preloadEffect(path.c_str());
    }
}

void SimpleAudioEngine::unloadEffect(const char* pszFilePath)
{
    std::string path;
    // The name takes the same lookup as in preloadEffect() and playEffect(), so that the platform
    // engine is given the path under which the effect was loaded, as long as the lookup answers
    // alike.
    if (realPath(pszFilePath, &path)) {
        inner()->unloadEffect(path.c_str());
    }
}

void SimpleAudioEngine::pauseAllEffects()
{
    inner()->pauseAllEffects();
}

void SimpleAudioEngine::resumeAllEffects()
{
    inner()->resumeAllEffects();
}

NS_AUDIO_END
