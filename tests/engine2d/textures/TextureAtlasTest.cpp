#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "CCGLExtensions.h"
#include "CCGLProgram.h"
#include "CCNotificationCenter.h"
#include "CCShaderCache.h"
#include "CCTextureAtlas.h"
#include "LogCapture.h"
#include "TextureTestFixture.h"

using namespace engine2d;

namespace {

// A quad carrying a letter in its first colour byte, covering the given
// square of the frame buffer in a colour taken from the texture's white.
ccV3F_C4B_T2F_Quad quad(char letter, float x = 0, float y = 0, float size = 0, ccColor4B c = {0, 0, 0, 255})
{
    ccV3F_C4B_T2F_Quad q = {};
    ccV3F_C4B_T2F* corners[] = {&q.tl, &q.bl, &q.tr, &q.br};
    float xs[] = {x, x, x + size, x + size};
    float ys[] = {y + size, y, y + size, y};
    for (int i = 0; i < 4; i++) {
        corners[i]->vertices = vertex3(xs[i], ys[i], 0);
        corners[i]->colors = c;
        corners[i]->texCoords = tex2(0.5f, 0.5f);
    }
    q.tl.colors.g = (GLubyte)letter; // the letter survives any colour
    return q;
}

class TextureAtlasTest : public TextureTest
{
protected:
    CCTextureAtlas* atlas(unsigned capacity)
    {
        CCTexture2D* white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("w.png", 2, 2, 255, 255, 255).c_str());
        return CCTextureAtlas::createWithTexture(white, capacity);
    }
    // The letters of the quads in use.
    std::string letters(CCTextureAtlas* a)
    {
        std::string s;
        ccV3F_C4B_T2F_Quad* q = a->getQuads();
        for (unsigned i = 0; i < a->getTotalQuads(); i++) {
            s += q[i].tl.colors.g ? (char)q[i].tl.colors.g : '.';
        }
        return s;
    }
    CCTextureAtlas* filled(const char* text)
    {
        CCTextureAtlas* a = atlas(8);
        for (const char* p = text; *p; p++) {
            ccV3F_C4B_T2F_Quad q = quad(*p);
            a->updateQuad(&q, (unsigned)(p - text));
        }
        return a;
    }
    void useProgram()
    {
        CCGLProgram* p = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor);
        p->use();
        p->setUniformForModelViewProjectionMatrix();
    }
};

TEST_F(TextureAtlasTest, QuadOperations)
{
    struct Case
    {
        const char* start;
        std::function<void(CCTextureAtlas*)> op;
        const char* result;
    } cases[] = {
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(0, 3); }, "BCDA"},
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(3, 0); }, "DABC"},
        {"ABCD", [](CCTextureAtlas* a) { a->insertQuadFromIndex(2, 2); }, "ABCD"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(1, 2, 3); }, "ADEBC"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(3, 2, 1); }, "ADEBC"},
        {"ABCDE", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(2, 1, 0); }, "CABDE"},
        {"ABC", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('X'); a->insertQuad(&q, 3); }, "ABCX"},
        {"ABC", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('X'); a->insertQuad(&q, 1); }, "AXBC"},
        {"ABCD", [](CCTextureAtlas* a) { a->removeQuadAtIndex(1); }, "ACD"},
        {"ABCDE", [](CCTextureAtlas* a) { a->removeQuadsAtIndex(1, 3); }, "AE"},
        {"AB", [](CCTextureAtlas* a) { ccV3F_C4B_T2F_Quad q = quad('F'); a->updateQuad(&q, 5); }, "AB...F"},
        {"ABCDE", [](CCTextureAtlas* a) { a->resizeCapacity(3); }, "ABC"},
        {"ABC", [](CCTextureAtlas* a) {
             a->moveQuadsFromIndex(1, 3);
             a->fillWithEmptyQuadsFromIndex(1, 2);
             a->increaseTotalQuadsWith(2);
         }, "A..BC"},
    };
    for (const Case& c : cases) {
        CCTextureAtlas* a = filled(c.start);
        c.op(a);
        EXPECT_EQ(c.result, letters(a)) << c.start << " -> " << c.result;
    }
}

