/*
 * Tests the vertices a progress timer builds for radial and bar progress, when it rebuilds or
 * drops them, and what it draws. Setting a new percentage builds the geometry from the type,
 * direction, midpoint and change rate in force, so the tests configure a timer first and set its
 * percentage last. Vertices are checked as points in the unit square, draws through a global
 * counter, and the result on screen through single pixels.
 */
#include <gtest/gtest.h>

#include "../textures/TextureTestFixture.h"
#include "CCPointExtension.h"
#include "CCProgressTimer.h"
#include "CCSprite.h"

using namespace engine2d;

namespace {

// A timer over a sprite of a whole 64 x 64 white texture: the sprite's
// corners are (0, 0) and (64, 64), so a vertex divided by 64 is its point in
// the unit square.
class ProgressTimerTest : public TextureTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the image and the sprite below depend on what it
        // prepares.
        TextureTest::SetUp();
        writeSolidPng("white.png", 64, 64, 255, 255, 255);
        sprite = CCSprite::create("white.png");
        // A failure here ends SetUp() and keeps the test body from running with a null timer.
        ASSERT_NE(nullptr, sprite);
        timer = CCProgressTimer::create(sprite);
    }
    std::vector<CCPoint> unitVertices()
    {
        std::vector<CCPoint> out;
        // Reads whatever the timer member points to, so a test with timers of its own has to
        // assign them to it first.
        for (int i = 0; i < timer->getVertexDataCount(); i++) {
            const ccV2F_C4B_T2F& v = timer->getVertexData()[i];
            out.push_back(CCPoint(v.vertices.x / 64, v.vertices.y / 64));
        }
        return out;
    }
    // Used in failure messages only, to show the whole outline next to the vertex that differs.
    static std::string str(const std::vector<CCPoint>& pts)
    {
        std::string s;
        for (const CCPoint& p : pts) {
            s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
        }
        return s;
    }
    CCSprite* sprite = nullptr;
    CCProgressTimer* timer = nullptr;
};

TEST_F(ProgressTimerTest, ANewTimer)
{
    EXPECT_EQ(kCCProgressTimerTypeRadial, timer->getType());
    EXPECT_EQ(0.0f, timer->getPercentage());
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(timer->getMidpoint()));
    EXPECT_TRUE(CCPoint(1, 1).equals(timer->getBarChangeRate()));
    EXPECT_TRUE(CCPoint(0.5f, 0.5f).equals(timer->getAnchorPoint()));
    EXPECT_TRUE(CCSize(64, 64).equals(timer->getContentSize()));
    EXPECT_FALSE(timer->isReverseDirection());
    EXPECT_EQ(sprite, timer->getSprite());
    // Nothing is drawn at 0 %, and setting 0 again changes nothing.
    timer->setPercentage(0);
    EXPECT_EQ(0, timer->getVertexDataCount());
    // The counter is global and keeps running, so only the difference across a visit means
    // anything.
    unsigned draws = g_uNumberOfDraws;
    timer->visit();
    EXPECT_EQ(draws, g_uNumberOfDraws);

    timer->setPercentage(150);
    EXPECT_EQ(100.0f, timer->getPercentage());
    timer->setPercentage(-5);
    EXPECT_EQ(0.0f, timer->getPercentage());
    // Each axis is limited to 0 to 1 by itself: 2 becomes 1 and -1 becomes 0.
    timer->setMidpoint(ccp(2, -1));
    EXPECT_TRUE(CCPoint(1, 0).equals(timer->getMidpoint()));
}

