/*
 * Checks the interpolation curves on their own and then the modifiers that use them to drive gain,
 * pan, pitch, master gain and music volume. A modifier is given a target, a curve and two end
 * values; modify(t) computes the value for t and writes it to the target, which the tests read
 * back. No clock is involved, since the tests pass t themselves. Sound sources come from the
 * fixture's engine and autorelease pool, so modifiers are released before the fixture is torn
 * down.
 */
#include <gtest/gtest.h>

#include "CCString.h"
#include "CDLongAudioSource.h"
#include "CDLongAudioSourceFader.h"
#include "CDSoundEngineFader.h"
#include "CDSoundSource.h"
#include "CDSoundSourceFader.h"
#include "CDSoundSourcePanner.h"
#include "CDSoundSourcePitchBender.h"
#include "LogCapture.h"
#include "SoundEngineFixture.h"

using namespace audio;

namespace {

TEST(FloatInterpolator, ValuesAlongEachCurve)
{
    // The S-curve values fit 3t^2 - 2t^3: at 0.25 that is 0.1875 - 0.03125 = 0.15625. The
    // exponential ones fit 2^(10(t-1)) - 0.001 when rising, so 0.03125 - 0.001 = 0.03025 at 0.5,
    // and 2^(-10t) when falling. A tolerance of 0 asks for the exact value.
    struct Case
    {
        int type;
        float start, end, t;
        float value;
        float tolerance;
    } cases[] = {
        {kIT_Linear, 1, 0, 0.25f, 0.75f, 0},
        {kIT_Linear, 2, 4, 0.5f, 3.0f, 0},
        {kIT_SCurve, 0, 1, 0.5f, 0.5f, 0},
        {kIT_SCurve, 0, 1, 0.25f, 0.15625f, 1e-7f},
        {kIT_Exponential, 0, 1, 0.0f, 0.0f, 0},
        {kIT_Exponential, 0, 1, 0.5f, 0.03025f, 1e-6f},
        {kIT_Exponential, 1, 0, 0.5f, 0.03125f, 1e-6f},
        {kIT_Exponential, 1, 0, 0.0f, 1.0f, 0},
        {7, 0, 1, 0.5f, 0.0f, 0},   // unknown type
    };
    for (const Case& c : cases) {
        CDFloatInterpolator fi;
        fi.init(c.type, c.start, c.end);
        EXPECT_NEAR(c.value, fi.interpolate(c.t), c.tolerance) << c.type << " at " << c.t;
        // The argument order is unspecified, but the same t was interpolated just before, so
        // lastValue() is the same either way.
        EXPECT_FLOAT_EQ(fi.lastValue(), fi.interpolate(c.t));
    }
}

TEST(FloatInterpolator, AtOneOrBeyondEveryTypeGivesTheEndExactly)
{
    // The casts give the list one element type; 9 is no known curve, yet it must reach the end
    // value too.
    for (int type : {(int)kIT_Linear, (int)kIT_SCurve, (int)kIT_Exponential, 9}) {
        for (float t : {1.0f, 1.5f}) {
            CDFloatInterpolator fi;
            fi.init(type, 0.3f, 0.7f);
            EXPECT_EQ(0.7f, fi.interpolate(t)) << type;
        }
    }
}

class PropertyModifierTest : public SoundEngineFixture
{
};

TEST_F(PropertyModifierTest, FadersDriveTheirPropertyAndStopOnlyAtTheEndWhenAsked)
{
    ASSERT_TRUE(loadTone(0));
    CDSoundSource* src = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, src);
    // The tone is one second long; looping leaves the fader as the only thing that can stop it.
    src->setLooping(true);
    ASSERT_TRUE(src->play());
    CDSoundSourceFader* fader = new CDSoundSourceFader();
    ASSERT_TRUE(fader->init(src, kIT_Linear, 1.0f, 0.0f));
    // One reference is the autorelease pool's and one is the fader's, which its release gives
    // back.
    EXPECT_EQ(2u, src->retainCount());
    EXPECT_FALSE(fader->stopTargetWhenComplete());
    fader->setStopTargetWhenComplete(true);
    fader->modify(0.25f);
    EXPECT_FLOAT_EQ(0.75f, src->gain());
    EXPECT_FLOAT_EQ(0.75f, fader->_getTargetProperty());
    // Just short of 1 the target must go on playing, even with the stop asked for.
    fader->modify(0.99f);
    EXPECT_TRUE(src->isPlaying());
    fader->modify(1.0f);
    EXPECT_FLOAT_EQ(0.0f, src->gain());
    EXPECT_FALSE(src->isPlaying());
    fader->release();
    EXPECT_EQ(1u, src->retainCount());
}

