/*
 * Owns one shared manager that ties the audio session, the sound engine and two long-sound
 * channels together. sharedManager() builds it on first use under s_classLock, or a worker started
 * by initAsynchronously() does so, and end() joins that worker and drops the manager. A mode picks
 * the session category and sets m_willPlayBackgroundMusic, which later gates starting and resuming
 * music. Resigning and interruption are tracked apart: the first can stop channels and resume them
 * on return, the second takes the OpenAL context away and puts it back.
 */
#include "CDAudioManager.h"

#include <AL/alc.h>

#include <mutex>
#include <thread>

#include "CCCommon.h"
#include "CDNotificationCenter.h"
#include "CDSoundEngine.h"

NS_AUDIO_BEGIN

namespace {

std::mutex s_classLock;
CDAudioManager* s_sharedManager = nullptr;
int s_sharedManagerState = kAMStateUninitialised;
int s_configuredMode = kAMM_FxPlusMusicIfNoOtherAudio;
bool s_configured = false;
// Assigning to or destroying a std::thread that is still joinable calls std::terminate, so end()
// has to run after initAsynchronously() and before another start or the program's exit.
std::thread s_initialiser;

const int kChannelCount = 2;

} // namespace

CDAudioManager* CDAudioManager::sharedManager()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    if (!s_sharedManager) {
        // Without an earlier configure(), mode 2 is used. The chosen mode outlives end(), so a
        // manager made afterwards takes it again.
        if (!s_configured) {
            s_configuredMode = kAMM_FxPlusMusicIfNoOtherAudio;
            s_configured = true;
        }
        CDAudioManager* m = new CDAudioManager();
        m->init(s_configuredMode);
        s_sharedManager = m;
        s_sharedManagerState = kAMStateInitialised;
        CDNotificationCenter::defaultCenter()->postNotification(kCDN_AudioManagerInitialised);
    }
    return s_sharedManager;
}

int CDAudioManager::sharedManagerState()
{
    return s_sharedManagerState;
}

void CDAudioManager::configure(int mode)
{
    s_configuredMode = mode;
    s_configured = true;
}

void CDAudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::mutex> lock(s_classLock);
    if (s_sharedManagerState != kAMStateUninitialised) {
        return;
    }
    // Setting the state before the thread starts makes a second call return early. The worker
    // cannot build the manager until this function lets go of s_classLock, which sharedManager()
    // takes too.
    s_sharedManagerState = kAMStateInitialising;
    configure(mode);
    s_initialiser = std::thread([]() { CDAudioManager::sharedManager(); });
}

void CDAudioManager::end()
{
    // The join comes before the lock: the worker needs s_classLock in sharedManager(), so waiting
    // for it with the lock held would deadlock.
    if (s_initialiser.joinable()) {
        s_initialiser.join();
    }
    std::lock_guard<std::mutex> lock(s_classLock);
    if (s_sharedManager) {
        s_sharedManager->release();
        s_sharedManager = nullptr;
    }
    s_sharedManagerState = kAMStateUninitialised;
}

CDAudioManager::CDAudioManager()
{
}

bool CDAudioManager::init(int mode)
{
    CDAudioSession::sharedSession()->setDelegate(this);
    m_mode = mode;
    m_backgroundMusicCompletionSelector = nullptr;
    m_backgroundMusicCompletionListener = nullptr;
    m_isObservingAppEvents = false;
    m_mute = false;
    m_resigned = false;
    m_interrupted = false;
    m_audioSessionActive = false;
    m_enabled = true;
    setMode(mode);

    m_soundEngine = new CDSoundEngine();
    m_soundEngine->init();

    for (int i = 0; i < kChannelCount; ++i) {
        m_audioSourceChannels[i] = new CDLongAudioSource();
        m_audioSourceChannels[i]->init();
    }
    m_audioSourceChannels[0]->setBackgroundMusic(true);
    m_backgroundMusic = m_audioSourceChannels[0];
    // Only channel 0 gets the manager as its delegate here, so the completion listener is set up
    // to hear about background music and not about channel 1.
    m_backgroundMusic->setDelegate(this);

    CDNotificationCenter::defaultCenter()->addObserver(this, kCDN_BadAlContext,
                                                       [this]() { badAlContextHandler(); });
    return true;
}

CDAudioManager::~CDAudioManager()
{
    stopBackgroundMusic();
    // The observer callbacks capture this, so they are removed before the members they use are
    // torn down.
    CDNotificationCenter::defaultCenter()->removeObserver(this);
    // A delegate that somebody else has set since init() stays in place.
    if (CDAudioSession::sharedSession()->delegate() == this) {
        CDAudioSession::sharedSession()->setDelegate(nullptr);
    }
    audioSessionSetActive(false);
    // The channels' players own sources in the engine's context: they go
    // before the engine closes it.
    m_backgroundMusic = nullptr;
    for (int i = 0; i < kChannelCount; ++i) {
        if (m_audioSourceChannels[i]) {
            // Another holder may keep the source alive past this release, and it must not call
            // back into a destroyed manager.
            m_audioSourceChannels[i]->setDelegate(nullptr);
            m_audioSourceChannels[i]->release();
            m_audioSourceChannels[i] = nullptr;
        }
    }
    if (m_soundEngine) {
        m_soundEngine->release();
        m_soundEngine = nullptr;
    }
}

