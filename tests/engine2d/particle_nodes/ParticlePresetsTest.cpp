/*
 * Checks the ready-made particle emitters against a table of the settings expected of each, read
 * back through the getters. presets() builds that table afresh on each call, and its rows carry
 * factories for their class, so one loop serves every emitter. The rows assume the 800 x 480
 * window that the fixture puts in place before a test body runs, since emitter positions derive
 * from its size. Two further cases emit real particles from snow and explosion.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CCLayer.h"
#include "CCParticleExplosion.h"
#include "CCParticleFire.h"
#include "CCParticleFireworks.h"
#include "CCParticleFlower.h"
#include "CCParticleGalaxy.h"
#include "CCParticleMeteor.h"
#include "CCParticleRain.h"
#include "CCParticleSmoke.h"
#include "CCParticleSnow.h"
#include "CCParticleSpiral.h"
#include "CCParticleSun.h"
#include "CCScene.h"
#include "DirectorHarness.h"
#include "ParticleTestFixture.h"

using namespace engine2d;

namespace {

// The window is 800 x 480 points.
class ParticlePresetsTest : public ParticleTest
{
protected:
    // As a member it is built before SetUp runs, so every emitter is created with this size in
    // force.
    DirectorHarness harness{800, 480};
};

// Expected values of one emitter. The two-number arrays hold a value and its variance, except
// gravity, pos and posVar, which hold x and y.
struct Preset
{
    const char* name;
    std::function<CCParticleSystemQuad*()> create;
    std::function<CCParticleSystemQuad*()> make; // constructed, not initialised
    unsigned int count;
    float gravity[2], speed[2], radial[2], tangential[2], angle[2];
    float pos[2], posVar[2], life[2], size[2];
    ccColor4F start, startVar, end, endVar;
    bool additive;
    float duration;
    float rate;
};

// Starts a row from zeroes and ties it to T through two factories. They capture nothing, so copies
// of the row stay usable after the function returns. The caller then overwrites every other field,
// count and duration included.
template <typename T> Preset preset(const char* name, unsigned count)
{
    Preset p = {};
    p.name = name;
    p.create = [] { return (CCParticleSystemQuad*)T::create(); };
    p.make = [] { return (CCParticleSystemQuad*)new T(); };
    p.count = count;
    p.duration = -1;
    return p;
}

std::vector<Preset> presets()
{
    std::vector<Preset> v;
    Preset p = preset<CCParticleFire>("fire", 250);
    // The braces build a complete new Preset before the assignment, so the name and the two
    // factories can be read from the old p and carried over. The last number is the rate that
    // keeps the pool full: 250 particles living 3 s each need 250 / 3, about 83 a second.
    p = {p.name, p.create, p.make, 250, {0, 0}, {60, 20}, {0, 0}, {0, 0}, {90, 10}, {400, 60}, {40, 20}, {3, 0.25f},
         {54, 10}, {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, -1, 250 / 3.0f};
    v.push_back(p);
    p = preset<CCParticleFireworks>("fireworks", 1500);
    p = {p.name, p.create, p.make, 1500, {0, -90}, {180, 50}, {0, 0}, {0, 0}, {90, 20}, {400, 240}, {0, 0},
         {3.5f, 1}, {8, 2}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f},
         {0.1f, 0.1f, 0.1f, 0.2f}, false, -1, 1500 / 3.5f};
    v.push_back(p);
    p = preset<CCParticleSun>("sun", 350);
    p = {p.name, p.create, p.make, 350, {0, 0}, {20, 5}, {0, 0}, {0, 0}, {90, 360}, {400, 240}, {0, 0}, {1, 0.5f},
         {30, 10}, {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, -1, 350};
    v.push_back(p);
    p = preset<CCParticleGalaxy>("galaxy", 200);
    p = {p.name, p.create, p.make, 200, {0, 0}, {60, 10}, {-80, 0}, {80, 0}, {90, 360}, {400, 240}, {0, 0}, {4, 1},
         {37, 10}, {0.12f, 0.25f, 0.76f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, -1, 50};
    v.push_back(p);
    p = preset<CCParticleFlower>("flower", 250);
    p = {p.name, p.create, p.make, 250, {0, 0}, {80, 10}, {-60, 0}, {15, 0}, {90, 360}, {400, 240}, {0, 0}, {4, 1},
         {30, 10}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, -1, 62.5f};
    v.push_back(p);
    p = preset<CCParticleMeteor>("meteor", 150);
    p = {p.name, p.create, p.make, 150, {-200, 200}, {15, 5}, {0, 0}, {0, 0}, {90, 360}, {400, 240}, {0, 0}, {2, 1},
         {60, 10}, {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, -1, 75};
    v.push_back(p);
    p = preset<CCParticleSpiral>("spiral", 500);
    // Only the colours vary here: speed, angle, life, size and position have zero variance, so the
    // particles differ in colour but not in path.
    p = {p.name, p.create, p.make, 500, {0, 0}, {150, 0}, {-380, 0}, {45, 0}, {90, 0}, {400, 240}, {0, 0}, {12, 0},
         {20, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, false,
         -1, 500 / 12.0f};
    v.push_back(p);
    p = preset<CCParticleExplosion>("explosion", 700);
    // This rate is count over duration, not count over life: 700 particles in 0.1 s is 7000 a
    // second, where 700 / 5 would give only 140.
    p = {p.name, p.create, p.make, 700, {0, 0}, {70, 40}, {0, 0}, {0, 0}, {90, 360}, {400, 240}, {0, 0}, {5, 2},
         {15, 10}, {0.7f, 0.1f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, false,
         0.1f, 700 / 0.1f};
    v.push_back(p);
    p = preset<CCParticleSmoke>("smoke", 200);
    p = {p.name, p.create, p.make, 200, {0, 0}, {25, 10}, {0, 0}, {0, 0}, {90, 5}, {400, 0}, {20, 0}, {4, 1},
         {60, 10}, {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, false, -1, 50};
    v.push_back(p);
    p = preset<CCParticleSnow>("snow", 700);
    // The position lies 10 points above the window and spreads 400 to either side of its middle,
    // covering 0 to 800. The rate is a fixed 10, where count over life would give about 15.6.
    p = {p.name, p.create, p.make, 700, {0, -1}, {5, 1}, {0, 1}, {0, 1}, {-90, 5}, {400, 490}, {400, 0}, {45, 15},
         {10, 5}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, false, -1, 10};
    v.push_back(p);
    p = preset<CCParticleRain>("rain", 1000);
    p = {p.name, p.create, p.make, 1000, {10, -10}, {130, 30}, {0, 1}, {0, 1}, {-90, 5}, {400, 480}, {400, 0},
         {4.5f, 0}, {4, 2}, {0.7f, 0.8f, 1, 1}, {0, 0, 0, 0}, {0.7f, 0.8f, 1, 0.5f}, {0, 0, 0, 0}, false, -1, 20};
    v.push_back(p);
    return v;
}

void expectColor(const ccColor4F& want, const ccColor4F& got)
{
    EXPECT_EQ(want.r, got.r);
    EXPECT_EQ(want.g, got.g);
    EXPECT_EQ(want.b, got.b);
    EXPECT_EQ(want.a, got.a);
}

TEST_F(ParticlePresetsTest, SettingsOfEveryPreset)
{
    for (const Preset& p : presets()) {
        SCOPED_TRACE(p.name);
        CCParticleSystemQuad* s = p.create();
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(p.count, s->getTotalParticles());
        EXPECT_EQ(kCCParticleModeGravity, s->getEmitterMode());
        EXPECT_EQ(kCCPositionTypeFree, s->getPositionType());
        EXPECT_FALSE(s->isAutoRemoveOnFinish());
        EXPECT_EQ(nullptr, s->getTexture());
        EXPECT_EQ(p.gravity[0], s->getGravity().x);
        EXPECT_EQ(p.gravity[1], s->getGravity().y);
        EXPECT_EQ(p.speed[0], s->getSpeed());
        EXPECT_EQ(p.speed[1], s->getSpeedVar());
        EXPECT_EQ(p.radial[0], s->getRadialAccel());
        EXPECT_EQ(p.radial[1], s->getRadialAccelVar());
        EXPECT_EQ(p.tangential[0], s->getTangentialAccel());
        EXPECT_EQ(p.tangential[1], s->getTangentialAccelVar());
        EXPECT_EQ(p.angle[0], s->getAngle());
        EXPECT_EQ(p.angle[1], s->getAngleVar());
        EXPECT_EQ(p.pos[0], s->getPosition().x);
        EXPECT_EQ(p.pos[1], s->getPosition().y);
        EXPECT_EQ(p.posVar[0], s->getPosVar().x);
        EXPECT_EQ(p.posVar[1], s->getPosVar().y);
        EXPECT_EQ(p.life[0], s->getLife());
        EXPECT_EQ(p.life[1], s->getLifeVar());
        EXPECT_EQ(p.size[0], s->getStartSize());
        EXPECT_EQ(p.size[1], s->getStartSizeVar());
        EXPECT_EQ(-1.0f, s->getEndSize());
        EXPECT_EQ(0.0f, s->getEndSizeVar());
        EXPECT_EQ(0.0f, s->getStartSpin());
        EXPECT_EQ(0.0f, s->getEndSpinVar());
        expectColor(p.start, s->getStartColor());
        expectColor(p.startVar, s->getStartColorVar());
        expectColor(p.end, s->getEndColor());
        expectColor(p.endVar, s->getEndColorVar());
        EXPECT_EQ(p.additive, s->isBlendAdditive());
        if (!p.additive) {
            EXPECT_EQ((GLenum)GL_ONE, s->getBlendFunc().src);
            EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, s->getBlendFunc().dst);
        }
        EXPECT_EQ(p.duration, s->getDuration());
        // The rate comes from a division and may differ in the last bits; the settings above are
        // compared exactly.
        EXPECT_FLOAT_EQ(p.rate, s->getEmissionRate());
    }
}

// Another count scales the emission rate, except for the fixed rates of
// snow and rain.
TEST_F(ParticlePresetsTest, OtherCountsScaleTheRate)
{
    for (const Preset& p : presets()) {
        SCOPED_TRACE(p.name);
        // make() returns an object whose one reference belongs to this test, so the release below
        // is needed. Initialising by hand is what allows a count other than the preset's own.
        CCParticleSystemQuad* s = p.make();
        ASSERT_TRUE(s->initWithTotalParticles(p.count * 2));
        // Wrapped in std::string because comparing two char pointers would compare addresses.
        bool fixed = std::string(p.name) == "snow" || std::string(p.name) == "rain";
        EXPECT_FLOAT_EQ(fixed ? p.rate : p.rate * 2, s->getEmissionRate());
        s->unscheduleUpdate();
        s->release();
    }
}

TEST_F(ParticlePresetsTest, PositionsComeFromTheWindowAtInit)
{
    // Created under the 480 high window, so its y is 480 + 10 and has to stay so after the resize;
    // the snow made at height 300 gets 310.
    CCParticleSnow* snow = CCParticleSnow::create();
    harness.view()->setDesignResolutionSize(400, 300, kResolutionShowAll);
    EXPECT_EQ(490.0f, snow->getPosition().y);
    EXPECT_EQ(310.0f, CCParticleSnow::create()->getPosition().y);
    harness.view()->setDesignResolutionSize(800, 480, kResolutionShowAll);

    // Snow starts above the top edge, across the whole width, and falls.
    ScriptedRandom::install({0, -1, 0});
    // The scripted -1 scales the x variance of 400 to -400, which from the emitter at x 400 is the
    // left edge of the window.
    snow->addParticle();
    const tCCParticle& f = snow->getParticles()[0];
    EXPECT_EQ(-400.0f, f.pos.x);
    EXPECT_LT(f.modeA.dir.y, 0.0f);
}

TEST_F(ParticlePresetsTest, ExplosionBurstsOnceAndLeaves)
{
    CCScene* scene = CCScene::create();
    harness.show(scene);
    CCParticleExplosion* e = CCParticleExplosion::create();
    e->setAutoRemoveOnFinish(true);
    scene->addChild(e);
    // Eight ticks are about 0.13 s, past the 0.1 s duration, so the emitter has filled its pool of
    // 700 and stopped.
    harness.ticks(8, 1.0 / 60);
    EXPECT_EQ(700u, e->getParticleCount());
    EXPECT_FALSE(e->isActive());
    // Keeps e readable after it has removed itself from the scene; the release at the end balances
    // it.
    e->retain();
    harness.ticks(60 * 6, 1.0 / 60); // every life is 5 s here
    EXPECT_EQ(0u, e->getParticleCount());
    EXPECT_EQ(nullptr, e->getParent());
    e->release();
}

} // namespace
