/*
 * Plays one file at a time through a player that load() creates, while the channel itself keeps
 * the volume, loop count, mute and enabled state, so that they carry over to the next player.
 * Until a load succeeds there is no player, and the controls change just the channel's own fields.
 * The player reports back through the delegate methods at the end, which tell the channel's
 * delegate or start playing again.
 */
#include "CDLongAudioSource.h"

#include "CDAudioManager.h"
#include "CDUtilities.h"

NS_AUDIO_BEGIN

CDLongAudioSource* CDLongAudioSource::create()
{
    CDLongAudioSource* s = new CDLongAudioSource();
    s->init();
    s->autorelease();
    return s;
}

CDLongAudioSource::CDLongAudioSource()
{
}

CDLongAudioSource::~CDLongAudioSource()
{
}

bool CDLongAudioSource::init()
{
    m_state = kLAS_Init;
    m_volume = 1.0f;
    m_mute = false;
    m_enabled = true;
    return true;
}

void CDLongAudioSource::load(const char* filePath)
{
    std::string path = filePath ? filePath : "";
    // A file that could not be opened last time (no player) is opened
    // again: its failure is not kept for the run.
    if (m_state == kLAS_Loaded && path == m_filePath && m_player) {
        if (m_player) {
            m_player->pause();
            m_player->setCurrentTime(0.0);
        }
    } else {
        // The old player goes before the new file is opened, so a failed open leaves no player
        // rather than the former music.
        m_player.reset();
        m_filePath = path;
        std::string full = CDUtilities::fullPathFromRelativePath(path.c_str());
        CDAudioPlayer* player = CDAudioPlayer::createWithContentsOfFile(full.c_str());
        if (player) {
            m_player.reset(player);
            m_player->prepareToPlay();
            m_player->setDelegate(this);
            // The delegate is told before the stored volume and loop count reach the new player,
            // and is not told when the same file is merely rewound.
            if (m_delegate) {
                m_delegate->cdAudioSourceFileDidChange(this);
            }
        }
    }
    if (m_player) {
        // A muted channel stays silent with its new file.
        m_player->setVolume(m_mute ? 0.0f : m_volume);
        m_player->setNumberOfLoops(m_numberOfLoops);
    }
    m_state = kLAS_Loaded;
}

void CDLongAudioSource::play()
{
    if (!m_enabled) {
        return;
    }
    m_systemPaused = false;
    m_paused = false;
    if (m_player) {
        m_player->play();
    }
}

void CDLongAudioSource::stop()
{
    m_paused = false;
    if (m_player) {
        m_player->stop();
    }
}

void CDLongAudioSource::pause()
{
    m_paused = true;
    if (m_player) {
        m_player->pause();
    }
}

void CDLongAudioSource::rewind()
{
    m_paused = false;
    if (m_player) {
        m_player->setCurrentTime(0.0);
    }
}

void CDLongAudioSource::resume()
{
    m_paused = false;
    if (m_player) {
        m_player->play();
    }
}

bool CDLongAudioSource::isPlaying()
{
    return m_state == kLAS_Loaded && m_player && m_player->isPlaying();
}

void CDLongAudioSource::setVolume(float volume)
{
    m_volume = volume;
    // While muted, the volume is just stored and setMute(false) hands it over: with the channel
    // muted at 0.5, setVolume(0.8) keeps the player at 0, and unmuting sets 0.8.
    if (m_state == kLAS_Loaded && !m_mute && m_player) {
        m_player->setVolume(volume);
    }
}

void CDLongAudioSource::setNumberOfLoops(int loops)
{
    if (m_player) {
        m_player->setNumberOfLoops(loops);
    }
    // Kept even without a player, as load() passes it to the next one.
    m_numberOfLoops = loops;
}

void CDLongAudioSource::setMute(bool muteValue)
{
    if (muteValue == m_mute) {
        return;
    }
    if (m_player) {
        m_player->setVolume(muteValue ? 0.0f : m_volume);
    }
    m_mute = muteValue;
}

void CDLongAudioSource::setEnabled(bool enabledValue)
{
    if (enabledValue == m_enabled) {
        return;
    }
    m_enabled = enabledValue;
    // pause() sets m_paused and rewind() clears it again, so a disabled channel ends at the start
    // with paused() false. Enabling it later does not restart the sound.
    if (!m_enabled) {
        pause();
        rewind();
    }
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(CDAudioPlayer* player, bool successfully)
{
    (void)player;
    (void)successfully;
    if (m_delegate) {
        m_delegate->cdAudioSourceDidFinishPlaying(this);
    }
}

void CDLongAudioSource::audioPlayerBeginInterruption(CDAudioPlayer* player)
{
    (void)player;
}

void CDLongAudioSource::audioPlayerEndInterruption(CDAudioPlayer* player)
{
    if (!player) {
        return;
    }
    // Background music restarts only if the manager would play it now; other channels restart
    // without asking.
    if (m_backgroundMusic && !CDAudioManager::sharedManager()->willPlayBackgroundMusic()) {
        return;
    }
    player->play();
}

NS_AUDIO_END
