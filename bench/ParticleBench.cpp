// Speed of one simulation step of a full particle system, the per-frame cost
// of every effect on screen (no quads written: the bare simulation).
#include <benchmark/benchmark.h>

#include "CCParticleSystem.h"

USING_NS_CC;

static void BM_ParticleStep(benchmark::State& state)
{
    CCParticleSystem* s = new CCParticleSystem();
    s->initWithTotalParticles((unsigned int)state.range(0));
    s->unscheduleUpdate();
    s->setDuration(kCCParticleDurationInfinity);
    s->setLife(3);
    s->setLifeVar(1);
    s->setSpeed(60);
    s->setSpeedVar(20);
    s->setAngleVar(360);
    s->setRadialAccel(-10);
    s->setTangentialAccel(10);
    s->setStartColor(ccc4f(1, 0.5f, 0.2f, 1));
    s->setEndColor(ccc4f(0, 0, 0, 0));
    s->setStartSize(10);
    s->setEndSize(kCCParticleStartSizeEqualToEndSize);
    s->setEmissionRate((float)state.range(0) / 3);
    for (int i = 0; i < 600; i++) s->update(1.0f / 60);
    for (auto _ : state) {
        s->update(1.0f / 60);
        benchmark::DoNotOptimize(s->getParticleCount());
    }
    s->release();
}
BENCHMARK(BM_ParticleStep)->Arg(250)->Arg(1500);

BENCHMARK_MAIN();
