/*
 * Exercises the kmGL matrix stacks and the kmMat4 functions under them. The stacks are global
 * state, so their tests run in a fixture that frees them before and after. A test then changes the
 * current stack through kmGL calls, takes copies of the top matrix with top(), and compares bytes
 * or single elements. The kmMat4 tests need no stacks: they build local matrices and send points
 * through transform() to see where they land. The last test covers calls that end the program.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LogCapture.h"
#include "kazmath.h"
#include "matrix.h"

namespace {

struct Vec4
{
    float x, y, z, w;
};

// Multiplies a column-major matrix by a column vector: each group of four floats is one column, so
// elements 12 to 14 hold the translation. The default w of 1 lets the translation act; a
// translation by (1, 2, 3) takes the origin to (1, 2, 3, 1).
Vec4 transform(const kmMat4& m, float x, float y, float z, float w = 1.0f)
{
    const float* a = m.mat;
    return Vec4{a[0] * x + a[4] * y + a[8] * z + a[12] * w,
                a[1] * x + a[5] * y + a[9] * z + a[13] * w,
                a[2] * x + a[6] * y + a[10] * z + a[14] * w,
                a[3] * x + a[7] * y + a[11] * z + a[15] * w};
}

// Compares bytes without a tolerance, so rounding errors fail, and so does a -0.0 where the
// identity has 0.0.
bool isIdentity(const kmMat4& m)
{
    kmMat4 id;
    kmMat4Identity(&id);
    return memcmp(&id, &m, sizeof(m)) == 0;
}

// Returns a copy, which later stack calls do not change. Pass a mode that has a stack: for others
// kmGLGetMatrix may write nothing, and m would be returned uninitialized.
kmMat4 top(kmGLEnum mode)
{
    kmMat4 m;
    kmGLGetMatrix(mode, &m);
    return m;
}

// Each test starts from freshly set-up stacks.
class MatrixStack : public ::testing::Test
{
protected:
    void SetUp() override { kmGLFreeAll(); }
    void TearDown() override { kmGLFreeAll(); }
};

} // namespace

TEST_F(MatrixStack, FirstUseGivesOneIdentityPerStackWithModelViewCurrent)
{
    // Has to come before the other kmGL calls, since the first of those creates the stacks.
    EXPECT_EQ(nullptr, kmGLGetMatrixStack(KM_GL_MODELVIEW));
    kmGLLoadIdentity();   // initializes
    for (kmGLEnum mode : {KM_GL_MODELVIEW, KM_GL_PROJECTION, KM_GL_TEXTURE}) {
        const km_mat4_stack* s = kmGLGetMatrixStack(mode);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, s->item_count);
        EXPECT_EQ(30, s->capacity);
        EXPECT_TRUE(isIdentity(top(mode)));
    }
    // No mode was chosen, so the translation landing in the model-view stack alone shows which one
    // is current after set-up.
    kmGLTranslatef(1, 2, 3);
    EXPECT_EQ(1.0f, top(KM_GL_MODELVIEW).mat[12]);
    EXPECT_TRUE(isIdentity(top(KM_GL_PROJECTION)));
}

TEST_F(MatrixStack, PushThenPopRestoresTheTopExactly)
{
    // An odd rotation fills the matrix with rounded values. The byte comparison below then holds
    // only if the pop brings back the saved copy; undoing the scale and translation by arithmetic
    // could round differently.
    kmGLRotatef(33, 1, 2, 3);
    kmMat4 before = top(KM_GL_MODELVIEW);
    kmGLPushMatrix();
    kmGLScalef(5, 5, 5);
    kmGLTranslatef(7, 0, 0);
    kmGLPopMatrix();
    kmMat4 after = top(KM_GL_MODELVIEW);
    EXPECT_EQ(0, memcmp(&before, &after, sizeof(kmMat4)));
}

TEST_F(MatrixStack, GrowsByFiftyWithoutChangingStoredMatrices)
{
    // 29 pushes after the base identity fill the 30 slots and grow the stack once.
    for (int i = 0; i < 29; ++i) {
        kmGLPushMatrix();
        kmGLTranslatef(1, 0, 0);
    }
    // The stack grows as soon as the last slot is taken, not at the push after it: 30 items
    // already give a capacity of 30 + 50 = 80.
    const km_mat4_stack* s = kmGLGetMatrixStack(KM_GL_MODELVIEW);
    EXPECT_EQ(30, s->item_count);
    EXPECT_EQ(80, s->capacity);
    // Each push copies the top and the translation adds 1 to the copy, so the matrix at index i
    // has x = i. Popping reads them back from 29 to 1 and leaves the base identity.
    for (int i = 29; i >= 1; --i) {
        EXPECT_EQ((float)i, top(KM_GL_MODELVIEW).mat[12]);
        kmGLPopMatrix();
    }
    EXPECT_EQ(1, s->item_count);

    km_mat4_stack raw;
    km_mat4_stack_initialize(&raw);
    kmMat4 m;
    // A raw stack starts empty, without the base identity, so matrix i lies at index i. With 31
    // pushes one matrix is stored after the growth.
    for (int i = 0; i < 31; ++i) {
        kmMat4Translation(&m, (float)i, 0, 0);
        km_mat4_stack_push(&raw, &m);
    }
    EXPECT_EQ(80, raw.capacity);
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ((float)i, raw.stack[i].mat[12]);
    }
    // top points into the array itself, so it has to be set again when growing moves the array to
    // a new block.
    EXPECT_EQ(raw.top, &raw.stack[30]);
    km_mat4_stack_release(&raw);
}

TEST_F(MatrixStack, PoppingTheBaseMatrixIsRefused)
{
    LogCapture log;
    kmGLPopMatrix();   // before set-up
    EXPECT_EQ(1u, log.count());
    // With no push before it, this changes the base matrix itself; the two pops after it are
    // refused and leave x at 3.
    kmGLTranslatef(3, 0, 0);
    kmGLPopMatrix();
    kmGLPopMatrix();
    EXPECT_EQ(3u, log.count());
    const km_mat4_stack* s = kmGLGetMatrixStack(KM_GL_MODELVIEW);
    EXPECT_EQ(1, s->item_count);
    EXPECT_EQ(3.0f, top(KM_GL_MODELVIEW).mat[12]);   // still usable and unchanged
    // With two matrices on the stack the pop is allowed again, so the log stays at three messages.
    kmGLPushMatrix();
    kmGLPopMatrix();
    EXPECT_EQ(3u, log.count());
}

TEST_F(MatrixStack, LaterMultiplicationAppliesToTheVertexFirst)
{
    kmGLScalef(2, 1, 1);
    kmGLTranslatef(10, 0, 0);
    // The point is moved first and scaled second: (1 + 10) * 2 = 22. The other order would give 1
    // * 2 + 10 = 12.
    Vec4 v = transform(top(KM_GL_MODELVIEW), 1, 0, 0);
    EXPECT_EQ(22.0f, v.x);
}

TEST_F(MatrixStack, ModesSelectTheirOwnStack)
{
    kmGLMatrixMode(KM_GL_PROJECTION);
    kmGLTranslatef(0, 5, 0);
    kmGLMatrixMode(KM_GL_TEXTURE);
    kmGLScalef(2, 2, 2);
    EXPECT_EQ(5.0f, top(KM_GL_PROJECTION).mat[13]);
    EXPECT_EQ(2.0f, top(KM_GL_TEXTURE).mat[0]);
    EXPECT_TRUE(isIdentity(top(KM_GL_MODELVIEW)));

    kmMat4 m;
    kmMat4Translation(&m, 1, 2, 3);
    // Loading replaces the scale by 2 set above, so the two translations add up to y = 2 + 2 = 4.
    // Had the scale stayed, y would be 8.
    kmGLLoadMatrix(&m);
    kmGLMultMatrix(&m);
    EXPECT_EQ(4.0f, top(KM_GL_TEXTURE).mat[13]);
    kmGLLoadIdentity();
    EXPECT_TRUE(isIdentity(top(KM_GL_TEXTURE)));

    kmMat4 untouched;
    kmMat4Scaling(&untouched, 9, 9, 9);
    // The output keeps its 9 because this mode has no stack to read. kmGLMatrixMode is stricter
    // and asserts on an invalid mode.
    kmGLGetMatrix(0x1703, &untouched);
    EXPECT_EQ(9.0f, untouched.mat[0]);
}

TEST_F(MatrixStack, RotationUsesTheShortDegreeFactor)
{
    // 90 * 0.017453 is 1.57077, about 2.6e-5 short of pi/2. The cosine leaves about that much in
    // x, which is within the tolerance but not zero.
    kmGLRotatef(90, 0, 0, 1);
    Vec4 v = transform(top(KM_GL_MODELVIEW), 1, 0, 0);
    EXPECT_NEAR(0.0f, v.x, 1e-4);
    EXPECT_NEAR(1.0f, v.y, 1e-4);
    EXPECT_NE(0.0f, v.x);   // 0.017453 is a hair below pi/180
}

TEST(Mat4, MultiplyMayAliasItsInputs)
{
    kmMat4 a, b, expected;
    // The function takes the axis by pointer; the static inside the lambda keeps it alive after
    // the lambda returns.
    kmMat4RotationAxisAngle(&a, [] { static kmVec3 v = {1, 1, 0}; return &v; }(), 0.7f);
    kmMat4Translation(&b, 3, 4, 5);
    kmMat4Multiply(&expected, &a, &b);
    kmMat4 alias = a;
    // The output is first the left and then the right operand. Writing results straight into it
    // would overwrite elements that later sums still read.
    kmMat4Multiply(&alias, &alias, &b);
    EXPECT_EQ(0, memcmp(&expected, &alias, sizeof(kmMat4)));
    alias = b;
    kmMat4Multiply(&alias, &a, &alias);
    EXPECT_EQ(0, memcmp(&expected, &alias, sizeof(kmMat4)));
}

TEST(Mat4, OrthographicMapsTheBoxCornersToUnitCube)
{
    kmMat4 m;
    kmMat4OrthographicProjection(&m, 0, 800, 0, 480, -1024, 1024);
    Vec4 lo = transform(m, 0, 0, 1024);     // near plane is at z = -near
    Vec4 hi = transform(m, 800, 480, -1024);
    EXPECT_FLOAT_EQ(-1, lo.x);
    EXPECT_FLOAT_EQ(-1, lo.y);
    EXPECT_FLOAT_EQ(-1, lo.z);
    EXPECT_FLOAT_EQ(1, hi.x);
    EXPECT_FLOAT_EQ(1, hi.y);
    EXPECT_FLOAT_EQ(1, hi.z);
}

TEST(Mat4, PerspectiveMapsNearAndFarPlanes)
{
    kmMat4 m;
    ASSERT_NE(nullptr, kmMat4PerspectiveProjection(&m, 60, 800.0f / 480.0f, 0.5f, 1500.0f));
    Vec4 n = transform(m, 0, 0, -0.5f);
    Vec4 f = transform(m, 0, 0, -1500.0f);
    // Depth reaches the range -1 to 1 only after the division by w.
    EXPECT_NEAR(-1.0f, n.z / n.w, 1e-4);
    EXPECT_NEAR(1.0f, f.z / f.w, 1e-4);
    // The top of the frustum at the near plane maps to y = 1.
    float halfHeight = 0.5f * tanf(30 * 0.017453f);
    Vec4 t = transform(m, 0, halfHeight, -0.5f);
    EXPECT_NEAR(1.0f, t.y / t.w, 1e-4);

    kmMat4 keep;
    // Equal planes, a zero aspect ratio and a zero angle would each lead to a division by zero.
    // They are refused with a null result, and the scaling put in here has to survive.
    kmMat4Scaling(&keep, 3, 3, 3);
    EXPECT_EQ(nullptr, kmMat4PerspectiveProjection(&keep, 60, 1, 5, 5));
    EXPECT_EQ(nullptr, kmMat4PerspectiveProjection(&keep, 60, 0, 1, 5));
    EXPECT_EQ(nullptr, kmMat4PerspectiveProjection(&keep, 0, 1, 1, 5));
    EXPECT_EQ(3.0f, keep.mat[0]);
    EXPECT_EQ(1.0f, keep.mat[15]);
}

TEST(Mat4, LookAtMovesTheEyeToTheOriginLookingDownMinusZ)
{
    kmVec3 eye = {400, 240, 415}, center = {400, 240, 0}, up = {0, 1, 0};
    kmMat4 m;
    kmMat4LookAt(&m, &eye, &center, &up);
    Vec4 e = transform(m, eye.x, eye.y, eye.z);
    EXPECT_NEAR(0, e.x, 1e-3);
    EXPECT_NEAR(0, e.y, 1e-3);
    EXPECT_NEAR(0, e.z, 1e-3);
    Vec4 c = transform(m, center.x, center.y, center.z);
    EXPECT_NEAR(0, c.x, 1e-3);
    EXPECT_NEAR(0, c.y, 1e-3);
    // The eye is 415 units from the center, which therefore ends up 415 units down the negative z
    // axis.
    EXPECT_NEAR(-415, c.z, 1e-3);

    kmVec3 side = {1, 0, 0}, fwd = {0, 0, -1}, cross;
    // Right-handed order: x cross -z gives +y. Swapping the operands would give -1.
    kmVec3Cross(&cross, &side, &fwd);
    EXPECT_EQ(0, cross.x);
    EXPECT_EQ(1, cross.y);
    EXPECT_EQ(0, cross.z);
}

TEST(Mat4DeathTest, NamedAssertions)
{
    // In this style each EXPECT_DEATH runs its statement in a newly started copy of the test
    // program, so raw is still intact here and has to be released below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kmMat4 m;
    kmMat4Identity(&m);
    EXPECT_DEATH(kmMat4Assign(&m, &m), "You have tried to self-assign!!");
    EXPECT_DEATH(kmGLMatrixMode(0x1234), "Invalid matrix mode specified");
    km_mat4_stack raw;
    km_mat4_stack_initialize(&raw);
    EXPECT_DEATH(km_mat4_stack_pop(&raw, NULL), "Cannot pop an empty stack");
    km_mat4_stack_release(&raw);
}