TEST_F(TextureAtlasTest, CapacityZeroAndTheIndexPattern)
{
    CCTextureAtlas* a = atlas(0);
    ASSERT_NE(nullptr, a);
    a->drawQuads();
    EXPECT_TRUE(a->resizeCapacity(2));
    const GLushort expected[] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(expected[i], a->getIndices()[i]);
    }
}

TEST_F(TextureAtlasTest, CapacitiesPastTheLimitAreRefused)
{
    LogCapture log;
    EXPECT_EQ(nullptr, atlas(kCCTextureAtlasMaxQuads + 1));
    CCTextureAtlas* a = filled("AB");
    // Past what one draw names is taken: the atlas draws in runs.
    EXPECT_TRUE(a->resizeCapacity(kCCQuadsPerDraw + 1));
    EXPECT_FALSE(a->resizeCapacity(kCCTextureAtlasMaxQuads + 1));
    // Nothing is lost by the refusal.
    EXPECT_EQ((unsigned)kCCQuadsPerDraw + 1, a->getCapacity());
    EXPECT_EQ("AB", letters(a));
    EXPECT_TRUE(log.contains("passes the limit"));
}

TEST_F(TextureAtlasTest, DrawsTheAskedRangeAndUploadsChanges)
{
    CCTextureAtlas* a = atlas(8);
    const ccColor4B colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}};
    for (int i = 0; i < 5; i++) {
        ccV3F_C4B_T2F_Quad q = quad('A' + i, i * 20.0f, 10, 16, colours[i]);
        q.tl.colors = q.bl.colors;
        a->updateQuad(&q, i);
    }
    useProgram();
    unsigned draws = g_uNumberOfDraws;
    a->drawNumberOfQuads(2, 3);
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    // Quads 0 to 2 were not shown, so not uploaded: they stay marked.
    EXPECT_TRUE(a->isDirty());
    EXPECT_EQ(0u, a->getDirtyFrom());
    EXPECT_EQ(3u, a->getDirtyTo());
    for (int i = 0; i < 5; i++) {
        GLTestContext::Rgba shown = pixel(i * 20 + 8, 18);
        GLTestContext::Rgba c = {colours[i].r, colours[i].g, colours[i].b, 255};
        EXPECT_TRUE(colorNear(shown, i >= 3 ? c : kBlack, 0)) << "quad " << i;
    }
    GLTestContext::get().reset(0, 0, 0, 1);
    a->drawQuads();
    EXPECT_FALSE(a->isDirty());
    for (int i = 0; i < 5; i++) {
        GLTestContext::Rgba c = {colours[i].r, colours[i].g, colours[i].b, 255};
        EXPECT_TRUE(colorNear(pixel(i * 20 + 8, 18), c, 0)) << "quad " << i;
    }

    // A change after a draw shows in the next one.
    ccV3F_C4B_T2F_Quad moved = quad('Z', 100, 100, 16, {255, 255, 255, 255});
    moved.tl.colors = moved.bl.colors;
    a->updateQuad(&moved, 3);
    GLTestContext::get().reset(0, 0, 0, 1);
    a->drawNumberOfQuads(2, 3);
    EXPECT_TRUE(colorNear(pixel(108, 108), kWhite, 0));
    EXPECT_TRUE(colorNear(pixel(68, 18), kBlack, 0));
}

