/*
 * Exercises the actions that put a deformable grid on a node, and those that stop, reuse or scale
 * such effects. An effect started on the fixture's node installs a grid in the node's slot or
 * takes over the one there, an update deforms it, and the tests read the mesh, the active flag and
 * the reuse count back from the node. The amplitude wrappers are checked through the factor they
 * leave on the effect they wrap.
 */
#include <gtest/gtest.h>

#include <typeinfo>

#include "CCActionGrid.h"
#include "CCActionGrid3D.h"
#include "CCActionTiledGrid.h"
#include "CCGrid3D.h"
#include "CCNode.h"
#include "CCTiledGrid3D.h"
#include "DirectorHarness.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// The harness is built in the initializer list, so it stands before the node is made in the
// constructor's body.
class GridActionTest : public ::testing::Test
{
protected:
    GridActionTest()
        : harness(480, 320)
    {
        node = CCNode::create();
    }

    // Starts the action on the node and updates it at t.
    void run(CCActionInterval* a, float t)
    {
        // The start has to come first, since it is what puts the grid on the node for the update
        // to deform.
        a->startWithTarget(node);
        a->update(t);
    }

    DirectorHarness harness;
    // Comes from create and is not retained, so the fixture owns no reference and releases
    // nothing.
    CCNode* node;
};

TEST_F(GridActionTest, StartInstallsAnActiveGridOfTheKindAndTheNextReplacesIt)
{
    CCWaves3D* waves = CCWaves3D::create(1, 10, ccg(4, 3), 1);
    waves->startWithTarget(node);
    CCGridBase* first = node->getGrid();
    ASSERT_NE(nullptr, dynamic_cast<CCGrid3D*>(first));
    EXPECT_TRUE(first->isActive());
    // The node lets go of this grid when the next effect replaces it. Without a reference of its
    // own the test could read a freed object below.
    first->retain();

    waves->stop();
    EXPECT_TRUE(first->isActive()) << "an effect leaves its grid on when it ends";

    CCFadeOutTRTiles* tiles = CCFadeOutTRTiles::create(ccg(4, 3), 1);
    tiles->startWithTarget(node);
    // Replacing a grid also switches the old one off, unlike stopping the effect that made it.
    EXPECT_FALSE(first->isActive());
    ASSERT_NE(nullptr, dynamic_cast<CCTiledGrid3D*>(node->getGrid()));
    EXPECT_TRUE(node->getGrid()->isActive());
    first->release();
}

// A reuse count of 1 lets exactly one later effect take over the grid. Taking it over uses up the
// count and makes the deformed mesh the new starting mesh, so the next wave adds to the first.
TEST_F(GridActionTest, ReuseGridChainsEffectsOnTheDeformedMesh)
{
    CCWaves3D* first = CCWaves3D::create(1, 10, ccg(4, 3), 1);
    run(first, 0.25f);
    CCGrid3D* g = dynamic_cast<CCGrid3D*>(node->getGrid());
    ASSERT_NE(nullptr, g);
    ccVertex3F deformed = g->vertex(ccg(2, 1));
    ASSERT_NE(0.0f, deformed.z);

    CCReuseGrid::create(1)->startWithTarget(node);
    EXPECT_EQ(1, g->getReuseGrid());

    // The same parameters and the same time give the same displacement again, so a vertex at
    // height z ends at 2z.
    CCWaves3D* second = CCWaves3D::create(1, 10, ccg(4, 3), 1);
    run(second, 0.25f);
    EXPECT_EQ(g, node->getGrid()) << "taken over";
    EXPECT_EQ(0, g->getReuseGrid());
    EXPECT_FLOAT_EQ(deformed.z, g->originalVertex(ccg(2, 1)).z);
    EXPECT_NEAR(2 * deformed.z, g->vertex(ccg(2, 1)).z, 1e-3);

    // With the count at 0 this start installs a new grid, whose original mesh is flat. From here g
    // serves only as an address to compare.
    CCWaves3D* third = CCWaves3D::create(1, 10, ccg(4, 3), 1);
    third->startWithTarget(node);
    EXPECT_NE(g, node->getGrid()) << "the count is used up: a fresh grid";
    // An empty slot yields -1, so it fails the comparison instead of dereferencing null.
    EXPECT_FLOAT_EQ(0, node->getGrid() ? static_cast<CCGrid3D*>(node->getGrid())->originalVertex(ccg(2, 1)).z : -1);
}

