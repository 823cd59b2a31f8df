#ifndef ENGINE2D_PLATFORM_LINUX_IMAGE_CODEC_H
#define ENGINE2D_PLATFORM_LINUX_IMAGE_CODEC_H

// The image decoders and encoders behind CCImage: libpng, libjpeg(-turbo)
// and libtiff on memory buffers. Every decoder reports bad data with a log
// line and false; none keeps state, so they are safe on any thread.

#include <cstddef>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Largest side and pixel count a decoded image may have. A small file can
// declare a huge size; refusing it before allocating keeps a bad download from
// exhausting memory.
enum { kCCImageMaxSide = 16384 };
const long long kCCImageMaxPixels = 64LL * 1024 * 1024;

// Whether width x height is a size an image may have; logs the refusal.
bool ccImageSizeAcceptable(long long width, long long height, const char* what);

enum ccImageKind
{
    kCCImageKindUnknown,
    kCCImageKindPng,
    kCCImageKindJpeg,
    kCCImageKindTiff,
    kCCImageKindTga,
};

// The kind of encoded image by its first bytes. TGA has no signature; data
// whose header names a TGA image type, pixel depth and a non-empty size
// counts as TGA.
ccImageKind ccDetectImageKind(const unsigned char* data, size_t length);

// A decoded image: width x height x 4 bytes, RGBA, rows top to bottom.
struct ccDecodedImage
{
    unsigned char* pixels = nullptr; // new[]; the receiver takes it over
    int width = 0;
    int height = 0;
    bool hasAlpha = false;      // the source had an alpha channel or transparency
    bool premultiplied = false; // colours are already multiplied by alpha
};

bool ccDecodePng(const unsigned char* data, size_t length, ccDecodedImage* out);
bool ccDecodeJpeg(const unsigned char* data, size_t length, ccDecodedImage* out);
bool ccDecodeTiff(const unsigned char* data, size_t length, ccDecodedImage* out);
// True colour (24 or 32 bits, or 16-bit 5-5-5), grey and run-length TGA.
bool ccDecodeTga(const unsigned char* data, size_t length, ccDecodedImage* out);

// Multiplies R, G and B of each RGBA pixel by its alpha, rounding to nearest.
void ccPremultiplyAlpha(unsigned char* rgba, size_t pixelCount);

// Encodes width x height pixels of 4 (RGBA, straight alpha) or 3 (RGB) bytes.
bool ccEncodePng(const unsigned char* pixels, int width, int height, bool withAlpha,
                 std::vector<unsigned char>* out);
// Encodes packed RGB pixels at quality 0 to 100.
bool ccEncodeJpeg(const unsigned char* rgb, int width, int height, int quality,
                  std::vector<unsigned char>* out);

// Writes the bytes to a temporary file beside path and renames it over path,
// so readers never see a half-written file. Logs and returns false on failure,
// with errno telling why.
bool ccWriteFileAtomically(const char* path, const unsigned char* data, size_t length);

NS_CC_END

#endif
