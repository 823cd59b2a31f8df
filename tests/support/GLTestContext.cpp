#include "GLTestContext.h"

#include "ccGLStateCache.h"

#include <cstdlib>

#include "CCConfiguration.h"
#include "CCDrawingPrimitives.h"
#include "CCShaderCache.h"
#include "CCPlatformBackend.h"

using engine2d::CCPlatformBackend;

// The backend keeps the GL driver loaded once it made a context, so the leak
// checker still sees the driver's globals at exit.
GLTestContext::GLTestContext()
{
}

GLTestContext& GLTestContext::get()
{
    static GLTestContext* s_context = nullptr;
    if (!s_context) {
        CCPlatformBackend* backend = CCPlatformBackend::defaultBackend();
        const bool contextBefore = backend->isWindowOpen();
        if (!contextBefore && !backend->openWindow("tests", kWidth, kHeight)) {
            ADD_FAILURE() << "no OpenGL ES 2.0 context";
            abort();
        }
        s_context = new GLTestContext();
        // The configuration reads the GL limits (the largest texture, ...)
        // when first made: one made by an earlier test, before there was a
        // context, holds zeros. It is read again, from this context.
        engine2d::CCConfiguration::purgeConfiguration();
        if (!contextBefore) {
            // The same for what an earlier test made through GL before there
            // was a context: the built-in shader programs (a sprite's
            // creation loads them) are programs 0 that draw nothing, and the
            // state cache records blend factors, programs and textures that
            // no context ever received, and the drawing primitives keep such
            // a program. Later tests would draw black. (Textures are refused
            // without a context: the configuration's largest size is 0.)
            engine2d::ccDrawFree();
            engine2d::CCShaderCache::purgeSharedShaderCache();
            engine2d::ccGLInvalidateStateCache();
        }
    }
    return *s_context;
}

void GLTestContext::reset(float r, float g, float b, float a)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    // Blending off in the engine's state cache too: a cache still saying "on"
    // (left by an earlier test) would never switch it back on.
    engine2d::ccGLEnable((engine2d::ccGLServerState)0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Errors recorded before this point belong to whatever ran earlier.
    while (glGetError() != GL_NO_ERROR) {
    }
}

std::vector<uint8_t> GLTestContext::readPixels(int x, int y, int w, int h) const
{
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

GLTestContext::Rgba GLTestContext::readPixel(int x, int y) const
{
    std::vector<uint8_t> p = readPixels(x, y, 1, 1);
    return Rgba{p[0], p[1], p[2], p[3]};
}

testing::AssertionResult colorNear(const GLTestContext::Rgba& actual, const GLTestContext::Rgba& expected,
                                   int tolerance)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance
        && std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "colour " << actual << " is not within " << tolerance << " of "
                                       << expected;
}

std::ostream& operator<<(std::ostream& os, const GLTestContext::Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
