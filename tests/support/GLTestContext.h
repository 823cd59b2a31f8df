#ifndef TARVEX_TEST_GL_TEST_CONTEXT_H
#define TARVEX_TEST_GL_TEST_CONTEXT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "CCGL.h"

// One offscreen window with an OpenGL ES 2.0 context per test binary, made on
// first use through the Linux platform backend (SDL's offscreen driver on
// Mesa). Drawing tests render into its default frame buffer and read back.
class GLTestContext
{
public:
    enum { kWidth = 128, kHeight = 128 };

    // The context, current on the calling (main) thread. Fails the calling
    // test when no context can be made.
    static GLTestContext& get();

    struct Rgba
    {
        int r, g, b, a;
        bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    };

    // Frame buffer 0, full viewport, no blending, no scissor, cleared to the
    // colour (0..1).
    void reset(float r = 0, float g = 0, float b = 0, float a = 0);
    // RGBA8 rows from the bottom up, as GL reads them.
    std::vector<uint8_t> readPixels(int x, int y, int w, int h) const;
    Rgba readPixel(int x, int y) const;

private:
    GLTestContext();
};

// Whether every channel is within the tolerance.
testing::AssertionResult colorNear(const GLTestContext::Rgba& actual, const GLTestContext::Rgba& expected,
                                   int tolerance = 2);
std::ostream& operator<<(std::ostream& os, const GLTestContext::Rgba& c);


#endif
