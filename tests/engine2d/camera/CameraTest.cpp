/*
 * Checks the model-view matrix a camera produces from its eye, centre and up vectors. located()
 * applies a camera to an identity stack and hands back the result, which expectMatrix() compares
 * element by element within a tolerance. The tests change or restore the vectors between such
 * rounds and watch the dirty flag along the way.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "CCAutoreleasePool.h"
#include "CCCamera.h"
#include "LogCapture.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

// The model-view matrix after locate() on an identity stack.
kmMat4 located(CCCamera* camera)
{
    // Load and get work on the current stack, so the mode comes first. The last load clears the
    // camera's transform for whatever uses the stack next.
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    camera->locate();
    kmMat4 m;
    kmGLGetMatrix(KM_GL_MODELVIEW, &m);
    kmGLLoadIdentity();
    return m;
}

void expectMatrix(const float (&expected)[16], const kmMat4& m)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(expected[i], m.mat[i], 1e-6f) << "element " << i;
    }
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Camera, FreshCameraIsRestoredAndLocatesTheIdentity)
{
    CCCamera* c = new CCCamera();
    float x, y, z;
    c->getEyeXYZ(&x, &y, &z);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(FLT_EPSILON, z);
    EXPECT_EQ(FLT_EPSILON, CCCamera::getZEye());
    c->getUpXYZ(&x, &y, &z);
    EXPECT_EQ(1.0f, y);
    EXPECT_FALSE(c->isDirty());
    expectMatrix(kIdentity, located(c));
    c->release();
}

TEST(Camera, EyeOnTheZAxisTranslatesByMinusItsDistance)
{
    CCCamera* c = new CCCamera();
    c->setEyeXYZ(0, 0, 10);
    EXPECT_TRUE(c->isDirty());
    // Matrices are column-major, so the translation sits in elements 12 to 14 and an eye at z = 10
    // gives -10 in element 14.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
    expectMatrix(expected, located(c));
    EXPECT_FALSE(c->isDirty());
    // Applied again without a rebuild.
    expectMatrix(expected, located(c));

    c->setCenterXYZ(1, 2, 3);
    c->setUpXYZ(0, 1, 0);
    float x, y, z;
    c->getCenterXYZ(&x, &y, &z);
    EXPECT_EQ(3.0f, z);
    EXPECT_STREQ("<CCCamera | center = (1.00,2.00,3.00)>", c->description());

    c->restore();
    EXPECT_FALSE(c->isDirty());
    expectMatrix(kIdentity, located(c));
    c->release();
    CCPoolManager::sharedPoolManager()->pop();
}

TEST(Camera, DegenerateLookAtKeepsTheLastGoodMatrixAndLogs)
{
    LogCapture capture;
    CCCamera* c = new CCCamera();
    c->setEyeXYZ(0, 0, 10);
    // Builds the matrix for z = 10, which the degenerate rebuild below has to leave in place.
    located(c);
    c->setEyeXYZ(0, 0, 0); // on the centre: no line of sight
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
    expectMatrix(expected, located(c));
    EXPECT_TRUE(capture.contains("degenerate camera"));
    c->release();
}

} // namespace
