#include "CCLabelOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CCDirector.h"
#include "kazmath/GL/matrix.h"
#include "kazmath/mat4.h"

NS_CC_BEGIN

namespace {

// a * b / 255 rounded to the nearest, for 8-bit a and b.
inline int mulUnorm8(int a, int b)
{
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// a + (b - a) * w / 256 rounded to the nearest (an arithmetic shift).
inline int lerpUnorm8(int a, int b, int w)
{
    return a + ((w * (b - a) + 128) >> 8);
}

struct SquareTable
{
    unsigned char v[256];
    SquareTable()
    {
        for (int t = 0; t < 256; ++t) {
            v[t] = (unsigned char)mulUnorm8(t, t);
        }
    }
};

// The pixels [first, end) whose centres (256 p + 128 in 256ths) a span of
// snapped edges [e0, e1) covers: the lower edge in, the upper one out.
void coveredRange(double lo, double hi, int limit, int* first, int* end)
{
    const long e0 = std::lround(lo * 256.0);
    const long e1 = std::lround(hi * 256.0);
    long f = (e0 + 127) >> 8;
    long e = (e1 + 127) >> 8;
    f = std::max(f, 0L);
    e = std::min(e, (long)limit);
    *first = (int)f;
    *end = (int)std::max(e, f);
}

// One channel of the text with a border of one texel repeating the edge
// (the clamp of the GL sampler), top row first.
void paddedPlane(const unsigned char* text, int tw, int th, int channel, std::vector<unsigned char>* plane)
{
    const int stride = tw + 2;
    plane->resize((size_t)stride * (th + 2));
    for (int y = -1; y <= th; ++y) {
        const int sy = std::min(std::max(y, 0), th - 1);
        const unsigned char* src = text + (size_t)sy * tw * 4 + channel;
        unsigned char* dst = plane->data() + (size_t)(y + 1) * stride;
        dst[0] = src[0];
        for (int x = 0; x < tw; ++x) {
            dst[x + 1] = src[(size_t)x * 4];
        }
        dst[tw + 1] = src[(size_t)(tw - 1) * 4];
    }
}

} // namespace

bool ccOutlineColorIsExact(ccColor4B color)
{
    return color.a == 255 && (color.r == 0 || color.r == 255) && (color.g == 0 || color.g == 255)
        && (color.b == 0 || color.b == 255);
}

void ccStampOutline(const unsigned char* text, int tw, int th, unsigned char* out, int ow, int oh,
                    const float (*corners)[2], int stampCount, ccColor4B color)
{
    static const SquareTable squares;
    const size_t count = (size_t)ow * oh;
    std::memset(out, 0, count * 4);
    if (tw < 1 || th < 1 || ow < 1 || oh < 1) {
        return;
    }
    const int stride = tw + 2;
    // Channels: 0-2 colour, 3 alpha. A colour channel of component 0 stays
    // 0; one of 255 sums texel x texel alpha.
    const bool colorFull[3] = {color.r == 255, color.g == 255, color.b == 255};
    std::vector<unsigned char> planes[4];
    std::vector<uint16_t> sums[4];
    for (int c = 0; c < 4; ++c) {
        if (c == 3 || colorFull[c]) {
            paddedPlane(text, tw, th, c, &planes[c]);
            sums[c].assign(count, 0);
        }
    }
    std::vector<unsigned char> alphaRow((size_t)ow);

    for (int s = 0; s < stampCount; ++s) {
        const double x0 = corners[s][0];
        const double y0 = corners[s][1];
        int X0, X1, Y0, Y1;
        coveredRange(x0, x0 + tw, ow, &X0, &X1);
        coveredRange(y0, y0 + th, oh, &Y0, &Y1);
        if (X0 >= X1 || Y0 >= Y1) {
            continue;
        }
        // Texel coordinates of the first covered pixel, in 256ths, less
        // half a texel: the integer part picks the texels, the fraction
        // weighs them. Columns step by 256 to the right, rows (counted
        // from the text's top) by 256 downwards.
        const int s0 = (int)std::floor((X0 + 0.5 - x0) * 256.0 + 0.5) - 128;
        const int t0 = (int)std::floor((y0 + th - (Y0 + 0.5)) * 256.0 + 0.5) - 128;
        const int wx = s0 & 255;
        int i0 = s0 >> 8;
        // The sampler reads texels -1 .. tw (the border); a pixel past them
        // is not covered.
        if (i0 < -1) {
            X0 += -1 - i0;
            i0 = -1;
        }
        X1 = std::min(X1, X0 + (tw - 1 - i0) + 1);
        if (X0 >= X1) {
            continue;
        }
        const int n = X1 - X0;
        for (int Y = Y0; Y < Y1; ++Y) {
            const int T = t0 - 256 * (Y - Y0);
            const int j = T >> 8;
            if (j < -1 || j > th - 1) {
                continue;
            }
            const int wy = T & 255;
            const size_t row0 = (size_t)(j + 1) * stride + (size_t)(i0 + 1);
            const size_t row1 = row0 + (size_t)stride;
            {
                const unsigned char* p0 = planes[3].data() + row0;
                const unsigned char* p1 = planes[3].data() + row1;
                uint16_t* sum = sums[3].data() + (size_t)Y * ow + X0;
                for (int k = 0; k < n; ++k) {
                    const int top = lerpUnorm8(p0[k], p0[k + 1], wx);
                    const int bottom = lerpUnorm8(p1[k], p1[k + 1], wx);
                    const int t = lerpUnorm8(top, bottom, wy);
                    alphaRow[(size_t)k] = (unsigned char)t;
                    sum[k] = (uint16_t)(sum[k] + squares.v[t]);
                }
            }
            for (int c = 0; c < 3; ++c) {
                if (!colorFull[c]) {
                    continue;
                }
                const unsigned char* p0 = planes[c].data() + row0;
                const unsigned char* p1 = planes[c].data() + row1;
                uint16_t* sum = sums[c].data() + (size_t)Y * ow + X0;
                for (int k = 0; k < n; ++k) {
                    const int top = lerpUnorm8(p0[k], p0[k + 1], wx);
                    const int bottom = lerpUnorm8(p1[k], p1[k + 1], wx);
                    const int t = lerpUnorm8(top, bottom, wy);
                    sum[k] = (uint16_t)(sum[k] + mulUnorm8(t, alphaRow[(size_t)k]));
                }
            }
        }
    }
    // Each blend saturated at 255; the sums of what was added do the same.
    for (int c = 0; c < 4; ++c) {
        if (sums[c].empty()) {
            continue;
        }
        const uint16_t* sum = sums[c].data();
        for (size_t p = 0; p < count; ++p) {
            out[p * 4 + c] = (unsigned char)std::min<int>(sum[p], 255);
        }
    }
}

bool ccOutlineMapsPixels(int w, int h)
{
    const CCSize win = CCDirector::sharedDirector()->getWinSizeInPixels();
    const float widthRatio = win.width / (float)w;
    const float heightRatio = win.height / (float)h;
    if (!(widthRatio > 0) || !(heightRatio > 0)) {
        return false;
    }
    kmMat4 ortho, projection, modelView, mvp;
    kmMat4OrthographicProjection(&ortho, -1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio,
                                 1.0f / heightRatio, -1, 1);
    // As the render texture's begin() does it: onto the current stack.
    kmGLPushMatrix();
    kmGLMultMatrix(&ortho);
    kmGLGetMatrix(KM_GL_PROJECTION, &projection);
    kmGLGetMatrix(KM_GL_MODELVIEW, &modelView);
    kmGLPopMatrix();
    kmMat4Multiply(&mvp, &projection, &modelView);
    const float* m = mvp.mat; // column-major
    const double points[5][2] = {{0, 0}, {(double)w, 0}, {0, (double)h}, {(double)w, (double)h},
                                 {w * 0.5, h * 0.5}};
    for (const auto& p : points) {
        const double cx = m[0] * p[0] + m[4] * p[1] + m[12];
        const double cy = m[1] * p[0] + m[5] * p[1] + m[13];
        const double cz = m[2] * p[0] + m[6] * p[1] + m[14];
        const double cw = m[3] * p[0] + m[7] * p[1] + m[15];
        if (!(cw > 0)) {
            return false;
        }
        const double x = (cx / cw + 1) * 0.5 * w;
        const double y = (cy / cw + 1) * 0.5 * h;
        const double z = cz / cw;
        if (!(std::fabs(x - p[0]) < 1e-3) || !(std::fabs(y - p[1]) < 1e-3) || !(std::fabs(z) < 0.99)) {
            return false;
        }
    }
    return true;
}

namespace {

// How far v * 256 lies from a half (where rounding to 256ths turns), in
// 256ths.
double marginFromHalf(double v)
{
    const double f = v * 256.0 - std::floor(v * 256.0);
    return std::fabs(f - 0.5);
}

} // namespace

bool ccOutlineIsExact(const float (*corners)[2], int stampCount, int tw, int th)
{
    // GL's single-precision transforms move a position by far less than
    // this; a position this close to a turn could round either way.
    const double kMargin = 0.05;
    for (int s = 0; s < stampCount; ++s) {
        const double x0 = corners[s][0];
        const double y0 = corners[s][1];
        if (marginFromHalf(x0) < kMargin || marginFromHalf(x0 + tw) < kMargin || marginFromHalf(y0) < kMargin
            || marginFromHalf(y0 + th) < kMargin) {
            return false;
        }
    }
    return true;
}

NS_CC_END