// Neither action creates a grid: on an empty slot both leave it empty. Stopping only clears the
// active flag, and a reuse request on a stopped grid is dropped, so the count stays 0 and not 2.
TEST_F(GridActionTest, StopAndReuseTouchOnlyAnActiveGrid)
{
    CCStopGrid::create()->startWithTarget(node);
    CCReuseGrid::create(2)->startWithTarget(node);
    EXPECT_EQ(nullptr, node->getGrid());

    CCWaves3D::create(1, 10, ccg(2, 2), 1)->startWithTarget(node);
    CCGridBase* g = node->getGrid();
    CCStopGrid::create()->startWithTarget(node);
    EXPECT_FALSE(g->isActive());
    EXPECT_EQ(g, node->getGrid()) << "the grid stays in the slot";
    CCReuseGrid::create(2)->startWithTarget(node);
    EXPECT_EQ(0, g->getReuseGrid()) << "inactive: unchanged";

    // Script counts saturate instead of overflowing.
    g->setActive(true);
    // This is the largest 32-bit int, so adding 5 would be a signed overflow. The grid was
    // switched on again first because an inactive one ignores the request and would pass without
    // testing the limit.
    g->setReuseGrid(2147483647);
    CCReuseGrid::create(5)->startWithTarget(node);
    EXPECT_EQ(2147483647, g->getReuseGrid());
}

// A grid marked for reuse that is of the other kind, another size or
// inactive used to be taken over as it was (the tile accessors then ran past
// a 3D grid's arrays) or stopped the program: a new grid replaces it.
TEST_F(GridActionTest, GridMarkedForReuseThatDoesNotFitIsReplaced)
{
    LogCapture log;
    struct Case
    {
        const char* name;
        bool tiled;
        ccGridSize size;
        bool active;
    };
    // Each row differs from the waiting 3 x 3 active 3D grid in one respect only, so a failure
    // points at the check for that respect.
    const Case cases[] = {
        {"other kind", true, ccg(3, 3), true},
        {"other size", false, ccg(2, 3), true},
        {"inactive", false, ccg(3, 3), false},
    };
    for (const Case& c : cases) {
        CCWaves3D::create(1, 10, ccg(3, 3), 1)->startWithTarget(node);
        CCGridBase* old = node->getGrid();
        // Set directly on the grid, which also works for the row that is then made inactive, where
        // a CCReuseGrid action would change nothing.
        old->setReuseGrid(1);
        old->setActive(c.active);
        // Drops earlier messages, so the text checked below comes from this row's effect.
        log.clear();
        // The casts give both branches of the conditional one common type.
        CCGridAction* next = c.tiled ? (CCGridAction*)CCWavesTiles3D::create(1, 5, c.size, 1)
                                     : (CCGridAction*)CCWaves3D::create(1, 5, c.size, 1);
        run(next, 0.5f);
        EXPECT_NE(old, node->getGrid()) << c.name;
        EXPECT_TRUE(node->getGrid()->isActive()) << c.name;
        EXPECT_EQ(c.tiled, dynamic_cast<CCTiledGrid3D*>(node->getGrid()) != NULL) << c.name;
        EXPECT_TRUE(log.contains("a new grid replaces it")) << c.name;
    }
}