TEST_F(PropertyModifierTest, PanPitchMasterGainAndVolume)
{
    ASSERT_TRUE(loadTone(0));
    CDSoundSource* src = m_engine->soundSourceForSound(0, 0);
    ASSERT_NE(nullptr, src);
    CDLongAudioSource* longSource = CDLongAudioSource::create();

    CDSoundSourcePanner* panner = new CDSoundSourcePanner();
    ASSERT_TRUE(panner->init(src, kIT_Linear, -1.0f, 1.0f));
    // -1 + 2 * 0.75 = 0.5.
    panner->modify(0.75f);
    EXPECT_FLOAT_EQ(0.5f, src->pan());

    CDSoundSourcePitchBender* bender = new CDSoundSourcePitchBender();
    ASSERT_TRUE(bender->init(src, kIT_SCurve, 1.0f, 2.0f));
    bender->modify(0.5f);
    EXPECT_FLOAT_EQ(1.5f, src->pitch());
    bender->setEndValue(1.25f);
    // Beyond 1 the value stays at the end, here the one set after init().
    bender->modify(2.0f);
    EXPECT_FLOAT_EQ(1.25f, src->pitch());

    CDSoundEngineFader* master = new CDSoundEngineFader();
    ASSERT_TRUE(master->init(m_engine, kIT_Linear, 1.0f, 0.5f));
    master->setInterpolationType(kIT_Exponential);
    EXPECT_EQ(kIT_Exponential, master->interpolationType());
    // At 1 the curve no longer matters, so the changed type still gives 0.5.
    master->modify(1.0f);
    EXPECT_FLOAT_EQ(0.5f, m_engine->masterGain());

    CDLongAudioSourceFader* volume = new CDLongAudioSourceFader();
    ASSERT_TRUE(volume->init(longSource, kIT_Linear, 0.0f, 1.0f));
    volume->setStartValue(0.5f);
    // From the new start: 0.5 + 0.5 * 0.5 = 0.75.
    volume->modify(0.5f);
    EXPECT_FLOAT_EQ(0.75f, longSource->volume());
    volume->setStopTargetWhenComplete(true);
    volume->modify(1.0f);
    // For a long source, stopping at the end shows as paused.
    EXPECT_TRUE(longSource->paused());

    panner->release();
    bender->release();
    master->release();
    volume->release();
}

TEST_F(PropertyModifierTest, ATargetOfTheWrongKindIsRefused)
{
    LogCapture log;
    CDSoundSourceFader* fader = new CDSoundSourceFader();
    EXPECT_FALSE(fader->init(m_engine, kIT_Linear, 0, 1));
    EXPECT_FALSE(fader->init(nullptr, kIT_Linear, 0, 1));
    fader->modify(0.5f);   // nothing to drive: nothing happens
    fader->release();
    CDPropertyModifier* base = new CDPropertyModifier();
    EXPECT_TRUE(base->init(engine2d::CCString::create("any"), kIT_Linear, 0, 1));
    base->modify(0.5f);
    EXPECT_FLOAT_EQ(0.0f, base->_getTargetProperty());
    base->release();
    // One message for each refused init(); the modify() calls and the base class add none.
    EXPECT_EQ(2u, log.count());
}

} // namespace
