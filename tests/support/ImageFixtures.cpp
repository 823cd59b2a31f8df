/*
 * Encodes small PNG, JPEG and TIFF images with libpng, libjpeg and libtiff, and puts TGA files
 * together byte by byte. The PNG, JPEG and TIFF makers first compare the amount of pixel data with
 * the stated dimensions, because the encoders read through bare pointers and would run past a
 * short buffer. libpng and libjpeg report errors here by longjmp, so their setjmp frames sit in
 * helpers that hold only plain C data, while the calling functions own the strings and vectors and
 * turn a false result into a test failure.
 */
#include "ImageFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "TempDir.h"

namespace {

// libpng hands over the encoded file in pieces; the I/O pointer is the string that writePng()
// registered with png_set_write_fn().
void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    std::string* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Does nothing, but has to exist: given a null flush function, libpng falls back to its own, which
// treats the I/O pointer as a FILE.
void pngFlush(png_structp)
{
}

int pngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    // A palette pixel is a single index, so it counts as one channel although it stands for a
    // colour.
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Holds everything the longjmp path must free, so no C++ object with a
// destructor lives inside the setjmp frame.
bool writePng(const PngFixture& spec, std::string* out, std::vector<png_bytep>* rowPointers)
{
    // With null error handlers libpng prints the message and jumps to png_jmpbuf, which is set
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures: png_destroy_write_struct() accepts a null png, and frees it when only
    // the info struct could not be made.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in any libpng call below comes back here, where both structs are still to be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, pngAppend, pngFlush);
    png_set_IHDR(png, info, (png_uint_32)spec.width, (png_uint_32)spec.height, spec.bitDepth,
                 spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        // libpng wants the number of colours, not bytes: 6 palette bytes are 2 entries.
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec.palette.data()),
                     (int)spec.palette.size() / 3);
    }
    if (!spec.trns.empty()) {
        png_set_tRNS(png, info, spec.trns.data(), (int)spec.trns.size(), nullptr);
    }
    png_write_info(png, info);
    // Takes all rows at once because an interlaced image is written in several passes over them,
    // which this call makes by itself.
    png_write_image(png, rowPointers->data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string makePng(const PngFixture& spec)
{
    // Bits per row rounded up to whole bytes: 5 grey pixels of 1 bit give (5 + 7) / 8 = 1, and 3
    // RGB pixels of 8 bits give (72 + 7) / 8 = 9.
    const size_t rowBytes =
        ((size_t)spec.width * pngChannels(spec.colorType) * spec.bitDepth + 7) / 8;
    if (spec.rows.size() != rowBytes * spec.height) {
        ADD_FAILURE() << "PNG fixture rows hold " << spec.rows.size() << " bytes, expected "
                      << rowBytes * spec.height;
        return std::string();
    }
    // A copy, since libpng takes pointers to non-const rows and the spec is const.
    std::vector<unsigned char> rows(spec.rows);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < spec.height; ++y) {
        pointers.push_back(rows.data() + y * rowBytes);
    }
    std::string out;
    if (!writePng(spec, &out, &pointers)) {
        ADD_FAILURE() << "libpng refused the PNG fixture";
        return std::string();
    }
    return out;
}

namespace {

struct JpegFailure
{
    // Must stay the first member: jpegFail() gets a pointer to it and casts that to the whole
    // struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. It must not return to the library,
// hence the jump.
void jpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

bool writeJpeg(int width, int height, int components, const unsigned char* samples, int quality,
               unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct cinfo;
    JpegFailure err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // As the caller passes a null buffer and size 0, libjpeg allocates the output itself; the
    // caller frees it.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that has to be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines() advances next_scanline. With 10 RGB pixels a row, row 2 starts at
        // sample 2 * 10 * 3 = 60.
        JSAMPROW row = const_cast<unsigned char*>(samples)
                       + (size_t)cinfo.next_scanline * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::string makeJpeg(int width, int height, int components, const std::vector<unsigned char>& samples,
                     int quality)
{
    if (samples.size() != (size_t)width * height * components) {
        ADD_FAILURE() << "JPEG fixture has " << samples.size() << " samples";
        return std::string();
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!writeJpeg(width, height, components, samples.data(), quality, &buffer, &size)) {
        free(buffer);
        ADD_FAILURE() << "libjpeg refused the JPEG fixture";
        return std::string();
    }
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

std::string makeTiff(int width, int height, int samplesPerPixel,
                     const std::vector<unsigned char>& samples)
{
    if (samples.size() != (size_t)width * height * samplesPerPixel) {
        ADD_FAILURE() << "TIFF fixture has " << samples.size() << " samples";
        return std::string();
    }
    TempDir dir;
    std::string path = dir.file("fixture.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        ADD_FAILURE() << "libtiff cannot create " << path;
        return std::string();
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // One row per strip, so each scanline written below is a strip of its own.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)1);
    // RGB accounts for three samples only; the fourth has to be declared as an extra one, here
    // alpha that is not multiplied into the colours.
    if (samplesPerPixel == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // libtiff takes a non-const buffer, so each row is copied out of the const samples.
    std::vector<unsigned char> row;
    for (int y = 0; y < height; ++y) {
        row.assign(samples.begin() + (size_t)y * width * samplesPerPixel,
                   samples.begin() + (size_t)(y + 1) * width * samplesPerPixel);
        if (TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0) < 0) {
            TIFFClose(tif);
            ADD_FAILURE() << "libtiff cannot write row " << y;
            return std::string();
        }
    }
    // Closing writes out the image directory, so the file can be read back only after this.
    TIFFClose(tif);
    return dir.read("fixture.tif");
}

// The body is not checked against the header, so a test can also build files where the two
// disagree. Width and height are stored low byte first: 300 becomes 0x2C, 0x01.
std::string makeTga(int type, int width, int height, int depth, int descriptor,
                    const std::vector<unsigned char>& body)
{
    std::string f(18, '\0');
    f[2] = (char)type;
    f[12] = (char)(width & 0xFF);
    f[13] = (char)(width >> 8);
    f[14] = (char)(height & 0xFF);
    f[15] = (char)(height >> 8);
    f[16] = (char)depth;
    f[17] = (char)descriptor;
    f.append(body.begin(), body.end());
    return f;
}

// Works bit by bit, lowest bit first, without a table. In a PNG chunk the CRC covers the type and
// the data but not the length field, so pass the bytes from the type on.
unsigned int pngCrc(const unsigned char* data, size_t length)
{
    unsigned int crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction makes a mask: all ones when the low bit is set, zero otherwise, so
            // the polynomial is applied only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

std::ostream& operator<<(std::ostream& os, const Rgba& p)
{
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}
