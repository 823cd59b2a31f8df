/*
 * Gives each test a working sound engine, a way to fill its slots without files, and readers for
 * OpenAL source values. An autorelease pool is opened before the engine and emptied before the
 * engine is released, so sound sources handed out during a test go while their engine still
 * exists.
 */
#ifndef TARVEX_TEST_SOUND_ENGINE_FIXTURE_H
#define TARVEX_TEST_SOUND_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "CCAutoreleasePool.h"
#include "CDSoundEngine.h"

// A sound engine on the null OpenAL device, and sound data made in memory.
class SoundEngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine2d::CCPoolManager::sharedPoolManager()->push();
        m_engine = new audio::CDSoundEngine();
        m_engine->init();
        ASSERT_TRUE(m_engine->functioning());
    }
    void TearDown() override
    {
        engine2d::CCPoolManager::sharedPoolManager()->pop();
        // A test that releases the engine itself sets the pointer to null.
        if (m_engine) {
            m_engine->release();
        }
    }

    // Loads a mono 16-bit tone of the given length into slot soundId.
    bool loadTone(int soundId, int frames = 8000, int rate = 8000)
    {
        std::vector<short> pcm(frames);
        // A sawtooth from -8000 to 39 * 400 - 8000 = 7600 that repeats every 40 frames.
        for (int i = 0; i < frames; ++i) pcm[i] = (short)((i % 40) * 400 - 8000);
        return m_engine->loadBufferFromData(soundId, pcm.data(), AL_FORMAT_MONO16,
                                            (ALsizei)(frames * 2), rate);
    }

    static ALint sourceState(ALuint source)
    {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
    static float sourceFloat(ALuint source, ALenum what)
    {
        // Gain and pitch are not negative, so -1 shows a failed query.
        ALfloat v = -1.0f;
        alGetSourcef(source, what, &v);
        return v;
    }

    audio::CDSoundEngine* m_engine = nullptr;
};

#endif
