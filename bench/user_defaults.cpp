// Per-call cost of the settings store's gets and sets with 1,000 and 16,000
// keys, against a fair anchor: a std::unordered_map<std::string,
// std::string> doing the same conversions by hand (an integer read with
// atoi from the stored text, written with "%d" into the stored text).
//
// Each round times a pass of calls over the keys in a shuffled order on each
// side (which side goes first alternates by round); the medians of the
// rounds are printed in ns per call, with the ratio store / anchor.
//
//   bench_user_defaults [rounds] [calls per round]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "BenchTiming.h"
#include "CCFileUtils.h"
#include "CCUserDefault.h"

using namespace engine2d;

namespace {

struct Anchor
{
    std::unordered_map<std::string, std::string> values;

    int getInteger(const char* key, int d)
    {
        auto it = values.find(key);
        return it == values.end() || it->second.empty() ? d : atoi(it->second.c_str());
    }
    void setInteger(const char* key, int v)
    {
        char text[16];
        snprintf(text, sizeof(text), "%d", v);
        values[key] = text;
    }
};

volatile long g_sink;

template <typename F> double nsPerCall(const std::vector<const char*>& order, F call)
{
    long sum = 0;
    bench::Stopwatch sw;
    for (size_t i = 0; i < order.size(); i++) sum += call(order[i], (int)i);
    sw.stop();
    g_sink = sum;
    return sw.wallNs() / (double)order.size();
}

void measure(unsigned keys, int rounds, size_t calls)
{
    CCUserDefault::purgeSharedUserDefault();
    remove(CCUserDefault::getXMLFilePath().c_str());
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    Anchor anchor;
    std::vector<std::string> names;
    for (unsigned i = 0; i < keys; i++) {
        names.push_back("setting" + std::to_string(i));
        ud->setIntegerForKey(names.back().c_str(), (int)i);
        anchor.setInteger(names.back().c_str(), (int)i);
    }
    std::mt19937 rng(keys);
    std::vector<const char*> order;
    while (order.size() < calls) {
        for (const std::string& n : names) order.push_back(n.c_str());
    }
    order.resize(calls);

    std::vector<double> get[2], set[2];
    for (int r = 0; r < rounds; r++) {
        std::shuffle(order.begin(), order.end(), rng);
        for (int k = 0; k < 2; k++) {
            const bool storeSide = (k + r) % 2 == 0;
            if (storeSide) {
                get[0].push_back(nsPerCall(order, [&](const char* key, int) { return ud->getIntegerForKey(key, -1); }));
                set[0].push_back(nsPerCall(order, [&](const char* key, int i) {
                    ud->setIntegerForKey(key, i);
                    return 0;
                }));
            } else {
                get[1].push_back(nsPerCall(order, [&](const char* key, int) { return anchor.getInteger(key, -1); }));
                set[1].push_back(nsPerCall(order, [&](const char* key, int i) {
                    anchor.setInteger(key, i);
                    return 0;
                }));
            }
        }
    }
    // The two sides hold the same values.
    for (const std::string& n : names) {
        if (ud->getIntegerForKey(n.c_str(), -1) != anchor.getInteger(n.c_str(), -2)) {
            fprintf(stderr, "the store and the anchor disagree on %s\n", n.c_str());
            exit(1);
        }
    }
    const double g0 = bench::median(get[0]), g1 = bench::median(get[1]);
    const double s0 = bench::median(set[0]), s1 = bench::median(set[1]);
    printf("%6u keys  get: store %8.1f ns  anchor %7.1f ns  ratio %5.2f   "
           "set: store %8.1f ns  anchor %7.1f ns  ratio %5.2f\n",
           keys, g0, g1, g0 / g1, s0, s1, s0 / s1);
    CCUserDefault::purgeSharedUserDefault();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    const size_t calls = argc > 2 ? (size_t)atol(argv[2]) : 20000;
    char dir[] = "/tmp/bench_user_defaults.XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    CCFileUtils::setWriteablePath((std::string(dir) + "/").c_str());
    printf("per call, median of %d interleaved rounds of %zu calls (integer get / set of a random key)\n", rounds,
           calls);
    for (unsigned keys : {1000u, 16000u}) measure(keys, rounds, calls);
    CCUserDefault::purgeSharedUserDefault();
    remove(CCUserDefault::getXMLFilePath().c_str());
    rmdir(dir);
    return 0;
}