// --- session -----------------------------------------------------------------

void CDAudioManager::setMode(int mode)
{
    // m_mode keeps the requested mode, not its outcome, so applicationDidBecomeActive() can
    // evaluate it again. Mode 2 with other audio playing gives Ambient and no music; if that audio
    // has ended by the next call, the same mode gives SoloAmbient with music.
    m_mode = mode;
    const char* category = kCDAudioSessionCategorySoloAmbient;
    switch (mode) {
    case kAMM_FxOnly:
        category = kCDAudioSessionCategoryAmbient;
        m_willPlayBackgroundMusic = false;
        break;
    case kAMM_FxPlusMusic:
        category = kCDAudioSessionCategorySoloAmbient;
        m_willPlayBackgroundMusic = true;
        break;
    case kAMM_MediaPlayback:
        category = kCDAudioSessionCategoryPlayback;
        m_willPlayBackgroundMusic = true;
        break;
    case kAMM_PlayAndRecord:
        category = kCDAudioSessionCategoryPlayAndRecord;
        m_willPlayBackgroundMusic = true;
        break;
    // Mode 2 has no case of its own and lands here, as does a value outside the enum.
    default:
        if (isOtherAudioPlaying()) {
            category = kCDAudioSessionCategoryAmbient;
            m_willPlayBackgroundMusic = false;
        } else {
            category = kCDAudioSessionCategorySoloAmbient;
            m_willPlayBackgroundMusic = true;
        }
        break;
    }
    m_audioSessionCategory = category;
    audioSessionSetCategory(category);
}

bool CDAudioManager::isOtherAudioPlaying()
{
    return CDAudioSession::sharedSession()->isOtherAudioPlaying();
}

bool CDAudioManager::audioSessionSetCategory(const char* category)
{
    return CDAudioSession::sharedSession()->setCategory(category);
}

bool CDAudioManager::audioSessionSetActive(bool active)
{
    // The flag follows accepted requests only; after a refusal it keeps its last value.
    if (CDAudioSession::sharedSession()->setActive(active)) {
        m_audioSessionActive = active;
        return true;
    }
    return false;
}

bool CDAudioManager::isDeviceMuted()
{
    return CDAudioSession::sharedSession()->audioRoute().empty();
}

// --- channels ----------------------------------------------------------------

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel)
{
    // Valid channels are 0 and 1. For -1 or 2 the result is nullptr, which audioSourceLoad() hands
    // on without loading anything.
    if (channel < 0 || channel >= kChannelCount) {
        return nullptr;
    }
    return m_audioSourceChannels[channel];
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const char* filePath, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source) {
        source->load(filePath);
    }
    return source;
}

void CDAudioManager::preloadBackgroundMusic(const char* filePath)
{
    audioSourceLoad(filePath, kASC_Left);
}

void CDAudioManager::playBackgroundMusic(const char* filePath, bool loop)
{
    audioSourceLoad(filePath, kASC_Left);
    // The file is loaded and the loop count set even when the mode or mute bars music; only the
    // start is withheld. Looping maps to -1, a single playing to 0.
    m_backgroundMusic->setNumberOfLoops(loop ? -1 : 0);
    if (m_willPlayBackgroundMusic && !m_mute) {
        m_backgroundMusic->play();
    }
}

void CDAudioManager::stopBackgroundMusic()
{
    // The destructor comes through here too, and a manager whose init() never ran has no
    // background music.
    if (m_backgroundMusic) {
        m_backgroundMusic->stop();
    }
}

void CDAudioManager::pauseBackgroundMusic()
{
    m_backgroundMusic->pause();
}

void CDAudioManager::resumeBackgroundMusic()
{
    // A call made while muted, or in a mode without music, is dropped and not remembered for
    // later.
    if (m_willPlayBackgroundMusic && !m_mute && m_backgroundMusic->paused()) {
        m_backgroundMusic->resume();
    }
}

void CDAudioManager::rewindBackgroundMusic()
{
    m_backgroundMusic->rewind();
}

bool CDAudioManager::isBackgroundMusicPlaying()
{
    return m_backgroundMusic->isPlaying();
}

// --- mute and enable -----------------------------------------------------------

void CDAudioManager::setMute(bool muteValue)
{
    // The engine and the channels are told about changes only. A channel muted on its own is not
    // brought back in line by repeating the manager's current value.
    if (muteValue == m_mute) {
        return;
    }
    m_mute = muteValue;
    m_soundEngine->setMute(muteValue);
    for (int i = 0; i < kChannelCount; ++i) {
        m_audioSourceChannels[i]->setMute(muteValue);
    }
}