// Past kCCQuadsPerDraw quads the atlas draws in runs: any range, across any
// number of block boundaries, shows exactly its quads, one draw per block
// it touches, and a later draw of the first block alone is not disturbed.
TEST_F(TextureAtlasTest, RangesAcrossBlocksOfQuads)
{
    const unsigned int K = kCCQuadsPerDraw;
    CCTextureAtlas* a = atlas(3 * K + 5);
    ASSERT_NE(nullptr, a);
    // The index pattern repeats every block.
    for (unsigned int i = 0; i < 6; i++) {
        EXPECT_EQ(a->getIndices()[i], a->getIndices()[K * 6 + i]);
        EXPECT_EQ(a->getIndices()[i], a->getIndices()[2 * K * 6 + i]);
    }
    // Every quad off screen but for these, each on its own square.
    const unsigned int marked[] = {0, 1, K - 1, K, K + 1, 2 * K - 1, 2 * K, 3 * K, 3 * K + 4};
    const int n = sizeof(marked) / sizeof(marked[0]);
    ccV3F_C4B_T2F_Quad hidden = quad('.', -50, -50, 4, {255, 255, 255, 255});
    for (unsigned int i = 0; i < 3 * K + 5; i++) a->updateQuad(&hidden, i);
    for (int m = 0; m < n; m++) {
        ccV3F_C4B_T2F_Quad q = quad('A' + m, (float)(m % 5) * 24 + 4, (float)(m / 5) * 24 + 4, 16, {255, 255, 255, 255});
        q.tl.colors = q.bl.colors;
        a->updateQuad(&q, marked[m]);
    }
    struct Range
    {
        unsigned int start, count, draws;
    } ranges[] = {
        {0, 3 * K + 5, 4},     {0, K, 1},         {1, K, 2},     {K - 1, 2, 2},
        {K, K, 1},             {K + 1, 2 * K, 3}, {2 * K - 1, 2, 2}, {3 * K + 4, 1, 1},
        {K - 1, 2 * K + 2, 4}, {2, K - 3, 1},
    };
    useProgram();
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "quads " << r.start << " + " << r.count);
        GLTestContext::get().reset(0, 0, 0, 1);
        unsigned int draws = g_uNumberOfDraws;
        a->drawNumberOfQuads(r.count, r.start);
        EXPECT_EQ(draws + r.draws, g_uNumberOfDraws);
        for (int m = 0; m < n; m++) {
            bool in = marked[m] >= r.start && marked[m] < r.start + r.count;
            EXPECT_TRUE(colorNear(pixel((m % 5) * 24 + 12, (m / 5) * 24 + 12), in ? kWhite : kBlack, 0))
                << "quad " << marked[m];
        }
    }
}

// An atlas whose quads a test reads without marking them changed.
class PeekAtlas : public CCTextureAtlas
{
public:
    const ccV3F_C4B_T2F_Quad* peek() const { return m_pQuads; }
};

// Each way of changing quads, done between a whole draw and a draw of
// another range, shows in the next whole draw: the partial draw uploads only
// what it shows and leaves the rest of the change marked.
TEST_F(TextureAtlasTest, ChangesOutsideAPartialDrawShowInTheNextWholeDraw)
{
    // Quad i covers square i of the bottom row (14 x 14 pixels at x = 16 i)
    // in colour i.
    static const ccColor4B colours[] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                        {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
                                        {255, 255, 255, 255}, {128, 0, 0, 255}, {0, 128, 0, 255}};
    auto square = [](int i, int colour) {
        ccV3F_C4B_T2F_Quad q = quad('.', i * 16.0f + 1, 1, 14, colours[colour]);
        q.tl.colors = colours[colour];
        return q;
    };
    typedef std::function<void(CCTextureAtlas*)> Change;
    static ccV3F_C4B_T2F_Quad g = square(5, 8);
    struct Case
    {
        const char* name;
        Change change;
        unsigned int partialStart, partialCount;
    } cases[] = {
        {"updateQuad", [](CCTextureAtlas* a) { a->updateQuad(&g, 5); }, 0, 1},
        {"updateQuad, a later range", [](CCTextureAtlas* a) { a->updateQuad(&g, 5); }, 6, 2},
        {"insertQuad", [](CCTextureAtlas* a) { a->insertQuad(&g, 2); }, 0, 1},
        {"removeQuadAtIndex", [](CCTextureAtlas* a) { a->removeQuadAtIndex(2); }, 0, 1},
        {"removeQuadsAtIndex", [](CCTextureAtlas* a) { a->removeQuadsAtIndex(1, 2); }, 0, 1},
        {"insertQuadFromIndex", [](CCTextureAtlas* a) { a->insertQuadFromIndex(6, 2); }, 7, 1},
        {"moveQuadsFromIndex, a run", [](CCTextureAtlas* a) { a->moveQuadsFromIndex(5, 2, 1); }, 0, 1},
        {"moveQuadsFromIndex, the tail",
         [](CCTextureAtlas* a) {
             a->moveQuadsFromIndex(4, 5);
             a->increaseTotalQuadsWith(1);
             a->updateQuad(&g, 4);
         },
         0, 2},
        {"fillWithEmptyQuadsFromIndex", [](CCTextureAtlas* a) { a->fillWithEmptyQuadsFromIndex(3, 2); }, 0, 1},
        {"a write through getQuads", [](CCTextureAtlas* a) { a->getQuads()[5] = g; }, 0, 1},
        {"a write through getQuadsToChange", [](CCTextureAtlas* a) { a->getQuadsToChange(5, 1)[5] = g; }, 0, 4},
        {"a range inside the changes",
         [](CCTextureAtlas* a) {
             a->updateQuad(&g, 1);
             a->updateQuad(&g, 6);
         },
         3, 1},
        {"a range over their start",
         [](CCTextureAtlas* a) {
             a->updateQuad(&g, 1);
             a->updateQuad(&g, 6);
         },
         0, 3},
        {"a range over their end",
         [](CCTextureAtlas* a) {
             a->updateQuad(&g, 1);
             a->updateQuad(&g, 6);
         },
         5, 3},
    };
    CCTexture2D* white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("w.png", 2, 2, 255, 255, 255).c_str());
    useProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeekAtlas* a = new PeekAtlas();
        ASSERT_TRUE(a->initWithTexture(white, 9));
        a->autorelease();
        for (int i = 0; i < 8; i++) {
            ccV3F_C4B_T2F_Quad q = square(i, i);
            a->updateQuad(&q, (unsigned)i);
        }
        a->drawQuads();
        c.change(a);
        a->drawNumberOfQuads(c.partialCount, c.partialStart);
        GLTestContext::get().reset(0, 0, 0, 1);
        a->drawQuads();
        EXPECT_FALSE(a->isDirty());
        // Each square shows the last quad in use on it.
        std::vector<GLTestContext::Rgba> want(8, kBlack);
        for (unsigned int i = 0; i < a->getTotalQuads(); i++) {
            const ccV3F_C4B_T2F_Quad& q = a->peek()[i];
            if (q.tr.vertices.x == 0) continue; // an empty quad
            const ccColor4B& col = q.bl.colors;
            want[(size_t)(q.bl.vertices.x / 16)] = {col.r, col.g, col.b, 255};
        }
        for (int sq = 0; sq < 8; sq++) {
            EXPECT_TRUE(colorNear(pixel(sq * 16 + 8, 8), want[(size_t)sq], 0)) << "square " << sq;
        }
    }
}

