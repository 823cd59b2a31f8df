#ifndef TARVEX_AUDIO_CD_LONG_AUDIO_SOURCE_H
#define TARVEX_AUDIO_CD_LONG_AUDIO_SOURCE_H

// A channel for music and other long sounds: one music player at a time,
// with the channel's own volume, loop count, mute and enabled state.

#include <memory>
#include <string>

#include "CCObject.h"
#include "CDAudioInterruptProtocol.h"
#include "CDAudioPlayer.h"
#include "CDConfig.h"

NS_AUDIO_BEGIN

class CDLongAudioSource;

// What a channel tells its delegate; both are optional.
class CDLongAudioSourceDelegate
{
public:
    virtual ~CDLongAudioSourceDelegate() {}
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) { (void)audioSource; }
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource* audioSource) { (void)audioSource; }
};

enum
{
    kLAS_Init = 0,
    kLAS_Loaded = 1,
};

class CDLongAudioSource : public engine2d::CCObject,
                          public CDAudioInterruptProtocol,
                          public CDAudioPlayerDelegate
{
public:
    static CDLongAudioSource* create();
    CDLongAudioSource();
    virtual ~CDLongAudioSource();
    bool init();

    // Loads the file; the same file again is paused and rewound. A file the
    // player cannot open leaves the channel loaded but silent.
    void load(const char* filePath);
    void play();
    void stop();
    void pause();
    void rewind();
    void resume();
    bool isPlaying();

    void setVolume(float volume);
    float volume() const { return m_volume; }
    void setNumberOfLoops(int loops);
    int numberOfLoops() const { return m_numberOfLoops; }

    bool mute() override { return m_mute; }
    void setMute(bool muteValue) override;
    bool enabled() override { return m_enabled; }
    void setEnabled(bool enabledValue) override;

    void audioPlayerDidFinishPlaying(CDAudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(CDAudioPlayer* player) override;
    void audioPlayerEndInterruption(CDAudioPlayer* player) override;

    bool backgroundMusic() const { return m_backgroundMusic; }
    void setBackgroundMusic(bool value) { m_backgroundMusic = value; }
    bool paused() const { return m_paused; }
    CDLongAudioSourceDelegate* delegate() const { return m_delegate; }
    void setDelegate(CDLongAudioSourceDelegate* delegate) { m_delegate = delegate; }
    CDAudioPlayer* audioSourcePlayer() const { return m_player.get(); }
    const std::string& audioSourceFilePath() const { return m_filePath; }
    int state() const { return m_state; }

    // The manager's resign handling.
    bool systemPaused() const { return m_systemPaused; }
    void setSystemPaused(bool value) { m_systemPaused = value; }
    double systemPauseLocation() const { return m_systemPauseLocation; }
    void setSystemPauseLocation(double seconds) { m_systemPauseLocation = seconds; }

private:
    std::unique_ptr<CDAudioPlayer> m_player;
    std::string m_filePath;
    int m_numberOfLoops = 0;
    float m_volume = 1.0f;
    CDLongAudioSourceDelegate* m_delegate = nullptr;   // not retained
    bool m_mute = false;
    bool m_enabled = true;
    bool m_backgroundMusic = false;
    bool m_paused = false;
    bool m_systemPaused = false;
    double m_systemPauseLocation = 0.0;
    int m_state = kLAS_Init;
};

NS_AUDIO_END

#endif