void CDAudioManager::setEnabled(bool enabledValue)
{
    if (enabledValue == m_enabled) {
        return;
    }
    m_enabled = enabledValue;
    m_soundEngine->setEnabled(enabledValue);
    for (int i = 0; i < kChannelCount; ++i) {
        m_audioSourceChannels[i]->setEnabled(enabledValue);
    }
}

void CDAudioManager::setBackgroundMusicCompletionListener(engine2d::CCObject* listener,
                                                          engine2d::SEL_CallFunc selector)
{
    // The listener is stored without a retain, so whoever sets it must clear it before the object
    // is destroyed.
    m_backgroundMusicCompletionListener = listener;
    m_backgroundMusicCompletionSelector = selector;
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource)
{
    (void)audioSource;
    if (m_backgroundMusicCompletionSelector && m_backgroundMusicCompletionListener) {
        (m_backgroundMusicCompletionListener->*m_backgroundMusicCompletionSelector)();
    }
}

// --- application notices ---------------------------------------------------------

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // The flag keeps later calls from registering the observers again. A later call with
    // autoHandle false leaves them registered and just changes the behaviour.
    if (!m_isObservingAppEvents && autoHandle) {
        CDNotificationCenter* nc = CDNotificationCenter::defaultCenter();
        nc->addObserver(this, kCDN_ApplicationWillResignActive,
                        [this]() { applicationWillResignActive(); });
        nc->addObserver(this, kCDN_ApplicationDidBecomeActive,
                        [this]() { applicationDidBecomeActive(); });
        nc->addObserver(this, kCDN_ApplicationWillTerminate, [this]() { applicationWillTerminate(); });
        m_isObservingAppEvents = true;
    }
    m_resignBehavior = resignBehavior;
}

void CDAudioManager::applicationWillResignActive()
{
    m_resigned = true;
    // Going round setMode() leaves m_mode untouched, so the proper category can be restored on
    // return.
    audioSessionSetCategory(kCDAudioSessionCategoryAmbient);
    switch (m_resignBehavior) {
    case kAMRBStop:
        for (int i = 0; i < kChannelCount; ++i) {
            m_audioSourceChannels[i]->stop();
        }
        break;
    case kAMRBStopPlay:
        for (int i = 0; i < kChannelCount; ++i) {
            CDLongAudioSource* s = m_audioSourceChannels[i];
            // The playing state and time are read before stop() ends the playing they describe. A
            // silent channel gets false here, so it is not resumed on return.
            bool playing = s->isPlaying();
            s->setSystemPaused(playing);
            if (playing && s->audioSourcePlayer()) {
                s->setSystemPauseLocation(s->audioSourcePlayer()->currentTime());
            }
            s->stop();
        }
        break;
    default:
        break;
    }
}

void CDAudioManager::applicationDidBecomeActive()
{
    if (!m_resigned) {
        return;
    }
    m_resigned = false;
    setMode(m_mode);
    // setMode() has just recomputed m_willPlayBackgroundMusic: if other audio has started
    // meanwhile in mode 2, it is false and nothing is resumed. It gates both channels here, not
    // just channel 0.
    if (m_resignBehavior == kAMRBStopPlay && m_willPlayBackgroundMusic) {
        for (int i = 0; i < kChannelCount; ++i) {
            CDLongAudioSource* s = m_audioSourceChannels[i];
            if (s->systemPaused()) {
                s->resume();
                s->setSystemPaused(false);
            }
        }
    }
}

void CDAudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

// --- interruptions -----------------------------------------------------------------

void CDAudioManager::beginInterruption()
{
    audioSessionInterrupted();
}

void CDAudioManager::endInterruption()
{
    audioSessionResumed();
}

void CDAudioManager::audioSessionInterrupted()
{
    // The flag makes a repeated begin do nothing, and audioSessionResumed() relies on it to ignore
    // an end without a begin.
    if (m_interrupted) {
        return;
    }
    m_interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext() != NULL) {
        alcMakeContextCurrent(NULL);
        alGetError();
    }
}

void CDAudioManager::audioSessionResumed()
{
    if (!m_interrupted) {
        return;
    }
    m_interrupted = false;
    bool active = audioSessionSetActive(true);
    // One try has been made already, so activation is attempted at most 11 times, with a sleep
    // before each retry that blocks the caller.
    for (int attempt = 0; !active && attempt < 10; ++attempt) {
        CDAudioSession::sleep(0.5);
        active = audioSessionSetActive(true);
    }
    // The context is put back even if activation never succeeded, while one that is already
    // current is left alone.
    if (alcGetCurrentContext() == NULL && m_soundEngine->openALContext()) {
        alcMakeContextCurrent(m_soundEngine->openALContext());
        alGetError();
    }
}

void CDAudioManager::badAlContextHandler()
{
    // A bad-context notice counts only during an interruption with no current context; it then
    // does the work of the end notice.
    if (m_interrupted && alcGetCurrentContext() == NULL) {
        audioSessionResumed();
    }
}

NS_AUDIO_END
