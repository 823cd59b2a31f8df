/*
 * Steps particle systems by hand and compares their particle records, drawn positions, ownership
 * and property-list loading with worked-out values. A test usually takes a system without
 * variance, sets the few values it is about, gives birth with addParticle and moves time on with
 * update. It then reads the live records through getParticles, or the list that the recording
 * subclass fills in place of real quads. Random draws come from a script in the fixture, which
 * must be installed before the births it is meant for. The later tests write pictures and property
 * lists into a temporary resource root and load them by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "CCParticleSystem.h"
#include "CCTextureCache.h"
#include "LogCapture.h"
#include "ParticleTestFixture.h"

using namespace engine2d;

namespace {

// Records what the simulation hands to the quad writer: the particle's
// rotation (used as its name) and the drawn position.
class RecordingSystem : public CCParticleSystem
{
public:
    // The returned system is autoreleased, so a caller that needs it beyond the pool's hold must
    // retain it. A failed init is reported as a test failure, but the pointer is still returned.
    static RecordingSystem* make(unsigned int n)
    {
        RecordingSystem* s = new RecordingSystem();
        EXPECT_TRUE(s->initWithTotalParticles(n));
        s->autorelease();
        return s;
    }
    struct Quad
    {
        // The id tells particles apart only where a test gives each its own spin.
        float id, x, y;
    };
    // Nothing empties the list between updates, so its size counts writes since the system was
    // made, not those of the last step.
    void updateQuadWithParticle(tCCParticle* p, const CCPoint& pos) override
    {
        quads.push_back({p->rotation, pos.x, pos.y});
    }
    // Counts the steps that ran to their end. Hidden systems still count, while the step that
    // removes the system from its parent does not.
    void postStep() override { postSteps++; }
    std::vector<Quad> quads;
    int postSteps = 0;
};

class ParticleSystemTest : public ParticleTest
{
protected:
    // A system whose particles live long and are born at the origin, with
    // every variance 0 (draws give nothing) and no emission of its own.
    RecordingSystem* quiet(unsigned int n)
    {
        RecordingSystem* s = RecordingSystem::make(n);
        // 100 s outlasts the steps of the tests that keep this value, so a particle dies there
        // only when a test shortens its timeToLive or resets the system.
        s->setLife(100);
        // This end size holds the size constant and also skips the end size draw, which shortens
        // the draw sequence by one.
        s->setEndSize(kCCParticleStartSizeEqualToEndSize);
        return s;
    }
};

TEST_F(ParticleSystemTest, ConstructionAndInitDefaults)
{
    CCParticleSystem* s = new CCParticleSystem();
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(0u, s->getTotalParticles());
    EXPECT_EQ(0.0f, s->getDuration());
    EXPECT_EQ(nullptr, s->getTexture());
    EXPECT_EQ((GLenum)GL_ONE, s->getBlendFunc().src);
    EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, s->getBlendFunc().dst);
    EXPECT_EQ(0.0f, s->getStartColor().a);
    EXPECT_EQ(kCCParticleModeGravity, s->getEmitterMode());
    EXPECT_EQ(kCCPositionTypeFree, s->getPositionType());

    // These four settings are moved away from their defaults so that the checks after init prove
    // it puts them back, rather than finding them untouched.
    s->setEmitterMode(kCCParticleModeRadius);
    s->setPositionType(kCCPositionTypeGrouped);
    s->setAutoRemoveOnFinish(true);
    s->setBlendAdditive(true);
    ASSERT_TRUE(s->init());
    EXPECT_EQ(150u, s->getTotalParticles());
    EXPECT_EQ(150u, s->getAllocatedParticles());
    EXPECT_EQ(kCCParticleModeGravity, s->getEmitterMode());
    EXPECT_EQ(kCCPositionTypeFree, s->getPositionType());
    EXPECT_FALSE(s->isAutoRemoveOnFinish());
    EXPECT_FALSE(s->isBlendAdditive());
    EXPECT_EQ(0u, s->getParticleCount());
    // The system was made with plain new, so the test gives up its own reference here, after
    // taking the system off the scheduler.
    s->unscheduleUpdate();
    s->release();
}

// Every variance takes its own draw, in a fixed order: each setting gets a
// distinct variance, and the draws are 1, 2, 3, ... hundredths.
TEST_F(ParticleSystemTest, DrawOrderOfANewParticle)
{
    struct Case
    {
        int mode;
        float endSize;
        int draws;
    };
    // The 19 draws are life 1, position 2, start and end colour 8, sizes 2, spins 2, angle 1 and
    // three for the mode. An end size of -1 takes no draw, which leaves 18.
    for (Case c : {Case{kCCParticleModeGravity, 4.0f, 19}, Case{kCCParticleModeGravity, -1.0f, 18},
                   Case{kCCParticleModeRadius, 4.0f, 19}}) {
        SCOPED_TRACE(c.mode);
        std::vector<float> r;
        // Thirty values are more than the 19 used, so no draw falls back to the 0 that an
        // exhausted script returns.
        for (int i = 1; i <= 30; i++) r.push_back(i / 100.0f);
        ScriptedRandom::install(r);
        RecordingSystem* s = RecordingSystem::make(1);
        s->setEmitterMode(c.mode);
        s->setLife(10);
        // With a variance of 100, draw number n adds exactly n to its setting, so a result names
        // the draw it came from. Life is the first draw: 10 + 100 * 0.01 = 11.
        s->setLifeVar(100);
        s->setSourcePosition(CCPoint(1, 2));
        s->setPosVar(CCPoint(100, 100));
        s->setStartColor(ccc4f(0, 0, 0, 0));
        // The colour variance is 1 instead of 100, because larger sums would be clamped at birth
        // and hide which draw was used.
        s->setStartColorVar(ccc4f(1, 1, 1, 1));
        s->setEndColor(ccc4f(0, 0, 0, 0));
        s->setEndColorVar(ccc4f(1, 1, 1, 1));
        s->setStartSize(1);
        s->setStartSizeVar(100);
        s->setEndSize(c.endSize);
        s->setEndSizeVar(100);
        s->setStartSpinVar(100);
        s->setEndSpinVar(100);
        s->setAngleVar(100);
        if (c.mode == kCCParticleModeGravity) {
            s->setSpeedVar(100);
            s->setRadialAccelVar(100);
            s->setTangentialAccelVar(100);
        } else {
            s->setStartRadiusVar(100);
            s->setEndRadius(0);
            s->setEndRadiusVar(100);
            s->setRotatePerSecondVar(100);
        }
        ASSERT_TRUE(s->addParticle());
        EXPECT_EQ(c.draws, ScriptedRandom::draws());
        const tCCParticle& p = s->getParticles()[0];
        EXPECT_FLOAT_EQ(11, p.timeToLive);
        EXPECT_FLOAT_EQ(3, p.pos.x);
        EXPECT_FLOAT_EQ(5, p.pos.y);
        EXPECT_FLOAT_EQ(0.04f, p.color.r);
        EXPECT_FLOAT_EQ(0.07f, p.color.a);
        // End alpha is draw 11 and start alpha draw 7, and the difference is spread over the life
        // of 11 s. Change rates are per second.
        EXPECT_FLOAT_EQ((0.11f - 0.07f) / 11, p.deltaColor.a);
        EXPECT_FLOAT_EQ(13, p.size);
        // Draws 1 to 12 are used up by life, position, colours and start size. From here on k is
        // the number of the start spin's draw: 14 when the end size took draw 13, otherwise 13.
        int k = 13; // the next draw
        if (c.endSize == -1.0f) {
            EXPECT_EQ(0.0f, p.deltaSize);
        } else {
            EXPECT_FLOAT_EQ((4 + 13 - 13.0f) / 11, p.deltaSize);
            k++;
        }
        EXPECT_FLOAT_EQ((float)k, p.rotation);
        // End spin is draw k + 1, so the spins differ by 1 degree whatever k is, and the rate is 1
        // / 11.
        EXPECT_NEAR(1.0f / 11, p.deltaRotation, 1e-5);
        // The angle is draw k + 2, after both spins. The setting is in degrees and the particle
        // keeps radians, hence the factor of pi / 180.
        float angle = (k + 2) * 0.017453292f;
        if (c.mode == kCCParticleModeGravity) {
            EXPECT_NEAR(cosf(angle) * (k + 3), p.modeA.dir.x, 1e-4);
            EXPECT_FLOAT_EQ((float)(k + 4), p.modeA.radialAccel);
            EXPECT_FLOAT_EQ((float)(k + 5), p.modeA.tangentialAccel);
        } else {
            // In radius mode the three last draws are start radius k + 3, end radius k + 4 and
            // rotation k + 5. The radii differ by 1, which gives the rate of 1 / 11.
            EXPECT_FLOAT_EQ(angle, p.modeB.angle);
            EXPECT_FLOAT_EQ((float)(k + 3), p.modeB.radius);
            EXPECT_FLOAT_EQ(1.0f / 11, p.modeB.deltaRadius);
            EXPECT_FLOAT_EQ((k + 5) * 0.017453292f, p.modeB.degreesPerSecond);
        }
    }
}

// An end radius of exactly -1 keeps the radius, yet its draw is still taken.
TEST_F(ParticleSystemTest, EndRadiusMinusOneStillDraws)
{
    std::vector<float> r(30, 0.5f);
    ScriptedRandom::install(r);
    RecordingSystem* s = RecordingSystem::make(1);
    s->setEmitterMode(kCCParticleModeRadius);
    s->setLife(1);
    s->setEndSize(-1);
    s->setStartRadius(10);
    s->setEndRadius(kCCParticleStartRadiusEqualToEndRadius);
    // If -1 were treated as a real radius, the end would be -1 + 3 * 0.5 = 0.5 and the rate (0.5 -
    // 10) / 1 = -9.5. The expected 0 shows that the drawn value is thrown away.
    s->setEndRadiusVar(3);
    s->addParticle();
    // One fewer than the full 19, and the missing draw is that of the end size, not of the end
    // radius. Skipping this one as well would shift the rotation draw that follows.
    EXPECT_EQ(18, ScriptedRandom::draws());
    EXPECT_EQ(0.0f, s->getParticles()[0].modeB.deltaRadius);
}

// Motion after fixed steps: semi-implicit Euler (velocity first, then position).
TEST_F(ParticleSystemTest, GravityModeKinematics)
{
    struct Case
    {
        const char* name;
        CCPoint gravity;
        float speed, angle, radial, tangential;
        int steps;
        float x, y;
    };
    // Steps are 0.1 s. Gravity -10 gives speeds -1, -2, -3 and so y = -0.1 - 0.2 - 0.3 = -0.6;
    // moving before accelerating would give -0.3. In the radial row the first step reaches x = 1,
    // then the speed grows by 100 * 0.1 to 20 and x becomes 3. In the tangential row the second
    // step pushes at right angles to the position, which adds 10 * 0.1 = 1 to y.
    const Case cases[] = {
        {"gravity only", CCPoint(0, -10), 0, 0, 0, 0, 3, 0, -0.6f},
        {"straight flight", CCPoint(0, 0), 10, 0, 0, 0, 2, 2, 0},
        // At the origin there is no radial direction: no push in the first step.
        {"radial from the origin", CCPoint(0, 0), 10, 0, 100, 0, 2, 3, 0},
        {"tangential", CCPoint(0, 0), 10, 0, 0, 100, 2, 2, 1},
        {"upwards", CCPoint(0, 0), 10, 90, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSystem* s = quiet(1);
        s->setGravity(c.gravity);
        s->setSpeed(c.speed);
        s->setAngle(c.angle);
        s->setRadialAccel(c.radial);
        s->setTangentialAccel(c.tangential);
        s->addParticle();
        for (int i = 0; i < c.steps; i++) s->update(0.1f);
        EXPECT_NEAR(c.x, s->getParticles()[0].pos.x, 1e-4);
        EXPECT_NEAR(c.y, s->getParticles()[0].pos.y, 1e-4);
    }
}

// The radius changes evenly over the life: from 10 to 0 in 2 s is -5 per second, so 5 is left
// after 1 s, and towards 20 it has grown to 15. An end radius of -1 leaves it at 10.
TEST_F(ParticleSystemTest, RadiusModeKinematics)
{
    struct Case
    {
        float endRadius;
        float x, y, radius;
    };
    // Start radius 10, a quarter turn per second, life 2, one step of 1 s.
    for (Case c : {Case{-1, 0, -10, 10}, Case{0, 0, -5, 5}, Case{20, 0, -15, 15}}) {
        SCOPED_TRACE(c.endRadius);
        RecordingSystem* s = quiet(1);
        s->setEmitterMode(kCCParticleModeRadius);
        s->setLife(2);
        s->setStartRadius(10);
        s->setEndRadius(c.endRadius);
        s->setRotatePerSecond(90);
        s->addParticle();
        s->update(1.0f);
        const tCCParticle& p = s->getParticles()[0];
        EXPECT_NEAR(c.radius, p.modeB.radius, 1e-4);
        // The particle sits at minus cosine and minus sine of its angle times the radius. After a
        // quarter turn from 0 degrees that is (0, -radius), which is why the expected y values are
        // negative.
        EXPECT_NEAR(c.x, p.pos.x, 1e-4);
        EXPECT_NEAR(c.y, p.pos.y, 1e-4);
    }
}

TEST_F(ParticleSystemTest, ColourSizeAndSpinOverLife)
{
    struct Case
    {
        const char* name;
        float startSize, endSize;
        float size; // after 1 s of a 2 s life
    };
    // After half of the life each value is half way. The end size of -5 counts as 0, so the rate
    // is (0 - 10) / 2 = -5 and 5 is left; an unclamped -5 would leave 2.5.
    const Case cases[] = {
        {"grows", 10, 20, 15},
        {"keeps its size", 10, -1, 10},
        // Any other negative end size is a real one, clamped at 0.
        {"shrinks to zero", 10, -5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSystem* s = quiet(1);
        s->setLife(2);
        s->setStartColor(ccc4f(1, 0, 0, 1));
        s->setEndColor(ccc4f(0, 1, 0, 0));
        s->setStartSize(c.startSize);
        s->setEndSize(c.endSize);
        s->setEndSpin(90);
        s->addParticle();
        s->update(1.0f);
        const tCCParticle& p = s->getParticles()[0];
        EXPECT_FLOAT_EQ(0.5f, p.color.r);
        EXPECT_FLOAT_EQ(0.5f, p.color.g);
        EXPECT_FLOAT_EQ(0.5f, p.color.a);
        EXPECT_FLOAT_EQ(c.size, p.size);
        EXPECT_FLOAT_EQ(45, p.rotation);
        // Past the end of life the size stays at 0 rather than going negative.
        if (c.endSize == -5) {
            // The longer life keeps the particle from dying in the next step. At -5 per second, 3
            // s more would take the size from 5 to -10, so the 0 comes from a clamp during the
            // update.
            s->getParticles()[0].timeToLive = 10;
            s->update(3.0f);
            EXPECT_EQ(0.0f, s->getParticles()[0].size);
        }
    }
}

// Colours are clamped at birth only; the interpolation runs on unclamped.
TEST_F(ParticleSystemTest, ColoursClampAtBirthOnly)
{
    // Draws 1 to 3 go to life and position, 4 to 7 to the start colour and 8 to 11 to the end
    // colour. So the 1 raises start red and the -1 lowers end red, while the other channels stay
    // at 0.5.
    ScriptedRandom::install({0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0});
    RecordingSystem* s = quiet(1);
    s->setLife(1);
    s->setStartColor(ccc4f(0.5f, 0.5f, 0.5f, 0.5f));
    s->setStartColorVar(ccc4f(1, 1, 1, 1));
    s->setEndColor(ccc4f(0.5f, 0.5f, 0.5f, 0.5f));
    s->setEndColorVar(ccc4f(1, 1, 1, 1));
    s->addParticle();
    tCCParticle& p = s->getParticles()[0];
    EXPECT_EQ(1.0f, p.color.r); // 0.5 + 1 clamped
    EXPECT_EQ(0.5f, p.color.g);
    EXPECT_FLOAT_EQ(-1.0f, p.deltaColor.r); // to a clamped 0
    // Living past the planned 1 s lets the interpolation overshoot: 1 + 2 * -1 = -1, which a clamp
    // in the update would turn into 0.
    p.timeToLive = 10;
    s->update(2.0f);
    EXPECT_FLOAT_EQ(-1.0f, p.color.r);
}

TEST_F(ParticleSystemTest, EmissionPerStepAndNoBurstAfterBeingFull)
{
    RecordingSystem* s = quiet(10);
    s->setEmissionRate(8); // one particle per 0.125 s
    // Without an end to the duration, emission can go on through the full phase and resume
    // afterwards.
    s->setDuration(kCCParticleDurationInfinity);
    // The total may move freely below the 10 records allocated at init; going above them is
    // refused by an assertion.
    s->setTotalParticles(3);
    s->update(0.5f); // 0.5 > 0.125 three times, then 0.125 is not above
    EXPECT_EQ(3u, s->getParticleCount());
    // If time were saved up while full, these 5 s would owe 40 particles and fill the system as
    // soon as the total rises.
    for (int i = 0; i < 10; i++) s->update(0.5f); // full: nothing saved up
    EXPECT_TRUE(s->isFull());
    s->setTotalParticles(10);
    // The 0.125 s left over from the first step still counts: 0.125 + 0.25 = 0.375 pays for two
    // births, giving 3 + 2 = 5. From 0.25 alone there would be just one.
    s->update(0.25f);
    EXPECT_EQ(5u, s->getParticleCount());
    EXPECT_TRUE(s->isActive());
}

TEST_F(ParticleSystemTest, DurationEndsEmission)
{
    struct Case
    {
        float duration, rate;
        int steps;
        bool active;
        float elapsed;
    };
    // Emission ends when the elapsed time goes above the duration. Two steps of 0.05 reach 0.1
    // without passing it, so the system is still active; the third passes it, and stopping sets
    // the elapsed time back to the duration, hence 0.1 and not 0.15.
    const Case cases[] = {
        {-1, 100, 100, true, 5},
        // The step that crosses 0.1 still emits, then stops.
        {0.1f, 100, 3, false, 0.1f},
        {0.1f, 100, 2, true, 0.1f},
        // No emission rate freezes the elapsed time: the duration never ends.
        {0.1f, 0, 100, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // The busiest row emits about 100 * 5 = 500 particles. The capacity must stay above that,
        // as a full system would not grow in its last step.
        RecordingSystem* s = quiet(1000);
        s->setDuration(c.duration);
        s->setEmissionRate(c.rate);
        unsigned int before = 0;
        for (int i = 0; i < c.steps; i++) {
            // Holds the count from just before the final step, so the comparison after the loop
            // shows that this very step emitted.
            before = s->getParticleCount();
            s->update(0.05f);
        }
        EXPECT_EQ(c.active, s->isActive());
        EXPECT_NEAR(c.elapsed, s->getElapsed(), 1e-5);
        if (c.rate > 0) {
            EXPECT_GT(s->getParticleCount(), before);
        } else {
            EXPECT_EQ(0u, s->getParticleCount());
        }
    }
}

// When several die in one step, the survivors move into the freed slots and
// each is still written exactly once in that step.
TEST_F(ParticleSystemTest, DeathsCompactAndEverySurvivorUpdatesOnce)
{
    RecordingSystem* s = quiet(8);
    for (int i = 0; i < 8; i++) {
        // Equal start and end spin make the rotation rate 0, so the rotation stays i and serves as
        // a lasting id.
        s->setStartSpin((float)i);
        s->setEndSpin((float)i);
        s->addParticle();
        // Particles 0, 2, 3 and 7 die in the next step.
        s->getParticles()[i].timeToLive = (i == 0 || i == 2 || i == 3 || i == 7) ? 0.5f : 5.0f;
    }
    // Particle 7 dies in the last slot. If the last record were moved into the freed slot 0
    // without a check of its own, a dead particle would be kept and written.
    s->update(1.0f);
    EXPECT_EQ(4u, s->getParticleCount());
    // A multiset keeps duplicates, so a survivor that is written twice after being moved makes the
    // comparison fail.
    std::multiset<float> written;
    for (auto& q : s->quads) written.insert(q.id);
    EXPECT_EQ(std::multiset<float>({1, 4, 5, 6}), written);
    std::set<float> alive;
    // Only the first getParticleCount() records are alive; what lies behind them is leftover data.
    for (unsigned i = 0; i < 4; i++) alive.insert(s->getParticles()[i].rotation);
    EXPECT_EQ(std::set<float>({1, 4, 5, 6}), alive);
}

TEST_F(ParticleSystemTest, InvisibleSystemFillsButDoesNotAge)
{
    RecordingSystem* s = quiet(5);
    s->setLife(1);
    s->setEmissionRate(1000);
    s->setVisible(false);
    // At 1000 per second the first step already fills all five places. The 2 s in total are twice
    // the life, so any ageing while hidden would show.
    for (int i = 0; i < 20; i++) s->update(0.1f);
    EXPECT_EQ(5u, s->getParticleCount());
    EXPECT_FLOAT_EQ(1.0f, s->getParticles()[0].timeToLive);
    EXPECT_TRUE(s->quads.empty());
    EXPECT_EQ(20, s->postSteps);
    s->setVisible(true);
    // With emission off, the five particles written below are the ones born while hidden.
    s->setEmissionRate(0);
    s->update(0.25f);
    EXPECT_FLOAT_EQ(0.75f, s->getParticles()[0].timeToLive);
    EXPECT_EQ(5u, s->quads.size());
}

TEST_F(ParticleSystemTest, ResetAndStop)
{
    RecordingSystem* s = quiet(4);
    s->setDuration(5);
    for (int i = 0; i < 4; i++) s->addParticle();
    // Stopping moves the elapsed time to the end of the duration, although no step has run yet.
    s->stopSystem();
    EXPECT_FALSE(s->isActive());
    EXPECT_EQ(5.0f, s->getElapsed());
    s->update(0.1f);
    EXPECT_EQ(4u, s->getParticleCount()); // stopped systems keep their particles
    s->resetSystem();
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(0.0f, s->getElapsed());
    // No time passes in this step, yet all four are gone. Reset must therefore have ended their
    // lives, which would otherwise run for 100 s.
    s->update(0.0f);
    EXPECT_EQ(0u, s->getParticleCount());
}

// Free particles stay where they were born in the world, relative ones in
// the parent, grouped ones move with the emitter.
TEST_F(ParticleSystemTest, PositionTypes)
{
    struct Case
    {
        tCCPositionType type;
        float x, y; // drawn position after the emitter and its parent moved
    };
    // Drawn positions are relative to the emitter. Emitter and parent together moved by (13, 20)
    // in the world, so a free particle appears at (-13, -20). Inside the parent the emitter moved
    // by (3, 0), which gives (-3, 0) for a relative one.
    for (Case c : {Case{kCCPositionTypeFree, -13, -20}, Case{kCCPositionTypeRelative, -3, 0},
                   Case{kCCPositionTypeGrouped, 0, 0}}) {
        SCOPED_TRACE(c.type);
        CCNode* parent = CCNode::create();
        RecordingSystem* s = quiet(1);
        parent->addChild(s);
        s->setPositionType(c.type);
        // The birth has to come before both moves, since the particle takes its reference position
        // from where the emitter is at that moment.
        s->addParticle();
        s->setPosition(CCPoint(3, 0));
        parent->setPosition(CCPoint(10, 20));
        s->update(0.1f);
        ASSERT_EQ(1u, s->quads.size());
        EXPECT_FLOAT_EQ(c.x, s->quads[0].x);
        EXPECT_FLOAT_EQ(c.y, s->quads[0].y);
    }
}

TEST_F(ParticleSystemTest, AutoRemoveLeavesTheParentInTheLastDeathStep)
{
    CCNode* parent = CCNode::create();
    parent->retain();
    RecordingSystem* s = quiet(2);
    s->setAutoRemoveOnFinish(true);
    parent->addChild(s);
    s->addParticle();
    s->addParticle();
    // The first step of 1 s kills one particle and leaves the other 0.5 s, so removal must wait
    // for the second step.
    s->getParticles()[0].timeToLive = 0.5f;
    s->getParticles()[1].timeToLive = 1.5f;
    // The test's own reference keeps the system valid for the checks that follow its removal.
    s->retain();
    s->update(1.0f);
    // This only asks whether the system still has a parent; the pointer value itself carries no
    // meaning.
    EXPECT_EQ(s, s->getParent() ? s : nullptr);
    EXPECT_EQ(1, s->postSteps);
    s->update(1.0f);
    EXPECT_EQ(nullptr, s->getParent());
    EXPECT_EQ(0u, parent->getChildrenCount());
    EXPECT_EQ(1, s->postSteps); // the removing step ends at once
    s->release();
    parent->release();
}

// The parent held the last reference: the step finishes on a live object.
TEST_F(ParticleSystemTest, AutoRemoveWithTheParentAsLastOwner)
{
    CCNode* parent = new CCNode();
    RecordingSystem* s = new RecordingSystem();
    s->initWithTotalParticles(1);
    // Taken off the scheduler so that the parent is the one owner left once the test releases its
    // reference.
    s->unscheduleUpdate();
    s->setLife(0.1f);
    s->setAutoRemoveOnFinish(true);
    parent->addChild(s);
    s->release();
    s->addParticle();
    // The particle lives 0.1 s, so this step removes the system from its parent while update is
    // still running on it. The test does not touch s afterwards, because it owns no reference any
    // more.
    s->update(1.0f);
    EXPECT_EQ(0u, parent->getChildrenCount());
    parent->release();
    // Emptying the pool here carries out pending releases within this test, so a wrong reference
    // count shows up here and not in a later one.
    CCPoolManager::sharedPoolManager()->pop();
}

// A zero life would make every change rate infinite or NaN; the particle
// dies in its first update, and its rates are 0 meanwhile.
TEST_F(ParticleSystemTest, ZeroLifeGivesZeroRates)
{
    RecordingSystem* s = quiet(1);
    s->setLife(0);
    s->setStartColor(ccc4f(1, 1, 1, 1));
    // Replaces the keep-size value set by quiet, under which the size rate would be 0 whatever the
    // life is.
    s->setEndSize(10);
    s->setEndSpin(30);
    s->addParticle();
    const tCCParticle& p = s->getParticles()[0];
    EXPECT_EQ(0.0f, p.deltaColor.r);
    EXPECT_EQ(0.0f, p.deltaSize);
    EXPECT_EQ(0.0f, p.deltaRotation);
    // A step of 0 s leaves the remaining life at exactly 0, so a particle must die at 0 and not
    // only below it.
    s->update(0.0f);
    EXPECT_EQ(0u, s->getParticleCount());
}

// A total lowered below the live count must not let addParticle write past
// the allocated records.
TEST_F(ParticleSystemTest, LoweredTotalBelowTheCountRefusesNewParticles)
{
    RecordingSystem* s = quiet(4);
    for (int i = 0; i < 4; i++) s->addParticle();
    s->setTotalParticles(2);
    // Four live particles against a total of 2: a test for equality would call this system not
    // full, so the count has to be compared as at or above the total.
    EXPECT_TRUE(s->isFull());
    EXPECT_FALSE(s->addParticle());
    // Lowering the total refuses births but does not kill particles that are already alive.
    EXPECT_EQ(4u, s->getParticleCount());
}

TEST_F(ParticleSystemTest, BlendFunctionFollowsTheTexture)
{
    root.write("opaque.png", opaquePng(2, 2, 255, 0, 0));
    root.write("alpha.png", alphaPng(2, 2, 255, 0, 0, 128));
    CCTexture2D* opaque = CCTextureCache::sharedTextureCache()->addImage("opaque.png");
    CCTexture2D* alpha = CCTextureCache::sharedTextureCache()->addImage("alpha.png");
    ASSERT_TRUE(opaque && alpha);
    // The rows below depend on these two properties of the loaded pictures, so the test stops here
    // if either does not hold.
    ASSERT_FALSE(opaque->hasPremultipliedAlpha());
    ASSERT_TRUE(alpha->hasPremultipliedAlpha());

    struct Case
    {
        const char* name;
        CCTexture2D* texture;
        ccBlendFunc before;
        ccBlendFunc after;
        bool opacityModifies;
    };
    // A new texture changes the blend function only if it is still the default pair. Then a
    // premultiplied texture keeps the pair and lets opacity scale the colours, while a straight
    // one switches the source factor to GL_SRC_ALPHA.
    const Case cases[] = {
        {"premultiplied", alpha, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, true},
        {"straight alpha", opaque, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, false},
        {"own function kept", opaque, {GL_SRC_ALPHA, GL_ONE}, {GL_SRC_ALPHA, GL_ONE}, false},
        {"own function, premultiplied", alpha, {GL_SRC_ALPHA, GL_ONE}, {GL_SRC_ALPHA, GL_ONE}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSystem* s = quiet(1);
        s->setBlendFunc(c.before);
        // Switched on beforehand, so that a false afterwards is the work of setTexture.
        s->setOpacityModifyRGB(true);
        s->setTexture(c.texture);
        EXPECT_EQ(c.after.src, s->getBlendFunc().src);
        EXPECT_EQ(c.after.dst, s->getBlendFunc().dst);
        EXPECT_EQ(c.opacityModifies, s->getOpacityModifyRGB());
        EXPECT_EQ(c.after.src == GL_SRC_ALPHA && c.after.dst == GL_ONE, s->isBlendAdditive());
    }

    // Additive off: straight alpha for a non-premultiplied texture, else the default.
    RecordingSystem* s = quiet(1);
    s->setBlendAdditive(true);
    EXPECT_TRUE(s->isBlendAdditive());
    s->setBlendAdditive(false);
    EXPECT_EQ((GLenum)GL_ONE, s->getBlendFunc().src);
    s->setTexture(opaque);
    // The system holds the opaque texture now, so switching additive off must end at straight
    // alpha; without a texture the same call gave GL_ONE above.
    s->setBlendAdditive(false);
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, s->getBlendFunc().src);
    EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, s->getBlendFunc().dst);
}

TEST_F(ParticleSystemTest, ModeAccessorsAndTotalAreAsserted)
{
    // In this style each death test runs the test program again in a fresh child process, which
    // does not inherit a half-copied threaded state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingSystem* s = quiet(2);
    EXPECT_DEATH(s->getStartRadius(), "Particle Mode should be Radius");
    EXPECT_DEATH(s->setTotalParticles(3), "only supported for quads");
    // The mode changes only after the radius accessor was tried, because each check needs the
    // system to be in the other mode.
    s->setEmitterMode(kCCParticleModeRadius);
    EXPECT_DEATH(s->setGravity(CCPoint(1, 1)), "Particle Mode should be Gravity");
}

// ---- property lists

std::map<std::string, std::string> gravityKeys()
{
    // Numbers are given as text, and the fixture's writer turns whatever parses as a number into a
    // real entry. maxRadius and minRadius belong to the other emitter type and are there to show
    // that they are ignored.
    return {
        {"maxParticles", "20"}, {"angle", "45"}, {"angleVariance", "5"}, {"duration", "-1"},
        {"blendFuncSource", "770"}, {"blendFuncDestination", "1"},
        {"startColorRed", "0.5"}, {"startColorAlpha", "1"}, {"startColorVarianceGreen", "0.25"},
        {"finishColorBlue", "0.75"}, {"finishColorVarianceAlpha", "0.125"},
        {"startParticleSize", "32"}, {"startParticleSizeVariance", "4"},
        {"finishParticleSize", "-1"}, {"finishParticleSizeVariance", "2"},
        {"sourcePositionx", "100"}, {"sourcePositiony", "50"},
        {"sourcePositionVariancex", "7"}, {"sourcePositionVariancey", "8"},
        {"rotationStart", "10"}, {"rotationStartVariance", "1"}, {"rotationEnd", "20"}, {"rotationEndVariance", "2"},
        {"emitterType", "0"}, {"gravityx", "3"}, {"gravityy", "-4"}, {"speed", "60"}, {"speedVariance", "6"},
        {"radialAcceleration", "11"}, {"radialAccelVariance", "12"},
        {"tangentialAcceleration", "13"}, {"tangentialAccelVariance", "14"},
        {"maxRadius", "99"}, {"minRadius", "98"},
        {"particleLifespan", "4"}, {"particleLifespanVariance", "0.5"},
        {"textureFileName", "spark.png"},
    };
}

TEST_F(ParticleSystemTest, GravityPropertyList)
{
    // The picture lies next to the list in fx, while the list names it without a folder, so
    // loading works only if the name is resolved from the list's own folder.
    root.write("fx/spark.png", alphaPng(2, 2, 255, 255, 255, 255));
    std::string path = writePlist("fx/sparks.plist", gravityKeys());
    CCParticleSystem* s = CCParticleSystem::create("fx/sparks.plist");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(path, s->getPlistFile());
    EXPECT_EQ(20u, s->getTotalParticles());
    EXPECT_EQ(45.0f, s->getAngle());
    EXPECT_EQ(5.0f, s->getAngleVar());
    EXPECT_EQ(-1.0f, s->getDuration());
    EXPECT_EQ(770u, s->getBlendFunc().src);
    EXPECT_EQ(1u, s->getBlendFunc().dst);
    EXPECT_EQ(0.5f, s->getStartColor().r);
    EXPECT_EQ(0.25f, s->getStartColorVar().g);
    EXPECT_EQ(0.75f, s->getEndColor().b);
    EXPECT_EQ(0.125f, s->getEndColorVar().a);
    EXPECT_EQ(32.0f, s->getStartSize());
    EXPECT_EQ(-1.0f, s->getEndSize());
    EXPECT_EQ(2.0f, s->getEndSizeVar());
    // The source position of the file places the node.
    EXPECT_EQ(100.0f, s->getPosition().x);
    EXPECT_EQ(50.0f, s->getPosition().y);
    // The source position stays 0; if it also held the file's value, the offset would be applied
    // twice, by the node and at birth.
    EXPECT_EQ(0.0f, s->getSourcePosition().x);
    EXPECT_EQ(8.0f, s->getPosVar().y);
    EXPECT_EQ(20.0f, s->getEndSpin());
    EXPECT_EQ(1.0f, s->getStartSpinVar());
    EXPECT_EQ(-4.0f, s->getGravity().y);
    EXPECT_EQ(60.0f, s->getSpeed());
    EXPECT_EQ(12.0f, s->getRadialAccelVar());
    EXPECT_EQ(14.0f, s->getTangentialAccelVar());
    EXPECT_EQ(4.0f, s->getLife());
    EXPECT_EQ(5.0f, s->getEmissionRate()); // 20 / 4
    ASSERT_NE(nullptr, s->getTexture());
    // Not the default function: the texture leaves it alone.
    EXPECT_FALSE(s->getOpacityModifyRGB());
    // The radius getter asserts in gravity mode, so the mode must change before the ignored keys
    // can be checked.
    s->setEmitterMode(kCCParticleModeRadius);
    EXPECT_EQ(0.0f, s->getStartRadius()); // the other mode's keys are not read
    s->setPosition(CCPoint(1, 1));
    EXPECT_EQ(1.0f, s->getPosition().x);
}

TEST_F(ParticleSystemTest, RadiusPropertyListWithoutLifeFillsAtOnce)
{
    root.write("ring.png", opaquePng(2, 2, 0, 255, 0));
    writePlist("ring.plist", {{"maxParticles", "12"}, {"emitterType", "1"}, {"maxRadius", "30"},
                              {"maxRadiusVariance", "3"}, {"minRadius", "5"}, {"rotatePerSecond", "45"},
                              {"rotatePerSecondVariance", "4"}, {"blendFuncSource", "1"},
                              {"blendFuncDestination", "771"}, {"textureFileName", "ring.png"}});
    CCParticleSystem* s = CCParticleSystem::create("ring.plist");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(kCCParticleModeRadius, s->getEmitterMode());
    // maxRadius becomes the start radius and minRadius the end radius, so particles from such a
    // list move inwards.
    EXPECT_EQ(30.0f, s->getStartRadius());
    EXPECT_EQ(3.0f, s->getStartRadiusVar());
    EXPECT_EQ(5.0f, s->getEndRadius());
    EXPECT_EQ(0.0f, s->getEndRadiusVar());
    EXPECT_EQ(45.0f, s->getRotatePerSecond());
    // The rate is the capacity divided by the life, here 12 / 0, which is infinite in floating
    // point. The time between births is then 0, and only the capacity ends the emission.
    EXPECT_TRUE(std::isinf(s->getEmissionRate()));
    // Default blend with an opaque picture: straight alpha.
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, s->getBlendFunc().src);
    // Born with no life they would die in the same step: hidden, they stay.
    s->setVisible(false);
    s->update(0.01f);
    EXPECT_EQ(12u, s->getParticleCount());
}

TEST_F(ParticleSystemTest, EmbeddedTextures)
{
    // Named file missing: the embedded picture is used, cached under that name.
    auto keys = gravityKeys();
    // Back to the default blend pair, without which the premultiplied picture would not turn on
    // the opacity flag checked below.
    keys["blendFuncSource"] = "1";
    keys["blendFuncDestination"] = "771";
    keys["textureFileName"] = "missing.png";
    // The pictures in this test differ in width, 3, 4 and 5 pixels, so the width tells which one
    // was loaded.
    keys["textureImageData"] = base64(gzip(alphaPng(3, 3, 0, 0, 255, 255)));
    writePlist("a.plist", keys);
    // Switched on first, since a restored value could not be told from one left switched off.
    CCFileUtils::setPopupNotify(true);
    CCParticleSystem* s = CCParticleSystem::create("a.plist");
    EXPECT_TRUE(CCFileUtils::isPopupNotify()); // the alert setting is restored
    CCFileUtils::setPopupNotify(false);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(3u, s->getTexture()->getPixelsWide());
    EXPECT_TRUE(s->getOpacityModifyRGB());
    EXPECT_EQ(s->getTexture(), CCTextureCache::sharedTextureCache()->textureForKey(root.file("missing.png").c_str()));

    // Two lists in one folder without file names keep their own pictures.
    keys.erase("textureFileName");
    keys["textureImageData"] = base64(gzip(opaquePng(4, 4, 1, 2, 3)));
    writePlist("b.plist", keys);
    keys["textureImageData"] = base64(gzip(opaquePng(5, 5, 1, 2, 3)));
    writePlist("c.plist", keys);
    // If both lists were cached under one key, such as their folder, c would get the picture of b
    // and report 4 instead of 5.
    CCParticleSystem* b = CCParticleSystem::create("b.plist");
    CCParticleSystem* c = CCParticleSystem::create("c.plist");
    ASSERT_TRUE(b && c);
    EXPECT_EQ(4u, b->getTexture()->getPixelsWide());
    EXPECT_EQ(5u, c->getTexture()->getPixelsWide());
}

TEST_F(ParticleSystemTest, BadFilesGiveNull)
{
    LogCapture log;
    auto keys = gravityKeys();
    keys.erase("textureFileName");
    struct Case
    {
        const char* name;
        const char* key;
        std::string value;
    };
    // Each row spoils one key of a list that is otherwise good. The truncated stream keeps 20
    // bytes, enough for the 10-byte gzip header, so it fails while unpacking and not at the first
    // look.
    const Case cases[] = {
        {"emitter type 2", "emitterType", "2"},
        {"no texture at all", "textureImageData", ""},
        {"not base64", "textureImageData", "!!!!"},
        {"not compressed", "textureImageData", base64("plain bytes, not a gzip stream")},
        {"not an image", "textureImageData", base64(gzip("neither PNG nor JPEG"))},
        {"truncated stream", "textureImageData", base64(gzip(opaquePng(4, 4, 1, 2, 3)).substr(0, 20))},
        {"negative capacity", "maxParticles", "-5"},
        {"texture outside the game's folders", "textureFileName", "../../../../../etc/passwd"},
        {"texture climbing through a folder", "textureFileName", "a/../../../../../../../etc/hosts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = keys;
        // The good picture goes in before the row's own value. Rows about the picture then
        // overwrite it, and the others can fail only through the key they name.
        k["textureImageData"] = base64(gzip(opaquePng(2, 2, 1, 2, 3)));
        k[c.key] = c.value;
        writePlist("bad.plist", k);
        EXPECT_EQ(nullptr, CCParticleSystem::create("bad.plist"));
        // All rows share one list name, so a picture cached by one row could otherwise be found by
        // the next and hide its failure.
        CCTextureCache::sharedTextureCache()->removeAllTextures();
    }
    EXPECT_EQ(nullptr, CCParticleSystem::create("no/such.plist"));
    root.write("junk.plist", "this is not a property list");
    EXPECT_EQ(nullptr, CCParticleSystem::create("junk.plist"));
    // A null result does not tell why a file was refused; these texts show that the type and the
    // path were the reasons.
    EXPECT_TRUE(log.contains("emitterType"));
    EXPECT_TRUE(log.contains("outside the game's folders"));
}

} // namespace
