/*
 * Drives the sound facade from a file name to what can be heard. A name goes through a recording
 * file-system hook to a real file, and the outcome is read back from OpenAL, from the shared
 * manager or from rendered samples. The fixture ends the engine after each test, because engine,
 * manager and file utilities are shared objects that would carry state into the next one. Effects
 * are followed by id and not by source, since sources are reused. Tests that listen to the output
 * install a loopback device, rebuild the engine on it and end the engine before that device goes.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "AudioTestFiles.h"
#include "CCFileUtils.h"
#include "CDAudioManager.h"
#include "CDBufferManager.h"
#include "CDSoundEngine.h"
#include "CDSoundSource.h"
#include "LogCapture.h"
#include "LoopbackDevice.h"
#include "RecordingFileSystem.h"
#include "SimpleAudioEngine.h"
#include "SimpleAudioEnginePlatform.h"
#include "TempDir.h"

using namespace audio;
using engine2d::CCFileUtils;

namespace {

// The loop test uses both before their definitions further down.
int peak(const std::vector<short>& samples);
int risingCrossings(const std::vector<short>& stereo);

// The facade with a recording file-system hook; everything is ended after
// each test so the next one starts from nothing.
class SimpleAudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CDAudioSession::sharedSession()->reset();
        ASSERT_TRUE(writeSoundFile(m_dir.file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000));
        // The song lasts two seconds (16000 frames at 8000 Hz), the effect above one second.
        ASSERT_TRUE(writeOggFile(m_dir.file("song.ogg"), 2, 8000, 16000));
        m_fs.m_map["sfx/hit"] = m_dir.file("hit.wav");
        m_fs.m_map["bgm/song"] = m_dir.file("song.ogg");
        // The text before the "|" is where to download from, the text after it the local file.
        // playBackgroundMusicAsync() queues such a path instead of playing it.
        m_fs.m_map["bgm/remote"] = "http://example.invalid/song.ogg|" + m_dir.file("dl/song.ogg");
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(&m_fs);
        m_audio = SimpleAudioEngine::sharedEngine();
    }
    void TearDown() override
    {
        SimpleAudioEngine::end();
        // m_fs dies with the fixture, so the shared file utilities must not keep a pointer to it.
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
    }
    static CDLongAudioSource* music() { return CDAudioManager::sharedManager()->backgroundMusic(); }
    static ALint state(ALuint source)
    {
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }
    // Ends the engine and builds it again on the loopback device the test
    // has installed, with "sfx/hit" loaded (which opens the device).
    void restartOnLoopback()
    {
        // SetUp() has already asked for the shared engine, so it is ended first and the device is
        // opened afresh.
        SimpleAudioEngine::end();
        m_audio = SimpleAudioEngine::sharedEngine();
        m_audio->preloadEffect("sfx/hit");
        // A fatal check returns only from this helper; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        ASSERT_NE(nullptr, LoopbackDevice::device());
    }
    // The OpenAL state of the source the effect id names (0 when it names none).
    static ALint effectState(unsigned int id)
    {
        ALuint source = platform::SimpleAudioEngine::sharedEngine()->sourceForEffect(id);
        // 0 is no OpenAL source state, so an id without a source cannot be taken for a stopped or
        // paused effect.
        return source ? state(source) : 0;
    }

    TempDir m_dir;
    RecordingFileSystem m_fs;
    SimpleAudioEngine* m_audio = nullptr;
};

TEST_F(SimpleAudioEngineTest, VolumesAreClampedToZeroToOne)
{
    // NaN compares false with everything and can slip through a plain range test, so it has a row
    // of its own: it must give 0. The infinities clamp to the nearer end.
    struct Case
    {
        float in;
        float out;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}, {0.0f, 0.0f},
                 {NAN, 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const Case& c : cases) {
        m_audio->setBackgroundMusicVolume(c.in);
        EXPECT_FLOAT_EQ(c.out, m_audio->getBackgroundMusicVolume()) << c.in;
        m_audio->setEffectsVolume(c.in);
        EXPECT_FLOAT_EQ(c.out, m_audio->getEffectsVolume()) << c.in;
    }
    m_audio->setEffectsVolume(0.25f);
    ALfloat listener = 0;
    // The effects volume ends up as the gain of the listener, not of a source.
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(0.25f, listener);
}

TEST_F(SimpleAudioEngineTest, EffectsPlayThroughTheHookAndStopByTheirId)
{
    // Looping, so the effect cannot end by itself while the states are checked.
    unsigned int id = m_audio->playEffect("sfx/hit", true);
    ASSERT_NE(CD_MUTE, id);
    ASSERT_NE(CD_NO_SOURCE, id);
    // The hook is asked with the name as the game gives it, not with the real path.
    EXPECT_EQ("sfx/hit", m_fs.m_asked.back());
    EXPECT_EQ(AL_PLAYING, effectState(id));
    // The id is not an OpenAL name; it has to be turned into the source before OpenAL can be
    // queried.
    ALuint source = platform::SimpleAudioEngine::sharedEngine()->sourceForEffect(id);
    ALfloat pitch = 0, gain = 0;
    alGetSourcef(source, AL_PITCH, &pitch);
    alGetSourcef(source, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(1.0f, pitch);
    EXPECT_FLOAT_EQ(1.0f, gain);
    m_audio->pauseAllEffects();
    EXPECT_EQ(AL_PAUSED, effectState(id));
    m_audio->resumeAllEffects();
    EXPECT_EQ(AL_PLAYING, effectState(id));
    m_audio->stopEffect(id);
    EXPECT_EQ(AL_STOPPED, effectState(id));
    // One buffer per file, loaded once.
    EXPECT_EQ(0, platform::SimpleAudioEngine::bufferManager()->bufferForFile(m_dir.file("hit.wav").c_str(), false));
    // Same file and same buffer, yet a different id: an id stands for one play.
    EXPECT_NE(id, m_audio->playEffect("sfx/hit", false));
}

TEST_F(SimpleAudioEngineTest, AMissingEffectGivesTheMuteCodeAndPlaysNothing)
{
    LogCapture log;
    // 0xFEEDBAB and 267312043 are the same number. Writing it out makes the test fail if the code
    // that callers compare with ever changes.
    EXPECT_EQ(0xFEEDBABu, m_audio->playEffect("sfx/none.wav", false));
    EXPECT_EQ(267312043u, m_audio->playEffect("sfx/none.ogg", false));
    EXPECT_EQ(267312043u, m_audio->playEffect(NULL, false));
    EXPECT_TRUE(log.contains("none.wav"));
    CDSoundEngine* engine = platform::SimpleAudioEngine::soundEngine();
    // Looks at the sources themselves, since the returned code alone does not show that nothing
    // was started.
    for (int i = 0; i < engine->sourceTotal(); ++i) {
        EXPECT_NE(AL_PLAYING, state(engine->sourceIdAtIndex(i)));
    }
}

TEST_F(SimpleAudioEngineTest, PreloadAndUnloadEffects)
{
    std::string real = m_dir.file("hit.wav");
    m_audio->preloadEffect("sfx/hit");
    CDBufferManager* bm = platform::SimpleAudioEngine::bufferManager();
    // With false the call only looks the file up: after the unload below it gives -1 and loads
    // nothing.
    int id = bm->bufferForFile(real.c_str(), false);
    ASSERT_EQ(0, id);
    EXPECT_TRUE(platform::SimpleAudioEngine::soundEngine()->validateBufferId(id));
    m_audio->unloadEffect("sfx/hit");
    // Unloading must drop both the file's entry and the buffer behind it; the old id is checked
    // separately below.
    EXPECT_EQ(-1, bm->bufferForFile(real.c_str(), false));
    EXPECT_FALSE(platform::SimpleAudioEngine::soundEngine()->validateBufferId(id));
    m_audio->unloadEffect("sfx/hit");   // twice: nothing
    m_audio->preloadEffect(NULL);
    // An effect that was unloaded is loaded again by playing it, with no preload needed.
    EXPECT_NE(CD_MUTE, m_audio->playEffect("sfx/hit", false));
}

TEST_F(SimpleAudioEngineTest, BackgroundMusicPlaysPausesResumesRewindsAndStops)
{
    EXPECT_TRUE(m_audio->willPlayBackgroundMusic());
    m_audio->playBackgroundMusic("bgm/song");   // once, by default
    EXPECT_EQ("bgm/song", m_fs.m_asked.back());
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(m_dir.file("song.ogg"), music()->audioSourceFilePath());
    // 0 means no repeats and -1 means looping without end.
    EXPECT_EQ(0, music()->numberOfLoops());
    // The same file again while it plays: the new loop setting has to take effect all the same.
    m_audio->playBackgroundMusic("bgm/song", true);
    EXPECT_EQ(-1, music()->numberOfLoops());

    m_audio->pauseBackgroundMusic();
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    m_audio->resumeBackgroundMusic();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    m_audio->rewindBackgroundMusic();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    // This device runs in real time, so the position has moved on a little since the rewind; 0.5 s
    // leaves room for that.
    EXPECT_LT(music()->audioSourcePlayer()->currentTime(), 0.5);

    // With or without release, a stopped song stays in the loaded state, and resuming does not
    // start it. Only a paused song resumes.
    for (bool release : {true, false}) {
        m_audio->playBackgroundMusic("bgm/song", true);
        m_audio->stopBackgroundMusic(release);
        EXPECT_FALSE(m_audio->isBackgroundMusicPlaying()) << release;
        EXPECT_EQ(kLAS_Loaded, music()->state()) << release;
        m_audio->resumeBackgroundMusic();
        EXPECT_FALSE(m_audio->isBackgroundMusicPlaying()) << release;
    }

    // Set before the song starts, so the stored volume must be applied to the source when playback
    // begins.
    m_audio->setBackgroundMusicVolume(0.5f);
    m_audio->playBackgroundMusic("bgm/song", true);
    ALfloat gain = 0;
    alGetSourcef(music()->audioSourcePlayer()->sourceId(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(0.5f, gain);
    m_audio->preloadBackgroundMusic("bgm/song");   // the same file: paused and rewound
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
}

TEST_F(SimpleAudioEngineTest, AsyncMusicWithAPlainPathPlaysLoopingAtOnce)
{
    // This path has no "|", so nothing has to be downloaded: the song starts during the call,
    // looping, and the handler number goes into no task.
    m_audio->playBackgroundMusicAsync("bgm/song", 42);
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(-1, music()->numberOfLoops());
    EXPECT_TRUE(m_fs.m_tasks.empty());
}

TEST_F(SimpleAudioEngineTest, AsyncMusicWithADownloadFirstPathQueuesOneTaskAndPlaysNothing)
{
    // The mapped path splits at the "|": the left part becomes the task's url, the right part its
    // path, and 42 is passed on as the handler.
    m_audio->playBackgroundMusicAsync("bgm/remote", 42);
    ASSERT_EQ(1u, m_fs.m_tasks.size());
    EXPECT_EQ(1, m_fs.m_tasks[0].type);
    EXPECT_EQ("http://example.invalid/song.ogg", m_fs.m_tasks[0].url);
    EXPECT_EQ(m_dir.file("dl/song.ogg"), m_fs.m_tasks[0].path);
    EXPECT_EQ(42, m_fs.m_tasks[0].handler);
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    // The music source has not been given any file yet, not even one that waits to be played.
    EXPECT_EQ(kLAS_Init, music()->state());

    // Only the first "|" splits.
    m_fs.m_map["bgm/odd"] = "u|a|b";
    // "u|a|b" gives the url "u" and the path "a|b".
    m_audio->playBackgroundMusicAsync("bgm/odd", 7);
    ASSERT_EQ(2u, m_fs.m_tasks.size());
    EXPECT_EQ("u", m_fs.m_tasks[1].url);
    EXPECT_EQ("a|b", m_fs.m_tasks[1].path);
}

TEST_F(SimpleAudioEngineTest, BackgroundAndForegroundAsTheApplicationDoesIt)
{
    m_audio->playBackgroundMusic("bgm/song", true);
    // A looping effect is still there to be paused and resumed; a one-shot could have ended
    // meanwhile.
    unsigned int id = m_audio->playEffect("sfx/hit", true);
    // Entering the background.
    SimpleAudioEngine::sharedEngine()->pauseBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->pauseAllEffects();
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(AL_PAUSED, effectState(id));
    // Back in the foreground.
    SimpleAudioEngine::sharedEngine()->resumeBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->resumeAllEffects();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(AL_PLAYING, effectState(id));
}

TEST_F(SimpleAudioEngineTest, EndTearsEverythingDownAndTheNextCallBuildsItAgain)
{
    // Not the default, so the 1.0 expected after the rebuild shows that the old volume was not
    // kept.
    m_audio->setEffectsVolume(0.2f);
    m_audio->playBackgroundMusic("bgm/song", true);
    SimpleAudioEngine::end();
    EXPECT_EQ(kAMStateUninitialised, CDAudioManager::sharedManagerState());
    // The three accessors must report null after end() and not build their objects again.
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::audioManager());
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::soundEngine());
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::bufferManager());
    SimpleAudioEngine::end();   // twice is harmless

    m_audio = SimpleAudioEngine::sharedEngine();
    // The rebuilt engine starts without music, although a looping song was playing when the old
    // one ended.
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    EXPECT_FLOAT_EQ(1.0f, m_audio->getEffectsVolume());
    EXPECT_NE(CD_MUTE, m_audio->playEffect("sfx/hit", false));
}

TEST_F(SimpleAudioEngineTest, ThePlatformFacadeMutesEnablesAndLendsSources)
{
    platform::SimpleAudioEngine* p = platform::SimpleAudioEngine::sharedEngine();
    EXPECT_FALSE(p->mute());
    EXPECT_TRUE(p->enabled());
    p->setMute(true);
    // The facade's mute is the shared manager's mute, so it is read back there.
    EXPECT_TRUE(CDAudioManager::sharedManager()->mute());
    p->setMute(false);
    p->setEnabled(false);
    EXPECT_FALSE(platform::SimpleAudioEngine::soundEngine()->enabled());
    // The platform facade is given real paths here, not the names of the hook's map. A disabled
    // engine answers with the mute code.
    EXPECT_EQ(CD_MUTE, p->playEffect(m_dir.file("hit.wav").c_str(), false));
    p->setEnabled(true);
    // The third argument is the pitch, which is read back from the source below.
    ALuint id = p->playEffect(m_dir.file("hit.wav").c_str(), true, 2.0f, 0.5f, 0.5f);
    ALfloat pitch = 0;
    alGetSourcef(p->sourceForEffect(id), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(2.0f, pitch);
    p->pauseEffect(id);
    EXPECT_EQ(AL_PAUSED, effectState(id));
    p->resumeEffect(id);
    EXPECT_EQ(AL_PLAYING, effectState(id));
    // The effect loops, so only this call can have stopped it.
    p->stopAllEffects();
    EXPECT_EQ(AL_STOPPED, effectState(id));
    // A file that cannot be loaded lends no source.
    EXPECT_EQ(nullptr, p->soundSourceForFile(m_dir.file("none.wav").c_str()));
    EXPECT_NE(nullptr, p->soundSourceForFile(m_dir.file("hit.wav").c_str()));
}

// An effect id names its effect only: ids never come back in a run (not
// after the sources went round, nor after end()), and an id whose effect
// lost its source stops, pauses and resumes nothing.
TEST_F(SimpleAudioEngineTest, EffectIdsAreNeverGivenTwiceAndAnOldIdReachesNoNewerEffect)
{
    // A minute long: every effect still plays when the test looks.
    ASSERT_TRUE(writeSoundFile(m_dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 480000));
    m_fs.m_map["sfx/long"] = m_dir.file("long.wav");
    platform::SimpleAudioEngine* p = platform::SimpleAudioEngine::sharedEngine();
    std::vector<unsigned int> ids;
    // 100 plays go round the 32 sources more than three times, so sources are reused while their
    // older effects would still be playing.
    for (int i = 0; i < 100; ++i) {
        ids.push_back(m_audio->playEffect("sfx/long", false));
    }
    SimpleAudioEngine::end();
    m_audio = SimpleAudioEngine::sharedEngine();
    // Both facades are fetched again, because the pointers were taken before end().
    p = platform::SimpleAudioEngine::sharedEngine();
    for (int i = 0; i < 100; ++i) {
        ids.push_back(m_audio->playEffect("sfx/long", false));
    }
    std::set<unsigned int> distinct(ids.begin(), ids.end());
    // A set drops duplicates, so equal sizes mean that the 200 ids differ, across the restart too.
    EXPECT_EQ(ids.size(), distinct.size());
    EXPECT_EQ(0u, distinct.count(CD_MUTE));
    EXPECT_EQ(0u, distinct.count(CD_NO_SOURCE));
    // The two error codes and 0 must not turn up as ids, or a caller could not tell a playing
    // effect from a failure.
    EXPECT_EQ(0u, distinct.count(0u));

    // The last 32 effects hold the sources; the ones before them name none.
    const unsigned int newest = ids.back();
    // With 200 ids the newest is ids[199] and this is ids[167]. One-shots take the sources in
    // turn, so 32 plays later the same source is used again and the older effect has lost it.
    const unsigned int sameSourceOlder = ids[ids.size() - 1 - 32];
    ASSERT_NE(0u, p->sourceForEffect(newest));
    EXPECT_EQ(0u, p->sourceForEffect(sameSourceOlder));
    struct Call
    {
        const char* name;
        void (*call)(platform::SimpleAudioEngine*, unsigned int);
    } calls[] = {
        {"stopEffect", [](platform::SimpleAudioEngine* e, unsigned int id) { e->stopEffect(id); }},
        {"pauseEffect", [](platform::SimpleAudioEngine* e, unsigned int id) { e->pauseEffect(id); }},
    };
    for (const Call& c : calls) {
        // The first and last id from before end(), and one from this run whose source now plays
        // the newest effect. Passing any of them must leave that effect alone.
        for (unsigned int old : {ids.front(), ids[99], sameSourceOlder}) {
            c.call(p, old);
            EXPECT_EQ(AL_PLAYING, effectState(newest)) << c.name << " " << old;
        }
    }
    m_audio->stopEffect(newest);
    EXPECT_EQ(AL_STOPPED, effectState(newest));

    // A source lent out is the borrower's: no id reaches it any more.
    unsigned int shot = m_audio->playEffect("sfx/long", false);
    ALuint source = p->sourceForEffect(shot);
    ASSERT_NE(0u, source);
    std::vector<CDSoundSource*> lent;
    // As many loans as there are sources, so the one playing the shot is lent out as well.
    for (int i = 0; i < 32; ++i) {
        if (CDSoundSource* s = p->soundSourceForFile(m_dir.file("long.wav").c_str())) {
            lent.push_back(s);
        }
    }
    EXPECT_EQ(32u, lent.size());
    // The source still exists, but the id must no longer lead to it, or stopEffect() would stop
    // the borrower's sound.
    EXPECT_EQ(0u, p->sourceForEffect(shot));
}

// A looping effect keeps its source: 32 one-shots started at once (one more
// than the free sources) cut off the oldest one-shot, never the loop, which
// is still heard on the device when every one-shot has been stopped by its
// id; with loops on every source the next effect gets 267313068.
TEST_F(SimpleAudioEngineTest, ALoopingEffectKeepsItsSourceAndIsStillHeard)
{
    // Must be in place before the restart, which opens the device.
    LoopbackDevice loopback;
    ASSERT_NO_FATAL_FAILURE(restartOnLoopback());
    platform::SimpleAudioEngine* p = platform::SimpleAudioEngine::sharedEngine();

    unsigned int loop = m_audio->playEffect("sfx/hit", true);
    ASSERT_NE(CD_MUTE, loop);
    // Kept so that the checks below can tell whether the loop still has the very same source.
    ALuint loopSource = p->sourceForEffect(loop);
    std::vector<unsigned int> shots;
    // The loop holds one of 32 sources and leaves 31 free. The 32nd shot finds none free and takes
    // over the one of shots[0].
    for (int i = 0; i < 32; ++i) {
        unsigned int id = m_audio->playEffect("sfx/hit", false);
        ASSERT_NE(CD_NO_SOURCE, id) << i;
        EXPECT_NE(loop, id) << i;
        EXPECT_NE(loopSource, p->sourceForEffect(id)) << i;
        shots.push_back(id);
    }
    EXPECT_EQ(0u, p->sourceForEffect(shots[0])) << "the oldest one-shot was cut off";
    EXPECT_EQ(loopSource, p->sourceForEffect(loop));
    // shots[0] has lost its source, so its id stops nothing; the shot that took the source over is
    // stopped by its own id.
    for (unsigned int id : shots) {
        m_audio->stopEffect(id);
    }
    LoopbackDevice::render(80); // the mixer fades the stopped sources out
    // A tenth of a second holds 44 periods of the 440 Hz tone. Only the loop can still produce
    // them.
    std::vector<short> heard = LoopbackDevice::render(LoopbackDevice::kRate / 10);
    EXPECT_GT(peak(heard), 4000) << "the loop still sounds";
    EXPECT_NEAR(44, risingCrossings(heard), 2);

    // 31 loops more make 32, one on each source.
    for (int i = 0; i < 31; ++i) {
        ASSERT_NE(CD_NO_SOURCE, m_audio->playEffect("sfx/hit", true)) << i;
    }
    // 267313068 is the code for no source. It is given for one-shots and loops alike, and no
    // running loop is cut off to avoid it.
    EXPECT_EQ(267313068u, m_audio->playEffect("sfx/hit", false));
    EXPECT_EQ(267313068u, m_audio->playEffect("sfx/hit", true));
    EXPECT_EQ(loopSource, p->sourceForEffect(loop));

    m_audio->stopEffect(loop);
    // Stopping one loop frees its source, which is enough for the next play.
    EXPECT_NE(CD_NO_SOURCE, m_audio->playEffect("sfx/hit", false));
    SimpleAudioEngine::end(); // before the loopback device goes
}

// Largest distance from zero over both channels; 0 for no samples.
int peak(const std::vector<short>& samples)
{
    int p = 0;
    for (short s : samples) p = std::max(p, std::abs((int)s));
    return p;
}

// Rising zero crossings of the left channel.
int risingCrossings(const std::vector<short>& stereo)
{
    int n = 0;
    // Samples alternate left and right, so a step of 2 stays on the left channel, and starting at
    // 2 gives each sample a predecessor. Zero counts as above: -5, 0, 7 is one crossing, at the 0.
    // Fewer than two frames give 0.
    for (size_t i = 2; i < stereo.size(); i += 2) {
        if (stereo[i - 2] < 0 && stereo[i] >= 0) ++n;
    }
    return n;
}

// A played effect is heard: on the loopback device the rendered samples
// carry the effect's 440 Hz tone while it plays, and silence before it and
// after it is stopped.
TEST_F(SimpleAudioEngineTest, APlayedEffectIsHeardOnTheDevice)
{
    LoopbackDevice loopback;
    ASSERT_NO_FATAL_FAILURE(restartOnLoopback());

    // Below 200 counts as silence here, and above 4000 as the tone.
    EXPECT_LT(peak(LoopbackDevice::render(400)), 200) << "nothing plays yet";
    // The effect lasts one second and little more than a tenth of it is rendered before the stop,
    // so the silence afterwards comes from the stop and not from the end of the file.
    unsigned int id = m_audio->playEffect("sfx/hit", false);
    ASSERT_NE(CD_MUTE, id);
    std::vector<short> heard = LoopbackDevice::render(LoopbackDevice::kRate / 10);
    EXPECT_GT(peak(heard), 4000);
    // 440 Hz over a tenth of a second: 44 periods.
    EXPECT_NEAR(44, risingCrossings(heard), 2);

    m_audio->stopEffect(id);
    LoopbackDevice::render(80); // the mixer fades a stopped source out
    EXPECT_LT(peak(LoopbackDevice::render(400)), 200) << "stopped";
    SimpleAudioEngine::end(); // before the loopback device goes
}

TEST(SimpleAudioEngineType, TheTypeIdHashesTheUpperCasedClassName)
{
    // The hash starts from 0 and, for each character, multiplies by 16777619 and XORs in the
    // upper-cased character. No characters leave 0, and "a" gives 0 * 16777619 ^ 65 = 65.
    EXPECT_EQ(0u, TypeInfo::hashClassName(""));
    EXPECT_EQ(65u, TypeInfo::hashClassName("a"));
    // Mixed case shows the upper-casing: both letters count as 'A' (65) and 'B' (66).
    EXPECT_EQ((65u * 16777619u) ^ 66u, TypeInfo::hashClassName("aB"));
    EXPECT_EQ((long)TypeInfo::hashClassName("SIMPLEAUDIOENGINE"),
              SimpleAudioEngine::sharedEngine()->getClassTypeInfo());
    // This test has no fixture, so it ends the shared engine that it created itself.
    SimpleAudioEngine::end();
}

} // namespace