// A script's handle to the quads reaches the first one and writes it
// without telling the atlas: while such a handle may exist the next draw
// still shows what it wrote.
TEST_F(TextureAtlasTest, WritesThroughAScriptsHandleShow)
{
    CCTextureAtlas* a = atlas(2);
    ccV3F_C4B_T2F_Quad q = quad('A', 10, 10, 20, {255, 0, 0, 255});
    q.tl.colors = q.bl.colors;
    a->updateQuad(&q, 0);
    ccV3F_C4B_T2F_Quad* handle = a->getQuads();
    a->getQuadsHolder();
    useProgram();
    a->drawQuads();
    EXPECT_TRUE(colorNear(pixel(20, 20), kRed, 0));
    ccColor4B blue = {0, 0, 255, 255};
    handle->tl.colors = handle->bl.colors = handle->tr.colors = handle->br.colors = blue;
    GLTestContext::get().reset(0, 0, 0, 1);
    a->drawQuads();
    EXPECT_TRUE(colorNear(pixel(20, 20), kBlue, 0));
}

// Random schedules of every change the atlas offers and of draws of random
// ranges, checked after every draw against a model of what the atlas holds:
// each quad is a square of the frame buffer in a colour (or an empty quad),
// and a draw shows, in every square, the last quad of its range there.
// The second atlas passes kCCQuadsPerDraw quads and works near both ends of
// its first block of quads and past it.
TEST_F(TextureAtlasTest, RandomChangesAndDrawsShowWhatTheAtlasHolds)
{
    struct MQuad
    {
        int square; // -1: an empty quad, drawn as nothing
        int colour;
    };
    static const ccColor4B palette[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                        {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}};
    const int kColours = sizeof(palette) / sizeof(palette[0]);
    // 8 x 8 squares of 16 pixels; the quad is 12 pixels inside it.
    auto make = [&](const MQuad& m) {
        if (m.square < 0) {
            ccV3F_C4B_T2F_Quad empty = {};
            return empty;
        }
        ccV3F_C4B_T2F_Quad q = quad('.', (m.square % 8) * 16.0f + 2, (m.square / 8) * 16.0f + 2, 12, palette[m.colour]);
        q.tl.colors = palette[m.colour];
        return q;
    };
    const unsigned int K = kCCQuadsPerDraw;
    struct Config
    {
        unsigned int capacity;
        std::vector<unsigned int> hot; // the indexes the schedule works at (all when empty)
    } configs[] = {
        {12, {}},
        {K + 8, {0, 1, 2, 3, K - 4, K - 3, K - 2, K - 1, K, K + 1, K + 2, K + 3, K + 4, K + 5, K + 6, K + 7}},
    };
    const unsigned int seeds[] = {1, 2, 3, 58};
    useProgram();
    for (const Config& cfg : configs) {
        for (unsigned int seed : seeds) {
            std::mt19937 rng(seed);
            auto below = [&](unsigned int n) { return n ? (unsigned int)(rng() % n) : 0u; };
            auto index = [&](unsigned int n) { // an index below n, at a hot place where there is one
                if (cfg.hot.empty() || n == 0) return below(n);
                std::vector<unsigned int> in;
                for (unsigned int h : cfg.hot) {
                    if (h < n) in.push_back(h);
                }
                return in.empty() ? below(n) : in[below((unsigned int)in.size())];
            };
            auto fresh = [&]() { return MQuad{(int)below(64), (int)below(kColours)}; };

            CCTextureAtlas* a = atlas(cfg.capacity);
            ASSERT_NE(nullptr, a);
            unsigned int capacity = cfg.capacity;
            std::vector<MQuad> model(capacity, MQuad{-1, 0});
            unsigned int total = 0;
            ccV3F_C4B_T2F_Quad* handle = NULL; // a script's handle to quad 0
            std::vector<std::string> schedule;
            auto log = [&](const std::string& s) { schedule.push_back(s); };
            auto put = [&](std::vector<MQuad>& m, unsigned int to, const std::vector<MQuad>& from, unsigned int at,
                           unsigned int n) {
                std::vector<MQuad> tmp(from.begin() + at, from.begin() + at + n);
                std::copy(tmp.begin(), tmp.end(), m.begin() + to);
            };

            for (int step = 0; step < 160; step++) {
                ccV3F_C4B_T2F_Quad q;
                MQuad mq = fresh();
                q = make(mq);
                unsigned int op = below(14);
                std::ostringstream say;
                if (op == 0) {
                    unsigned int i = index(capacity);
                    a->updateQuad(&q, i);
                    model[i] = mq;
                    total = std::max(total, i + 1);
                    say << "updateQuad " << i;
                } else if (op == 1 && total < capacity) {
                    unsigned int i = index(total + 1);
                    a->insertQuad(&q, i);
                    // Only the quads in use move up.
                    for (unsigned int k = total; k > i; k--) model[k] = model[k - 1];
                    model[i] = mq;
                    total++;
                    say << "insertQuad " << i;
                } else if (op == 2 && total > 0) {
                    unsigned int from = index(total), to = index(total);
                    a->insertQuadFromIndex(from, to);
                    MQuad moved = model[from];
                    model.erase(model.begin() + from);
                    model.insert(model.begin() + to, moved);
                    say << "insertQuadFromIndex " << from << " " << to;
                } else if (op == 3 && total > 0) {
                    unsigned int i = index(total);
                    a->removeQuadAtIndex(i);
                    put(model, i, model, i + 1, total - 1 - i);
                    total--;
                    say << "removeQuadAtIndex " << i;
                } else if (op == 4 && total > 0) {
                    unsigned int i = index(total), amount = below(std::min(3u, total - i) + 1);
                    a->removeQuadsAtIndex(i, amount);
                    put(model, i, model, i + amount, total - i - amount);
                    total -= amount;
                    say << "removeQuadsAtIndex " << i << " " << amount;
                } else if (op == 5 && total > 0) {
                    unsigned int from = index(total);
                    unsigned int amount = 1 + below(std::min(3u, total - from));
                    unsigned int to = index(total - amount + 1);
                    a->moveQuadsFromIndex(from, amount, to);
                    std::vector<MQuad> run(model.begin() + from, model.begin() + from + amount);
                    model.erase(model.begin() + from, model.begin() + from + amount);
                    model.insert(model.begin() + to, run.begin(), run.end());
                    say << "moveQuadsFromIndex " << from << " " << amount << " " << to;
                } else if (op == 6) {
                    unsigned int from = index(total + 1);
                    unsigned int room = capacity - (total - from);
                    unsigned int to = index(room + 1);
                    a->moveQuadsFromIndex(from, to);
                    put(model, to, model, from, total - from);
                    say << "moveQuadsFromIndex " << from << " -> " << to;
                } else if (op == 7) {
                    unsigned int i = index(capacity), amount = below(std::min(3u, capacity - i) + 1);
                    a->fillWithEmptyQuadsFromIndex(i, amount);
                    for (unsigned int k = i; k < i + amount; k++) model[k] = MQuad{-1, 0};
                    say << "fillWithEmptyQuadsFromIndex " << i << " " << amount;
                } else if (op == 8) {
                    unsigned int i = index(capacity);
                    a->getQuads()[i] = q;
                    model[i] = mq;
                    say << "getQuads()[" << i << "] =";
                } else if (op == 9) {
                    unsigned int i = index(capacity);
                    a->getQuadsToChange(i, 1)[i] = q;
                    model[i] = mq;
                    say << "getQuadsToChange(" << i << ", 1) =";
                } else if (op == 10) {
                    if (!handle) {
                        handle = a->getQuads();
                        a->getQuadsHolder();
                        say << "take a handle";
                    } else {
                        *handle = q;
                        model[0] = mq;
                        say << "write through the handle";
                    }
                } else if (op == 11 && below(4) == 0) {
                    // Another capacity near the first: the array moves, the
                    // handle goes, the buffers are made anew.
                    unsigned int n = cfg.capacity - 4 + below(9);
                    ASSERT_TRUE(a->resizeCapacity(n));
                    model.resize(n, MQuad{-1, 0});
                    capacity = n;
                    total = std::min(total, n);
                    handle = NULL;
                    say << "resizeCapacity " << n;
                } else if (op == 12) {
                    if (below(2)) {
                        a->removeAllQuads();
                        total = 0;
                        say << "removeAllQuads";
                    } else {
                        unsigned int amount = below(capacity - total + 1);
                        a->increaseTotalQuadsWith(amount);
                        total += amount;
                        say << "increaseTotalQuadsWith " << amount;
                    }
                } else {
                    // A draw: the quads in use, or any range of the capacity.
                    unsigned int start = 0, n = total;
                    bool whole = below(3) == 0;
                    if (!whole) {
                        start = index(capacity);
                        unsigned int end = start + 1 + index(capacity - start);
                        n = end - start;
                    }
                    GLTestContext::get().reset(0, 0, 0, 1);
                    if (whole) {
                        a->drawQuads();
                    } else {
                        a->drawNumberOfQuads(n, start);
                    }
                    say << "draw " << start << " + " << n;
                    log(say.str());
                    ASSERT_EQ(total, a->getTotalQuads());
                    std::vector<int> expected(64, -1);
                    for (unsigned int k = start; k < start + n; k++) {
                        if (model[k].square >= 0) expected[(size_t)model[k].square] = model[k].colour;
                    }
                    std::vector<uint8_t> frame = GLTestContext::get().readPixels(0, 0, 128, 128);
                    for (int sq = 0; sq < 64; sq++) {
                        int x = (sq % 8) * 16 + 8, y = (sq / 8) * 16 + 8;
                        const uint8_t* px = &frame[((size_t)y * 128 + x) * 4];
                        GLTestContext::Rgba seen = {px[0], px[1], px[2], px[3]};
                        GLTestContext::Rgba want = kBlack;
                        if (expected[(size_t)sq] >= 0) {
                            const ccColor4B& c = palette[expected[(size_t)sq]];
                            want = {c.r, c.g, c.b, 255};
                        }
                        if (!(seen == want)) {
                            std::ostringstream all;
                            for (const std::string& line : schedule) all << "  " << line << "\n";
                            FAIL() << "capacity " << cfg.capacity << ", seed " << seed << ", step " << step
                                   << ": square " << sq << " shows " << seen << ", the atlas holds " << want
                                   << "\nschedule:\n" << all.str();
                        }
                    }
                    continue;
                }
                if (!say.str().empty()) log(say.str());
            }
        }
    }
}

