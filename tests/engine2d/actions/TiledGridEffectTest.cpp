/*
 * Drives tile-grid actions by hand on one node and compares the tiles they leave with the grid's
 * original ones. A test builds an action, run() starts it on the node and applies one time value,
 * and the grid the node then carries is read tile by tile; further update() calls move the same
 * action to other times. The 480 x 320 harness fixes the tile sizes behind the expected positions,
 * except where the shuffle test lays its own grid over a small texture. Random effects are pinned
 * by a seed or checked by properties that hold for any draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CCActionTiledGrid.h"
#include "CCNode.h"
#include "CCTexture2D.h"
#include "CCTiledGrid3D.h"
#include "DirectorHarness.h"

using namespace engine2d;

namespace {

bool isOff(const ccQuad3& q)
{
    ccQuad3 zero;
    memset(&zero, 0, sizeof(zero));
    return memcmp(&q, &zero, sizeof(q)) == 0;
}

bool isWhole(CCTiledGrid3D* g, const ccGridSize& pos)
{
    ccQuad3 a = g->tile(pos), b = g->originalTile(pos);
    return memcmp(&a, &b, sizeof(a)) == 0;
}

class TiledGridEffectTest : public ::testing::Test
{
protected:
    TiledGridEffectTest()
        : harness(480, 320)
    {
        node = CCNode::create();
    }

    // The start is what puts the action's grid on the node, so the grid is fetched only
    // afterwards. The result is null if that grid is not a tiled one. A later call may leave a
    // different grid on the node, so use the pointer from the latest call.
    CCTiledGrid3D* run(CCTiledGrid3DAction* a, float t)
    {
        a->startWithTarget(node);
        a->update(t);
        return dynamic_cast<CCTiledGrid3D*>(node->getGrid());
    }

    int offCount(CCTiledGrid3D* g)
    {
        int n = 0;
        const ccGridSize& s = g->getGridSize();
        for (int i = 0; i < s.x; ++i) {
            for (int j = 0; j < s.y; ++j) {
                n += isOff(g->tile(ccg(i, j)));
            }
        }
        return n;
    }

    DirectorHarness harness;
    CCNode* node;
};

TEST_F(TiledGridEffectTest, TurnOffTilesSwitchesAFloorOfTheCount)
{
    CCTurnOffTiles* off = CCTurnOffTiles::create(ccg(4, 3), 1);
    CCTiledGrid3D* g = run(off, 0);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(0, offCount(g));
    // The count is 12 * t rounded down: 0.5 gives 6, 0.99 gives 11.88 and so 11, and only 1
    // reaches 12.
    const float ts[] = {0.5f, 0.99f, 1.0f};
    const int counts[] = {6, 11, 12};
    for (int k = 0; k < 3; ++k) {
        off->update(ts[k]);
        EXPECT_EQ(counts[k], offCount(g)) << ts[k];
    }
    off->update(0);
    EXPECT_EQ(0, offCount(g));
}

// Seed 0 is applied at the start: the same order on every run, even after
// other users drew from the generator.
TEST_F(TiledGridEffectTest, TurnOffTilesRepeatsItsOrder)
{
    auto order = [&]() {
        rand();
        CCTurnOffTiles* off = CCTurnOffTiles::create(ccg(5, 4), 1);
        CCTiledGrid3D* g = run(off, 0);
        std::vector<int> seq;
        for (int k = 1; k <= 20; ++k) {
            off->update(k / 20.0f);
            for (int i = 0; i < 5; ++i) {
                for (int j = 0; j < 4; ++j) {
                    // Each tile is noted once, at the first step that finds it off. With 4 rows, i
                    // * 4 + j numbers the tiles 0 to 19 without a clash: tile (2, 3) is 11.
                    if (isOff(g->tile(ccg(i, j))) && std::find(seq.begin(), seq.end(), i * 4 + j) == seq.end()) {
                        seq.push_back(i * 4 + j);
                    }
                }
            }
        }
        return seq;
    };
    std::vector<int> a = order();
    std::vector<int> b = order();
    EXPECT_EQ(20u, a.size());
    EXPECT_EQ(a, b);
}

TEST_F(TiledGridEffectTest, ShuffleDrawsOncePerElement)
{
    CCShuffleTiles* s = CCShuffleTiles::create(3, ccg(2, 2), 1);
    srand(11);
    rand();
    int expected = rand();
    srand(11);
    int one[1] = {42};
    s->shuffle(one, 1);
    EXPECT_EQ(42, one[0]);
    EXPECT_EQ(expected, rand()) << "one draw for one element";

    // Lengths whose last index is below 0 leave the array alone.
    srand(11);
    int first = rand();
    srand(11);
    // 0 - 1 is -1, and 0xFFFFFFFF - 1 is -2 when read as an int. The array holds one element, so a
    // loop entered for either length could reach outside it.
    s->shuffle(one, 0);
    s->shuffle(one, 0xFFFFFFFFu);
    EXPECT_EQ(first, rand());

    int many[10];
    for (int i = 0; i < 10; ++i) many[i] = i;
    s->shuffle(many, 10);
    std::sort(many, many + 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i, many[i]);
}

// Lets a test choose the shuffled order.
class OrderedShuffle : public CCShuffleTiles
{
public:
    // Call only after the start: it writes into the order and tile arrays without checking that
    // they exist or are long enough, so order may hold at most one entry per tile. The deltas are
    // stored per tile and came from the old order, so they are worked out anew here.
    void setOrder(std::vector<int> order)
    {
        for (size_t k = 0; k < order.size(); ++k) m_pTilesOrder[k] = order[k];
        for (int i = 0; i < m_sGridSize.x; ++i)
            for (int j = 0; j < m_sGridSize.y; ++j) m_pTiles[i * m_sGridSize.y + j].delta = getDelta(ccg(i, j));
    }
};

TEST_F(TiledGridEffectTest, ShuffledTilesMoveByWholePointsToTheirPlaces)
{
    // A 2 x 2 grid over a 30 x 30 texture: a step of 15.
    CCTexture2D* tex = new CCTexture2D();
    std::vector<unsigned char> pixels(32 * 32 * 4, 0);
    ASSERT_TRUE(tex->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888, 32, 32, CCSize(30, 30)));
    CCTiledGrid3D* g = CCTiledGrid3D::create(ccg(2, 2), tex, false);
    tex->release();
    ASSERT_NE(nullptr, g);
    node->setGrid(g);
    g->setActive(true);
    // Lets the action take over this grid instead of making its own; the check on getGrid() after
    // the start depends on it.
    g->setReuseGrid(1);

    OrderedShuffle* s = new OrderedShuffle();
    ASSERT_TRUE(s->initWithSeed(5, ccg(2, 2), 1));
    s->autorelease();
    s->startWithTarget(node);
    ASSERT_EQ(g, node->getGrid());
    // Tile (0, 0) has index 0 and is sent to place 3, which is column 3 / 2 = 1, row 3 % 2 = 1: a
    // delta of (1, 1). Tile (1, 1) has index 3 and goes to place 0, a delta of (-1, -1).
    s->setOrder({3, 2, 1, 0});
    EXPECT_EQ(1, s->getDelta(ccg(0, 0)).x);
    EXPECT_EQ(1, s->getDelta(ccg(0, 0)).y);
    EXPECT_EQ(-1, s->getDelta(ccg(1, 1)).x);
    EXPECT_EQ(0, s->getDelta(ccg(5, 5)).x) << "outside the grid";

    // Half of the 15-point step is 7.5, cut to 7 whole points. The top-right corner starts at y =
    // 15, hence the subtraction.
    s->update(0.5f);
    EXPECT_FLOAT_EQ(7, g->tile(ccg(0, 0)).bl.x);
    EXPECT_FLOAT_EQ(7, g->tile(ccg(0, 0)).tr.y - 15);
    s->update(1);
    EXPECT_FLOAT_EQ(15, g->tile(ccg(0, 0)).bl.x);
    EXPECT_FLOAT_EQ(0, g->tile(ccg(1, 1)).bl.x);

    // A real shuffle: at the end every place is taken once.
    CCShuffleTiles* real = CCShuffleTiles::create(9, ccg(4, 3), 1);
    CCTiledGrid3D* g2 = run(real, 1);
    std::vector<std::pair<float, float>> places;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) places.push_back({g2->tile(ccg(i, j)).bl.x, g2->tile(ccg(i, j)).bl.y});
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places.end(), std::unique(places.begin(), places.end()));
    EXPECT_EQ(0, CCShuffleTiles::create(1, ccg(2, 2), 1)->getDelta(ccg(0, 0)).x) << "not started: no delta";
}

TEST_F(TiledGridEffectTest, FadeOutFamiliesDecideTileByTile)
{
    CCFadeOutTRTiles* tr = CCFadeOutTRTiles::create(ccg(4, 3), 1);
    CCTiledGrid3D* g = run(tr, 0);
    EXPECT_EQ(0, offCount(g));
    tr->update(0.5f);
    EXPECT_TRUE(isOff(g->tile(ccg(0, 0))));
    EXPECT_TRUE(isWhole(g, ccg(3, 2)));
    EXPECT_NEAR(0.397f, tr->testFunc(ccg(2, 1), 0.5f), 0.001f);
    // d is the share of its size the tile keeps. A tile is 480 / 4 = 120 wide, so each side moves
    // in by 60 * (1 - d), about 36 points; the height is 320 / 3, so the top comes down by about
    // 32.
    float d = tr->testFunc(ccg(2, 1), 0.5f);
    float shrink = 60 * (1 - d);
    EXPECT_NEAR(g->originalTile(ccg(2, 1)).bl.x + shrink, g->tile(ccg(2, 1)).bl.x, 1e-3);
    EXPECT_NEAR(g->originalTile(ccg(2, 1)).tr.y - 320.0f / 3 / 2 * (1 - d), g->tile(ccg(2, 1)).tr.y, 1e-3);
    tr->update(1);
    EXPECT_NEAR(0.133f, tr->testFunc(ccg(3, 2), 1), 0.001f);
    EXPECT_FALSE(isOff(g->tile(ccg(3, 2))));
    EXPECT_FALSE(isWhole(g, ccg(3, 2))) << "the top-right tile ends shrunk";

    CCFadeOutBLTiles* bl = CCFadeOutBLTiles::create(ccg(4, 3), 1);
    g = run(bl, 1);
    EXPECT_TRUE(isWhole(g, ccg(0, 0)));
    EXPECT_EQ(11, offCount(g));

    CCFadeOutDownTiles* down = CCFadeOutDownTiles::create(ccg(4, 3), 1);
    g = run(down, 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(isWhole(g, ccg(i, 0)));
    EXPECT_EQ(8, offCount(g));

    CCFadeOutUpTiles* up = CCFadeOutUpTiles::create(ccg(4, 3), 1);
    g = run(up, 0.01f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(isOff(g->tile(ccg(i, 0))));
    // Up shrinks vertically only.
    up->update(0.9f);
    ccQuad3 q = g->tile(ccg(1, 2)), o = g->originalTile(ccg(1, 2));
    ASSERT_FALSE(isWhole(g, ccg(1, 2)));
    EXPECT_FLOAT_EQ(o.bl.x, q.bl.x);
    EXPECT_GT(q.bl.y, o.bl.y);
}

TEST_F(TiledGridEffectTest, WavesJumpsAndSplits)
{
    // One jump at a quarter of the time is at the top of the sine, so the full height of 30 shows.
    // The sign follows the parity of column + row: (0, 0) and (1, 1) go up, (1, 0) and (2, 1) go
    // down.
    CCJumpTiles3D* jump = CCJumpTiles3D::create(1, 30, ccg(3, 2), 1);
    CCTiledGrid3D* g = run(jump, 0.25f);
    EXPECT_NEAR(30, g->tile(ccg(0, 0)).tr.z, 1e-4);
    EXPECT_NEAR(-30, g->tile(ccg(1, 0)).bl.z, 1e-4);
    EXPECT_NEAR(30, g->tile(ccg(1, 1)).br.z, 1e-4);
    jump->setAmplitudeRate(0.5f);
    jump->update(0.25f);
    EXPECT_NEAR(-15, g->tile(ccg(2, 1)).tl.z, 1e-4);

    CCWavesTiles3D* waves = CCWavesTiles3D::create(2, 10, ccg(3, 2), 1);
    g = run(waves, 0.1f);
    ccQuad3 o = g->originalTile(ccg(1, 1));
    // The phase comes from the bottom-left corner although the top-right one is checked. Tile (1,
    // 1) starts at (160, 160), which adds 3.2 to 0.4 pi and gives a height of about -9.7.
    float z = sinf(0.1f * 3.14159265f * 2 * 2 + (o.bl.y + o.bl.x) * .01f) * 10;
    EXPECT_NEAR(z, g->tile(ccg(1, 1)).tr.z, 1e-4);
    EXPECT_FLOAT_EQ(o.tr.x, g->tile(ccg(1, 1)).tr.x);

    // Neighbouring rows leave in opposite directions by the full width of 480: rows 0 and 2 to the
    // left, row 1 to the right.
    CCSplitRows* rows = CCSplitRows::create(3, 1);
    g = run(rows, 1);
    EXPECT_FLOAT_EQ(-480, g->tile(ccg(0, 0)).bl.x);
    EXPECT_FLOAT_EQ(480 + 480, g->tile(ccg(0, 1)).br.x);
    EXPECT_FLOAT_EQ(0, g->tile(ccg(0, 2)).tr.x);

    CCSplitCols* cols = CCSplitCols::create(3, 1);
    g = run(cols, 0.5f);
    EXPECT_FLOAT_EQ(-160, g->tile(ccg(0, 0)).bl.y);
    EXPECT_FLOAT_EQ(160, g->tile(ccg(1, 0)).bl.y);
    CCObject* copy = cols->copy();
    EXPECT_EQ(3, static_cast<CCSplitCols*>(copy)->getGridSize().x);
    copy->release();
}

// A range of 0 took rand() modulo 0, a division by zero: no offset now.
TEST_F(TiledGridEffectTest, ShakyAndShatteredTiles)
{
    CCShakyTiles3D* shaky = CCShakyTiles3D::create(4, false, ccg(5, 5), 1);
    CCTiledGrid3D* g = run(shaky, 0.3f);
    int lo = 0, hi = 0;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            ccQuad3 q = g->tile(ccg(i, j)), o = g->originalTile(ccg(i, j));
            // A range of 4 allows the eight whole offsets -4 to 3, so the two limits below differ.
            // The cast cuts toward zero, which hides a small rounding error: 3.00001 counts as 3.
            for (float d : {q.bl.x - o.bl.x, q.br.y - o.br.y, q.tr.x - o.tr.x}) {
                lo = std::min(lo, (int)d);
                hi = std::max(hi, (int)d);
            }
            EXPECT_FLOAT_EQ(o.tl.z, q.tl.z);
        }
    }
    EXPECT_GE(lo, -4);
    EXPECT_LE(hi, 3);

    g = run(CCShakyTiles3D::create(0, true, ccg(2, 2), 1), 0.3f);
    EXPECT_TRUE(isWhole(g, ccg(1, 1)));
    g = run(CCShatteredTiles3D::create(0, true, ccg(2, 2), 1), 0.3f);
    EXPECT_TRUE(isWhole(g, ccg(1, 1)));

    // Shattered once per object: a second start shows a fresh, whole grid.
    CCShatteredTiles3D* shattered = CCShatteredTiles3D::create(5, true, ccg(3, 3), 1);
    g = run(shattered, 0);
    bool moved = false;
    // A single tile may draw offsets of 0 and stay put, so the whole grid is searched for a moved
    // one.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) moved = moved || !isWhole(g, ccg(i, j));
    EXPECT_TRUE(moved);
    ccQuad3 kept = g->tile(ccg(1, 1));
    shattered->update(0.5f);
    ccQuad3 after = g->tile(ccg(1, 1));
    EXPECT_EQ(0, memcmp(&kept, &after, sizeof(kept))) << "later updates keep the places";
    // Copied after the first object has shattered: the copy must not inherit that this is already
    // done.
    CCShatteredTiles3D* copy = (CCShatteredTiles3D*)shattered->copy();
    g = run(shattered, 0.2f);
    EXPECT_TRUE(isWhole(g, ccg(1, 1)));
    g = run(copy, 0.2f);
    moved = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) moved = moved || !isWhole(g, ccg(i, j));
    EXPECT_TRUE(moved) << "a copy shatters again";
    copy->release();
}

} // namespace
