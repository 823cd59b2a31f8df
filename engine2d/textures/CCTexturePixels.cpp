/*
 * Repacks 8-bit RGB or RGBA pixels into the smaller layouts GL takes for each texture format. One
 * switch picks the layout; each case allocates its own output, walks the source pixel by pixel and
 * hands the buffer to the caller, who owns it. Channels are narrowed by dropping low bits, without
 * rounding or dithering, and a source without alpha counts as opaque.
 */
#include "CCTexturePixels.h"

#include <new>

NS_CC_BEGIN

namespace {

// The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) / 1000 =
// 76.
inline unsigned char luminance(const unsigned char* p)
{
    // Rec. 601 weights in integer arithmetic; white stays 255.
    return (unsigned char)((p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u);
}

} // namespace

unsigned char* ccTextureConvertPixels(const unsigned char* src, size_t n, bool hasAlpha,
                                      CCTexture2DPixelFormat format)
{
    const size_t stride = hasAlpha ? 4 : 3;
    switch (format) {
    case kCCTexture2DPixelFormat_RGB565: {
        // With n of 0 one element is still allocated and nothing is converted.
        unsigned short* out = new (std::nothrow) unsigned short[n ? n : 1];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            // Red takes the top 5 bits, green 6, blue 5: (255, 128, 0) becomes 0xF800 | 0x0400 =
            // 0xFC00.
            out[i] = (unsigned short)(((src[0] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[2] >> 3));
        }
        return reinterpret_cast<unsigned char*>(out);
    }
    case kCCTexture2DPixelFormat_RGBA4444: {
        unsigned short* out = new (std::nothrow) unsigned short[n ? n : 1];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            unsigned a = hasAlpha ? src[3] : 255;
            // One hex digit per channel, red highest: opaque (255, 128, 0) becomes 0xF80F.
            out[i] = (unsigned short)(((src[0] >> 4) << 12) | ((src[1] >> 4) << 8) | ((src[2] >> 4) << 4)
                                      | (a >> 4));
        }
        return reinterpret_cast<unsigned char*>(out);
    }
    case kCCTexture2DPixelFormat_RGB5A1: {
        unsigned short* out = new (std::nothrow) unsigned short[n ? n : 1];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            unsigned a = hasAlpha ? src[3] : 255;
            // Alpha keeps a single bit, so 127 turns fully transparent and 128 fully opaque.
            out[i] = (unsigned short)(((src[0] >> 3) << 11) | ((src[1] >> 3) << 6) | ((src[2] >> 3) << 1)
                                      | (a >> 7));
        }
        return reinterpret_cast<unsigned char*>(out);
    }
    case kCCTexture2DPixelFormat_A8: {
        unsigned char* out = new (std::nothrow) unsigned char[n ? n : 1];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            // Colour is discarded; without source alpha the result is solid 255.
            out[i] = hasAlpha ? src[3] : 255;
        }
        return out;
    }
    case kCCTexture2DPixelFormat_I8: {
        unsigned char* out = new (std::nothrow) unsigned char[n ? n : 1];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            out[i] = luminance(src);
        }
        return out;
    }
    case kCCTexture2DPixelFormat_AI88: {
        unsigned char* out = new (std::nothrow) unsigned char[n ? 2 * n : 2];
        if (!out) return NULL;
        for (size_t i = 0; i < n; i++, src += stride) {
            // Written as separate bytes, so the order is luminance then alpha whatever the
            // machine's byte order.
            out[2 * i] = luminance(src);
            out[2 * i + 1] = hasAlpha ? src[3] : 255;
        }
        return out;
    }
    case kCCTexture2DPixelFormat_RGB888: {
        // The source already has this layout, so there is nothing to convert.
        if (!hasAlpha) return NULL;
        unsigned char* out = new (std::nothrow) unsigned char[n ? 3 * n : 3];
        if (!out) return NULL;
        // The step is a fixed 4 because only sources with alpha get this far.
        for (size_t i = 0; i < n; i++, src += 4) {
            out[3 * i] = src[0];
            out[3 * i + 1] = src[1];
            out[3 * i + 2] = src[2];
        }
        return out;
    }
    default:
        return NULL;
    }
}

NS_CC_END
