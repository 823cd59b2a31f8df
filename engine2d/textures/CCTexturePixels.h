#ifndef ENGINE2D_TEXTURE_PIXELS_H
#define ENGINE2D_TEXTURE_PIXELS_H

// Conversion of decoded RGBA8 (or RGB8) pixels into the upload layouts of
// the texture pixel formats. Used by CCTexture2D; a separate unit so that
// the exact bit layouts can be checked without GL.

#include <cstddef>

#include "CCTexture2D.h"

NS_CC_BEGIN

// Converts n pixels of src (4 bytes R, G, B, A when hasAlpha, else 3 bytes
// R, G, B) into a new[] buffer in the format's layout: 16-bit formats as
// native 16-bit values, A8 and I8 one byte, AI88 two bytes (luminance, alpha),
// RGB888 three bytes. Returns NULL for RGBA8888 and for RGB888 from a source
// without alpha (the source is uploaded as it is) and for formats that are
// never converted.
unsigned char* ccTextureConvertPixels(const unsigned char* src, size_t n, bool hasAlpha,
                                      CCTexture2DPixelFormat format);

NS_CC_END

#endif
