#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "AudioTestFiles.h"
#include "CCFileUtils.h"
#include "CDAudioManager.h"
#include "CDBufferManager.h"
#include "CDSoundEngine.h"
#include "LogCapture.h"
#include "LoopbackDevice.h"
#include "RecordingFileSystem.h"
#include "SimpleAudioEngine.h"
#include "SimpleAudioEnginePlatform.h"
#include "TempDir.h"

using namespace audio;
using engine2d::CCFileUtils;

namespace {

// The facade with a recording file-system hook; everything is ended after
// each test so the next one starts from nothing.
class SimpleAudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CDAudioSession::sharedSession()->reset();
        ASSERT_TRUE(writeSoundFile(m_dir.file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000));
        ASSERT_TRUE(writeOggFile(m_dir.file("song.ogg"), 2, 8000, 16000));
        m_fs.m_map["sfx/hit"] = m_dir.file("hit.wav");
        m_fs.m_map["bgm/song"] = m_dir.file("song.ogg");
        m_fs.m_map["bgm/remote"] = "http://example.invalid/song.ogg|" + m_dir.file("dl/song.ogg");
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(&m_fs);
        m_audio = SimpleAudioEngine::sharedEngine();
    }
    void TearDown() override
    {
        SimpleAudioEngine::end();
        CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
    }
    static CDLongAudioSource* music() { return CDAudioManager::sharedManager()->backgroundMusic(); }
    static ALint state(ALuint source)
    {
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }

    TempDir m_dir;
    RecordingFileSystem m_fs;
    SimpleAudioEngine* m_audio = nullptr;
};

TEST_F(SimpleAudioEngineTest, VolumesAreClampedToZeroToOne)
{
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
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(0.25f, listener);
}

