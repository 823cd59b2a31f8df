#ifndef TARVEX_TEST_IMAGE_FIXTURES_H
#define TARVEX_TEST_IMAGE_FIXTURES_H

#include <string>
#include <vector>

// Small encoded images made on the fly with the real encoders, so tests need
// no binary fixtures. Each function returns the file's bytes, or an empty
// string (with a gtest failure) when the encoder refuses the input.

// A PNG in any libpng colour type. rows holds the packed rows exactly as
// libpng takes them (16-bit samples big-endian). palette is RGB triplets for
// palette images; trns the transparency chunk's bytes when not empty.
struct PngFixture
{
    int width = 1;
    int height = 1;
    int colorType = 2; // PNG_COLOR_TYPE_RGB
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<unsigned char> rows;
    std::vector<unsigned char> palette;
    std::vector<unsigned char> trns;
};
std::string makePng(const PngFixture& spec);

// A JPEG from packed RGB (components 3) or grey (components 1) samples.
std::string makeJpeg(int width, int height, int components, const std::vector<unsigned char>& samples,
                     int quality = 95);

// A TIFF from 8-bit interleaved samples: 3 (RGB) or 4 (RGB plus unassociated
// alpha) per pixel. Written through a temporary file, since libtiff writes
// by seeking.
std::string makeTiff(int width, int height, int samplesPerPixel,
                     const std::vector<unsigned char>& samples);

// A TGA file: the 18-byte header (no image ID, no colour map) followed by
// body as given: BGR(A) pixels, grey bytes or run-length packets.
std::string makeTga(int type, int width, int height, int depth, int descriptor,
                    const std::vector<unsigned char>& body);

// The CRC that PNG chunks carry, for tests that patch chunk contents.
unsigned int pngCrc(const unsigned char* data, size_t length);

// The image's pixels as (r, g, b, a) tuples, row by row.
struct Rgba
{
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& p);

#endif
