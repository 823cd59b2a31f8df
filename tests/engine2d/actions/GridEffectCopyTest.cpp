#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "CCActionGrid3D.h"
#include "CCActionPageTurn3D.h"
#include "CCActionTiledGrid.h"
#include "CCGrid3D.h"
#include "CCNode.h"
#include "CCTiledGrid3D.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// Every grid effect's copy is an effect of its own class that deforms a
// fresh target exactly as the original does: same class, duration, grid
// size and creation parameters. The parameters are chosen so that any two
// of an effect's arguments swapped or dropped would deform differently.
struct EffectCase
{
    const char* name;
    std::function<CCGridAction*()> make;
};

std::vector<EffectCase> effectCases()
{
    return {
        {"Waves3D", [] { return CCWaves3D::create(3, 17, ccg(6, 4), 2); }},
        {"FlipX3D", [] { return CCFlipX3D::create(2); }},
        {"FlipY3D", [] { return CCFlipY3D::create(2); }},
        {"Lens3D", [] { return CCLens3D::create(CCPoint(120, 90), 150, ccg(6, 4), 2); }},
        {"Ripple3D", [] { return CCRipple3D::create(CCPoint(100, 60), 260, 3, 13, ccg(6, 4), 2); }},
        {"Shaky3D", [] { return CCShaky3D::create(5, true, ccg(6, 4), 2); }},
        {"Liquid", [] { return CCLiquid::create(2, 11, ccg(6, 4), 2); }},
        {"Waves", [] { return CCWaves::create(3, 9, true, false, ccg(6, 4), 2); }},
        {"Twirl", [] { return CCTwirl::create(CCPoint(200, 100), 2, 7, ccg(6, 4), 2); }},
        {"PageTurn3D", [] { return CCPageTurn3D::create(ccg(6, 4), 2); }},
        {"ShakyTiles3D", [] { return CCShakyTiles3D::create(4, true, ccg(6, 4), 2); }},
        {"ShatteredTiles3D", [] { return CCShatteredTiles3D::create(6, true, ccg(6, 4), 2); }},
        {"ShuffleTiles", [] { return CCShuffleTiles::create(9, ccg(6, 4), 2); }},
        {"FadeOutTRTiles", [] { return CCFadeOutTRTiles::create(ccg(6, 4), 2); }},
        {"FadeOutBLTiles", [] { return CCFadeOutBLTiles::create(ccg(6, 4), 2); }},
        {"FadeOutUpTiles", [] { return CCFadeOutUpTiles::create(ccg(6, 4), 2); }},
        {"FadeOutDownTiles", [] { return CCFadeOutDownTiles::create(ccg(6, 4), 2); }},
        {"TurnOffTiles", [] { return CCTurnOffTiles::create(5, ccg(6, 4), 2); }},
        {"WavesTiles3D", [] { return CCWavesTiles3D::create(2, 15, ccg(6, 4), 2); }},
        {"JumpTiles3D", [] { return CCJumpTiles3D::create(3, 12, ccg(6, 4), 2); }},
        {"SplitRows", [] { return CCSplitRows::create(5, 2); }},
        {"SplitCols", [] { return CCSplitCols::create(5, 2); }},
    };
}

// The target's mesh after one update at t, as raw bytes (vertices of a 3D
// grid, quads of a tiled grid); the generator is seeded first, so the random
// effects draw the same numbers for an original and its copy.
std::string meshAfter(CCGridAction* pAction, float t)
{
    CCNode* node = CCNode::create();
    srand(1234);
    pAction->startWithTarget(node);
    pAction->update(t);
    std::string bytes;
    if (CCGrid3D* g = dynamic_cast<CCGrid3D*>(node->getGrid())) {
        const ccGridSize& s = g->getGridSize();
        for (int i = 0; i <= s.x; ++i) {
            for (int j = 0; j <= s.y; ++j) {
                ccVertex3F v = g->vertex(ccg(i, j));
                bytes.append((const char*)&v, sizeof(v));
            }
        }
    } else if (CCTiledGrid3D* g = dynamic_cast<CCTiledGrid3D*>(node->getGrid())) {
        const ccGridSize& s = g->getGridSize();
        for (int i = 0; i < s.x; ++i) {
            for (int j = 0; j < s.y; ++j) {
                ccQuad3 q = g->tile(ccg(i, j));
                bytes.append((const char*)&q, sizeof(q));
            }
        }
    }
    return bytes;
}

TEST(GridEffectCopyTest, EveryEffectsCopyDeformsLikeTheOriginal)
{
    DirectorHarness harness(480, 320);
    LogCapture log; // the depth waves log every vertex
    for (const EffectCase& c : effectCases()) {
        SCOPED_TRACE(c.name);
        CCGridAction* original = c.make();
        ASSERT_NE(nullptr, original);
        CCGridAction* copy = dynamic_cast<CCGridAction*>(original->copy());
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(typeid(*original), typeid(*copy));
        EXPECT_FLOAT_EQ(original->getDuration(), copy->getDuration());
        EXPECT_EQ(original->getGridSize().x, copy->getGridSize().x);
        EXPECT_EQ(original->getGridSize().y, copy->getGridSize().y);

        std::string expected = meshAfter(original, 0.37f);
        EXPECT_FALSE(expected.empty()) << "the original installs a grid";
        EXPECT_EQ(expected, meshAfter(copy, 0.37f));
        copy->release();
    }
}

} // namespace