// A plain grid action (scripts can make one) and an effect whose grid
// cannot be made leave the target drawn as it is.
TEST_F(GridActionTest, ActionsWithoutAGridLeaveTheTargetAlone)
{
    LogCapture log;
    CCGridAction* plain = CCGridAction::create(ccg(2, 2), 1);
    EXPECT_EQ(nullptr, plain->getGrid());
    run(plain, 0.5f);
    EXPECT_EQ(nullptr, node->getGrid());

    // Three sizes that yield no grid: too many tiles, a product of 10^10 that does not fit a
    // 32-bit int, and zero. Updating the effects afterwards must neither fail nor fill the slot.
    CCShakyTiles3D* huge = CCShakyTiles3D::create(3, true, ccg(1000, 1000), 1);
    run(huge, 0.5f);
    EXPECT_EQ(nullptr, node->getGrid());
    CCTurnOffTiles* off = CCTurnOffTiles::create(ccg(100000, 100000), 1);
    run(off, 0.5f);
    CCLiquid* liquid = CCLiquid::create(1, 1, ccg(0, 0), 1);
    run(liquid, 0.5f);
    EXPECT_EQ(nullptr, node->getGrid());
    EXPECT_TRUE(log.contains("no grid for a 1000 x 1000 effect"));
}

TEST_F(GridActionTest, ReverseIsTheSameEffectBackwardsInTime)
{
    CCWaves3D* waves = CCWaves3D::create(2, 10, ccg(3, 3), 2);
    CCActionInterval* rev = waves->reverse();
    // The reversal wraps the original object itself, not a copy, so both share one state and
    // should not run at the same time.
    CCReverseTime* rt = dynamic_cast<CCReverseTime*>(rev);
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(waves, rt->getInnerAction());
    EXPECT_FLOAT_EQ(2, rev->getDuration());
}