// An atlas that tells its buffer names.
class NamedAtlas : public CCTextureAtlas
{
public:
    GLuint vertexBuffer() const { return m_pBuffersVBO[0]; }
    GLuint indexBuffer() const { return m_pBuffersVBO[1]; }
};

TEST_F(TextureAtlasTest, ForegroundNotificationReplacesTheGLObjects)
{
    NamedAtlas* a = new NamedAtlas();
    CCTexture2D* white = CCTextureCache::sharedTextureCache()->addImage(writeSolidPng("w.png", 2, 2, 255, 255, 255).c_str());
    ASSERT_TRUE(a->initWithTexture(white, 8));
    a->autorelease();
    const char text[] = "AB";
    for (unsigned i = 0; text[i]; i++) {
        ccV3F_C4B_T2F_Quad q = quad(text[i]);
        a->updateQuad(&q, i);
    }
    a->drawQuads();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The atlas's own buffer names before and after: atlases of earlier
    // tests still alive in the process get the notification too, and make
    // names of their own anew.
    const GLuint before[] = {a->vertexBuffer(), a->indexBuffer()};
    for (GLuint n : before) EXPECT_TRUE(glIsBuffer(n));
    CCNotificationCenter::sharedNotificationCenter()->postNotification("event_come_to_foreground");
    const GLuint after[] = {a->vertexBuffer(), a->indexBuffer()};
    std::set<GLuint> names(before, before + 2);
    names.insert(after, after + 2);
    std::vector<GLuint> live;
    for (GLuint n : names) {
        if (glIsBuffer(n)) live.push_back(n);
    }
    // As many buffers as before: the replaced ones were deleted.
    EXPECT_EQ(2u, live.size());
    for (GLuint n : after) EXPECT_TRUE(glIsBuffer(n));
    EXPECT_TRUE(a->isDirty());
    useProgram();
    a->drawQuads();
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
}

