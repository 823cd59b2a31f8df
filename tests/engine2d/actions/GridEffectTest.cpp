/*
 * Checks the meshes that the 3D grid actions (waves, ripple, lens, flips, liquid, twirl, shaky and
 * page turn) leave on a node. The fixture sets up a 480 x 320 harness and one node; run() starts
 * an action on that node, jumps to a chosen progress and hands back the node's grid. The tests
 * then compare vertex() with originalVertex() or with worked numbers, which depend on the harness
 * size divided by the grid size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "CCActionGrid3D.h"
#include "CCActionPageTurn3D.h"
#include "CCGrid3D.h"
#include "CCNode.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class GridEffectTest : public ::testing::Test
{
protected:
    GridEffectTest()
        : harness(480, 320)
    {
        node = CCNode::create();
    }

    // Drives an action by hand, without an action manager or a clock, so t is the progress itself.
    // The start has to come first, because it binds the action to the node whose grid is read
    // afterwards. The result is null when the node has no grid or one of another type.
    CCGrid3D* run(CCGrid3DAction* a, float t)
    {
        a->startWithTarget(node);
        a->update(t);
        return dynamic_cast<CCGrid3D*>(node->getGrid());
    }

    DirectorHarness harness;
    CCNode* node;
};

// Step 20 x 20: vertex (5, 5) is at (100, 100).
TEST_F(GridEffectTest, Waves3DAddsDepthAndLogsEveryOffset)
{
    LogCapture log;
    CCWaves3D* w = CCWaves3D::create(5, 40, ccg(24, 16), 1);
    CCGrid3D* g = run(w, 0);
    ASSERT_NE(nullptr, g);
    // At progress 0 the wave depends on the position alone: sin((100 + 100) * 0.01) * 40 = 36.37.
    ccVertex3F v = g->vertex(ccg(5, 5));
    EXPECT_NEAR(36.37f, v.z, 0.01f);
    EXPECT_FLOAT_EQ(100, v.x);
    EXPECT_EQ(25u * 17u, log.count()) << "one line per vertex";
    EXPECT_TRUE(log.contains("v.z offset is 36.37"));

    w->setAmplitude(20);
    w->setAmplitudeRate(0.5f);
    w->update(0);
    // Half the amplitude at half the rate gives a quarter. The offset is taken from the original
    // mesh; added to the previous one it would be 45.46.
    EXPECT_NEAR(36.37f / 4, g->vertex(ccg(5, 5)).z, 0.01f);

    // A copy starts again at rate 1.
    CCWaves3D* copy = (CCWaves3D*)w->copy();
    EXPECT_FLOAT_EQ(1, copy->getAmplitudeRate());
    EXPECT_FLOAT_EQ(20, copy->getAmplitude());
    copy->release();
}

// Step 10 x 10: vertex (3, 4) is 50 points from the origin.
TEST_F(GridEffectTest, RippleAndLensAroundAPoint)
{
    CCRipple3D* r = CCRipple3D::create(CCPoint(0, 0), 100, 1, 10, ccg(48, 32), 1);
    CCGrid3D* g = run(r, 0);
    ASSERT_NE(nullptr, g);
    // The distance 50 is half the radius, so the wave is damped by 0.5 squared: sin(50 * 0.1) * 10
    // * 0.25 = -2.397.
    EXPECT_NEAR(-2.397f, g->vertex(ccg(3, 4)).z, 0.001f);
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(10, 0)).z) << "at the radius: unchanged";
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(8, 8)).z);

    CCLens3D* lens = CCLens3D::create(CCPoint(0, 0), 100, ccg(48, 32), 1);
    EXPECT_FLOAT_EQ(0.7f, lens->getLensEffect());
    g = run(lens, 0.3f);
    // Half the radius, raised to the lens strength: 100 * 0.5^0.7 = 61.56, and 61.56 * 0.7 =
    // 43.09.
    EXPECT_NEAR(43.09f, g->vertex(ccg(3, 4)).z, 0.01f);
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(0, 0)).z) << "the centre has no direction";

    // Not dirty: neither a new strength nor the same position recompute.
    g->setVertex(ccg(3, 4), vertex3(0, 0, 0));
    lens->setLensEffect(0.2f);
    lens->setPosition(CCPoint(0, 0));
    // A recomputed mesh would lift the vertex that was just set to 0, so reading 0 shows that
    // nothing was rebuilt.
    lens->update(0.5f);
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(3, 4)).z);
    lens->setPosition(CCPoint(30, 40));
    lens->update(0.5f);
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(3, 4)).z) << "now the centre";
    EXPECT_GT(g->vertex(ccg(0, 0)).z, 0);

    CCLens3D* copy = (CCLens3D*)lens->copy();
    // The copy is back at the default strength, although the original now has 0.2; the position is
    // carried over.
    EXPECT_FLOAT_EQ(0.7f, copy->getLensEffect());
    EXPECT_FLOAT_EQ(30, copy->getPosition().x);
    copy->release();
}

TEST_F(GridEffectTest, FlipsTurnTheEdgesOver)
{
    CCFlipX3D* flip = CCFlipX3D::create(1);
    CCGrid3D* g = run(flip, 0.5f);
    ASSERT_NE(nullptr, g);
    // Half way the page has turned by 90 degrees, and x follows the cosine of half that angle: 480
    // * cos(45) = 339.41 for one edge and 480 - 339.41 = 140.59 for the other. The depth is a
    // quarter of the width, 120, with opposite signs on the two edges.
    EXPECT_NEAR(140.59f, g->vertex(ccg(0, 0)).x, 0.01f);
    EXPECT_FLOAT_EQ(120, g->vertex(ccg(0, 1)).z);
    EXPECT_NEAR(339.41f, g->vertex(ccg(1, 0)).x, 0.01f);
    EXPECT_FLOAT_EQ(-120, g->vertex(ccg(1, 1)).z);
    flip->update(1);
    EXPECT_NEAR(480, g->vertex(ccg(0, 0)).x, 1e-3);
    EXPECT_NEAR(0, g->vertex(ccg(1, 0)).x, 1e-3);

    CCFlipY3D* flipY = CCFlipY3D::create(1);
    g = run(flipY, 0.5f);
    EXPECT_NEAR(320 - 320 * cosf(0.78539816f), g->vertex(ccg(0, 0)).y, 0.01f);
    EXPECT_FLOAT_EQ(80, g->vertex(ccg(1, 0)).z);
    EXPECT_NEAR(320 * cosf(0.78539816f), g->vertex(ccg(1, 1)).y, 0.01f);
    CCObject* copy = flipY->copy();
    EXPECT_NE(nullptr, dynamic_cast<CCFlipY3D*>(copy));
    copy->release();
}

TEST_F(GridEffectTest, LiquidWavesAndTwirl)
{
    // With a single cell along an axis each vertex lies on the border, which the liquid leaves
    // alone, so the whole mesh keeps its x.
    for (ccGridSize size : {ccg(1, 1), ccg(1, 4), ccg(4, 1)}) {
        CCGrid3D* g = run(CCLiquid::create(3, 50, size, 1), 0.3f);
        ASSERT_NE(nullptr, g);
        for (int i = 0; i <= size.x; ++i) {
            for (int j = 0; j <= size.y; ++j) {
                EXPECT_FLOAT_EQ(g->originalVertex(ccg(i, j)).x, g->vertex(ccg(i, j)).x);
            }
        }
    }
    CCGrid3D* g = run(CCLiquid::create(1, 10, ccg(4, 4), 1), 0.3f);
    EXPECT_FLOAT_EQ(0, g->vertex(ccg(0, 2)).x) << "the border stays";
    EXPECT_NE(g->originalVertex(ccg(2, 2)).x, g->vertex(ccg(2, 2)).x);

    // Horizontal waves use the x that the vertical ones moved.
    CCWaves* waves = CCWaves::create(1, 10, true, true, ccg(4, 4), 1);
    g = run(waves, 0.1f);
    // The vertex starts at (120, 160). Its x becomes 120 + sin(0.628 + 1.6) * 10 = 127.9, then y
    // becomes 160 + sin(0.628 + 1.279) * 10 = 169.4. The unmoved x would give 169.7, far outside
    // the tolerance.
    ccVertex3F o = g->originalVertex(ccg(1, 2));
    float phase = 0.1f * 3.14159265f * 2;
    float x = o.x + sinf(phase + o.y * .01f) * 10;
    float y = o.y + sinf(phase + x * .01f) * 10;
    EXPECT_NEAR(x, g->vertex(ccg(1, 2)).x, 1e-3);
    EXPECT_NEAR(y, g->vertex(ccg(1, 2)).y, 1e-3);

    CCTwirl* twirl = CCTwirl::create(CCPoint(100, 50), 2, 5, ccg(4, 4), 1);
    g = run(twirl, 0.3f);
    // The middle is meant by grid index: (2, 2) lies at (240, 160), not at the twirl's position
    // (100, 50).
    EXPECT_FLOAT_EQ(g->originalVertex(ccg(2, 2)).x, g->vertex(ccg(2, 2)).x) << "the middle never turns";
    EXPECT_FLOAT_EQ(g->originalVertex(ccg(2, 2)).y, g->vertex(ccg(2, 2)).y);
    CCPoint c(100, 50);
    auto dist = [&](int i, int j) {
        ccVertex3F v = g->vertex(ccg(i, j));
        return std::hypot(v.x - c.x, v.y - c.y);
    };
    auto odist = [&](int i, int j) {
        ccVertex3F v = g->originalVertex(ccg(i, j));
        return std::hypot(v.x - c.x, v.y - c.y);
    };
    EXPECT_NEAR(odist(0, 0), dist(0, 0), 1e-2) << "a turn about the position";
    EXPECT_NE(g->originalVertex(ccg(0, 0)).x, g->vertex(ccg(0, 0)).x);
}

// A range of 0 took rand() modulo 0, a division by zero: no offset now.
TEST_F(GridEffectTest, ShakyOffsetsStayInRangeAndRangeZeroKeepsTheMesh)
{
    CCShaky3D* shaky = CCShaky3D::create(1, true, ccg(6, 6), 1);
    CCGrid3D* g = run(shaky, 0.5f);
    ASSERT_NE(nullptr, g);
    bool sawMinusOne = false;
    for (int i = 0; i <= 6; ++i) {
        for (int j = 0; j <= 6; ++j) {
            ccVertex3F v = g->vertex(ccg(i, j));
            ccVertex3F o = g->originalVertex(ccg(i, j));
            for (float d : {v.x - o.x, v.y - o.y, v.z - o.z}) {
                // Range 1 yields -1 or 0 but not 1, because a remainder of 2 * range, less the
                // range, stops one short of the upper end.
                EXPECT_TRUE(d == -1 || d == 0) << d;
                sawMinusOne = sawMinusOne || d == -1;
            }
        }
    }
    EXPECT_TRUE(sawMinusOne);

    // Notes the first number after a seed and seeds again: had the action drawn anything, the next
    // rand() would give a later number.
    srand(7);
    int expected = rand();
    srand(7);
    g = run(CCShaky3D::create(0, true, ccg(3, 3), 1), 0.5f);
    EXPECT_EQ(expected, rand()) << "no draws for range 0";
    EXPECT_FLOAT_EQ(g->originalVertex(ccg(1, 1)).x, g->vertex(ccg(1, 1)).x);
}

TEST_F(GridEffectTest, PageTurnCurlsFromAFlatLiftedPage)
{
    CCPageTurn3D* turn = CCPageTurn3D::create(ccg(16, 12), 1);
    CCGrid3D* g = run(turn, 0);
    ASSERT_NE(nullptr, g);
    int vertices = 0;
    for (int i = 0; i <= 16; ++i) {
        for (int j = 0; j <= 12; ++j) {
            ccVertex3F v = g->vertex(ccg(i, j));
            ccVertex3F o = g->originalVertex(ccg(i, j));
            EXPECT_NEAR(o.x, v.x, 1e-3);
            EXPECT_NEAR(o.y, v.y, 1e-3);
            EXPECT_FLOAT_EQ(0.5f, v.z);
            ++vertices;
        }
    }
    EXPECT_EQ(221, vertices);

    for (float t : {0.1f, 0.25f, 0.6f, 0.99f}) {
        turn->update(t);
        // Column 0 is the bound edge of the page and stays in place while the rest curls.
        ccVertex3F left = g->vertex(ccg(0, 6));
        EXPECT_FLOAT_EQ(0, left.x) << t;
        EXPECT_NEAR(g->originalVertex(ccg(0, 6)).y, left.y, 1e-3) << t;
        EXPECT_FLOAT_EQ(0.5f, left.z) << t;
    }
    // The apex drops after a quarter: at t = 0.5 it is at -131.25, so the
    // bottom-left corner (distance 131.25) sits at y = 0.
    turn->update(0.5f);
    EXPECT_NEAR(0, g->vertex(ccg(0, 0)).y, 1e-3);
    EXPECT_LT(g->vertex(ccg(16, 0)).x, 480);
}

// At t = 1 the cone closes and the curl divided by zero: the last mesh,
// which stays on screen, had no finite y and z.
TEST_F(GridEffectTest, PageTurnEndsWithAFiniteMesh)
{
    CCPageTurn3D* turn = CCPageTurn3D::create(ccg(4, 3), 1);
    CCGrid3D* g = run(turn, 1);
    ASSERT_NE(nullptr, g);
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 3; ++j) {
            ccVertex3F v = g->vertex(ccg(i, j));
            EXPECT_TRUE(std::isfinite(v.y) && std::isfinite(v.z)) << i << "," << j;
            EXPECT_FLOAT_EQ(0, v.x);
            EXPECT_FLOAT_EQ(0.5f, v.z);
        }
    }
    // Close to the end the curl tends to the same mesh.
    turn->update(0.99999f);
    ccVertex3F nearEnd = g->vertex(ccg(2, 1));
    turn->update(1);
    // The wide tolerance only rules out a jump in y between the last curled mesh and the closed
    // one.
    EXPECT_NEAR(nearEnd.y, g->vertex(ccg(2, 1)).y, 5);
}

} // namespace
