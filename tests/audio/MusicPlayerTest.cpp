/*
 * Plays short generated sound files through the music player and checks when it finishes, loops,
 * pauses, stops, seeks or refuses a file. Most tests share a fixture whose device renders only
 * when asked, so they count time in frames. The cycle is to render, service the player and deliver
 * the finished notices; the delegate's counter then tells the test that playback ended. The last
 * test leaves the fixture out and runs the player against a real-time device.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include "AudioTestFiles.h"
#include "CCAutoreleasePool.h"
#include "CDAudioPlayer.h"
#include "LogCapture.h"
#include "LoopbackDevice.h"
#include "TempDir.h"

using namespace audio;

namespace {

class FinishCounter : public CDAudioPlayerDelegate
{
public:
    void audioPlayerDidFinishPlaying(CDAudioPlayer*, bool ok) override
    {
        ++finished;
        EXPECT_TRUE(ok);
    }
    // runUntilFinished() returns as soon as this is above zero, so a test that plays twice must
    // reset it in between.
    int finished = 0;
};

// A player on the loopback device; time passes only in step().
class MusicPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = new CDSoundEngine();
        m_engine->init();
        ASSERT_TRUE(m_engine->functioning());
        // Half a second at 8000 Hz.
        ASSERT_TRUE(writeSoundFile(m_dir.file("half.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 4000));
        ASSERT_TRUE(writeOggFile(m_dir.file("half.ogg"), 2, 8000, 4000));
    }
    void TearDown() override
    {
        // The player goes before the engine it plays on. After a failed make() the pointer is null
        // and the delete does nothing.
        delete m_player;
        m_engine->release();
    }
    // Overwrites m_player without deleting the old one, so a test that calls this twice must
    // delete the first player itself. A refused file leaves m_player null.
    CDAudioPlayer* make(const char* name)
    {
        m_player = CDAudioPlayer::createWithContentsOfFile(m_dir.file(name).c_str());
        if (m_player) m_player->setDelegate(&m_counter);
        return m_player;
    }
    // Renders frames in small steps, servicing the player and delivering its
    // notices after each; returns the frames rendered until it finished, or
    // -1 when it did not finish within limit frames.
    int runUntilFinished(int limit)
    {
        const int step = 200;
        // The result is a multiple of 200 and can lie past the true end: the counter is looked at
        // only after a whole step.
        for (int done = 0; done < limit; done += step) {
            LoopbackDevice::render(step);
            m_player->service();
            CDAudioPlayer::deliverFinishedNotices();
            if (m_counter.finished > 0) {
                return done + step;
            }
        }
        return -1;
    }
    // Rounds frames up to a multiple of 200 and, unlike runUntilFinished(), delivers no notices.
    void advance(int frames)
    {
        for (int done = 0; done < frames; done += 200) {
            LoopbackDevice::render(200);
            m_player->service();
        }
    }

    // Declared first, so it exists before SetUp() opens the engine and is destroyed after the
    // other members.
    LoopbackDevice m_loopback;
    TempDir m_dir;
    CDSoundEngine* m_engine = nullptr;
    CDAudioPlayer* m_player = nullptr;
    FinishCounter m_counter;
};

TEST_F(MusicPlayerTest, PlaysOnceThenFinishesAndRewinds)
{
    for (const char* name : {"half.wav", "half.ogg"}) {
        m_counter.finished = 0;
        // make() would lose the previous pass's player; on the first pass the pointer is still
        // null.
        delete m_player;
        ASSERT_NE(nullptr, make(name)) << name;
        EXPECT_DOUBLE_EQ(0.5, m_player->duration());
        ASSERT_TRUE(m_player->play());
        EXPECT_TRUE(m_player->isPlaying());
        int frames = runUntilFinished(20000);
        EXPECT_GE(frames, 4000) << name;
        // 4000 frames are 0.5 s at 8000 Hz. Six steps of 200 are allowed on top for the end to be
        // noticed.
        EXPECT_LE(frames, 4000 + 1200) << name;
        EXPECT_EQ(1, m_counter.finished);
        EXPECT_FALSE(m_player->isPlaying());
        EXPECT_DOUBLE_EQ(0.0, m_player->currentTime());
    }
}

TEST_F(MusicPlayerTest, LoopCountPlaysThatManyMoreTimes)
{
    ASSERT_NE(nullptr, make("half.wav"));
    // Two more passes make three in all: 3 * 4000 = 12000 frames.
    m_player->setNumberOfLoops(2);
    ASSERT_TRUE(m_player->play());
    int frames = runUntilFinished(40000);
    EXPECT_GE(frames, 12000);
    EXPECT_LE(frames, 12000 + 1200);
}

TEST_F(MusicPlayerTest, LoopingForEverNeverFinishes)
{
    ASSERT_NE(nullptr, make("half.ogg"));
    m_player->setNumberOfLoops(-1);
    ASSERT_TRUE(m_player->play());
    // 40000 frames hold ten passes of the half-second file, and none of them may raise a notice.
    EXPECT_EQ(-1, runUntilFinished(40000));
    EXPECT_TRUE(m_player->isPlaying());
    ALint state = 0;
    alGetSourcei(m_player->sourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(AL_PLAYING, state);
}

TEST_F(MusicPlayerTest, PauseKeepsThePositionAndPlayGoesOnFromIt)
{
    ASSERT_NE(nullptr, make("half.wav"));
    ASSERT_TRUE(m_player->play());
    // 1600 frames at 8000 Hz are 0.2 s, the middle of the range checked below.
    advance(1600);
    m_player->pause();
    double at = m_player->currentTime();
    EXPECT_GT(at, 0.1);
    EXPECT_LT(at, 0.3);
    advance(2000);
    EXPECT_DOUBLE_EQ(at, m_player->currentTime());
    EXPECT_FALSE(m_player->isPlaying());
    ASSERT_TRUE(m_player->play());
    // 1600 + 800 = 2400 frames played, still short of the 4000 at which the file ends.
    advance(800);
    EXPECT_GT(m_player->currentTime(), at);
    EXPECT_EQ(0, m_counter.finished);
}

TEST_F(MusicPlayerTest, StopKeepsThePositionAndSeekingMovesIt)
{
    ASSERT_NE(nullptr, make("half.wav"));
    ASSERT_TRUE(m_player->play());
    advance(1600);
    m_player->stop();
    double at = m_player->currentTime();
    EXPECT_GT(at, 0.1);
    m_player->setCurrentTime(0.0);
    EXPECT_DOUBLE_EQ(0.0, m_player->currentTime());
    m_player->setCurrentTime(0.25);
    EXPECT_DOUBLE_EQ(0.25, m_player->currentTime());
    m_player->setCurrentTime(99.0);   // clamped to the end
    EXPECT_DOUBLE_EQ(0.5, m_player->currentTime());
    m_player->setCurrentTime(0.4);
    ASSERT_TRUE(m_player->play());
    EXPECT_NEAR(0.4, m_player->currentTime(), 1e-9);
    // From 0.4 s only 0.1 s is left, which is 800 frames.
    int frames = runUntilFinished(20000);
    EXPECT_GE(frames, 800);
    EXPECT_LE(frames, 800 + 1200);
}

TEST_F(MusicPlayerTest, VolumeIsTheSourceGainAndTheMusicIsHeard)
{
    ASSERT_NE(nullptr, make("half.wav"));
    m_player->setVolume(0.0f);
    ASSERT_TRUE(m_player->play());
    std::vector<short> silent = LoopbackDevice::render(400);
    // Changed while the music plays, so the new gain must reach the running source.
    m_player->setVolume(1.0f);
    ALfloat gain = 0;
    alGetSourcef(m_player->sourceId(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(1.0f, gain);
    std::vector<short> loud = LoopbackDevice::render(400);
    int peakSilent = 0, peakLoud = 0;
    for (short s : silent) peakSilent = std::max(peakSilent, std::abs((int)s));
    for (short s : loud) peakLoud = std::max(peakLoud, std::abs((int)s));
    EXPECT_LT(peakSilent, 200);
    EXPECT_GT(peakLoud, 2000);
}

TEST_F(MusicPlayerTest, FilesThatCannotBePlayedGiveNoPlayer)
{
    m_dir.write("junk.ogg", std::string(3000, 'j'));
    // A well-formed WAV file, refused for its three channels.
    ASSERT_TRUE(writeSoundFile(m_dir.file("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 8000, 100));
    for (const char* name : {"missing.ogg", "missing.wav", "junk.ogg", "three.wav"}) {
        // Made anew for each name, so each refusal must log exactly one message.
        LogCapture log;
        EXPECT_EQ(nullptr, CDAudioPlayer::createWithContentsOfFile(m_dir.file(name).c_str())) << name;
        EXPECT_EQ(1u, log.count()) << name;
    }
    EXPECT_EQ(nullptr, CDAudioPlayer::createWithContentsOfFile(NULL));
}

TEST(MusicPlayerThreaded, TheWorkerKeepsAPlayerGoingOnTheNullDevice)
{
    // The real-time path: the worker thread refills; no waiting for the end.
    TempDir dir;
    ASSERT_TRUE(writeOggFile(dir.file("m.ogg"), 1, 8000, 8000));
    CDSoundEngine* engine = new CDSoundEngine();
    engine->init();
    ASSERT_TRUE(engine->functioning());
    CDAudioPlayer* player = CDAudioPlayer::createWithContentsOfFile(dir.file("m.ogg").c_str());
    ASSERT_NE(nullptr, player);
    // The file lasts one second; looping keeps it from ending between the calls below, however
    // slowly they run.
    player->setNumberOfLoops(-1);
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->play());
    delete player;   // joins the worker while playing
    engine->release();
}

} // namespace