TEST_F(SimpleAudioEngineTest, EffectsPlayThroughTheHookAndStopByTheirId)
{
    unsigned int id = m_audio->playEffect("sfx/hit", true);
    ASSERT_NE(CD_MUTE, id);
    ASSERT_NE(CD_NO_SOURCE, id);
    EXPECT_EQ("sfx/hit", m_fs.m_asked.back());
    EXPECT_EQ(AL_PLAYING, state(id));
    ALfloat pitch = 0, gain = 0;
    alGetSourcef(id, AL_PITCH, &pitch);
    alGetSourcef(id, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(1.0f, pitch);
    EXPECT_FLOAT_EQ(1.0f, gain);
    m_audio->pauseAllEffects();
    EXPECT_EQ(AL_PAUSED, state(id));
    m_audio->resumeAllEffects();
    EXPECT_EQ(AL_PLAYING, state(id));
    m_audio->stopEffect(id);
    EXPECT_EQ(AL_STOPPED, state(id));
    // One buffer per file, loaded once.
    EXPECT_EQ(0, platform::SimpleAudioEngine::bufferManager()->bufferForFile(m_dir.file("hit.wav").c_str(), false));
    EXPECT_NE(id, m_audio->playEffect("sfx/hit", false));
}

TEST_F(SimpleAudioEngineTest, AMissingEffectGivesTheMuteCodeAndPlaysNothing)
{
    LogCapture log;
    EXPECT_EQ(0xFEEDBABu, m_audio->playEffect("sfx/none.wav", false));
    EXPECT_EQ(267312043u, m_audio->playEffect("sfx/none.ogg", false));
    EXPECT_EQ(267312043u, m_audio->playEffect(NULL, false));
    EXPECT_TRUE(log.contains("none.wav"));
    CDSoundEngine* engine = platform::SimpleAudioEngine::soundEngine();
    for (int i = 0; i < engine->sourceTotal(); ++i) {
        EXPECT_NE(AL_PLAYING, state(engine->sourceIdAtIndex(i)));
    }
}

TEST_F(SimpleAudioEngineTest, PreloadAndUnloadEffects)
{
    std::string real = m_dir.file("hit.wav");
    m_audio->preloadEffect("sfx/hit");
    CDBufferManager* bm = platform::SimpleAudioEngine::bufferManager();
    int id = bm->bufferForFile(real.c_str(), false);
    ASSERT_EQ(0, id);
    EXPECT_TRUE(platform::SimpleAudioEngine::soundEngine()->validateBufferId(id));
    m_audio->unloadEffect("sfx/hit");
    EXPECT_EQ(-1, bm->bufferForFile(real.c_str(), false));
    EXPECT_FALSE(platform::SimpleAudioEngine::soundEngine()->validateBufferId(id));
    m_audio->unloadEffect("sfx/hit");   // twice: nothing
    m_audio->preloadEffect(NULL);
    EXPECT_NE(CD_MUTE, m_audio->playEffect("sfx/hit", false));
}

TEST_F(SimpleAudioEngineTest, BackgroundMusicPlaysPausesResumesRewindsAndStops)
{
    EXPECT_TRUE(m_audio->willPlayBackgroundMusic());
    m_audio->playBackgroundMusic("bgm/song");   // once, by default
    EXPECT_EQ("bgm/song", m_fs.m_asked.back());
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(m_dir.file("song.ogg"), music()->audioSourceFilePath());
    EXPECT_EQ(0, music()->numberOfLoops());
    m_audio->playBackgroundMusic("bgm/song", true);
    EXPECT_EQ(-1, music()->numberOfLoops());

    m_audio->pauseBackgroundMusic();
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    m_audio->resumeBackgroundMusic();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    m_audio->rewindBackgroundMusic();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_LT(music()->audioSourcePlayer()->currentTime(), 0.5);

    for (bool release : {true, false}) {
        m_audio->playBackgroundMusic("bgm/song", true);
        m_audio->stopBackgroundMusic(release);
        EXPECT_FALSE(m_audio->isBackgroundMusicPlaying()) << release;
        EXPECT_EQ(kLAS_Loaded, music()->state()) << release;
        m_audio->resumeBackgroundMusic();
        EXPECT_FALSE(m_audio->isBackgroundMusicPlaying()) << release;
    }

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
    m_audio->playBackgroundMusicAsync("bgm/song", 42);
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(-1, music()->numberOfLoops());
    EXPECT_TRUE(m_fs.m_tasks.empty());
}

TEST_F(SimpleAudioEngineTest, AsyncMusicWithADownloadFirstPathQueuesOneTaskAndPlaysNothing)
{
    m_audio->playBackgroundMusicAsync("bgm/remote", 42);
    ASSERT_EQ(1u, m_fs.m_tasks.size());
    EXPECT_EQ(1, m_fs.m_tasks[0].type);
    EXPECT_EQ("http://example.invalid/song.ogg", m_fs.m_tasks[0].url);
    EXPECT_EQ(m_dir.file("dl/song.ogg"), m_fs.m_tasks[0].path);
    EXPECT_EQ(42, m_fs.m_tasks[0].handler);
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(kLAS_Init, music()->state());

    // Only the first "|" splits.
    m_fs.m_map["bgm/odd"] = "u|a|b";
    m_audio->playBackgroundMusicAsync("bgm/odd", 7);
    ASSERT_EQ(2u, m_fs.m_tasks.size());
    EXPECT_EQ("u", m_fs.m_tasks[1].url);
    EXPECT_EQ("a|b", m_fs.m_tasks[1].path);
}

TEST_F(SimpleAudioEngineTest, BackgroundAndForegroundAsTheApplicationDoesIt)
{
    m_audio->playBackgroundMusic("bgm/song", true);
    unsigned int id = m_audio->playEffect("sfx/hit", true);
    // Entering the background.
    SimpleAudioEngine::sharedEngine()->pauseBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->pauseAllEffects();
    EXPECT_FALSE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(AL_PAUSED, state(id));
    // Back in the foreground.
    SimpleAudioEngine::sharedEngine()->resumeBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->resumeAllEffects();
    EXPECT_TRUE(m_audio->isBackgroundMusicPlaying());
    EXPECT_EQ(AL_PLAYING, state(id));
}

TEST_F(SimpleAudioEngineTest, EndTearsEverythingDownAndTheNextCallBuildsItAgain)
{
    m_audio->setEffectsVolume(0.2f);
    m_audio->playBackgroundMusic("bgm/song", true);
    SimpleAudioEngine::end();
    EXPECT_EQ(kAMStateUninitialised, CDAudioManager::sharedManagerState());
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::audioManager());
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::soundEngine());
    EXPECT_EQ(nullptr, platform::SimpleAudioEngine::bufferManager());
    SimpleAudioEngine::end();   // twice is harmless

    m_audio = SimpleAudioEngine::sharedEngine();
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
    EXPECT_TRUE(CDAudioManager::sharedManager()->mute());
    p->setMute(false);
    p->setEnabled(false);
    EXPECT_FALSE(platform::SimpleAudioEngine::soundEngine()->enabled());
    EXPECT_EQ(CD_MUTE, p->playEffect(m_dir.file("hit.wav").c_str(), false));
    p->setEnabled(true);
    ALuint id = p->playEffect(m_dir.file("hit.wav").c_str(), true, 2.0f, 0.5f, 0.5f);
    ALfloat pitch = 0;
    alGetSourcef(id, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(2.0f, pitch);
    p->pauseEffect(id);
    EXPECT_EQ(AL_PAUSED, state(id));
    p->resumeEffect(id);
    EXPECT_EQ(AL_PLAYING, state(id));
    p->stopAllEffects();
    EXPECT_EQ(AL_STOPPED, state(id));
    EXPECT_EQ(nullptr, p->soundSourceForFile(m_dir.file("none.wav").c_str()));
    EXPECT_NE(nullptr, p->soundSourceForFile(m_dir.file("hit.wav").c_str()));
}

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
    SimpleAudioEngine::end(); // built again below, on the loopback device
    LoopbackDevice loopback;
    m_audio = SimpleAudioEngine::sharedEngine();
    m_audio->preloadEffect("sfx/hit");
    ASSERT_NE(nullptr, LoopbackDevice::device());

    EXPECT_LT(peak(LoopbackDevice::render(400)), 200) << "nothing plays yet";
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
    EXPECT_EQ(0u, TypeInfo::hashClassName(""));
    EXPECT_EQ(65u, TypeInfo::hashClassName("a"));
    EXPECT_EQ((65u * 16777619u) ^ 66u, TypeInfo::hashClassName("aB"));
    EXPECT_EQ((long)TypeInfo::hashClassName("SIMPLEAUDIOENGINE"),
              SimpleAudioEngine::sharedEngine()->getClassTypeInfo());
    SimpleAudioEngine::end();
}

} // namespace
