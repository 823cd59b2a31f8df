/*
 * Checks the drawing primitives at two levels. The vertex builders are called directly and their
 * lists compared with points worked out by hand, while the draw calls run inside a real frame and
 * are judged by pixels, uniforms and draw counts. For the second kind the fixture makes a
 * FrameGrabber the director's notification node, render() wraps a lambda in a DrawNode within a
 * new scene, and showing that scene runs the lambda and then the grabber. Values the lambda writes
 * by reference, and the grabber's pixels, are therefore read after render() returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "CCDirector.h"
#include "CCDrawingPrimitives.h"
#include "CCGLProgram.h"
#include "CCPointArray.h"
#include "CCScene.h"
#include "CCShaderCache.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

struct V
{
    float x, y;
};

// The size check comes first because a fatal assertion leaves this helper, so the loop cannot
// index past the shorter list; the calling test itself goes on. A tolerance of 0 demands exact
// equality.
void expectVertices(const std::vector<V>& expected, const std::vector<ccVertex2F>& actual, float tol = 1e-4f)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].x, actual[i].x, tol) << "vertex " << i;
        EXPECT_NEAR(expected[i].y, actual[i].y, tol) << "vertex " << i;
    }
}

// An empty list counts as finite, so the tests check the size as well.
bool allFinite(const std::vector<ccVertex2F>& v)
{
    for (const ccVertex2F& p : v) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
    }
    return true;
}

CCPointArray* points(std::vector<V> ps)
{
    CCPointArray* a = CCPointArray::create(ps.size());
    for (const V& p : ps) {
        a->addControlPoint(CCPoint(p.x, p.y));
    }
    return a;
}

TEST(DrawingVerticesTest, CircleWithAndWithoutTheLineToTheCentre)
{
    std::vector<ccVertex2F> v;
    // Four segments step by 90 degrees and give five vertices, since the starting point is
    // repeated to close the outline.
    ASSERT_TRUE(ccCircleVertices(CCPoint(0, 0), 10, 0, 4, false, 1, 1, v));
    expectVertices({{10, 0}, {0, 10}, {-10, 0}, {0, -10}, {10, 0}}, v);
    // The x scale of 2 stretches only the horizontal radius: 5 + 10 * 2 = 25, while y still
    // reaches 5 + 10 = 15. The line to the centre adds (5, 5) as a sixth vertex.
    ASSERT_TRUE(ccCircleVertices(CCPoint(5, 5), 10, 0, 4, true, 2, 1, v));
    expectVertices({{25, 5}, {5, 15}, {-15, 5}, {5, -5}, {25, 5}, {5, 5}}, v);
}

TEST(DrawingVerticesTest, BezierEndsExactlyOnTheDestination)
{
    std::vector<ccVertex2F> v;
    ASSERT_TRUE(ccQuadBezierVertices(CCPoint(0, 0), CCPoint(50, 100), CCPoint(100, 0), 1, v));
    expectVertices({{0, 0}, {100, 0}}, v, 0);
    // The middle vertex is at t = 0.5, where the weights are 1/4, 1/2 and 1/4: x = 25 + 25 = 50
    // and y = 100 / 2 = 50.
    ASSERT_TRUE(ccQuadBezierVertices(CCPoint(0, 0), CCPoint(50, 100), CCPoint(100, 0), 2, v));
    expectVertices({{0, 0}, {50, 50}, {100, 0}}, v);
    // 30.3 and 0.7 have no exact float form, so a last point summed from the weights could be off
    // by a rounding step. The plain equality below demands the very value passed in.
    ASSERT_TRUE(ccCubicBezierVertices(CCPoint(0, 0), CCPoint(0, 30), CCPoint(30, 30), CCPoint(30.3f, 0.7f), 3, v));
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(30.3f, v.back().x);
    EXPECT_EQ(0.7f, v.back().y);
    // No segment: the destination alone.
    ASSERT_TRUE(ccQuadBezierVertices(CCPoint(0, 0), CCPoint(1, 1), CCPoint(7, 8), 0, v));
    expectVertices({{7, 8}}, v, 0);
}

TEST(DrawingVerticesTest, CardinalSplineRunsFromTheFirstToTheLastControlPoint)
{
    CCPointArray* a = points({{0, 0}, {10, 0}, {10, 10}});
    std::vector<ccVertex2F> v;
    // Three points make two spans, so four segments put two steps in each: vertices 0, 2 and 4
    // fall on control points, 1 and 3 halfway between.
    ASSERT_TRUE(ccCardinalSplineVertices(a, 0.5f, 4, v));
    ASSERT_EQ(5u, v.size());
    // Through every control point at k / (count - 1) of the way.
    expectVertices({{0, 0}}, {v[0]});
    expectVertices({{10, 0}}, {v[2]});
    expectVertices({{10, 10}}, {v[4]});
    // The first span's outer neighbour is the first point, not the last.
    CCPoint p0(0, 0), p1(0, 0), p2(10, 0), p3(10, 10);
    CCPoint mid = ccCardinalSplineAt(p0, p1, p2, p3, 0.5f, 0.5f);
    expectVertices({{mid.x, mid.y}}, {v[1]});
    // Of the four points only p3 has a y other than 0, and an outer neighbour weighs negatively at
    // mid-span, which pulls the curve below the axis.
    EXPECT_LT(v[1].y, 0.0f) << "the curve bends away from the far end of the path";

    // One control point: the curve stays on it.
    ASSERT_TRUE(ccCardinalSplineVertices(points({{3, 4}}), 0.5f, 3, v));
    expectVertices({{3, 4}, {3, 4}, {3, 4}, {3, 4}}, v);
}

TEST(DrawingVerticesTest, SplineSegmentAndPointLookup)
{
    CCPoint a(1, 1), b(2, 3), c(5, 7), d(9, 9);
    // At t = 0 and t = 1 the result must be the inner points b and c whatever the tension; a and d
    // only shape the curve between them.
    CCPoint start = ccCardinalSplineAt(a, b, c, d, 0.3f, 0);
    CCPoint end = ccCardinalSplineAt(a, b, c, d, 0.3f, 1);
    EXPECT_FLOAT_EQ(2, start.x);
    EXPECT_FLOAT_EQ(3, start.y);
    EXPECT_FLOAT_EQ(5, end.x);
    EXPECT_FLOAT_EQ(7, end.y);

    CCPointArray* arr = points({{1, 2}, {3, 4}});
    // Indices outside the array are clamped: -1 reads the first point and 2, one past the end,
    // reads the last.
    EXPECT_EQ(1, arr->getControlPointAtIndex(-1).x);
    EXPECT_EQ(3, arr->getControlPointAtIndex(2).x);
    // copy() duplicates the points too, not just the list, and hands over a reference that the
    // test has to release at the end.
    CCPointArray* copy = (CCPointArray*)arr->copy();
    EXPECT_NE(arr->getControlPoints()->objectAtIndex(0), copy->getControlPoints()->objectAtIndex(0));
    EXPECT_EQ(3, arr->reverse()->getControlPointAtIndex(0).x);
    copy->release();
}

// Segment counts come from scripts: 0 used to give NaN vertices, and counts
// near 2^32 wrapped the vertex count to a tiny array that the loop overran.
TEST(DrawingVerticesTest, SegmentCountsOutOfRangeAreRefusedOrCapped)
{
    LogCapture log;
    std::vector<ccVertex2F> v;
    CCPointArray* a = points({{0, 0}, {10, 0}});

    EXPECT_FALSE(ccCircleVertices(CCPoint(0, 0), 10, 0, 0, true, 1, 1, v));
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(ccCardinalSplineVertices(a, 0.5f, 0, v));
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(log.contains("0 segments"));

    // In 32 bits 0xFFFFFFFF + 1 and 0xFFFFFFFE + 2 both wrap to 0, the vertex counts of a curve
    // and of a circle with its centre. The third value is the first one above the cap.
    const unsigned int huge[] = {0xFFFFFFFFu, 0xFFFFFFFEu, kCCDrawMaxSegments + 1u};
    for (unsigned int n : huge) {
        ASSERT_TRUE(ccCircleVertices(CCPoint(0, 0), 10, 0, n, true, 1, 1, v));
        // A circle has two vertices more than segments here, the closing one and the centre; the
        // open curves below have one more.
        EXPECT_EQ((size_t)kCCDrawMaxSegments + 2, v.size());
        EXPECT_TRUE(allFinite(v));
        ASSERT_TRUE(ccQuadBezierVertices(CCPoint(0, 0), CCPoint(1, 1), CCPoint(2, 0), n, v));
        EXPECT_EQ((size_t)kCCDrawMaxSegments + 1, v.size());
        ASSERT_TRUE(ccCubicBezierVertices(CCPoint(0, 0), CCPoint(1, 1), CCPoint(2, 1), CCPoint(3, 0), n, v));
        EXPECT_EQ((size_t)kCCDrawMaxSegments + 1, v.size());
        EXPECT_TRUE(allFinite(v));
        ASSERT_TRUE(ccCardinalSplineVertices(a, 0.5f, n, v));
        EXPECT_EQ((size_t)kCCDrawMaxSegments + 1, v.size());
        EXPECT_TRUE(allFinite(v));
    }
    // An empty array and a null one are refused even though the segment count is valid.
    EXPECT_FALSE(ccCardinalSplineVertices(CCPointArray::create(0), 0.5f, 4, v));
    EXPECT_FALSE(ccCardinalSplineVertices(NULL, 0.5f, 4, v));
}

// ---- drawn through the director, read back before the swap

// Runs a function as its own drawing.
class DrawNode : public CCNode
{
public:
    // The node is returned autoreleased, so it lives on through the parent it is added to. The
    // function must not be empty, because draw() calls it unchecked.
    static DrawNode* create(std::function<void()> fn)
    {
        DrawNode* n = new DrawNode();
        n->m_fn = std::move(fn);
        n->autorelease();
        return n;
    }
    void draw() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

// Visited after the scene, before the buffers are swapped: keeps the frame.
class FrameGrabber : public CCNode
{
public:
    // Replaces the whole visit, since this node has nothing of its own to draw. Each frame
    // overwrites the pixels of the one before.
    void visit() override
    {
        GLTestContext& gl = GLTestContext::get();
        pixels = gl.readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    // Pixels lie row by row with four bytes each, so (2, 1) starts at byte (kWidth + 2) * 4. A
    // frame must have been shown first, and x and y must lie inside the window, as nothing is
    // checked here.
    GLTestContext::Rgba at(int x, int y) const
    {
        size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
        return GLTestContext::Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    std::vector<uint8_t> pixels;
};

class DrawingPrimitivesTest : public ::testing::Test
{
protected:
    DrawingPrimitivesTest()
        : harness(GLTestContext::kWidth, GLTestContext::kHeight)
    {
        // The primitives take their program from the shader cache on first
        // use and keep it: an earlier test may have purged the cache since,
        // and the tests read the uniforms of the cache's program.
        ccDrawFree();
        // The director takes its own reference, so ours can be dropped, but only after the node
        // has been handed over.
        grabber = new FrameGrabber();
        harness.director()->setNotificationNode(grabber);
        grabber->release();
    }

    // One frame of a scene that draws with fn.
    void render(std::function<void()> fn)
    {
        CCScene* scene = CCScene::create();
        scene->addChild(DrawNode::create(std::move(fn)));
        harness.show(scene);
    }

    DirectorHarness harness;
    // Not owned: valid as long as the director keeps it as its notification node.
    FrameGrabber* grabber;
};

// Also the value expected of pixels that no primitive has touched.
const GLTestContext::Rgba kBlack{0, 0, 0, 255};
const GLTestContext::Rgba kRed{255, 0, 0, 255};
const GLTestContext::Rgba kGreen{0, 255, 0, 255};
const GLTestContext::Rgba kBlue{0, 0, 255, 255};
const GLTestContext::Rgba kWhite{255, 255, 255, 255};

TEST_F(DrawingPrimitivesTest, SceneOfPrimitivesRendersWhereTheMathsSays)
{
    unsigned int draws = 0;
    render([&] {
        // The counter keeps running, so the difference is taken inside the lambda, where nothing
        // else in the frame can add to it.
        unsigned int before = g_uNumberOfDraws;
        ccDrawSolidRect(CCPoint(10, 10), CCPoint(50, 40), ccColor4F{1, 0, 0, 1});
        ccDrawColor4F(0, 0, 1, 1);
        ccDrawSolidPoly(std::vector<CCPoint>{CCPoint(70, 10), CCPoint(110, 10), CCPoint(110, 40)}.data(), 3,
                        ccColor4F{0, 1, 0, 1});
        // The solid shapes left the current colour alone.
        ccDrawLine(CCPoint(10, 80.5f), CCPoint(100, 80.5f));
        ccDrawColor4F(1, 1, 1, 1);
        ccDrawCircle(CCPoint(64, 110), 10, 0, 64, false, 1, 1);
        ccDrawRect(CCPoint(2.5f, 2.5f), CCPoint(125.5f, 125.5f));
        draws = g_uNumberOfDraws - before;
    });
    // One draw each for the rectangle, the triangle, the line and the circle, then four for the
    // outlined rectangle, one per side.
    EXPECT_EQ(1u + 1 + 1 + 1 + 4, draws);

    EXPECT_TRUE(colorNear(grabber->at(30, 25), kRed));
    EXPECT_TRUE(colorNear(grabber->at(105, 15), kGreen));
    // The slanted edge climbs 30 over 40 pixels, so at x = 75 the triangle reaches only y = 10 + 5
    // * 30 / 40 = 13.75.
    EXPECT_TRUE(colorNear(grabber->at(75, 35), kBlack)) << "outside the triangle";
    // The line at y = 80.5 runs through the centres of pixel row 80.
    EXPECT_TRUE(colorNear(grabber->at(50, 80), kBlue));
    EXPECT_TRUE(colorNear(grabber->at(60, 60), kBlack));
    // The circle's outline, not its inside.
    EXPECT_TRUE(colorNear(grabber->at(64, 110), kBlack));
    // The outline crosses this row at x = 64 + 10 = 74. Rasterising may shift it by a pixel, so
    // one white hit from 72 to 75 is enough.
    bool lit = false;
    for (int x = 72; x <= 75; ++x) {
        lit = lit || colorNear(grabber->at(x, 110), kWhite);
    }
    EXPECT_TRUE(lit);
    EXPECT_TRUE(colorNear(grabber->at(2, 64), kWhite));
    EXPECT_TRUE(colorNear(grabber->at(125, 64), kWhite));
}

TEST_F(DrawingPrimitivesTest, ColourAndPointSizeReachTheProgram)
{
    CCGLProgram* program = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_Position_uColor);
    ASSERT_NE(nullptr, program);
    GLfloat colour[4] = {0, 0, 0, 0};
    GLfloat size = 0;
    render([&] {
        ccDrawColor4B(255, 0, 0, 128);
        ccDrawLine(CCPoint(0, 0), CCPoint(10, 10));
        // Read straight after the draw, because the colour is changed again before the frame ends.
        glGetUniformfv(program->getProgram(), glGetUniformLocation(program->getProgram(), "u_color"), colour);
        ccPointSize(3);
        ccDrawPoint(CCPoint(20.5f, 20.5f));
        glGetUniformfv(program->getProgram(), glGetUniformLocation(program->getProgram(), "u_pointSize"), &size);
        // Colour and point size persist between draws, so they are set back to white and 1 for
        // whatever draws next.
        ccDrawColor4F(1, 1, 1, 1);
        ccPointSize(1);
    });
    EXPECT_FLOAT_EQ(1.0f, colour[0]);
    EXPECT_FLOAT_EQ(0.0f, colour[1]);
    // 128 / 255 = 0.50196.
    EXPECT_NEAR(0.50196f, colour[3], 1e-5);
    EXPECT_FLOAT_EQ(3.0f, size);
    // A three-pixel point around (20, 20), half transparent over black.
    EXPECT_TRUE(colorNear(grabber->at(20, 20), kRed, 3));
    // Size 3 around 20.5 spans 19 to 22, so pixel 21 is the last one covered and 23 stays black.
    EXPECT_TRUE(colorNear(grabber->at(21, 21), kRed, 3));
    EXPECT_TRUE(colorNear(grabber->at(23, 23), kBlack));
}

TEST_F(DrawingPrimitivesTest, ZeroSegmentsDrawNothing)
{
    LogCapture log;
    // Starts at 1 so that the 0 expected below can only come from the lambda having run.
    unsigned int draws = 1;
    render([&] {
        unsigned int before = g_uNumberOfDraws;
        ccDrawCircle(CCPoint(64, 64), 20, 0, 0, true, 1, 1);
        ccDrawCatmullRom(points({{0, 0}, {100, 100}}), 0);
        draws = g_uNumberOfDraws - before;
    });
    EXPECT_EQ(0u, draws);
    // (84, 64) is where the outline of radius 20 would have passed.
    EXPECT_TRUE(colorNear(grabber->at(84, 64), kBlack));
}

} // namespace
