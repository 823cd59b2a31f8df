/*
 * Drives the audio manager end to end against real OpenAL and small generated sound files. Most
 * tests use the fixture, which gives each one a reset session, two two-second files and a directly
 * made manager, then reads results back through the music channel, the session or the current
 * OpenAL context. The session and the notification center are process-wide, so tests set session
 * state before making a manager and put back what they changed. Further down, a loopback device
 * supplies time for the completion test, and the last test runs the other audio tests again in a
 * child process under restrictive OpenAL settings.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <AL/alc.h>

#include "AudioTestFiles.h"
#include "CCAutoreleasePool.h"
#include "CCString.h"
#include "CDAudioInterruptTargetGroup.h"
#include "CDAudioManager.h"
#include "CDBufferManager.h"
#include "CDNotificationCenter.h"
#include "CDSoundEngine.h"
#include "LogCapture.h"
#include "LoopbackDevice.h"
#include "SelfProcess.h"
#include "TempDir.h"

using namespace audio;

namespace {

// A manager made directly (not the shared one) in a fresh session.
class AudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes first because the session is one object shared by the whole process, and
        // a category or failure count left by another test would change the result. Both files
        // hold 16000 frames at 8000 Hz, that is two seconds, long enough that music does not run
        // out during a check.
        CDAudioSession::sharedSession()->reset();
        ASSERT_TRUE(writeOggFile(m_dir.file("a.ogg"), 1, 8000, 16000));
        ASSERT_TRUE(writeSoundFile(m_dir.file("b.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 16000));
    }
    void TearDown() override
    {
        // The manager goes before the session is reset, so it never sees the session change under
        // it. The sleeper is cleared last because the retry test installs one that refers to a
        // local vector, which no longer exists here.
        if (m_manager) m_manager->release();
        CDAudioSession::sharedSession()->reset();
        CDAudioSession::setSleeper(nullptr);
    }
    CDAudioManager* make(int mode)
    {
        // Releasing the previous manager lets a test call this in a loop, one mode or case per
        // pass. Anything the mode decision depends on, such as other audio playing, must be set on
        // the session before the call.
        if (m_manager) m_manager->release();
        m_manager = new CDAudioManager();
        m_manager->init(mode);
        return m_manager;
    }
    std::string file(const char* name) { return m_dir.file(name); }
    float musicGain()
    {
        // OpenAL gains are not negative, so -1 shows up as a failed query. The call needs a
        // current context and an opened music file, since it goes through the channel's player
        // without a null check.
        ALfloat g = -1;
        alGetSourcef(m_manager->backgroundMusic()->audioSourcePlayer()->sourceId(), AL_GAIN, &g);
        return g;
    }

    TempDir m_dir;
    CDAudioManager* m_manager = nullptr;
};

TEST_F(AudioManagerTest, ModesChooseTheCategoryAndWhetherMusicMayPlay)
{
    // Only mode 2 looks at other audio: it gives SoloAmbient with music when nothing else plays,
    // and Ambient without music when something does. Mode 1 keeps the music even though other
    // audio is playing.
    struct Case
    {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    } cases[] = {
        {0, false, kCDAudioSessionCategoryAmbient, false},
        {1, true, kCDAudioSessionCategorySoloAmbient, true},
        {2, false, kCDAudioSessionCategorySoloAmbient, true},
        {2, true, kCDAudioSessionCategoryAmbient, false},
        {3, true, kCDAudioSessionCategoryPlayback, true},
        {4, false, kCDAudioSessionCategoryPlayAndRecord, true},
        {9, true, kCDAudioSessionCategoryAmbient, false},   // unknown modes act as 2
        {-1, false, kCDAudioSessionCategorySoloAmbient, true},
    };
    for (const Case& c : cases) {
        // Set before the manager is made, because init reads it to settle mode 2. Setting it
        // afterwards would test the state left by the previous case.
        CDAudioSession::sharedSession()->setOtherAudioPlaying(c.otherAudio);
        make(c.mode);
        EXPECT_EQ(c.category, m_manager->audioSessionCategory()) << c.mode;
        // The manager's own record and the session's must agree; checking both shows that the
        // category was really applied and not just remembered.
        EXPECT_EQ(c.category, CDAudioSession::sharedSession()->category()) << c.mode;
        EXPECT_EQ(c.music, m_manager->willPlayBackgroundMusic()) << c.mode;
    }
}

TEST_F(AudioManagerTest, WithOtherAudioPlayingMusicLoadsButDoesNotPlay)
{
    CDAudioSession::sharedSession()->setOtherAudioPlaying(true);
    make(kAMM_FxPlusMusicIfNoOtherAudio);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    // Loading and playing are separate steps: the channel gets a player and reaches the loaded
    // state, and only the start is held back.
    EXPECT_EQ(kLAS_Loaded, m_manager->backgroundMusic()->state());
    EXPECT_NE(nullptr, m_manager->backgroundMusic()->audioSourcePlayer());
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MusicPlaysOnChannelZeroWithItsLoopCount)
{
    make(kAMM_FxPlusMusicIfNoOtherAudio);
    // The music channel is simply channel 0. The manager has two channels, 0 and 1, so index 2
    // gives null instead of reading past the end.
    EXPECT_EQ(m_manager->audioSourceForChannel(0), m_manager->backgroundMusic());
    EXPECT_TRUE(m_manager->backgroundMusic()->backgroundMusic());
    EXPECT_FALSE(m_manager->audioSourceForChannel(1)->backgroundMusic());
    EXPECT_EQ(nullptr, m_manager->audioSourceForChannel(2));
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
    // The loop flag becomes a loop count: true gives -1, which repeats without end, and false
    // gives 0, which plays once.
    EXPECT_EQ(-1, m_manager->backgroundMusic()->audioSourcePlayer()->numberOfLoops());
    m_manager->playBackgroundMusic(file("b.wav").c_str(), false);
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
    EXPECT_EQ(0, m_manager->backgroundMusic()->audioSourcePlayer()->numberOfLoops());
    EXPECT_EQ(file("b.wav"), m_manager->backgroundMusic()->audioSourceFilePath());
}

TEST_F(AudioManagerTest, TheSameFileAgainKeepsThePlayerAndStartsOver)
{
    make(kAMM_FxPlusMusic);
    m_manager->playBackgroundMusic(file("b.wav").c_str(), true);
    CDAudioPlayer* player = m_manager->backgroundMusic()->audioSourcePlayer();
    // Moves to 1.5 seconds of the two-second file, so that a start from the beginning can be told
    // from plain continued playing.
    player->setCurrentTime(1.5);
    m_manager->playBackgroundMusic(file("b.wav").c_str(), true);
    EXPECT_EQ(player, m_manager->backgroundMusic()->audioSourcePlayer());
    // The bound is 0.5 and not zero because the music is already running again and may have
    // advanced a little by the time it is read.
    EXPECT_LT(player->currentTime(), 0.5);
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ResumeOnlyAfterPause)
{
    make(kAMM_FxPlusMusic);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    // A stop leaves nothing to resume. The paused flag, not the mere existence of a loaded player,
    // is what lets resume start the music, so the same call works after the pause further down.
    m_manager->stopBackgroundMusic();
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->resumeBackgroundMusic();
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    m_manager->pauseBackgroundMusic();
    EXPECT_TRUE(m_manager->backgroundMusic()->paused());
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->resumeBackgroundMusic();
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(m_manager->backgroundMusic()->paused());
    // Rewinding music that is playing moves it to the start without stopping it.
    m_manager->rewindBackgroundMusic();
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
    EXPECT_LT(m_manager->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.5);
}

TEST_F(AudioManagerTest, AMusicFileThatCannotBeOpenedLeavesTheChannelLoadedButSilent)
{
    make(kAMM_FxPlusMusic);
    LogCapture log;
    m_manager->playBackgroundMusic(file("missing.ogg").c_str(), true);
    // The state says loaded although no player exists, so the state alone does not tell whether
    // there is something to play. Code that uses the player has to test the pointer.
    EXPECT_EQ(kLAS_Loaded, m_manager->backgroundMusic()->state());
    EXPECT_EQ(nullptr, m_manager->backgroundMusic()->audioSourcePlayer());
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(log.contains("missing.ogg"));
    // With no player, each of these calls must do nothing and not crash. The volume is still
    // remembered by the channel, and volume() reports the set 0.5 even while muted.
    m_manager->pauseBackgroundMusic();
    m_manager->resumeBackgroundMusic();
    m_manager->rewindBackgroundMusic();
    m_manager->stopBackgroundMusic();
    m_manager->backgroundMusic()->setVolume(0.5f);
    m_manager->backgroundMusic()->setMute(true);
    EXPECT_FLOAT_EQ(0.5f, m_manager->backgroundMusic()->volume());
}

TEST_F(AudioManagerTest, MuteReachesTheEngineAndEveryChannel)
{
    make(kAMM_FxPlusMusic);
    // The volume is set before a file is loaded, so the channel has to keep it and hand it to the
    // player it makes later. The gain of 0.6 read from OpenAL proves that it did.
    m_manager->backgroundMusic()->setVolume(0.6f);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    EXPECT_FLOAT_EQ(0.6f, musicGain());
    m_manager->setMute(true);
    EXPECT_TRUE(m_manager->soundEngine()->mute());
    EXPECT_TRUE(m_manager->audioSourceForChannel(1)->mute());
    EXPECT_FLOAT_EQ(0.0f, musicGain());
    // A new file on a muted channel stays silent.
    m_manager->audioSourceLoad(file("b.wav").c_str(), 0);
    EXPECT_FLOAT_EQ(0.0f, musicGain());
    // Playing while muted plays nothing.
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->setMute(false);
    // Muting puts the source gain to 0 but keeps the channel's volume, so unmuting brings back 0.6
    // although the player has been replaced twice since the volume was set.
    EXPECT_FLOAT_EQ(0.6f, musicGain());
    EXPECT_FALSE(m_manager->soundEngine()->mute());
}

TEST_F(AudioManagerTest, DisablingPausesAndRewindsTheChannelsAndSilencesEffects)
{
    make(kAMM_FxPlusMusic);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    // Disabling the manager passes down to the engine and the channels, as muting does, but it
    // also ends the playing. Enabling makes play() work again, so the test asks for it explicitly
    // afterwards.
    m_manager->setEnabled(false);
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(m_manager->soundEngine()->enabled());
    EXPECT_FALSE(m_manager->backgroundMusic()->enabled());
    m_manager->backgroundMusic()->play();   // a disabled channel does not play
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->setEnabled(true);
    m_manager->backgroundMusic()->play();
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ResignWithPauseAndResumeBehaviour)
{
    make(kAMM_FxPlusMusic);
    m_manager->setResignBehavior(kAMRBStopPlay, true);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    // Posting the notice, and not calling the manager, shows that setResignBehavior with true made
    // it an observer.
    CDNotificationCenter::defaultCenter()->postNotification(kCDN_ApplicationWillResignActive);
    EXPECT_TRUE(m_manager->resigned());
    EXPECT_EQ(kCDAudioSessionCategoryAmbient, CDAudioSession::sharedSession()->category());
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    // The system pause is kept apart from the user's pause and marks only channels that were
    // playing. Channel 1 was idle, so it stays unmarked and will not be started on return.
    EXPECT_TRUE(m_manager->backgroundMusic()->systemPaused());
    EXPECT_FALSE(m_manager->audioSourceForChannel(1)->systemPaused());
    CDNotificationCenter::defaultCenter()->postNotification(kCDN_ApplicationDidBecomeActive);
    EXPECT_FALSE(m_manager->resigned());
    // The manager falls back to Ambient while resigned and must return to the category of its
    // mode, here SoloAmbient, before the music goes on.
    EXPECT_EQ(kCDAudioSessionCategorySoloAmbient, CDAudioSession::sharedSession()->category());
    EXPECT_TRUE(m_manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(m_manager->backgroundMusic()->systemPaused());
    CDNotificationCenter::defaultCenter()->postNotification(kCDN_ApplicationWillTerminate);
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ResignWithStopBehaviourDoesNotResume)
{
    make(kAMM_FxPlusMusic);
    m_manager->setResignBehavior(kAMRBStop, true);
    m_manager->playBackgroundMusic(file("a.ogg").c_str(), true);
    // Here the handlers are called directly, without a notice. With the stop behaviour the music
    // is not marked for resuming, so becoming active again leaves it silent.
    m_manager->applicationWillResignActive();
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    m_manager->applicationDidBecomeActive();
    EXPECT_FALSE(m_manager->isBackgroundMusicPlaying());
    // A manager that goes stops observing the notices.
    m_manager->release();
    // Cleared so that TearDown does not release the manager a second time.
    m_manager = nullptr;
    // The count covers the whole shared center, so zero also requires that no earlier manager is
    // still registered.
    EXPECT_EQ(0, CDNotificationCenter::defaultCenter()->observerCount(kCDN_ApplicationWillResignActive));
}

TEST_F(AudioManagerTest, AnInterruptionDropsTheContextAndItsEndRestoresIt)
{
    make(kAMM_FxPlusMusic);
    ALCcontext* context = m_manager->soundEngine()->openALContext();
    ASSERT_EQ(context, alcGetCurrentContext());
    // The session is made active first, otherwise the check that the interruption deactivates it
    // would pass without proving anything.
    m_manager->audioSessionSetActive(true);
    CDAudioSession::sharedSession()->beginInterruption();
    EXPECT_TRUE(m_manager->interrupted());
    EXPECT_FALSE(CDAudioSession::sharedSession()->isActive());
    // The context is only detached, not destroyed: the end of the interruption makes the very same
    // one current again.
    EXPECT_EQ(nullptr, alcGetCurrentContext());
    CDAudioSession::sharedSession()->endInterruption();
    EXPECT_FALSE(m_manager->interrupted());
    EXPECT_TRUE(m_manager->audioSessionActive());
    EXPECT_EQ(context, alcGetCurrentContext());
}

TEST_F(AudioManagerTest, ActivationIsRetriedTenTimesHalfASecondApart)
{
    // There is one first try and at most ten more, each after a sleep. With 3 failures it sleeps
    // three times and the fourth try succeeds; with 10 the eleventh and last try succeeds; with 11
    // that one fails too, so it gives up after ten sleeps.
    struct Case
    {
        int failures;
        int sleeps;
        bool active;
    } cases[] = {{0, 0, true}, {3, 3, true}, {10, 10, true}, {11, 10, false}, {50, 10, false}};
    for (const Case& c : cases) {
        make(kAMM_FxPlusMusic);
        std::vector<double> slept;
        // Records the waits and returns at once. Really sleeping would cost five seconds for each
        // case that uses all ten retries.
        CDAudioSession::setSleeper([&slept](double s) { slept.push_back(s); });
        m_manager->audioSessionInterrupted();
        // Set after the manager is made and interrupted, so the failures are spent on the tries
        // made by the resume and not on anything earlier.
        CDAudioSession::sharedSession()->failNextActivations(c.failures);
        m_manager->audioSessionResumed();
        EXPECT_EQ((size_t)c.sleeps, slept.size()) << c.failures;
        for (double s : slept) EXPECT_DOUBLE_EQ(0.5, s);
        EXPECT_EQ(c.active, m_manager->audioSessionActive()) << c.failures;
        // The interruption ends and the context comes back even when activation failed for good.
        // Only audioSessionActive() tells the two outcomes apart.
        EXPECT_FALSE(m_manager->interrupted());
        EXPECT_EQ(m_manager->soundEngine()->openALContext(), alcGetCurrentContext());
        // Clears failures that were not used up: of 50, eleven tries leave 39, which would spill
        // into the next case.
        CDAudioSession::sharedSession()->failNextActivations(0);
    }
}

TEST_F(AudioManagerTest, APlayWithoutAContextWhileInterruptedRestoresIt)
{
    make(kAMM_FxPlusMusic);
    CDSoundEngine* engine = m_manager->soundEngine();
    // 800 zero samples at 8000 Hz are a tenth of a second of silence; sizeof gives the 1600 bytes
    // that the engine expects. The buffer must be loaded while the context is still current.
    short pcm[800] = {0};
    ASSERT_TRUE(engine->loadBufferFromData(0, pcm, AL_FORMAT_MONO16, sizeof(pcm), 8000));
    m_manager->audioSessionInterrupted();
    ASSERT_EQ(nullptr, alcGetCurrentContext());
    // The play that finds no context is itself lost and returns no source, but it makes the
    // manager recover. The next play with the same arguments gets a source, so a caller loses one
    // effect at most.
    EXPECT_EQ(CD_NO_SOURCE, engine->playSound(0, 0, 1, 0, 1, false));
    EXPECT_FALSE(m_manager->interrupted());
    EXPECT_EQ(engine->openALContext(), alcGetCurrentContext());
    EXPECT_NE(CD_NO_SOURCE, engine->playSound(0, 0, 1, 0, 1, false));
}

TEST_F(AudioManagerTest, DeviceMutedWhenThereIsNoRoute)
{
    make(kAMM_FxPlusMusic);
    // The answer follows the session's audio route and has nothing to do with the manager's own
    // mute flag, which is not touched here.
    EXPECT_FALSE(m_manager->isDeviceMuted());
    CDAudioSession::sharedSession()->setAudioRoute("");
    EXPECT_TRUE(m_manager->isDeviceMuted());
}

TEST(SharedAudioManager, IsMadeOnceInModeTwoAndEndsWithEnd)
{
    CDAudioSession::sharedSession()->reset();
    int posted = 0;
    // The address of the counter serves as the observer's key. The observer has to be removed
    // before the test returns, because the callback writes to this local variable.
    CDNotificationCenter::defaultCenter()->addObserver(&posted, kCDN_AudioManagerInitialised,
                                                       [&posted]() { ++posted; });
    // Holds only while no shared manager is alive, which is why the fixture makes its managers
    // directly and each shared test finishes with end().
    EXPECT_EQ(kAMStateUninitialised, CDAudioManager::sharedManagerState());
    CDAudioManager* m = CDAudioManager::sharedManager();
    EXPECT_EQ(m, CDAudioManager::sharedManager());
    EXPECT_EQ(kAMStateInitialised, CDAudioManager::sharedManagerState());
    EXPECT_EQ(kAMM_FxPlusMusicIfNoOtherAudio, m->mode());
    // Two calls to sharedManager() post one notice, since only the call that makes the manager
    // announces it.
    EXPECT_EQ(1, posted);
    CDAudioManager::end();
    EXPECT_EQ(kAMStateUninitialised, CDAudioManager::sharedManagerState());
    CDNotificationCenter::defaultCenter()->removeObserver(&posted);
}

TEST(SharedAudioManager, AsynchronousStartUsesTheGivenMode)
{
    CDAudioSession::sharedSession()->reset();
    CDAudioManager::initAsynchronously(kAMM_MediaPlayback);
    CDAudioManager::initAsynchronously(kAMM_FxOnly);   // only while nothing was started
    // Works as the meeting point with the asynchronous start: it returns the manager made with the
    // first call's mode, and the second call has changed nothing.
    CDAudioManager* m = CDAudioManager::sharedManager();
    EXPECT_EQ(kAMM_MediaPlayback, m->mode());
    EXPECT_EQ(kCDAudioSessionCategoryPlayback, m->audioSessionCategory());
    CDAudioManager::end();
    // Puts back the mode that the test above expects from a shared manager, so the two can run in
    // either order or be repeated in one process.
    CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
}

// --- completion on the loopback device ----------------------------------------

class Listener : public engine2d::CCObject
{
public:
    // Counts calls and does not just set a flag, so a completion delivered twice would be noticed.
    void musicEnded() { ++ended; }
    int ended = 0;
};

TEST(AudioManagerLoopback, TheCompletionListenerHearsTheEndOfTheMusic)
{
    // Must exist before the manager is made: it replaces the way the engine opens its device and
    // turns off the players' worker thread. It also has to outlive the manager, which is released
    // explicitly at the end.
    LoopbackDevice loopback;
    TempDir dir;
    ASSERT_TRUE(writeSoundFile(dir.file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000));
    CDAudioSession::sharedSession()->reset();
    CDAudioManager* m = new CDAudioManager();
    m->init(kAMM_FxPlusMusic);
    Listener listener;
    m->setBackgroundMusicCompletionListener(&listener, (engine2d::SEL_CallFunc)&Listener::musicEnded);
    m->playBackgroundMusic(dir.file("short.wav").c_str(), false);
    CDAudioPlayer* player = m->backgroundMusic()->audioSourcePlayer();
    ASSERT_NE(nullptr, player);
    // Each pass renders 200 frames, 25 ms at 8000 Hz, then lets the player notice what was
    // consumed, then delivers pending notices to the listener. The 2000-frame file needs about ten
    // passes; the limit of 40 keeps a lost notice from hanging the test.
    for (int i = 0; i < 40 && listener.ended == 0; ++i) {
        LoopbackDevice::render(200);
        player->service();
        CDAudioPlayer::deliverFinishedNotices();
    }
    EXPECT_EQ(1, listener.ended);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->release();
}

// --- buffer manager and interrupt groups -----------------------------------------

TEST(BufferManager, FilesGetSlotsAndReleasedSlotsAreReusedFirst)
{
    TempDir dir;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) {
        ASSERT_TRUE(writeSoundFile(dir.file(n), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 80));
    }
    CDSoundEngine* engine = new CDSoundEngine();
    engine->init();
    CDBufferManager* bm = new CDBufferManager();
    ASSERT_TRUE(bm->initWithEngine(engine));
    std::string a = dir.file("a.wav"), b = dir.file("b.wav"), c = dir.file("c.wav");
    // With false the call is only a lookup: an unknown file gives -1 and nothing is loaded. With
    // true it loads the file into a slot when it has none yet.
    EXPECT_EQ(-1, bm->bufferForFile(a.c_str(), false));
    EXPECT_EQ(0, bm->bufferForFile(a.c_str(), true));
    EXPECT_EQ(1, bm->bufferForFile(b.c_str(), true));
    EXPECT_EQ(0, bm->bufferForFile(a.c_str(), false));
    bm->releaseBufferForFile(a.c_str());
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(-1, bm->bufferForFile(a.c_str(), false));
    // Slot 0 was freed with a.wav and goes to c.wav before a new slot 2 is opened. Ids are
    // therefore not tied to a file for good, and one kept after a release may name another sound.
    EXPECT_EQ(0, bm->bufferForFile(c.c_str(), true));
    bm->releaseBufferForFile(a.c_str());   // not loaded: ignored
    LogCapture log;
    EXPECT_EQ(-1, bm->bufferForFile(dir.file("none.wav").c_str(), true));
    // The failed id goes back and is used next.
    EXPECT_EQ(2, bm->bufferForFile(a.c_str(), true));
    // The buffer manager works through the engine, so it goes first.
    bm->release();
    engine->release();
}

TEST(AudioInterruptTargetGroup, TargetsTakeTheGroupStateAndFollowItsChanges)
{
    // The sources from create() are autoreleased into this pool. They stay alive until the pop at
    // the end, which is why a can still be checked after it has left the group.
    engine2d::CCPoolManager::sharedPoolManager()->push();
    CDAudioInterruptTargetGroup* group = new CDAudioInterruptTargetGroup();
    CDLongAudioSource* a = CDLongAudioSource::create();
    CDSoundEngine* engine = new CDSoundEngine();
    engine->init();
    group->addAudioInterruptTarget(a);
    group->addAudioInterruptTarget(engine);
    group->addAudioInterruptTarget(engine2d::CCString::create("x"));   // no audio object: ignored
    EXPECT_EQ(2u, group->targetCount());
    group->setMute(true);
    EXPECT_TRUE(a->mute());
    EXPECT_TRUE(engine->mute());
    group->setEnabled(false);
    EXPECT_FALSE(a->enabled());
    EXPECT_FALSE(engine->enabled());
    CDLongAudioSource* late = CDLongAudioSource::create();
    group->addAudioInterruptTarget(late);
    // A target added late takes over the current mute and enabled state at once, without waiting
    // for the next change.
    EXPECT_TRUE(late->mute());
    EXPECT_FALSE(late->enabled());
    group->removeAudioInterruptTarget(a);
    group->setMute(false);
    // Leaving the group does not undo its state: a stays muted, and later changes no longer reach
    // it.
    EXPECT_TRUE(a->mute());
    EXPECT_FALSE(engine->mute());
    EXPECT_FALSE(late->mute());
    group->release();
    engine->release();
    engine2d::CCPoolManager::sharedPoolManager()->pop();
}

} // namespace

// OpenAL reads the user's settings (~/.alsoftrc, $XDG_CONFIG_HOME/alsoft.conf)
// as it starts: a user who keeps few sources there ("sources = 1") must not
// see the music and effects tests fail. The other audio tests run again, in
// a process of their own whose OpenAL starts with such a home.
TEST(AudioSettingsTest, AUsersOpenALSettingsChangeNoAudioTest)
{
    TempDir home;
    const std::string fewSources = "[general]\nsources = 1\nslots = 1\nsends = 0\n";
    // The same text goes under both names, and both variables point to this folder, so whichever
    // place OpenAL looks in has the small limits.
    home.write(".alsoftrc", fewSources);
    home.write("alsoft.conf", fewSources);
    std::string error;
    // The filter runs everything except the patterns after the minus sign. This test must be among
    // them, or each child would start another child. The null driver lets the run do without a
    // sound card.
    const int status = runThisTestBinary("*-AudioSettingsTest.*:SoundReadFaults.*",
                                         {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path(),
                                          "ALSOFT_DRIVERS=null"},
                                         "", home.file("run.log"), &error);
    ASSERT_TRUE(error.empty()) << error;
    // The exit code means something only if the child ended normally, so that is checked first; a
    // crash by signal counts as a failure. The child's log is printed to show which test failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << home.read("run.log");
}
