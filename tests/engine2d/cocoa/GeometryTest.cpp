/*
 * Checks the geometry value types at three levels: the byte layout of colour and vertex records at
 * compile time, then points, sizes and rectangles with their text forms, then affine transforms. A
 * failed layout check stops the build, so the tests run only once the records have the sizes and
 * offsets given here. The tests share no state of their own; each builds its values and compares
 * them with worked results. The transform tests rest on one convention: a point maps to x' = a*x +
 * c*y + tx and y' = b*x + d*y + ty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>

#include "CCAffineTransform.h"
#include "LogCapture.h"
#include "TransformUtils.h"
#include "ccTypes.h"

using namespace engine2d;

// GL reads these records as interleaved vertex data: any padding or field
// reordering silently breaks every draw.
static_assert(sizeof(ccColor3B) == 3, "ccColor3B packed");
static_assert(sizeof(ccColor4B) == 4, "ccColor4B packed");
static_assert(sizeof(ccColor4F) == 16, "ccColor4F packed");
static_assert(sizeof(ccVertex3F) == 12, "ccVertex3F packed");
static_assert(sizeof(ccV3F_C4B_T2F) == 24, "ccV3F_C4B_T2F is 24 bytes");
static_assert(offsetof(ccV3F_C4B_T2F, colors) == 12, "colour after position");
static_assert(offsetof(ccV3F_C4B_T2F, texCoords) == 16, "texture coordinates last");
static_assert(sizeof(ccV3F_C4B_T2F_Quad) == 96, "quad is 96 bytes");
// Corner offsets step by 24, the size of one vertex, so the four corners lie back to back with no
// gap.
static_assert(offsetof(ccV3F_C4B_T2F_Quad, tl) == 0 && offsetof(ccV3F_C4B_T2F_Quad, bl) == 24
              && offsetof(ccV3F_C4B_T2F_Quad, tr) == 48 && offsetof(ccV3F_C4B_T2F_Quad, br) == 72,
              "sprite quad runs tl, bl, tr, br");
// With 20 bytes a vertex, offset 60 makes tr the fourth corner. This order differs from the 3D
// quad above, which starts at tl, so an index list made for one does not fit the other.
static_assert(offsetof(ccV2F_C4B_T2F_Quad, bl) == 0 && offsetof(ccV2F_C4B_T2F_Quad, tr) == 60,
              "2D quad runs bl, br, tl, tr");
static_assert(sizeof(ccV2F_C4B_T2F) == 20 && sizeof(ccV2F_C4F_T2F) == 32, "2D vertices packed");
// The two plain quads also differ: ccQuad2 starts at tl and ends at br, while ccQuad3 starts at bl
// and ends at tr. Code that fills them by position has to know which one it holds.
static_assert(offsetof(ccQuad2, tl) == 0 && offsetof(ccQuad2, br) == 24, "ccQuad2 order");
static_assert(offsetof(ccQuad3, bl) == 0 && offsetof(ccQuad3, tr) == 36, "ccQuad3 order");
static_assert(sizeof(ccPointSprite) == 16, "point sprite packed");
static_assert(sizeof(ccT2F_Quad) == 32 && sizeof(ccBlendFunc) == 8, "small records packed");

TEST(GeometryRecords, ColourMakersAndDefaultBlend)
{
    // A colour without alpha becomes opaque: the conversion has to supply alpha 1 itself.
    ccColor4F red = ccc4FFromccc3B(ccc3(255, 0, 0));
    EXPECT_TRUE(ccc4FEqual(ccc4f(1, 0, 0, 1), red));
    ccColor4F grey = ccc4FFromccc4B(ccc4(128, 128, 128, 0));
    // Compared exactly, so the conversion has to give the same float as one division by 255;
    // scaling by a rounded reciprocal could differ in the last bit.
    EXPECT_EQ(128 / 255.f, grey.r);
    EXPECT_EQ(0.f, grey.a);
    EXPECT_FALSE(ccc4FEqual(ccc4f(1, 0, 0, 1), ccc4f(1, 0, 0, 0.5f)));
    // GL_ONE with GL_ONE_MINUS_SRC_ALPHA is the blend for colours already multiplied by their
    // alpha; straight-alpha pixels would come out too bright with it.
    ccBlendFunc blend = {CC_BLEND_SRC, CC_BLEND_DST};
    EXPECT_EQ((GLenum)GL_ONE, blend.src);
    EXPECT_EQ((GLenum)GL_ONE_MINUS_SRC_ALPHA, blend.dst);
    // The enumerators are pinned as plain numbers, so inserting or reordering one fails here even
    // if the names still compile.
    EXPECT_EQ(0, kCCTextAlignmentLeft);
    EXPECT_EQ(2, kCCTextAlignmentRight);
    EXPECT_EQ(1, kCCVerticalTextAlignmentCenter);
}

TEST(Geometry, ZeroConstantsAndCopies)
{
    EXPECT_TRUE(CCPointZero.equals(CCPoint()));
    EXPECT_TRUE(CCSizeZero.equals(CCSize()));
    EXPECT_TRUE(CCRectZero.equals(CCRect()));

    CCRect r(1, 2, 3, 4);
    // copy() returns a new heap object whose one reference belongs to the caller, so the release()
    // below destroys it; without that call it would leak.
    CCRect* copy = static_cast<CCRect*>(r.copy());
    EXPECT_TRUE(copy->equals(r));
    EXPECT_EQ(1u, copy->retainCount());
    copy->release();

    CCSize s(5, 6);
    // Changing the size before copying shows that the copy takes the current values, not those
    // given to the constructor.
    s.setSize(7, 8);
    CCSize* sc = static_cast<CCSize*>(s.copy());
    EXPECT_TRUE(sc->equals(CCSize(7, 8)));
    sc->release();
}

TEST(Geometry, RectangleAccessors)
{
    CCRect r(10, 20, 30, 40);
    EXPECT_EQ(10, r.getMinX());
    // The middle is the origin plus half the extent: 10 + 30 / 2 = 25 across and 20 + 40 / 2 = 40
    // up.
    EXPECT_EQ(25, r.getMidX());
    EXPECT_EQ(40, r.getMaxX());
    EXPECT_EQ(20, r.getMinY());
    EXPECT_EQ(40, r.getMidY());
    EXPECT_EQ(60, r.getMaxY());
}

TEST(Geometry, ContainmentIncludesEdgesAndTouchingRectsIntersect)
{
    CCRect r(0, 0, 10, 10);
    // Both ends of each axis count as inside, so a point on a border shared by two rectangles
    // belongs to both. Hit tests on adjoining areas cannot rely on a single match.
    const CCPoint inside[] = {CCPoint(0, 5), CCPoint(10, 5), CCPoint(5, 0), CCPoint(5, 10),
                              CCPoint(0, 0), CCPoint(10, 10)};
    for (const CCPoint& p : inside) {
        EXPECT_TRUE(r.containsPoint(p)) << p.x << "," << p.y;
        EXPECT_TRUE(CCRect::CCRectContainsPoint(r, p));
    }
    EXPECT_FALSE(r.containsPoint(CCPoint(10.001f, 5)));
    EXPECT_FALSE(r.containsPoint(CCPoint(5, -0.001f)));

    EXPECT_TRUE(r.intersectsRect(CCRect(10, 0, 5, 5)));    // shares the right edge
    EXPECT_TRUE(r.intersectsRect(CCRect(0, 10, 5, 5)));    // shares the top edge
    EXPECT_TRUE(r.intersectsRect(CCRect(2, 2, 1, 1)));     // inside
    // Near misses: the first starts 0.5 past the right edge, the second spans y from -6 to -1 and
    // ends below the bottom edge.
    EXPECT_FALSE(r.intersectsRect(CCRect(10.5f, 0, 5, 5)));
    EXPECT_FALSE(r.intersectsRect(CCRect(0, -6, 5, 5)));
}

// One text with the pair it should read as; the same pair is checked as a point and as a size.
struct PointText
{
    const char* text;
    float x, y;
};

TEST(GeometryText, PointAndSizeForms)
{
    // Zeros arise in two ways. "{a,b}" has the right form and each part reads as 0, while the rows
    // after it break the form (a part missing, empty or extra, a brace missing, misplaced or
    // doubled) and the whole text is refused. So "{4,}" gives 0,0 and not 4,0.
    const PointText cases[] = {
        {"{3.5,-2}", 3.5f, -2.0f},
        {"{ 1e2 , .5}", 100.0f, 0.5f},   // leading blanks and exponents read by strtod
        {"{7px,8junk}", 7.0f, 8.0f},     // trailing junk ignored
        {"{a,b}", 0.0f, 0.0f},           // nothing numeric reads as 0
        {"{3.5}", 0, 0},
        {"{3,4,5}", 0, 0},
        {"{,4}", 0, 0},
        {"{4,}", 0, 0},
        {"3,4", 0, 0},
        {"", 0, 0},
        {"}3,4{", 0, 0},
        {"{{3,4}", 0, 0},
        {"{}", 0, 0},
    };
    for (const PointText& c : cases) {
        CCPoint p = CCPointFromString(c.text);
        EXPECT_EQ(c.x, p.x) << c.text;
        EXPECT_EQ(c.y, p.y) << c.text;
        // The first row gives a height of -2: a size read from text keeps a negative part, unlike
        // a rectangle.
        CCSize s = CCSizeFromString(c.text);
        EXPECT_EQ(c.x, s.width) << c.text;
        EXPECT_EQ(c.y, s.height) << c.text;
    }
    EXPECT_TRUE(CCPointFromString(NULL).equals(CCPointZero));
}

TEST(GeometryText, RectangleForms)
{
    EXPECT_TRUE(CCRectFromString("{{1,2},{30,40}}").equals(CCRect(1, 2, 30, 40)));
    EXPECT_TRUE(CCRectFromString("{{-1.5, 2}, {3e1, 4}}").equals(CCRect(-1.5f, 2, 30, 4)));
    // In turn: second pair missing, second pair too short, no inner braces, empty, outer brace not
    // closed, no comma between the pairs. One fault discards the whole rectangle, including a pair
    // that was readable.
    const char* bad[] = {"{{1,2}}", "{{1,2},{3}}", "{1,2,3,4}", "", "{{1,2},{3,4}", "{{1,2}{3,4}}"};
    for (const char* text : bad) {
        EXPECT_TRUE(CCRectFromString(text).equals(CCRectZero)) << text;
    }
    EXPECT_TRUE(CCRectFromString(NULL).equals(CCRectZero));
}

TEST(GeometryText, NegativeRectangleFromTextIsRefusedWithALogLine)
{
    // Rectangle texts come from (possibly downloaded) files: bad data, no abort.
    LogCapture log;
    EXPECT_TRUE(CCRectFromString("{{1,2},{-3,4}}").equals(CCRectZero));
    EXPECT_TRUE(CCRectFromString("{{1,2},{3,-4}}").equals(CCRectZero));
    // NaN fails every ordered comparison, so a check written as "below zero" would let it through;
    // it has to be refused like a negative extent.
    EXPECT_TRUE(CCRectFromString("{{1,2},{nan,4}}").equals(CCRectZero));
    // One log line for each refused text, and the line quotes the text so that the bad data can be
    // found.
    EXPECT_EQ(3u, log.count());
    EXPECT_TRUE(log.contains("{{1,2},{-3,4}}"));
}

TEST(GeometryDeathTest, NegativeRectangleFromCodeAsserts)
{
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is the text of the asserted condition, for the constructor and setRect() alike,
    // so rewording that condition fails this test.
    EXPECT_DEATH(CCRect(0, 0, -1, 5), "width >= 0.0f && height >= 0.0f");
    EXPECT_DEATH({ CCRect r; r.setRect(0, 0, 5, -1); }, "width >= 0.0f && height >= 0.0f");
}

// ---- affine transforms ----

static bool near(const CCPoint& p, float x, float y, float eps = 1e-5f)
{
    // Each axis is held to eps on its own, and a NaN coordinate fails because the comparison is
    // then false.
    return std::fabs(p.x - x) <= eps && std::fabs(p.y - y) <= eps;
}

TEST(AffineTransform, ConcatAppliesTheFirstTransformFirst)
{
    CCAffineTransform translate = CCAffineTransformMake(1, 0, 0, 1, 10, 0);
    CCAffineTransform rotate = CCAffineTransformMake(0, 1, -1, 0, 0, 0);
    // The origin first moves to (10, 0), then the quarter turn x' = -y, y' = x takes it to (0,
    // 10). With the arguments swapped it would end at (10, 0).
    CCAffineTransform t = CCAffineTransformConcat(translate, rotate);
    EXPECT_TRUE(CCAffineTransformEqualToTransform(CCAffineTransformMake(0, 1, -1, 0, 0, 10), t));
    EXPECT_TRUE(near(CCPointApplyAffineTransform(CCPointZero, t), 0, 10));
}

TEST(AffineTransform, IdentityAndBuildersInLocalSpace)
{
    EXPECT_TRUE(CCAffineTransformEqualToTransform(CCAffineTransformIdentity,
                                                  CCAffineTransformMakeIdentity()));
    // Translate and scale act before the existing transform.
    CCAffineTransform t = CCAffineTransformScale(CCAffineTransformIdentity, 2, 3);
    // The origin is moved to (1, 1) and then scaled to (2, 3); a translation applied last would
    // leave it at (1, 1).
    t = CCAffineTransformTranslate(t, 1, 1);
    EXPECT_TRUE(near(CCPointApplyAffineTransform(CCPointZero, t), 2, 3));
    EXPECT_TRUE(near(CCPointApplyAffineTransform(CCPoint(1, 1), t), 4, 6));

    // The float nearest to a quarter turn is not exact, so its cosine is a tiny non-zero value and
    // results are compared with a tolerance.
    CCAffineTransform r = CCAffineTransformRotate(CCAffineTransformIdentity, (float)M_PI_2);
    EXPECT_TRUE(near(CCPointApplyAffineTransform(CCPoint(1, 0), r), 0, 1));
    CCSize s = CCSizeApplyAffineTransform(CCSize(2, 1), CCAffineTransformMake(1, 0, 0, 1, 50, 50));
    EXPECT_TRUE(s.equals(CCSize(2, 1)));   // sizes ignore translation
}

TEST(AffineTransform, InvertUndoesRandomNonSingularTransforms)
{
    // The fixed seed repeats the same transforms on each run with a given library, so a failure
    // can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-5.0f, 5.0f);
    for (int i = 0; i < 100; ++i) {
        CCAffineTransform t = CCAffineTransformMake(dist(rng), dist(rng), dist(rng), dist(rng),
                                                    dist(rng), dist(rng));
        // The inverse divides by this determinant; near zero the rounding errors would grow past
        // the tolerances below, so such transforms are skipped.
        if (std::fabs(t.a * t.d - t.b * t.c) < 0.5f) {
            continue;
        }
        CCAffineTransform both = CCAffineTransformConcat(t, CCAffineTransformInvert(t));
        EXPECT_NEAR(1, both.a, 1e-4);
        EXPECT_NEAR(0, both.b, 1e-4);
        EXPECT_NEAR(0, both.c, 1e-4);
        EXPECT_NEAR(1, both.d, 1e-4);
        EXPECT_NEAR(0, both.tx, 1e-3);
        EXPECT_NEAR(0, both.ty, 1e-3);
    }
    // The determinant is 1*4 - 2*2 = 0. Inverting gives non-finite numbers and no other signal
    // here, so a caller that may hold a singular transform has to test for it.
    CCAffineTransform singular = CCAffineTransformInvert(CCAffineTransformMake(1, 2, 2, 4, 0, 0));
    EXPECT_FALSE(std::isfinite(singular.a));
}

TEST(AffineTransform, RectangleBoundsOfRotatedCorners)
{
    CCAffineTransform r = CCAffineTransformRotate(CCAffineTransformIdentity, (float)M_PI_2);
    // The corners (0,0), (2,0), (0,1), (2,1) turn to (0,0), (0,2), (-1,0), (-1,2). The box around
    // them starts at (-1, 0) and is 1 wide and 2 high.
    CCRect box = CCRectApplyAffineTransform(CCRect(0, 0, 2, 1), r);
    EXPECT_NEAR(-1, box.getMinX(), 1e-5);
    EXPECT_NEAR(0, box.getMinY(), 1e-5);
    EXPECT_NEAR(1, box.size.width, 1e-5);
    EXPECT_NEAR(2, box.size.height, 1e-5);
}

TEST(AffineTransform, PointMappingUsesDoublePrecision)
{
    // 16777216 + 1 is not a float: a float sum would lose the 1 before the
    // translation is added, the double sum keeps it.
    CCAffineTransform t = CCAffineTransformMake(1, 0, 1, 1, -16777216.0f, 0);
    CCPoint p = CCPointApplyAffineTransform(CCPoint(16777216.0f, 1.0f), t);
    EXPECT_EQ(1.0f, p.x);
}

TEST(AffineTransform, ToGLMatrix)
{
    GLfloat m[16];
    // Filling with 99 exposes a slot that the conversion leaves unwritten, above all the ones that
    // should be 0.
    for (GLfloat& v : m) v = 99.0f;
    CCAffineTransform t = CCAffineTransformMake(1, 2, 3, 4, 5, 6);
    CGAffineToGL(&t, m);
    // Column by column: a, b in slots 0 and 1, c, d in 4 and 5, tx, ty in 12 and 13. The ones in
    // slots 10 and 15 pass z and w through unchanged.
    const GLfloat expected[16] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(expected[i], m[i]) << i;
    }
    CCAffineTransform back;
    GLToCGAffine(m, &back);
    EXPECT_TRUE(CCAffineTransformEqualToTransform(t, back));
}
