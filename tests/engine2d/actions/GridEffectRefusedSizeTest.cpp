// Grid effects whose grid is refused, taken away or replaced: the effect
// deforms only a grid of its own kind and size, and without one it does not
// walk the size it was given (a refused 100000 x 100000 effect is inert, not
// ten billion steps a frame).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCActionGrid.h"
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

struct EffectRow
{
    const char* name;
    bool tiled;
    // Makes the effect at a grid size; sized == false: the effect has a size
    // of its own (1 x 1), `size` is ignored.
    std::function<CCGridAction*(const ccGridSize&)> make;
    bool sized;
};

std::vector<EffectRow> effectRows()
{
    const CCPoint c(100, 100);
    return {
        {"CCWaves3D", false, [](const ccGridSize& s) { return CCWaves3D::create(2, 10, s, 1); }, true},
        {"CCLens3D", false, [c](const ccGridSize& s) { return CCLens3D::create(c, 80, s, 1); }, true},
        {"CCRipple3D", false, [c](const ccGridSize& s) { return CCRipple3D::create(c, 80, 2, 10, s, 1); }, true},
        {"CCShaky3D", false, [](const ccGridSize& s) { return CCShaky3D::create(4, true, s, 1); }, true},
        {"CCLiquid", false, [](const ccGridSize& s) { return CCLiquid::create(2, 10, s, 1); }, true},
        {"CCWaves", false, [](const ccGridSize& s) { return CCWaves::create(2, 10, true, true, s, 1); }, true},
        {"CCTwirl", false, [c](const ccGridSize& s) { return CCTwirl::create(c, 2, 1, s, 1); }, true},
        {"CCPageTurn3D", false, [](const ccGridSize& s) { return CCPageTurn3D::create(s, 1); }, true},
        {"CCFlipX3D", false, [](const ccGridSize&) { return CCFlipX3D::create(1); }, false},
        {"CCFlipY3D", false, [](const ccGridSize&) { return CCFlipY3D::create(1); }, false},
        {"CCShakyTiles3D", true, [](const ccGridSize& s) { return CCShakyTiles3D::create(4, true, s, 1); }, true},
        {"CCShatteredTiles3D", true, [](const ccGridSize& s) { return CCShatteredTiles3D::create(4, true, s, 1); },
         true},
        {"CCShuffleTiles", true, [](const ccGridSize& s) { return CCShuffleTiles::create(3, s, 1); }, true},
        {"CCFadeOutTRTiles", true, [](const ccGridSize& s) { return CCFadeOutTRTiles::create(s, 1); }, true},
        {"CCFadeOutBLTiles", true, [](const ccGridSize& s) { return CCFadeOutBLTiles::create(s, 1); }, true},
        {"CCFadeOutUpTiles", true, [](const ccGridSize& s) { return CCFadeOutUpTiles::create(s, 1); }, true},
        {"CCFadeOutDownTiles", true, [](const ccGridSize& s) { return CCFadeOutDownTiles::create(s, 1); }, true},
        {"CCTurnOffTiles", true, [](const ccGridSize& s) { return CCTurnOffTiles::create(3, s, 1); }, true},
        {"CCWavesTiles3D", true, [](const ccGridSize& s) { return CCWavesTiles3D::create(2, 10, s, 1); }, true},
        {"CCJumpTiles3D", true, [](const ccGridSize& s) { return CCJumpTiles3D::create(2, 10, s, 1); }, true},
        // Rows and columns: the other side is 1.
        {"CCSplitRows", true, [](const ccGridSize& s) { return CCSplitRows::create(s.y, 1); }, true},
        {"CCSplitCols", true, [](const ccGridSize& s) { return CCSplitCols::create(s.x, 1); }, true},
    };
}

// Every vertex (or tile corner) of a grid, in order.
std::vector<float> gridPoints(CCGridBase* grid)
{
    std::vector<float> out;
    const ccGridSize size = grid->getGridSize();
    if (CCGrid3D* g = dynamic_cast<CCGrid3D*>(grid)) {
        for (int x = 0; x <= size.x; ++x) {
            for (int y = 0; y <= size.y; ++y) {
                const ccVertex3F v = g->vertex(ccg(x, y));
                out.insert(out.end(), {v.x, v.y, v.z});
            }
        }
    } else if (CCTiledGrid3D* t = dynamic_cast<CCTiledGrid3D*>(grid)) {
        for (int x = 0; x < size.x; ++x) {
            for (int y = 0; y < size.y; ++y) {
                const ccQuad3 q = t->tile(ccg(x, y));
                const float* f = &q.bl.x;
                out.insert(out.end(), f, f + sizeof(q) / sizeof(float));
            }
        }
    }
    return out;
}