// Effect whose amplitude factor the wrapper sets, recorded per update.
TEST_F(GridActionTest, AmplitudeFactorsOfTheWrappers)
{
    struct Case
    {
        int kind; // 0 accel, 1 deccel, 2 accel-deccel
        float rate, t, factor;
    };
    // Accel gives t^rate, deccel (1 - t)^rate, so both give 0.5^2 = 0.25 at the middle with rate
    // 2. Accel-deccel rises as 2t to the middle and falls back: at 0.75, 2 * 0.75 - 1 = 0.5 and 1
    // - 0.5 = 0.5. With rate 0 the factor is 1 even where the base is 0, since 0^0 is 1.
    const Case cases[] = {
        {2, 1, 0.25f, 0.5f}, {2, 1, 0.5f, 1}, {2, 1, 0.75f, 0.5f}, {2, 1, 1, 0},
        {1, 2, 0.5f, 0.25f}, {1, 2, 1, 0},    {0, 2, 0.5f, 0.25f}, {0, 2, 1, 1},
        {0, 0, 0, 1},        {1, 0, 1, 1},    {2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        CCWaves3D* waves = CCWaves3D::create(1, 10, ccg(2, 2), 1);
        CCActionInterval* w = NULL;
        if (c.kind == 0) {
            // The rate is no argument of create, so it is set afterwards and must be in place
            // before the update.
            CCAccelAmplitude* a = CCAccelAmplitude::create(waves, 2);
            a->setRate(c.rate);
            w = a;
        } else if (c.kind == 1) {
            CCDeccelAmplitude* a = CCDeccelAmplitude::create(waves, 2);
            a->setRate(c.rate);
            w = a;
        } else {
            CCAccelDeccelAmplitude* a = CCAccelDeccelAmplitude::create(waves, 2);
            a->setRate(c.rate);
            w = a;
        }
        ASSERT_NE(nullptr, w);
        run(w, c.t);
        // Read from the wrapped effect, because the wrapper's result is the factor it sets there.
        EXPECT_FLOAT_EQ(c.factor, waves->getAmplitudeRate()) << c.kind << " rate " << c.rate << " t " << c.t;
    }
}

// The reversed wrapper keeps the wrapper's duration of 2, not the effect's 5, and does not carry
// the rate over: 3 falls back to 1, so a caller has to set it again.
TEST_F(GridActionTest, WrapperReverseAndCopy)
{
    CCWaves3D* waves = CCWaves3D::create(1, 10, ccg(2, 2), 5);
    CCAccelAmplitude* a = CCAccelAmplitude::create(waves, 2);
    a->setRate(3);
    CCAccelAmplitude* r = dynamic_cast<CCAccelAmplitude*>(a->reverse());
    ASSERT_NE(nullptr, r);
    EXPECT_FLOAT_EQ(2, r->getDuration());
    EXPECT_FLOAT_EQ(1, r->getRate());
    ASSERT_NE(nullptr, dynamic_cast<CCReverseTime*>(r->getInnerAction()));
    // The reversed effect still gets its rate (through the reverse-time
    // action), where it used to reach the interval action's assertion.
    r->setRate(2);
    // At half time with rate 2 the factor is 0.5^2 = 0.25. It arrives at the original waves, since
    // the reverse-time action holds that same object.
    run(r, 0.5f);
    EXPECT_FLOAT_EQ(0.25f, waves->getAmplitudeRate());

    // No copy of their own: a copy is a plain interval action of the duration.
    CCObject* copy = a->copy();
    // typeid of the dereferenced pointer compares the exact class, where a dynamic_cast would also
    // accept a wrapper.
    EXPECT_EQ(typeid(CCActionInterval), typeid(*copy));
    EXPECT_FLOAT_EQ(2, static_cast<CCActionInterval*>(copy)->getDuration());
    copy->release();
}

// The inner action used to be taken as an interval action with an amplitude
// whatever it was: refused now.
TEST_F(GridActionTest, WrappersRefuseActionsWithoutAnAmplitude)
{
    LogCapture log;
    EXPECT_EQ(nullptr, CCAccelAmplitude::create(CCFlipX3D::create(1), 1));
    EXPECT_EQ(nullptr, CCDeccelAmplitude::create(CCMoveBy::create(1, CCPoint(1, 1)), 1));
    EXPECT_EQ(nullptr, CCAccelDeccelAmplitude::create(NULL, 1));
    // A wrapper does not count as an effect with an amplitude, even around one that has it, so
    // wrappers cannot be nested.
    EXPECT_EQ(nullptr, CCAccelAmplitude::create(CCAccelAmplitude::create(CCLiquid::create(1, 1, ccg(2, 2), 1), 1), 1));
    EXPECT_TRUE(log.contains("has no amplitude"));
    // The effects that are accepted, over both 3D and tiled grids. The casts give the list one
    // element type.
    for (CCAction* a : {(CCAction*)CCWaves3D::create(1, 1, ccg(1, 1), 1), (CCAction*)CCRipple3D::create(CCPointZero, 1, 1, 1, ccg(1, 1), 1),
                        (CCAction*)CCLiquid::create(1, 1, ccg(1, 1), 1), (CCAction*)CCWaves::create(1, 1, true, true, ccg(1, 1), 1),
                        (CCAction*)CCTwirl::create(CCPointZero, 1, 1, ccg(1, 1), 1), (CCAction*)CCWavesTiles3D::create(1, 1, ccg(1, 1), 1),
                        (CCAction*)CCJumpTiles3D::create(1, 1, ccg(1, 1), 1)}) {
        EXPECT_NE(nullptr, CCAccelAmplitude::create(a, 1)) << typeid(*a).name();
    }
}

TEST_F(GridActionTest, CopiesOfStopAndReuseAreInstantActionsThatDoNothing)
{
    CCReuseGrid* reuse = CCReuseGrid::create(3);
    CCObject* copy = reuse->copy();
    // The exact base class shows that the copy is no CCReuseGrid any more, so the count of 3 is
    // lost with it.
    EXPECT_EQ(typeid(CCActionInstant), typeid(*copy));
    copy->release();
    copy = CCStopGrid::create()->copy();
    EXPECT_EQ(typeid(CCActionInstant), typeid(*copy));
    copy->release();
}

// A plain TEST without the fixture, as the assertion fires during initialization, before a node or
// director is needed.
TEST(GridActionDeathTest, FlipOnAGridOtherThanOneByOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flips' create takes only a duration, so a size other than 1 x 1 can be tried only by
    // calling initWithSize directly.
    CCFlipX3D flip;
    EXPECT_DEATH(flip.initWithSize(ccg(2, 2), 1), "Grid size must be");
}

} // namespace