TEST_F(TextureAtlasTest, IndexPreconditionsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCTextureAtlas* a = filled("AB");
    ccV3F_C4B_T2F_Quad q = quad('X');
    EXPECT_DEATH(a->updateQuad(&q, 8), "index < m_uCapacity");
    EXPECT_DEATH(a->removeQuadAtIndex(2), "index < m_uTotalQuads");
    EXPECT_DEATH(a->insertQuadFromIndex(0, 2), "newIndex >= 0 && newIndex < m_uTotalQuads");
}


// Every atlas draws its change counts from one 32-bit sequence; an owner
// relies on its quad only while the count it took stands. Atlases whose
// quads change every frame without owners (particles) must not use the
// sequence up, or it would come round to a count an owner holds.
TEST_F(TextureAtlasTest, ChangesNobodyTookACountOfDoNotUseUpTheCounts)
{
    CCTextureAtlas* owned = filled("ab");
    const unsigned n = owned->getChangeCount();
    EXPECT_TRUE(owned->isOwnQuadKept(n, 1));

    CCTextureAtlas* stream = filled("xyz");
    ccV3F_C4B_T2F_Quad q = quad('s');
    for (int i = 0; i < 100000; i++) {
        *stream->getQuadsToChange(i % 3, 1) = q;
        stream->updateQuad(&q, (unsigned)(i % 3));
    }
    EXPECT_EQ("sss", letters(stream));
    EXPECT_TRUE(owned->isOwnQuadKept(n, 1)) << "changes of another atlas";
    CCTextureAtlas* later = atlas(2);
    EXPECT_LT(later->getChangeCount() - n, 10u) << "the sequence moved for counts nobody took";

    // A change after a taken count replaces it, and the next changes, taken
    // or not, never bring it back.
    owned->updateQuad(&q, 0);
    EXPECT_FALSE(owned->isOwnQuadKept(n, 1));
    owned->updateQuad(&q, 0);
    EXPECT_FALSE(owned->isOwnQuadKept(n, 1));
    const unsigned m = owned->getChangeCount();
    EXPECT_NE(n, m);
    EXPECT_TRUE(owned->isOwnQuadKept(m, 1));
    owned->removeAllQuads();
    EXPECT_FALSE(owned->isOwnQuadKept(m, 1));
    EXPECT_FALSE(owned->isOwnQuadKept(n, 1));
}

} // namespace
