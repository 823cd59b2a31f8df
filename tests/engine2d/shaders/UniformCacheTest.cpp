// The uniform cache against the map of byte strings it replaced: the same
// answers (send or skip) on seeded runs of uniform updates, and the cases
// that matter spelled out.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "CCUniformCache.h"

using engine2d::CCUniformCache;

namespace {

// The former cache: one byte string per location, compared whole.
class MapCache
{
public:
    bool update(GLint location, const void* data, unsigned int bytes)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        auto it = m_cache.find(location);
        if (it == m_cache.end()) {
            m_cache[location].assign(p, p + bytes);
            return true;
        }
        if (it->second.size() == bytes && (bytes == 0 || memcmp(it->second.data(), p, bytes) == 0)) {
            return false;
        }
        it->second.assign(p, p + bytes);
        return true;
    }

private:
    std::map<GLint, std::vector<unsigned char> > m_cache;
};

TEST(UniformCacheTest, SendsOnlyWhatChanged)
{
    CCUniformCache c;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    EXPECT_TRUE(c.update(3, m, sizeof(m)));   // first value
    EXPECT_FALSE(c.update(3, m, sizeof(m)));  // the same again
    m[13] = 7;
    EXPECT_TRUE(c.update(3, m, sizeof(m)));   // last word changed
    EXPECT_FALSE(c.update(3, m, sizeof(m)));
    EXPECT_TRUE(c.update(3, m, 48));          // another length
    EXPECT_TRUE(c.update(4, m, sizeof(m)));   // another location keeps its own
    EXPECT_FALSE(c.update(3, m, 48));
    float negZero = -0.0f, zero = 0.0f;
    EXPECT_TRUE(c.update(5, &zero, 4));
    EXPECT_TRUE(c.update(5, &negZero, 4));    // bytes, not values
    EXPECT_TRUE(c.update(6, NULL, 0));
    EXPECT_FALSE(c.update(6, NULL, 0));
    c.clear();
    EXPECT_TRUE(c.update(3, m, 48));
}

TEST(UniformCacheTest, AnswersAsTheMapOnSeededRuns)
{
    const unsigned lengths[] = {0, 1, 3, 4, 8, 9, 16, 63, 64, 65, 128};
    for (unsigned seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        CCUniformCache cache;
        MapCache reference;
        std::map<GLint, std::vector<unsigned char> > last;
        for (int step = 0; step < 3000; step++) {
            GLint location = (GLint)(rng() % 7) - 1;
            std::vector<unsigned char> v;
            std::vector<unsigned char>& prev = last[location];
            switch (rng() % 4) {
            case 0: v = prev; break; // a repeat
            case 1:                  // one byte changed
                v = prev;
                if (!v.empty()) v[rng() % v.size()] ^= (unsigned char)(1 + rng() % 255);
                break;
            default: // a fresh value over a small alphabet, so prefixes often match
                v.resize(lengths[rng() % (sizeof(lengths) / sizeof(lengths[0]))]);
                for (unsigned char& b : v) b = (unsigned char)(rng() % 3);
                break;
            }
            prev = v;
            ASSERT_EQ(reference.update(location, v.data(), (unsigned)v.size()),
                      cache.update(location, v.data(), (unsigned)v.size()))
                << "seed " << seed << " step " << step;
        }
    }
}

} // namespace
