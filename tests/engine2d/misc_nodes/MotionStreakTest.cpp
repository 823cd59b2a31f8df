#include <gtest/gtest.h>

#include <cmath>

#include "../textures/TextureTestFixture.h"
#include "CCMotionStreak.h"
#include "CCPointExtension.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

class MotionStreakTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        writeSolidPng("white.png", 4, 4, 255, 255, 255);
        texture = CCTextureCache::sharedTextureCache()->addImage("white.png");
        ASSERT_NE(nullptr, texture);
    }
    CCMotionStreak* streak(float fade = 1.0f, float minSeg = 2.0f, float stroke = 10.0f)
    {
        return CCMotionStreak::create(fade, minSeg, stroke, ccc3(10, 20, 30), texture);
    }
    // The alpha of point i's first vertex.
    static int alpha(CCMotionStreak* s, unsigned i) { return s->getColorPointer()[i * 8 + 3]; }
    CCTexture2D* texture = nullptr;
};

TEST_F(MotionStreakTest, SizesAndSegmentFromTheArguments)
{
    struct Case
    {
        float fade, minSeg, stroke;
        unsigned maxPoints;
        float minSegSquared;
    } cases[] = {
        {0.5f, 2, 10, 32, 4},
        {1.0f, 2, 10, 62, 4},
        {1.0f, -1, 10, 62, 4},  // stroke / 5
        {0.001f, 3, 1, 2, 9},
    };
    for (const Case& c : cases) {
        CCMotionStreak* s = streak(c.fade, c.minSeg, c.stroke);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.maxPoints, s->getMaxPoints()) << c.fade;
        EXPECT_FLOAT_EQ(c.minSegSquared, s->getMinSeg()) << c.minSeg;
    }
    CCMotionStreak* s = streak();
    EXPECT_TRUE(s->isFastMode());
    EXPECT_FALSE(s->isStartingPositionInitialized());
    EXPECT_TRUE(s->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(CCPointZero.equals(s->getAnchorPoint()));
    EXPECT_EQ((GLenum)GL_SRC_ALPHA, s->getBlendFunc().src);
    EXPECT_EQ(texture, s->getTexture());
    EXPECT_EQ(30, s->getColor().b);
}

// A fade time that is not positive would divide by zero and size the arrays
// with a negative count; an unloadable image leaves nothing to draw with.
TEST_F(MotionStreakTest, ImpossibleStreaksAreRefused)
{
    LogCapture log;
    for (float fade : {0.0f, -1.0f, NAN, 1e9f}) {
        EXPECT_EQ(nullptr, streak(fade)) << fade;
    }
    EXPECT_EQ(nullptr, CCMotionStreak::create(1, 2, 10, ccc3(1, 2, 3), "missing.png"));
    EXPECT_NE(nullptr, CCMotionStreak::create(1, 2, 10, ccc3(1, 2, 3), "white.png"));
    EXPECT_TRUE(log.contains("CCMotionStreak"));
}

TEST_F(MotionStreakTest, PointsAppearFadeAndGo)
{
    CCMotionStreak* s = streak(1.0f);
    // Nothing before the first position.
    s->update(0.1f);
    EXPECT_EQ(0u, s->getNumberOfPoints());
    s->setPosition(ccp(10, 10));
    EXPECT_TRUE(s->isStartingPositionInitialized());
    EXPECT_TRUE(CCPointZero.equals(s->getPosition())) << "the node itself does not move";
    s->update(0.0f);
    EXPECT_EQ(1u, s->getNumberOfPoints());
    EXPECT_EQ(255, alpha(s, 0));
    // A head that stays adds nothing more.
    s->update(0.5f);
    EXPECT_EQ(1u, s->getNumberOfPoints());
    EXPECT_EQ(127, alpha(s, 0));
    // Closer than the minimum segment (2): no point.
    s->setPosition(ccp(11.9f, 10));
    s->update(0.0f);
    EXPECT_EQ(1u, s->getNumberOfPoints());
    s->setPosition(ccp(13, 10));
    s->update(0.0f);
    EXPECT_EQ(2u, s->getNumberOfPoints());
    // The first point dies, the second moves to the front with its state.
    s->update(0.5f);
    EXPECT_EQ(1u, s->getNumberOfPoints());
    EXPECT_TRUE(ccp(13, 10).equals(s->getPointAt(0)));
    EXPECT_EQ(127, alpha(s, 0));
    // The last one fades out too; in the same update a still head starts a
    // fresh point (an empty ribbon always takes the head).
    s->update(0.5f);
    EXPECT_EQ(1u, s->getNumberOfPoints());
    EXPECT_EQ(255, alpha(s, 0));
    s->reset();
    EXPECT_EQ(0u, s->getNumberOfPoints());
}