TEST_F(ProgressTimerTest, GeometryInTheUnitSquare)
{
    struct Case
    {
        const char* name;
        CCProgressTimerType type;
        bool reverse;
        // A rate of (1, 0) lets a bar change in width only and keeps it at full height.
        CCPoint midpoint, rate;
        float percent;
        // Radial outlines start with the midpoint, then the middle of the top edge, the corners
        // passed and the end of the sweep. At 100 % that makes seven points, the last equal to the
        // second. Bars list top and bottom pairs from left to right.
        std::vector<CCPoint> vertices;
    } cases[] = {
        {"radial 25", kCCProgressTimerTypeRadial, false, ccp(0.5f, 0.5f), ccp(1, 1), 25,
         {ccp(0.5f, 0.5f), ccp(0.5f, 1), ccp(1, 1), ccp(1, 0.5f)}},
        {"radial 100", kCCProgressTimerTypeRadial, false, ccp(0.5f, 0.5f), ccp(1, 1), 100,
         {ccp(0.5f, 0.5f), ccp(0.5f, 1), ccp(1, 1), ccp(1, 0), ccp(0, 0), ccp(0, 1), ccp(0.5f, 1)}},
        {"reversed radial 25", kCCProgressTimerTypeRadial, true, ccp(0.5f, 0.5f), ccp(1, 1), 25,
         {ccp(0.5f, 0.5f), ccp(0.5f, 1), ccp(0, 1), ccp(0, 0.5f)}},
        {"bar from the left", kCCProgressTimerTypeBar, false, ccp(0, 0.5f), ccp(1, 0), 30,
         {ccp(0, 1), ccp(0, 0), ccp(0.3f, 1), ccp(0.3f, 0)}},
        {"bar pushed back inside", kCCProgressTimerTypeBar, false, ccp(1, 0.5f), ccp(1, 0), 30,
         {ccp(0.7f, 1), ccp(0.7f, 0), ccp(1, 1), ccp(1, 0)}},
        {"reversed bar", kCCProgressTimerTypeBar, true, ccp(0.5f, 0.5f), ccp(1, 0), 40,
         {ccp(0, 1), ccp(0, 0), ccp(0.3f, 1), ccp(0.3f, 0), ccp(0.7f, 1), ccp(0.7f, 0), ccp(1, 1), ccp(1, 0)}},
    };
    for (const Case& c : cases) {
        CCProgressTimer* t = CCProgressTimer::create(sprite);
        t->setType(c.type);
        t->setReverseProgress(c.reverse);
        t->setMidpoint(c.midpoint);
        t->setBarChangeRate(c.rate);
        // Comes last, since it builds the vertices from the settings above. A bar of 30 % around
        // midpoint 1 would span 0.85 to 1.15 and is shifted to 0.7 to 1. Reversed, 40 % is the
        // gap: 0.3 to 0.7 stays empty.
        t->setPercentage(c.percent);
        timer = t;
        std::vector<CCPoint> got = unitVertices();
        // Guards the indexing below; a wrong count ends the test, so later cases do not run.
        ASSERT_EQ(c.vertices.size(), got.size()) << c.name << ": " << str(got);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(c.vertices[i].x, got[i].x, 1e-5) << c.name << " #" << i << ": " << str(got);
            EXPECT_NEAR(c.vertices[i].y, got[i].y, 1e-5) << c.name << " #" << i << ": " << str(got);
        }
    }
}

TEST_F(ProgressTimerTest, ChangesOfTypeDropTheGeometryUntilThePercentageMoves)
{
    timer->setPercentage(50);
    // Half a turn: the midpoint, the top start, two corners on the right and the end at the middle
    // of the bottom edge.
    EXPECT_EQ(5, timer->getVertexDataCount());
    timer->setType(kCCProgressTimerTypeBar);
    EXPECT_EQ(0, timer->getVertexDataCount());
    // With no geometry in place, moving the midpoint does not build any.
    timer->setMidpoint(ccp(0, 0));
    EXPECT_EQ(0, timer->getVertexDataCount());
    // The value has to differ from the current 50, because setting the same percentage again
    // builds nothing.
    timer->setPercentage(60);
    EXPECT_EQ(4, timer->getVertexDataCount());
    timer->setReverseProgress(true);
    EXPECT_EQ(0, timer->getVertexDataCount());
}