// A grid of the row's kind and `size`, for the node to hold already.
CCGridBase* gridOfKind(const EffectRow& row, const ccGridSize& size)
{
    if (row.tiled) {
        return CCTiledGrid3D::create(size);
    }
    return CCGrid3D::create(size);
}

// A size the row's effect takes: rows and columns have one side of 1, the
// flips are 1 x 1.
ccGridSize smallSize(const EffectRow& row)
{
    const std::string name = row.name;
    if (!row.sized) {
        return ccg(1, 1);
    }
    if (name == "CCSplitRows") {
        return ccg(1, 3);
    }
    if (name == "CCSplitCols") {
        return ccg(4, 1);
    }
    return ccg(4, 3);
}

// Runs the effect's updates over its whole time (reversed too).
void runThrough(CCActionInterval* a)
{
    for (float t : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f, 0.3f}) {
        a->update(t);
    }
}

class GridEffectRefusedSizeTest : public ::testing::Test
{
protected:
    GridEffectRefusedSizeTest()
        : harness(480, 320)
    {
    }

    DirectorHarness harness;
};

// The size the issue reproduced with: far past what any grid takes.
const ccGridSize kRefused = ccg(100000, 100000);

TEST_F(GridEffectRefusedSizeTest, ARefusedGridLeavesTheEffectInertAndTheNodesOldGridAlone)
{
    for (const EffectRow& row : effectRows()) {
        if (!row.sized) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const ccGridSize small = smallSize(row);
        CCNode* node = CCNode::create();
        // The node holds an inactive grid of the effect's kind, as one that
        // ran an effect before has.
        CCGridBase* old = gridOfKind(row, small);
        ASSERT_NE(nullptr, old);
        node->setGrid(old);
        old->setActive(true);
        const std::vector<float> before = gridPoints(old);
        ASSERT_FALSE(before.empty());

        CCGridAction* effect = row.make(kRefused);
        ASSERT_NE(nullptr, effect);
        LogCapture log;
        effect->startWithTarget(node);
        EXPECT_TRUE(log.contains("cannot be drawn"));
        EXPECT_EQ(old, node->getGrid());
        EXPECT_FALSE(old->isActive()) << "the old grid is not drawn deformed";
        runThrough(effect);
        EXPECT_EQ(before, gridPoints(old)) << "the effect deformed a grid that is not its own";

        // The same through a reversal and through a node without a grid.
        CCNode* bare = CCNode::create();
        CCActionInterval* reversed = row.make(kRefused)->reverse();
        reversed->startWithTarget(bare);
        runThrough(reversed);
        EXPECT_EQ(nullptr, bare->getGrid());
    }
}

TEST_F(GridEffectRefusedSizeTest, AnEffectNeverStartedDoesNotWalkItsSize)
{
    for (const EffectRow& row : effectRows()) {
        SCOPED_TRACE(row.name);
        CCGridAction* effect = row.make(kRefused);
        ASSERT_NE(nullptr, effect);
        runThrough(effect);
        EXPECT_EQ(nullptr, effect->getTarget());
    }
}

TEST_F(GridEffectRefusedSizeTest, AGridOfAnotherSizeOrKindSetMeanwhileIsNotDeformed)
{
    for (const EffectRow& row : effectRows()) {
        SCOPED_TRACE(row.name);
        const ccGridSize own = smallSize(row);
        const ccGridSize other = ccg(own.x + 1, own.y + 2);
        CCNode* node = CCNode::create();
        CCGridAction* effect = row.make(own);
        effect->startWithTarget(node);
        CCGridBase* mine = node->getGrid();
        ASSERT_NE(nullptr, mine);
        EXPECT_EQ(own.x, mine->getGridSize().x);
        EXPECT_EQ(own.y, mine->getGridSize().y);

        // Another size of the same kind, and the same size of the other kind.
        for (CCGridBase* replacement : {gridOfKind(row, other),
                                        row.tiled ? (CCGridBase*)CCGrid3D::create(own)
                                                  : (CCGridBase*)CCTiledGrid3D::create(own)}) {
            ASSERT_NE(nullptr, replacement);
            node->setGrid(replacement);
            const std::vector<float> before = gridPoints(replacement);
            runThrough(effect);
            EXPECT_EQ(before, gridPoints(replacement));
        }
    }
}

} // namespace
