// Filling a particle batch node one system at a time: what adding S systems
// of P particles costs a batch made with the default room (it grows as it
// fills), against the anchor, the same systems added to a batch made with
// room for all of them first (no growth at all: what a careful engineer who
// knows the total would write). The making of either batch is timed with its
// additions: the roomy batch allocates and uploads its whole atlas there.
// Both in the same rounds, alternating which goes first; medians of the
// wall-clock time, us per system and the ratio printed. Linear filling keeps
// the ratio flat as S grows.
//
// Then systems of mixed z (z = i mod 7, each added among the others, not
// after them) at 1,000, 10,000 and 100,000 systems of one particle, against
// the same systems added in z order (each after the others): us per system
// and the ratio, which stays flat when a system added among the others moves
// no slices.
//
//   bench_particle_batch_fill [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCParticleBatchNode.h"
#include "CCParticleSystemQuad.h"

using namespace engine2d;

namespace {

std::vector<CCParticleSystemQuad*> makeSystems(CCTexture2D* tex, int count, unsigned int particles)
{
    std::vector<CCParticleSystemQuad*> out;
    for (int i = 0; i < count; i++) {
        CCParticleSystemQuad* s = new CCParticleSystemQuad();
        s->initWithTotalParticles(particles);
        s->setTexture(tex);
        out.push_back(s);
    }
    return out;
}

// The batch's making (its atlas allocated and uploaded with the room asked
// for) and the additions are timed; the systems are made before. The roomy
// batch's one allocation and upload is its share of the work the growing
// batch does in its growths.
// z: 0 for every system, or i mod 7 (mixed), or i * 7 / count (the same z
// values in order). The batch's first draw (which packs its slices) is timed
// with the additions.
double fill(CCTexture2D* tex, unsigned int room, int count, unsigned int particles, int zKind = 0)
{
    std::vector<CCParticleSystemQuad*> systems = makeSystems(tex, count, particles);
    bench::Stopwatch w;
    CCParticleBatchNode* batch = CCParticleBatchNode::createWithTexture(tex, room);
    batch->retain();
    for (int i = 0; i < count; i++) {
        const int z = zKind == 0 ? 0 : (zKind == 1 ? i % 7 : (int)((long long)i * 7 / count));
        batch->addChild(systems[i], z);
    }
    batch->visit();
    w.stop();
    batch->release();
    for (CCParticleSystemQuad* s : systems) {
        s->release();
    }
    return w.wallMs();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    struct Case
    {
        int systems;
        unsigned int particles;
    };
    const Case cases[] = {{100, 100}, {300, 100}, {1000, 50}, {2000, 50}};
    printf("%8s %10s %12s %12s %8s\n", "systems", "particles", "grown us/sys", "roomy us/sys", "ratio");
    for (const Case& c : cases) {
        std::vector<double> grown, roomy;
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < 2; k++) {
                const bool growFirst = r % 2 == 0;
                if ((k == 0) == growFirst) {
                    grown.push_back(fill(host.texture(), 500, c.systems, c.particles));
                } else {
                    roomy.push_back(fill(host.texture(), (unsigned int)c.systems * c.particles, c.systems,
                                         c.particles));
                }
                host.stepFrame();
            }
        }
        const double g = bench::median(grown) * 1000 / c.systems, a = bench::median(roomy) * 1000 / c.systems;
        printf("%8d %10u %12.1f %12.1f %8.2f\n", c.systems, c.particles, g, a, g / a);
        fflush(stdout);
    }

    printf("\n%8s %14s %14s %8s\n", "systems", "mixed z us/sys", "in order us/sys", "ratio");
    for (int count : {1000, 10000, 100000}) {
        std::vector<double> mixed, ordered;
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < 2; k++) {
                const bool mixedFirst = r % 2 == 0;
                if ((k == 0) == mixedFirst) {
                    mixed.push_back(fill(host.texture(), 500, count, 1, 1));
                } else {
                    ordered.push_back(fill(host.texture(), 500, count, 1, 2));
                }
                host.stepFrame();
            }
        }
        const double m = bench::median(mixed) * 1000 / count, o = bench::median(ordered) * 1000 / count;
        printf("%8d %14.2f %14.2f %8.2f\n", count, m, o, m / o);
        fflush(stdout);
    }
    return 0;
}