// setReverseDirection stores the flag without dropping the geometry: the
// next bar update must size the array for the new layout, and a draw in
// between must not read the two strips of a layout that was never built.
TEST_F(ProgressTimerTest, FlippingTheDirectionBetweenBarUpdatesStaysInBounds)
{
    timer->setType(kCCProgressTimerTypeBar);
    timer->setPercentage(30);
    ASSERT_EQ(4, timer->getVertexDataCount());
    timer->setReverseDirection(true);
    unsigned draws = g_uNumberOfDraws;
    timer->visit();
    // The flag already says reversed, but only the four vertices of one strip exist, so one strip
    // is drawn.
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    timer->setPercentage(40);
    EXPECT_EQ(8, timer->getVertexDataCount());
    timer->setReverseDirection(false);
    timer->setPercentage(50);
    EXPECT_EQ(4, timer->getVertexDataCount());
}

TEST_F(ProgressTimerTest, ColourComesFromTheSprite)
{
    // Set before the colour, so that there are vertices to recolour and the loop below has
    // something to check.
    timer->setPercentage(25);
    timer->setColor(ccc3(10, 20, 30));
    timer->setOpacity(128);
    EXPECT_EQ(10, sprite->getColor().r);
    EXPECT_EQ(128, timer->getOpacity());
    for (int i = 0; i < timer->getVertexDataCount(); i++) {
        // Compared with the sprite's quad rather than with 10, so the check holds whether or not
        // the sprite scales its colour by the opacity.
        EXPECT_EQ(sprite->getQuad().tl.colors.r, timer->getVertexData()[i].colors.r);
        EXPECT_EQ(128, timer->getVertexData()[i].colors.a);
    }
    timer->setOpacityModifyRGB(true);
    EXPECT_FALSE(timer->isOpacityModifyRGB());
}

TEST_F(ProgressTimerTest, RadialQuarterCoversTheTopRightQuadrant)
{
    // Centred on (64, 64), the timer covers 32 to 96 on both axes, and the four pixels below each
    // lie in a different quadrant.
    timer->setPosition(ccp(64, 64));
    timer->setPercentage(25);
    unsigned draws = g_uNumberOfDraws;
    timer->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(80, 80), kWhite, 0));
    EXPECT_TRUE(colorNear(pixel(48, 80), kBlack, 0));
    EXPECT_TRUE(colorNear(pixel(80, 48), kBlack, 0));
    EXPECT_TRUE(colorNear(pixel(48, 48), kBlack, 0));

    // A reversed bar draws two strips: the outer thirds.
    GLTestContext::get().reset(0, 0, 0, 1);
    CCProgressTimer* bar = CCProgressTimer::create(sprite);
    bar->setType(kCCProgressTimerTypeBar);
    bar->setReverseProgress(true);
    bar->setBarChangeRate(ccp(1, 0));
    // The gap runs from 0.3 to 0.7 of the width, about x 51 to 77. Pixels 36 and 92 therefore fall
    // in the two strips and 64 in the gap.
    bar->setPercentage(40);
    bar->setPosition(ccp(64, 64));
    draws = g_uNumberOfDraws;
    bar->visit();
    EXPECT_EQ(draws + 2, g_uNumberOfDraws);
    EXPECT_TRUE(colorNear(pixel(36, 64), kWhite, 0));
    EXPECT_TRUE(colorNear(pixel(64, 64), kBlack, 0));
    EXPECT_TRUE(colorNear(pixel(92, 64), kWhite, 0));
}

TEST_F(ProgressTimerTest, WithoutASpriteNothingIsBuiltOrDrawn)
{
    CCProgressTimer* t = CCProgressTimer::create(NULL);
    ASSERT_NE(nullptr, t);
    t->setPercentage(50);
    // The percentage is kept even without a sprite to build from.
    EXPECT_EQ(50.0f, t->getPercentage());
    EXPECT_EQ(0, t->getVertexDataCount());
    t->setColor(ccc3(1, 2, 3));
    // With no sprite to ask, the opacity reads as fully opaque.
    EXPECT_EQ(255, t->getOpacity());
    t->visit();
}

} // namespace
