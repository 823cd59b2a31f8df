/*
 * Tests the sound engine on its own: slots hold sound data, and playSound() picks a source from a
 * group and starts a slot's sound on it. Which source a play gets is the main subject: a free one,
 * the oldest one-shot's, or none when loops or lent sources hold the group. Results are read from
 * OpenAL as well as from the engine. Further tests cover lent sound sources, loading from files
 * and in the background, an engine without a device, and two engines at once.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <set>

#include "AudioTestFiles.h"
#include "CCArray.h"
#include "CCInteger.h"
#include "CCString.h"
#include "CDNotificationCenter.h"
#include "CDSoundSource.h"
#include "LogCapture.h"
#include "SoundEngineFixture.h"
#include "TempDir.h"

using namespace audio;

namespace {

class SoundEngineTest : public SoundEngineFixture
{
};

TEST_F(SoundEngineTest, StartsWithThirtyTwoSourcesInOneGroupAndSixtyFourSlots)
{
    EXPECT_EQ(32, m_engine->sourceTotal());
    EXPECT_EQ(1u, m_engine->sourceGroupTotal());
    EXPECT_EQ(64, m_engine->bufferTotal());
    EXPECT_TRUE(m_engine->getGainWorks());
    EXPECT_TRUE(m_engine->enabled());
    EXPECT_FALSE(m_engine->mute());
    EXPECT_NE(nullptr, m_engine->openALContext());
    // A set, so that two indexes sharing one source would make the count fall below 32.
    std::set<ALuint> names;
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(alIsSource(m_engine->sourceIdAtIndex(i))) << i;
        names.insert(m_engine->sourceIdAtIndex(i));
    }
    EXPECT_EQ(32u, names.size());
}

TEST_F(SoundEngineTest, PlaySetsTheSourceUpAsAsked)
{
    ASSERT_TRUE(loadTone(3));
    // The arguments are slot, group, pitch, pan, gain and loop. The pan has no OpenAL property of
    // its own; it is read back below as the x position.
    ALuint s = m_engine->playSound(3, 0, 1.5f, -0.5f, 0.25f, true);
    ASSERT_NE(CD_MUTE, s);
    ASSERT_NE(CD_NO_SOURCE, s);
    EXPECT_EQ(AL_PLAYING, sourceState(s));
    EXPECT_FLOAT_EQ(1.5f, sourceFloat(s, AL_PITCH));
    EXPECT_FLOAT_EQ(0.25f, sourceFloat(s, AL_GAIN));
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(s, AL_POSITION, &x, &y, &z);
    EXPECT_FLOAT_EQ(-0.5f, x);
    ALint looping = 0, buffer = 0;
    alGetSourcei(s, AL_LOOPING, &looping);
    alGetSourcei(s, AL_BUFFER, &buffer);
    EXPECT_EQ(AL_TRUE, looping);
    EXPECT_EQ((ALint)m_engine->bufferIdForSound(3), buffer);
}

TEST_F(SoundEngineTest, PauseResumeStopOneSoundAndAll)
{
    ASSERT_TRUE(loadTone(0));
    // Both loop, so a stopped state can only come from the calls made here.
    ALuint a = m_engine->playSound(0, 0, 1, 0, 1, true);
    ALuint b = m_engine->playSound(0, 0, 1, 0, 1, true);
    ASSERT_NE(a, b);
    m_engine->pauseSound(a);
    EXPECT_EQ(AL_PAUSED, sourceState(a));
    EXPECT_EQ(AL_PLAYING, sourceState(b));
    m_engine->resumeSound(a);
    EXPECT_EQ(AL_PLAYING, sourceState(a));
    m_engine->stopSound(a);
    EXPECT_EQ(AL_STOPPED, sourceState(a));
    m_engine->resumeSound(a);   // only a paused source resumes
    EXPECT_EQ(AL_STOPPED, sourceState(a));

    // Source a was stopped before, so neither pausing nor resuming everything may bring it back.
    m_engine->pauseAllSounds();
    EXPECT_EQ(AL_PAUSED, sourceState(b));
    EXPECT_EQ(AL_STOPPED, sourceState(a));
    m_engine->resumeAllSounds();
    EXPECT_EQ(AL_PLAYING, sourceState(b));
    EXPECT_EQ(AL_STOPPED, sourceState(a));
    m_engine->stopAllSounds();
    EXPECT_EQ(AL_STOPPED, sourceState(b));
}

TEST_F(SoundEngineTest, TheThirtyThirdOverlappingPlayCutsOffTheFirst)
{
    ASSERT_TRUE(loadTone(0, 80000));   // ten seconds: every one-shot still plays
    std::vector<ALuint> played;
    for (int i = 0; i < 33; ++i) {
        ALuint s = m_engine->playSound(0, 0, 1, 0, 1, false);
        ASSERT_NE(CD_MUTE, s);
        ASSERT_NE(CD_NO_SOURCE, s);
        played.push_back(s);
    }
    // 33 plays on 32 sources: the last one had to take a source over, and it took that of the
    // oldest play.
    EXPECT_EQ(32u, std::set<ALuint>(played.begin(), played.end()).size());
    EXPECT_EQ(played[0], played[32]);
    EXPECT_EQ(AL_PLAYING, sourceState(played[0]));
}

// A looping sound that plays or is paused keeps its source against every
// later play: one-shots past the free sources cut off the oldest one-shot,
// and with loops on every source there is no source at all.
TEST_F(SoundEngineTest, ALoopingSoundKeepsItsSourceWhileItPlaysOrIsPaused)
{
    // Ten seconds, so no one-shot ends by itself and frees a source during the test.
    ASSERT_TRUE(loadTone(0, 80000));
    struct Case
    {
        const char* name;
        void (*after)(ALuint source);   // what happens to the loop before the one-shots
        bool held;
    } cases[] = {
        {"playing", [](ALuint) {}, true},
        {"paused", [](ALuint s) { alSourcePause(s); }, true},
        {"stopped", [](ALuint s) { alSourceStop(s); }, false},
    };
    // The lambdas call OpenAL directly, so the engine is not told of the change and has to find
    // the loop's state on the source itself.
    for (const Case& c : cases) {
        // The cases share one engine; this silences what the last one left playing.
        m_engine->stopAllSounds();
        ALuint loop = m_engine->playSound(0, 0, 1, 0, 1, true);
        ASSERT_NE(CD_NO_SOURCE, loop) << c.name;
        c.after(loop);
        // Playing or paused, depending on the case; 64 later plays must not change it.
        ALint before = sourceState(loop);
        std::vector<ALuint> shots;
        // 64 plays go round the 31 remaining sources twice and begin a third round, so a loop that
        // could be taken would be.
        for (int i = 0; i < 64; ++i) {
            ALuint s = m_engine->playSound(0, 0, 1, 0, 1, false);
            ASSERT_NE(CD_NO_SOURCE, s) << c.name << " " << i;
            shots.push_back(s);
        }
        bool loopTaken = std::find(shots.begin(), shots.end(), loop) != shots.end();
        // A stopped loop has no claim, so its source must turn up among the shots.
        EXPECT_EQ(!c.held, loopTaken) << c.name;
        if (c.held) {
            EXPECT_EQ(before, sourceState(loop)) << c.name;
            // 31 free sources, then each one-shot cuts off the oldest one.
            EXPECT_EQ(31u, std::set<ALuint>(shots.begin(), shots.end()).size()) << c.name;
            // Taking over the oldest repeats the order: shots[31] uses the source of shots[0],
            // shots[32] that of shots[1].
            for (size_t i = 31; i < shots.size(); ++i) {
                EXPECT_EQ(shots[i - 31], shots[i]) << c.name << " " << i;
            }
            // Lending a source follows the same rule as playing: it may cut off a one-shot but not
            // the loop.
            CDSoundSource* lent = m_engine->soundSourceForSound(0, 0);
            ASSERT_NE(nullptr, lent) << c.name;
            EXPECT_NE(loop, lent->sourceId()) << c.name;
            // The lent source goes back to the group before the next case.
            engine2d::CCPoolManager::sharedPoolManager()->pop();
            // TearDown() pops one pool, so the level just popped is put back.
            engine2d::CCPoolManager::sharedPoolManager()->push();
        }
    }
}

TEST_F(SoundEngineTest, WithLoopsOnEverySourceAPlayHasNoSource)
{
    ASSERT_TRUE(loadTone(0));
    // One source is lent out and 31 are left for the loops below.
    CDSoundSource* lent = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, lent);
    std::set<ALuint> loops;
    for (int i = 0; i < 31; ++i) {
        ALuint s = m_engine->playSound(0, 0, 1, 0, 1, true);
        ASSERT_NE(CD_NO_SOURCE, s) << i;
        loops.insert(s);
    }
    EXPECT_EQ(31u, loops.size());
    // The lent source is idle, yet no loop may use it, because it is reserved for its holder.
    EXPECT_EQ(0u, loops.count(lent->sourceId()));
    for (bool loop : {false, true}) {
        EXPECT_EQ(CD_NO_SOURCE, m_engine->playSound(0, 0, 1, 0, 1, loop)) << loop;
        // The same code once by name and once as a number, which pins down the value callers
        // compare with.
        EXPECT_EQ(267313068u, m_engine->playSound(0, 0, 1, 0, 1, loop)) << loop;
    }
    // A loan needs a source just as a play does, so it fails with null.
    EXPECT_EQ(nullptr, m_engine->soundSourceForSound(0, 0));
    for (ALuint s : loops) {
        EXPECT_EQ(AL_PLAYING, sourceState(s));
    }
    // A loop stopped gives its source back.
    m_engine->stopSound(*loops.begin());
    // This is the only source that can be had: 30 loops and the loan hold the rest.
    EXPECT_EQ(*loops.begin(), m_engine->playSound(0, 0, 1, 0, 1, false));
}

TEST_F(SoundEngineTest, ANonInterruptibleGroupWithEverySourcePlayingHasNoSource)
{
    ASSERT_TRUE(loadTone(0));
    m_engine->setSourceGroupNonInterruptible(0, true);
    for (int i = 0; i < 32; ++i) {
        ASSERT_NE(CD_NO_SOURCE, m_engine->playSound(0, 0, 1, 0, 1, true));
    }
    EXPECT_EQ(CD_NO_SOURCE, m_engine->playSound(0, 0, 1, 0, 1, true));
    m_engine->stopSound(m_engine->sourceIdAtIndex(7));
    // With one source stopped the group can play again, and on that very source.
    EXPECT_EQ(m_engine->sourceIdAtIndex(7), m_engine->playSound(0, 0, 1, 0, 1, true));
}

TEST_F(SoundEngineTest, SilencedGroupsAndADisabledEnginePlayNothing)
{
    ASSERT_TRUE(loadTone(0));
    ALuint s = m_engine->playSound(0, 0, 1, 0, 1, true);
    // Despite its name, passing true silences the group: its sounds stop, and later plays give the
    // mute code until false is passed.
    m_engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(m_engine->sourceGroupEnabled(0));
    EXPECT_EQ(AL_STOPPED, sourceState(s));
    EXPECT_EQ(CD_MUTE, m_engine->playSound(0, 0, 1, 0, 1, false));
    m_engine->setSourceGroupEnabled(0, false);
    s = m_engine->playSound(0, 0, 1, 0, 1, true);
    EXPECT_NE(CD_MUTE, s);

    // For the whole engine the sense is the usual one: false stops the sounds and refuses new
    // ones.
    m_engine->setEnabled(false);
    EXPECT_EQ(AL_STOPPED, sourceState(s));
    EXPECT_EQ(CD_MUTE, m_engine->playSound(0, 0, 1, 0, 1, false));
    m_engine->setEnabled(true);
    EXPECT_NE(CD_MUTE, m_engine->playSound(0, 0, 1, 0, 1, false));
}

TEST_F(SoundEngineTest, BadIdsAreRefusedNotRead)
{
    ASSERT_TRUE(loadTone(0));
    // A bad sound id gives the mute code and a bad group the no-source code, so a caller can tell
    // the two apart.
    EXPECT_EQ(CD_MUTE, m_engine->playSound(1, 0, 1, 0, 1, false));      // empty slot
    EXPECT_EQ(CD_MUTE, m_engine->playSound(-1, 0, 1, 0, 1, false));
    EXPECT_EQ(CD_MUTE, m_engine->playSound(5000, 0, 1, 0, 1, false));
    EXPECT_EQ(CD_NO_SOURCE, m_engine->playSound(0, 1, 1, 0, 1, false));  // no group 1
    EXPECT_EQ(CD_NO_SOURCE, m_engine->playSound(0, -3, 1, 0, 1, false));
    EXPECT_FALSE(m_engine->sourceGroupEnabled(9));
    // These three calls return nothing to check; with a group that does not exist they must simply
    // do no harm.
    m_engine->setSourceGroupEnabled(9, true);
    m_engine->setSourceGroupNonInterruptible(-1, true);
    m_engine->stopSourceGroup(9);
    EXPECT_EQ(nullptr, m_engine->soundSourceForSound(0, 4));
    // The 64 slots are numbered 0 to 63, so 64 is the first id past the end.
    EXPECT_FALSE(m_engine->unloadBuffer(64));
    EXPECT_FALSE(m_engine->unloadBuffer(-1));
}

TEST_F(SoundEngineTest, TheSlotTableGrowsBySixteens)
{
    struct Case
    {
        int id;
        int total;
    } cases[] = {{63, 64}, {64, 80}, {80, 96}, {100, 112}, {111, 112}, {112, 128}};
    // One engine runs through the rows in order, and each total builds on the last. The table
    // grows in steps of 16 until the id fits: at 96 slots, id 100 needs 16 more, which gives 112;
    // 111 is then the last slot, and 112 grows it again.
    for (const Case& c : cases) {
        ASSERT_TRUE(loadTone(c.id, 100)) << c.id;
        EXPECT_EQ(c.total, m_engine->bufferTotal()) << c.id;
        EXPECT_TRUE(m_engine->validateBufferId(c.id));
        EXPECT_TRUE(alIsBuffer(m_engine->bufferIdForSound(c.id)));
    }
    short pcm[4] = {0};
    EXPECT_FALSE(m_engine->loadBufferFromData(-1, pcm, AL_FORMAT_MONO16, 8, 8000));
}

TEST_F(SoundEngineTest, AFailedSlotPlaysTheMuteCode)
{
    // Even without data the slot is marked as failed instead of staying empty.
    EXPECT_FALSE(m_engine->loadBufferFromData(2, NULL, AL_FORMAT_MONO16, 0, 8000));
    EXPECT_EQ(CD_BS_FAILED, m_engine->bufferStateForSound(2));
    EXPECT_EQ(CD_MUTE, m_engine->playSound(2, 0, 1, 0, 1, false));
    short pcm[4] = {0};
    // An OpenAL refusal (a format it does not know) fails the slot too.
    EXPECT_FALSE(m_engine->loadBufferFromData(4, pcm, 0x7777, 8, 8000));
    EXPECT_EQ(CD_BS_FAILED, m_engine->bufferStateForSound(4));
    // The code from OpenAL is kept, so the cause can still be asked for after the load has
    // returned false.
    EXPECT_NE(AL_NO_ERROR, m_engine->lastErrorCode());
    // A failed slot loads again.
    EXPECT_TRUE(loadTone(2));
    EXPECT_NE(CD_MUTE, m_engine->playSound(2, 0, 1, 0, 1, false));
}

TEST_F(SoundEngineTest, DurationSizeAndFrequencyOfASlot)
{
    // Seconds are bytes / (rate * bytes per frame). For 88200 bytes at 44100 Hz, mono 16-bit has 2
    // bytes per frame and gives 1.0, mono 8-bit has 1 and gives 2.0, and stereo 16-bit has 4 and
    // gives 0.5.
    std::vector<unsigned char> bytes(88200);
    struct Case
    {
        ALenum format;
        float seconds;
    } cases[] = {{AL_FORMAT_MONO16, 1.0f},
                 {AL_FORMAT_MONO8, 2.0f},
                 {AL_FORMAT_STEREO8, 1.0f},
                 {AL_FORMAT_STEREO16, 0.5f}};
    for (const Case& c : cases) {
        // Slot 7 is loaded anew for each format, so stale values from the previous row would show.
        ASSERT_TRUE(m_engine->loadBufferFromData(7, bytes.data(), c.format, 88200, 44100));
        EXPECT_FLOAT_EQ(c.seconds, m_engine->bufferDurationInSeconds(7)) << c.format;
        EXPECT_EQ(88200, m_engine->bufferSizeInBytes(7));
        EXPECT_EQ(44100, m_engine->bufferFrequencyInHertz(7));
    }
    // An empty slot and an id out of range both answer -1, which no loaded sound can have.
    EXPECT_FLOAT_EQ(-1.0f, m_engine->bufferDurationInSeconds(8));
    EXPECT_EQ(-1, m_engine->bufferSizeInBytes(8));
    EXPECT_EQ(-1, m_engine->bufferFrequencyInHertz(-2));
}

TEST_F(SoundEngineTest, UnloadingStopsAndDetachesTheSourcesThatUseTheSlot)
{
    ASSERT_TRUE(loadTone(0));
    ASSERT_TRUE(loadTone(1));
    // Two slots playing at once show that unloading one leaves the other's source alone.
    ALuint a = m_engine->playSound(0, 0, 1, 0, 1, true);
    ALuint b = m_engine->playSound(1, 0, 1, 0, 1, true);
    EXPECT_TRUE(m_engine->unloadBuffer(0));
    EXPECT_EQ(CD_BS_EMPTY, m_engine->bufferStateForSound(0));
    // Starts at -1, so the 0 below must come from the query.
    ALint size = -1;
    alGetBufferi(m_engine->bufferIdForSound(0), AL_SIZE, &size);   // a fresh, empty buffer
    EXPECT_EQ(0, size);
    EXPECT_EQ(AL_STOPPED, sourceState(a));
    ALint attached = -1;
    alGetSourcei(a, AL_BUFFER, &attached);
    // OpenAL does not delete a buffer while a source still has it attached, so the source must let
    // go of it first.
    EXPECT_EQ(0, attached);
    EXPECT_EQ(AL_PLAYING, sourceState(b));
    EXPECT_EQ(CD_MUTE, m_engine->playSound(0, 0, 1, 0, 1, false));
    // Loading over a loaded slot replaces it.
    ASSERT_TRUE(loadTone(1, 200));
    EXPECT_EQ(AL_STOPPED, sourceState(b));
    // 200 frames of 2 bytes: the size is that of the new data.
    EXPECT_EQ(400, m_engine->bufferSizeInBytes(1));
}

TEST_F(SoundEngineTest, MuteRemembersTheMasterGain)
{
    m_engine->setMasterGain(0.5f);
    m_engine->setMute(true);
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(0.0f, listener);
    // While muted the listener's gain is 0, but the engine still reports the gain that unmuting
    // will bring back.
    EXPECT_FLOAT_EQ(0.5f, m_engine->masterGain());
    m_engine->setMasterGain(0.75f);   // only remembered while muted
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(0.0f, listener);
    m_engine->setMute(false);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(0.75f, listener);
    EXPECT_FLOAT_EQ(0.75f, m_engine->masterGain());
}

TEST_F(SoundEngineTest, GroupsAreLaidOverTheSourcesInOrder)
{
    // The first group gets sources 0 to 3, the second gets 4 to 31.
    const int counts[] = {4, 28};
    ASSERT_TRUE(m_engine->defineSourceGroups(counts, 2));
    EXPECT_EQ(2u, m_engine->sourceGroupTotal());
    ASSERT_TRUE(loadTone(0, 80000));
    for (int i = 0; i < 5; ++i) {
        // The sounds last ten seconds, so the fifth play finds its group full and takes source 0
        // again (4 % 4 = 0), although the other group is idle.
        EXPECT_EQ(m_engine->sourceIdAtIndex(i % 4), m_engine->playSound(0, 0, 1, 0, 1, false)) << i;
    }
    EXPECT_EQ(m_engine->sourceIdAtIndex(4), m_engine->playSound(0, 1, 1, 0, 1, true));
    EXPECT_EQ(m_engine->sourceIdAtIndex(5), m_engine->playSound(0, 1, 1, 0, 1, true));

    // Redefining stops every sound.
    engine2d::CCArray* arr = engine2d::CCArray::create();
    arr->addObject(engine2d::CCInteger::create(2));
    arr->addObject(engine2d::CCString::create("ten"));   // not a number: 0
    arr->addObject(engine2d::CCInteger::create(3));
    // Sizes 2, 0 and 3: the first group has sources 0 and 1, the second has none, and the third
    // starts at source 2.
    ASSERT_TRUE(m_engine->defineSourceGroups(arr));
    EXPECT_EQ(3u, m_engine->sourceGroupTotal());
    // This source was playing a loop of the old second group.
    EXPECT_EQ(AL_STOPPED, sourceState(m_engine->sourceIdAtIndex(4)));
    // An empty group is valid but can never offer a source.
    EXPECT_EQ(CD_NO_SOURCE, m_engine->playSound(0, 1, 1, 0, 1, true));
    EXPECT_EQ(m_engine->sourceIdAtIndex(2), m_engine->playSound(0, 2, 1, 0, 1, true));
}

TEST_F(SoundEngineTest, GroupsNeedingMoreSourcesThanExistAreRefused)
{
    LogCapture log;
    // 20 + 13 = 33, one more than there are sources.
    const int tooMany[] = {20, 13};
    EXPECT_FALSE(m_engine->defineSourceGroups(tooMany, 2));
    // The sum is only 1, so the negative size has to be caught by itself.
    const int negative[] = {-1, 2};
    EXPECT_FALSE(m_engine->defineSourceGroups(negative, 2));
    // A refused definition leaves the old single group in place, and it still plays.
    EXPECT_EQ(1u, m_engine->sourceGroupTotal());
    EXPECT_EQ(2u, log.count());
    ASSERT_TRUE(loadTone(0));
    EXPECT_NE(CD_NO_SOURCE, m_engine->playSound(0, 0, 1, 0, 1, false));
}

TEST_F(SoundEngineTest, LoadsFilesByPath)
{
    TempDir dir;
    ASSERT_TRUE(writeSoundFile(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 2205));
    ASSERT_TRUE(writeOggFile(dir.file("b.ogg"), 2, 8000, 800));
    EXPECT_TRUE(m_engine->loadBuffer(0, dir.file("a.wav").c_str()));
    // 2205 frames at 22050 Hz are 0.1 s.
    EXPECT_NEAR(0.1f, m_engine->bufferDurationInSeconds(0), 1e-6);
    EXPECT_TRUE(m_engine->loadBuffer(1, dir.file("b.ogg").c_str()));
    // 800 frames of 2 channels with 2 bytes each: 3200 bytes, so the Ogg data is decoded to 16
    // bits.
    EXPECT_EQ(3200, m_engine->bufferSizeInBytes(1));
    // Set up only now, so it catches the messages of the failing loads.
    LogCapture log;
    EXPECT_FALSE(m_engine->loadBuffer(2, dir.file("none.wav").c_str()));
    EXPECT_EQ(CD_BS_FAILED, m_engine->bufferStateForSound(2));
    EXPECT_FALSE(m_engine->loadBuffer(3, ""));
    EXPECT_FALSE(m_engine->loadBuffer(3, NULL));
    EXPECT_TRUE(log.contains("none.wav"));
}

TEST_F(SoundEngineTest, AsynchronousLoadingLoadsInOrderAndTellsWhenDone)
{
    TempDir dir;
    ASSERT_TRUE(writeSoundFile(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 80));
    int done = 0;
    // The callback counts into a local variable by reference, so the observer has to be removed
    // before this test returns. The test object serves as the key for that.
    CDNotificationCenter::defaultCenter()->addObserver(this, kCDN_AsynchLoadComplete, [&done]() { ++done; });
    engine2d::CCArray* requests = engine2d::CCArray::create();
    requests->addObject(CDBufferLoadRequest::create(5, dir.file("a.wav").c_str()));
    // Slot 70 lies past the 64 slots at the start, so the table has to grow during the load.
    requests->addObject(CDBufferLoadRequest::create(70, dir.file("a.wav").c_str()));
    requests->addObject(CDBufferLoadRequest::create(6, dir.file("missing.wav").c_str()));
    LogCapture log;
    m_engine->loadBuffersAsynchronously(requests);
    // Without this wait the checks below could run before the loading is finished.
    m_engine->waitForAsynchLoad();
    CDNotificationCenter::defaultCenter()->removeObserver(this);
    // One notice for the whole batch, not one for each request.
    EXPECT_EQ(1, done);
    // The file that failed counts as done as well; it does not keep the progress from reaching 1.
    EXPECT_FLOAT_EQ(1.0f, m_engine->asynchLoadProgress());
    EXPECT_TRUE(m_engine->validateBufferId(5));
    EXPECT_TRUE(m_engine->validateBufferId(70));
    EXPECT_FALSE(m_engine->validateBufferId(6));
}

// --- sound sources ---------------------------------------------------------

TEST_F(SoundEngineTest, ASoundSourceIsReservedUntilItGoes)
{
    ASSERT_TRUE(loadTone(0));
    CDSoundSource* src = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, src);
    // The pool holds one reference and this adds the test's own, so both must be dropped before
    // the source goes.
    src->retain();
    EXPECT_EQ(0, src->soundId());
    EXPECT_TRUE(m_engine->isSourceLocked(src->sourceIndex()));
    EXPECT_FLOAT_EQ(1.0f, src->pitch());
    EXPECT_FLOAT_EQ(1.0f, src->gain());
    EXPECT_FLOAT_EQ(0.0f, src->pan());
    EXPECT_FALSE(src->looping());
    // 64 plays go round the 31 other sources more than twice without touching the lent one,
    // although it is silent.
    for (int i = 0; i < 64; ++i) {
        EXPECT_NE(src->sourceId(), m_engine->playSound(0, 0, 1, 0, 1, false));
    }
    // Read now, because src is gone once the pool has been popped.
    int index = src->sourceIndex();
    src->release();
    engine2d::CCPoolManager::sharedPoolManager()->pop();
    // Keeps a pool in place for TearDown() to pop.
    engine2d::CCPoolManager::sharedPoolManager()->push();
    EXPECT_FALSE(m_engine->isSourceLocked(index));
}

TEST_F(SoundEngineTest, ASoundSourcePlaysAndKeepsItsGainWhileMuted)
{
    ASSERT_TRUE(loadTone(0));
    ASSERT_TRUE(loadTone(1, 300));
    CDSoundSource* src = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, src);
    src->setLooping(true);
    src->setPitch(0.5f);
    src->setPan(0.75f);
    src->setGain(0.4f);
    EXPECT_TRUE(src->play());
    EXPECT_TRUE(src->isPlaying());
    EXPECT_TRUE(src->looping());
    EXPECT_FLOAT_EQ(0.5f, src->pitch());
    EXPECT_FLOAT_EQ(0.75f, src->pan());
    // The length of the sound data, 8000 frames at 8000 Hz; the pitch of 0.5 does not stretch it.
    EXPECT_FLOAT_EQ(1.0f, src->durationInSeconds());

    src->setMute(true);
    EXPECT_FLOAT_EQ(0.0f, sourceFloat(src->sourceId(), AL_GAIN));
    EXPECT_FLOAT_EQ(0.4f, src->gain());
    // While muted a new gain is only remembered; it reaches OpenAL at the unmute below.
    src->setGain(0.6f);
    EXPECT_FLOAT_EQ(0.0f, sourceFloat(src->sourceId(), AL_GAIN));
    src->setMute(false);
    EXPECT_FLOAT_EQ(0.6f, sourceFloat(src->sourceId(), AL_GAIN));

    EXPECT_TRUE(src->pause());
    EXPECT_EQ(AL_PAUSED, sourceState(src->sourceId()));
    // Playing again after a pause must succeed, just like a first play.
    EXPECT_TRUE(src->play());
    EXPECT_TRUE(src->stop());
    EXPECT_FALSE(src->isPlaying());

    src->setSoundId(1);
    EXPECT_EQ(1, src->soundId());
    // The length follows the new slot: 300 frames at 8000 Hz.
    EXPECT_FLOAT_EQ(300.0f / 8000.0f, src->durationInSeconds());

    EXPECT_TRUE(src->play());
    // Disabling stops the sound at once and makes play() fail until the source is enabled again.
    src->setEnabled(false);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_FALSE(src->play());
    src->setEnabled(true);
    EXPECT_TRUE(src->play());
    EXPECT_TRUE(src->rewind());
}

TEST_F(SoundEngineTest, ASoundSourceOutlivingItsEngineDoesNothing)
{
    ASSERT_TRUE(loadTone(0));
    CDSoundSource* src = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, src);
    // The test's own reference keeps the object usable after its engine has gone.
    src->retain();
    m_engine->release();
    // Tells TearDown() that the engine has already been released.
    m_engine = nullptr;
    EXPECT_FALSE(src->play());
    EXPECT_FALSE(src->isPlaying());
    src->setGain(0.3f);
    src->setSoundId(0);
    // Without an engine there is no slot to measure, so the answer is the same -1 as for an empty
    // slot.
    EXPECT_FLOAT_EQ(-1.0f, src->durationInSeconds());
    src->release();
}

// --- start-up without OpenAL -------------------------------------------------

ALCdevice* noDevice(std::vector<ALCint>*)
{
    return NULL;
}

// A loopback device refuses a context without its format attributes.
ALCdevice* deviceWithoutContext(std::vector<ALCint>* attributes)
{
    attributes->clear();
    typedef ALCdevice*(ALC_APIENTRY * OpenLoopback)(const ALCchar*);
    OpenLoopback open = (OpenLoopback)alcGetProcAddress(NULL, "alcLoopbackOpenDeviceSOFT");
    // If the loopback call is not available this returns null, and the case is then the same as
    // having no device.
    return open ? open(NULL) : NULL;
}

TEST(SoundEngineWithoutOpenAL, IsNotFunctioningAndRefusesEverything)
{
    // Start-up can fail at two points: no device at all, or a device that gives no context. The
    // engine must behave alike after both.
    for (CDSoundEngine::DeviceOpener opener : {noDevice, deviceWithoutContext}) {
        LogCapture log;
        // The opener is a static setting that init() uses. It is put back right after init(), so
        // later engines open their usual device.
        CDSoundEngine::setDeviceOpener(opener);
        CDSoundEngine* engine = new CDSoundEngine();
        // init() still returns true; only functioning() tells that there is no sound.
        EXPECT_TRUE(engine->init());
        CDSoundEngine::setDeviceOpener(NULL);
        EXPECT_FALSE(engine->functioning());
        EXPECT_EQ(nullptr, engine->openALContext());
        EXPECT_EQ(0, engine->sourceTotal());
        EXPECT_TRUE(log.contains("sound is off"));
        short pcm[4] = {0};
        EXPECT_FALSE(engine->loadBufferFromData(0, pcm, AL_FORMAT_MONO16, 8, 8000));
        EXPECT_EQ(CD_MUTE, engine->playSound(0, 0, 1, 0, 1, false));
        EXPECT_EQ(nullptr, engine->soundSourceForSound(0, 0));
        // The gain is remembered even with no listener to apply it to.
        engine->setMasterGain(0.3f);
        EXPECT_FLOAT_EQ(0.3f, engine->masterGain());
        // With no sources these calls have nothing to act on and must simply return.
        engine->stopAllSounds();
        engine->pauseAllSounds();
        engine->resumeAllSounds();
        engine->release();
    }
}

} // namespace

namespace {

TEST(SoundEngineLifetime, AnEngineThatGoesLeavesAnotherEnginesContextCurrent)
{
    CDSoundEngine* first = new CDSoundEngine();
    first->init();
    CDSoundEngine* second = new CDSoundEngine();
    second->init();
    // The engine started last has made its own context current.
    ASSERT_EQ(second->openALContext(), alcGetCurrentContext());
    first->release();
    // OpenAL calls act on the current context, so clearing it here would silence the engine that
    // is still in use.
    EXPECT_EQ(second->openALContext(), alcGetCurrentContext());
    second->release();
    // The last engine to go does clear it, since its own context is the current one.
    EXPECT_EQ(nullptr, alcGetCurrentContext());
}

} // namespace