TEST_F(MotionStreakTest, TheRibbonHoldsAtMostItsMaximum)
{
    CCMotionStreak* s = streak(0.1f, 1, 2);
    ASSERT_EQ(8u, s->getMaxPoints());
    for (int i = 0; i < 20; i++) {
        s->setPosition(ccp(10.0f * i, 0));
        s->update(0.001f);
        ASSERT_LE(s->getNumberOfPoints(), 8u);
    }
    EXPECT_EQ(8u, s->getNumberOfPoints());
    // Texture coordinates run along the ribbon.
    EXPECT_FLOAT_EQ(0.0f, s->getTexCoords()[0].v);
    EXPECT_FLOAT_EQ(1.0f, s->getTexCoords()[1].u);
    EXPECT_FLOAT_EQ(7.0f / 8, s->getTexCoords()[14].v);
}

TEST_F(MotionStreakTest, TintRecoloursExistingPointsButSetColorOnlyNewOnes)
{
    CCMotionStreak* s = streak();
    s->setPosition(ccp(0, 0));
    s->update(0.25f);
    s->setColor(ccc3(200, 0, 0));
    EXPECT_EQ(10, s->getColorPointer()[0]);
    s->setPosition(ccp(20, 0));
    s->update(0.25f);
    EXPECT_EQ(200, s->getColorPointer()[8]);
    s->tintWithColor(ccc3(0, 99, 0));
    for (unsigned v = 0; v < 4; v++) {
        EXPECT_EQ(0, s->getColorPointer()[v * 4]);
        EXPECT_EQ(99, s->getColorPointer()[v * 4 + 1]);
    }
    EXPECT_EQ(191, alpha(s, 0)) << "alphas stay";
    EXPECT_EQ(255, alpha(s, 1));
    EXPECT_EQ(99, s->getColor().g);
    // Opacity is the fading's alone.
    s->setOpacity(10);
    EXPECT_EQ(255, s->getOpacity());
    EXPECT_FALSE(s->isOpacityModifyRGB());
}

TEST_F(MotionStreakTest, DrawsAStraightRibbonFromTwoPoints)
{
    CCMotionStreak* s = streak(1.0f, 2, 10);
    s->setPosition(ccp(20, 64));
    s->update(0);
    unsigned draws = g_uNumberOfDraws;
    s->visit();
    EXPECT_EQ(draws, g_uNumberOfDraws) << "one point is no ribbon";
    s->setPosition(ccp(100, 64));
    s->update(0);
    s->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
    GLTestContext::Rgba mid = pixel(60, 64);
    EXPECT_GT(mid.g, 0);
    EXPECT_TRUE(colorNear(pixel(60, 80), kBlack, 0));

    // reset() empties the ribbon; drawing resumes after two new points.
    s->reset();
    EXPECT_EQ(0u, s->getNumberOfPoints());
    draws = g_uNumberOfDraws;
    s->visit();
    s->update(0);
    s->visit();
    EXPECT_EQ(draws, g_uNumberOfDraws);
    s->setPosition(ccp(20, 64));
    s->update(0);
    s->visit();
    EXPECT_EQ(draws + 1, g_uNumberOfDraws);
}

TEST_F(MotionStreakTest, WithoutFastModeEveryVertexIsRecomputed)
{
    CCMotionStreak* fast = streak(1.0f, 1, 4);
    CCMotionStreak* slow = streak(1.0f, 1, 4);
    slow->setFastMode(false);
    for (CCPoint p : {ccp(0, 0), ccp(10, 0), ccp(20, 10), ccp(30, 30)}) {
        fast->setPosition(p);
        slow->setPosition(p);
        fast->update(0.01f);
        slow->update(0.01f);
    }
    ASSERT_EQ(4u, slow->getNumberOfPoints());
    ASSERT_EQ(4u, fast->getNumberOfPoints());
    // The newest pair is the same either way; an older pair at a bend is
    // recomputed with its later neighbour only without fast mode.
    const ccVertex2F* v = slow->getVertices();
    const ccVertex2F* f = fast->getVertices();
    EXPECT_NEAR(f[6].x, v[6].x, 1e-4);
    EXPECT_NEAR(f[7].y, v[7].y, 1e-4);
    EXPECT_GT(std::fabs(f[2].x - v[2].x) + std::fabs(f[2].y - v[2].y), 1e-3);
}

} // namespace
