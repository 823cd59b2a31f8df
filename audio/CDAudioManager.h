#ifndef TARVEX_AUDIO_CD_AUDIO_MANAGER_H
#define TARVEX_AUDIO_CD_AUDIO_MANAGER_H

// The process-wide owner of the audio set-up: the session category chosen by
// a mode, the sound engine, two long-sound channels (0: background music),
// and the recovery of audio after a session interruption.

#include <string>

#include "CCObject.h"
#include "CDAudioInterruptProtocol.h"
#include "CDAudioSession.h"
#include "CDConfig.h"
#include "CDLongAudioSource.h"

NS_AUDIO_BEGIN

class CDSoundEngine;

// Modes: the session category and whether background music may play.
enum tAudioManagerMode
{
    kAMM_FxOnly = 0,                          // Ambient, no music
    kAMM_FxPlusMusic = 1,                     // SoloAmbient
    kAMM_FxPlusMusicIfNoOtherAudio = 2,       // SoloAmbient, or Ambient without music when other audio plays
    kAMM_MediaPlayback = 3,                   // Playback
    kAMM_PlayAndRecord = 4,                   // PlayAndRecord
};

// What resigning the application does to the channels.
enum tAudioManagerResignBehavior
{
    kAMRBDoNothing = 0,
    kAMRBStopPlay = 1,   // stop, and play on when the application is active again
    kAMRBStop = 2,
};

enum tAudioManagerState
{
    kAMStateUninitialised = 0,
    kAMStateInitialising = 1,
    kAMStateInitialised = 2,
};

enum tAudioSourceChannel
{
    kASC_Left = 0,
    kASC_Right = 1,
};

class CDAudioManager : public engine2d::CCObject,
                       public CDAudioInterruptProtocol,
                       public CDLongAudioSourceDelegate,
                       public CDAudioSessionDelegate
{
public:
    static CDAudioManager* sharedManager();
    static int sharedManagerState();
    static void configure(int mode);
    // Makes the shared manager on a worker thread (joined by end()).
    static void initAsynchronously(int mode);
    static void end();

    CDAudioManager();
    virtual ~CDAudioManager();
    bool init(int mode);

    void setMode(int mode);
    int mode() const { return m_mode; }
    bool isOtherAudioPlaying();
    bool audioSessionSetCategory(const char* category);
    bool audioSessionSetActive(bool active);
    const std::string& audioSessionCategory() const { return m_audioSessionCategory; }
    bool audioSessionActive() const { return m_audioSessionActive; }

    CDSoundEngine* soundEngine() const { return m_soundEngine; }
    CDLongAudioSource* backgroundMusic() const { return m_backgroundMusic; }
    bool willPlayBackgroundMusic() const { return m_willPlayBackgroundMusic; }
    CDLongAudioSource* audioSourceForChannel(int channel);
    CDLongAudioSource* audioSourceLoad(const char* filePath, int channel);

    void preloadBackgroundMusic(const char* filePath);
    void playBackgroundMusic(const char* filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool isDeviceMuted();

    bool mute() override { return m_mute; }
    void setMute(bool muteValue) override;
    bool enabled() override { return m_enabled; }
    void setEnabled(bool enabledValue) override;

    void setBackgroundMusicCompletionListener(engine2d::CCObject* listener,
                                              engine2d::SEL_CallFunc selector);
    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return m_resignBehavior; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void beginInterruption() override;
    void endInterruption() override;
    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();
    bool interrupted() const { return m_interrupted; }
    bool resigned() const { return m_resigned; }

private:
    CDSoundEngine* m_soundEngine = nullptr;
    CDLongAudioSource* m_backgroundMusic = nullptr;
    CDLongAudioSource* m_audioSourceChannels[2] = {nullptr, nullptr};
    std::string m_audioSessionCategory;
    int m_mode = kAMM_FxPlusMusicIfNoOtherAudio;
    engine2d::SEL_CallFunc m_backgroundMusicCompletionSelector = nullptr;
    engine2d::CCObject* m_backgroundMusicCompletionListener = nullptr;
    bool m_willPlayBackgroundMusic = false;
    bool m_mute = false;
    bool m_resigned = false;
    bool m_interrupted = false;
    bool m_audioSessionActive = false;
    bool m_enabled = true;
    bool m_isObservingAppEvents = false;
    int m_resignBehavior = kAMRBDoNothing;
};

NS_AUDIO_END

#endif
