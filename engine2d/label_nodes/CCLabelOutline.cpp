#include "CCLabelOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// a + (b - a) * w / 256 rounded to the nearest, w in 0..255; the same as
// a + ((w * (b - a) + 128) >> 8) with an arithmetic shift, in 16 bits.
inline int lerpUnorm8(int a, int b, int w)
{
    return (a * (256 - w) + b * w + 128) >> 8;
}

// dst[k] = lerpUnorm8(a[k], b[k], w) for k < n.
void lerpRow(const unsigned char* a, const unsigned char* b, int w, unsigned char* dst, int n)
{
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16((short)(256 - w));
    const __m128i wb = _mm_set1_epi16((short)w);
    const __m128i half = _mm_set1_epi16(128);
    for (; k + 16 <= n; k += 16) {
        const __m128i va = _mm_loadu_si128((const __m128i*)(a + k));
        const __m128i vb = _mm_loadu_si128((const __m128i*)(b + k));
        // Products and sums stay below 65,536: unsigned 16-bit lanes.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
        _mm_storeu_si128((__m128i*)(dst + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < n; ++k) {
        dst[k] = (unsigned char)lerpUnorm8(a[k], b[k], w);
    }
}

// acc[k] = min(255, acc[k] + t[k] * t[k] / 255 rounded) for k < n: one
// blend of source alpha t with factor t.
void addSquaresRow(const unsigned char* t, unsigned char* acc, int n)
{
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    for (; k + 16 <= n; k += 16) {
        const __m128i vt = _mm_loadu_si128((const __m128i*)(t + k));
        __m128i lo = _mm_unpacklo_epi8(vt, zero);
        __m128i hi = _mm_unpackhi_epi8(vt, zero);
        lo = _mm_add_epi16(_mm_mullo_epi16(lo, lo), half);
        hi = _mm_add_epi16(_mm_mullo_epi16(hi, hi), half);
        lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
        const __m128i sq = _mm_packus_epi16(lo, hi);
        const __m128i va = _mm_loadu_si128((const __m128i*)(acc + k));
        _mm_storeu_si128((__m128i*)(acc + k), _mm_adds_epu8(va, sq));
    }
#endif
    for (; k < n; ++k) {
        const int v = acc[k] + mulUnorm8(t[k], t[k]);
        acc[k] = (unsigned char)(v > 255 ? 255 : v);
    }
}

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

// Where a stamp goes: the covered pixels, the texel of the first one (in
// the padded plane's columns and rows) and the weights.
struct Placement
{
    int X0, X1, Y0, Y1;
    int i0; // texel column of pixel X0, -1 .. tw - 1
    int wx;
    int t0; // texel row of pixel Y0 in 256ths (from the top), less half a texel
    int columns; // index of the stamp's horizontally filtered rows
};

} // namespace

bool ccOutlineColorIsExact(ccColor4B color)
{
    return color.a == 255 && (color.r == 0 || color.r == 255) && (color.g == 0 || color.g == 255)
        && (color.b == 0 || color.b == 255);
}

void ccStampOutline(const unsigned char* text, int tw, int th, unsigned char* out, int ow, int oh,
                    const float (*corners)[2], int stampCount, ccColor4B color)
{
    const size_t count = (size_t)ow * oh;
    std::memset(out, 0, count * 4);
    if (tw < 1 || th < 1 || ow < 1 || oh < 1 || stampCount < 1) {
        return;
    }
    const int stride = tw + 2;
    const int rows = th + 2;

    // Where each stamp goes. Stamps at the same horizontal place share
    // their horizontally filtered rows.
    std::vector<Placement> placements;
    std::vector<int> columnStamp; // the first stamp of each horizontal place
    for (int s = 0; s < stampCount; ++s) {
        const double x0 = corners[s][0];
        const double y0 = corners[s][1];
        Placement p;
        coveredRange(x0, x0 + tw, ow, &p.X0, &p.X1);
        coveredRange(y0, y0 + th, oh, &p.Y0, &p.Y1);
        if (p.X0 >= p.X1 || p.Y0 >= p.Y1) {
            continue;
        }
        // Texel coordinates of the first covered pixel, in 256ths, less
        // half a texel: the integer part picks the texels, the fraction
        // weighs them. Columns step by 256 to the right, rows (counted
        // from the text's top) by 256 downwards.
        const int s0 = (int)std::floor((p.X0 + 0.5 - x0) * 256.0 + 0.5) - 128;
        p.t0 = (int)std::floor((y0 + th - (p.Y0 + 0.5)) * 256.0 + 0.5) - 128;
        p.wx = s0 & 255;
        p.i0 = s0 >> 8;
        // The sampler reads texels -1 .. tw (the border); pixels past them
        // are left out.
        if (p.i0 < -1) {
            p.X0 += -1 - p.i0;
            p.i0 = -1;
        }
        p.X1 = std::min(p.X1, p.X0 + (tw - 1 - p.i0) + 1);
        if (p.X0 >= p.X1) {
            continue;
        }
        p.columns = -1;
        for (size_t c = 0; c < columnStamp.size(); ++c) {
            const Placement& q = placements[(size_t)columnStamp[c]];
            if (q.X0 == p.X0 && q.X1 == p.X1 && q.i0 == p.i0 && q.wx == p.wx) {
                p.columns = (int)c;
                break;
            }
        }
        if (p.columns < 0) {
            p.columns = (int)columnStamp.size();
            columnStamp.push_back((int)placements.size());
        }
        placements.push_back(p);
    }

    // Channels: 0-2 colour, 3 alpha. A colour channel of component 0 stays
    // 0; one of 255 sums texel x texel alpha.
    const bool colorFull[3] = {color.r == 255, color.g == 255, color.b == 255};
    std::vector<unsigned char> plane, filtered, filteredAlpha, alpha(count, 0), channel;
    std::vector<unsigned char> alphaRow((size_t)ow), colorRow((size_t)ow);
    std::vector<size_t> filteredAt(columnStamp.size());
    // Alpha first: the colour channels need each stamp's alpha again.
    for (int c = 3; c >= 0; --c) {
        if (c < 3 && !colorFull[c]) {
            continue;
        }
        paddedPlane(text, tw, th, c, &plane);
        // Horizontal pass: for each place, every padded row filtered at
        // the place's columns.
        size_t size = 0;
        for (size_t k = 0; k < columnStamp.size(); ++k) {
            const Placement& p = placements[(size_t)columnStamp[k]];
            filteredAt[k] = size;
            size += (size_t)(p.X1 - p.X0) * rows;
        }
        filtered.resize(size);
        for (size_t k = 0; k < columnStamp.size(); ++k) {
            const Placement& p = placements[(size_t)columnStamp[k]];
            const int n = p.X1 - p.X0;
            for (int r = 0; r < rows; ++r) {
                const unsigned char* src = plane.data() + (size_t)r * stride + (size_t)(p.i0 + 1);
                lerpRow(src, src + 1, p.wx, filtered.data() + filteredAt[k] + (size_t)r * n, n);
            }
        }
        if (c < 3) {
            channel.assign(count, 0);
        }
        // Vertical pass and blend, stamp after stamp.
        for (const Placement& p : placements) {
            const int n = p.X1 - p.X0;
            const size_t at = filteredAt[(size_t)p.columns];
            for (int Y = p.Y0; Y < p.Y1; ++Y) {
                const int T = p.t0 - 256 * (Y - p.Y0);
                const int j = T >> 8;
                if (j < -1 || j > th - 1) {
                    continue;
                }
                const size_t top = at + (size_t)(j + 1) * n;
                if (c == 3) {
                    lerpRow(filtered.data() + top, filtered.data() + top + n, T & 255, alphaRow.data(), n);
                    addSquaresRow(alphaRow.data(), alpha.data() + (size_t)Y * ow + p.X0, n);
                } else {
                    lerpRow(filteredAlpha.data() + top, filteredAlpha.data() + top + n, T & 255, alphaRow.data(), n);
                    lerpRow(filtered.data() + top, filtered.data() + top + n, T & 255, colorRow.data(), n);
                    unsigned char* dst = channel.data() + (size_t)Y * ow + p.X0;
                    for (int k = 0; k < n; ++k) {
                        const int v = dst[k] + mulUnorm8(colorRow[(size_t)k], alphaRow[(size_t)k]);
                        dst[k] = (unsigned char)(v > 255 ? 255 : v);
                    }
                }
            }
        }
        if (c == 3) {
            filteredAlpha.swap(filtered);
        } else {
            for (size_t q = 0; q < count; ++q) {
                out[q * 4 + c] = channel[q];
            }
        }
    }
    for (size_t q = 0; q < count; ++q) {
        out[q * 4 + 3] = alpha[q];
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
