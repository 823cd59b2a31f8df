/*
 * Turns PNG, JPEG, TIFF and TGA data in memory into top-down RGBA bytes, and encodes PNG and JPEG.
 * A caller detects the kind first and then runs the matching decoder. Each decoder checks the
 * declared size before it allocates pixels, logs its own failure, and fills the result only on
 * success; the pixels then belong to the caller, who frees them with delete[]. Alpha is left
 * straight or premultiplied as the result's flags say, and ccPremultiplyAlpha does the conversion.
 */
#include "CCImageCodec.h"
#include "CCFileOpen.h"
#include "CCFileWrite.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <string>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include "CCCommon.h"
#include "CCLateLibrary.h"
#include "TGAlib.h"

NS_CC_BEGIN

bool ccImageSizeAcceptable(long long width, long long height, const char* what)
{
    // The sides are tested before the product, and the arithmetic is in long long, so sizes read
    // from a header do not overflow here. Zero and negative sides are refused too.
    if (width <= 0 || height <= 0 || width > kCCImageMaxSide || height > kCCImageMaxSide
        || width * height > kCCImageMaxPixels) {
        CCLog("%s: refusing image of %lld x %lld pixels", what, width, height);
        return false;
    }
    return true;
}

// Signatures are tried first. TGA has none, so it comes last and is judged by whether its 18-byte
// header is plausible. Data too short for one test falls through to the next, and null or
// unmatched data is unknown.
ccImageKind ccDetectImageKind(const unsigned char* data, size_t length)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data == nullptr) {
        return kCCImageKindUnknown;
    }
    if (length >= 8 && memcmp(data, kPng, 8) == 0) {
        return kCCImageKindPng;
    }
    if (length >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
        return kCCImageKindJpeg;
    }
    if (length >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0)
                        || (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42))) {
        return kCCImageKindTiff;
    }
    if (length >= 18) {
        // Colour map kind 0 or 1; image type indexed, true colour or grey,
        // plain or run-length; a pixel depth a TGA writer uses; a size.
        const unsigned char type = data[2];
        const unsigned char depth = data[16];
        const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10
                            || type == 11;
        const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24
                             || depth == 32;
        // Header sizes are little-endian: bytes 0x40 0x01 give 64 + 256 = 320.
        const int width = data[12] | (data[13] << 8);
        const int height = data[14] | (data[15] << 8);
        if (data[1] <= 1 && typeOk && depthOk && width > 0 && height > 0) {
            return kCCImageKindTga;
        }
    }
    return kCCImageKindUnknown;
}

namespace {

// round(c * a / 255) as (c * a + 127) / 255, without the division: for
// x = c * a + 127 (at most 65152, so it fits 16 bits), x / 255 equals
// (x + 1 + (x >> 8)) >> 8 (checked for every c and a by the tests).
inline unsigned char premultiplied(unsigned int c, unsigned int a)
{
    // For c = 200 and a = 128, x is 25727 and x >> 8 is 100, so the result is 25828 >> 8 = 100,
    // the same as 25727 / 255.
    const unsigned int x = c * a + 127;
    return (unsigned char)((x + 1 + (x >> 8)) >> 8);
}

// Pixel by pixel; opaque pixels keep their bytes ((c * 255 + 127) / 255 == c).
void premultiplyPixels(unsigned char* rgba, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i, rgba += 4) {
        const unsigned int a = rgba[3];
        if (a == 255) {
            continue;
        }
        rgba[0] = premultiplied(rgba[0], a);
        rgba[1] = premultiplied(rgba[1], a);
        rgba[2] = premultiplied(rgba[2], a);
    }
}

} // namespace

// Changes the pixels in place and keeps alpha. It must run once per image, as a second run would
// multiply the colours by alpha again.
void ccPremultiplyAlpha(unsigned char* rgba, size_t pixelCount)
{
    size_t done = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each colour in a 16-bit lane with its pixel's
    // alpha beside it; the same arithmetic as premultiplied(), so the same
    // bytes. Four opaque pixels are only read.
    const __m128i zero = _mm_setzero_si128();
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i k1 = _mm_set1_epi16(1);
    const __m128i alphaBytes = _mm_set1_epi32((int)0xff000000u);
    for (; done + 4 <= pixelCount; done += 4) {
        unsigned char* p = rgba + done * 4;
        const __m128i pixels = _mm_loadu_si128((const __m128i*)p);
        const __m128i alphas = _mm_and_si128(pixels, alphaBytes);
        // The compare sets all 16 mask bits only when each of the four alphas is 255.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaBytes)) == 0xffff) {
            continue;
        }
        // Interleaving with zero widens each byte to 16 bits: two pixels go to lo and two to hi.
        __m128i lo = _mm_unpacklo_epi8(pixels, zero);
        __m128i hi = _mm_unpackhi_epi8(pixels, zero);
        const __m128i alphaLo =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i alphaHi =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        // Only the low 16 bits of each product are kept, which is enough: the largest sum is 255 *
        // 255 + 127 = 65152.
        lo = _mm_add_epi16(_mm_mullo_epi16(lo, alphaLo), k127);
        hi = _mm_add_epi16(_mm_mullo_epi16(hi, alphaHi), k127);
        // The shifts must be the logical ones, because sums above 32767 would count as negative in
        // an arithmetic shift. Adding 1 and the high byte reaches at most 65407, so nothing
        // overflows.
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, k1), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, k1), _mm_srli_epi16(hi, 8)), 8);
        // The alpha lanes were multiplied by themselves above, so their result is masked out and
        // the original alphas are put back.
        const __m128i colours = _mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128((__m128i*)p, _mm_or_si128(colours, alphas));
    }
#endif
    // Finishes the last 0 to 3 pixels, or the whole image where SSE2 is not available.
    premultiplyPixels(rgba + done * 4, pixelCount - done);
}

// ---------------------------------------------------------------- PNG

namespace {

// Whether libpng's simplified reader stopped for want of memory (it names
// no code for it, only its message).
bool pngOutOfMemory(const png_image& image)
{
    return strstr(image.message, "out of memory") != nullptr || strstr(image.message, "Out of memory") != nullptr
           || strstr(image.message, "Insufficient memory") != nullptr;
}

} // namespace

bool ccDecodePng(const unsigned char* data, size_t length, ccDecodedImage* out)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    // libpng refuses the structure unless the version is set, and the rest of it must be zero
    // before the header read.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length)) {
        if (pngOutOfMemory(image)) {
            CCLog("PNG: not enough memory to read the header");
        } else {
            CCLog("PNG: cannot read header: %s", image.message);
        }
        return false;
    }
    if (!ccImageSizeAcceptable(image.width, image.height, "PNG")) {
        png_image_free(&image);
        return false;
    }
    // Must be read before the next line replaces the file's own format with the one wanted.
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asks libpng to convert whatever the file holds to 8-bit RGBA; files without alpha get opaque
    // pixels.
    image.format = PNG_FORMAT_RGBA;
    // 16-bit files without colour-space chunks hold display values like 8-bit
    // ones; without this flag libpng would take them for linear light. (The
    // header read clears the flags, so it is set here.)
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    size_t size = (size_t)image.width * image.height * 4;
    unsigned char* pixels = new (std::nothrow) unsigned char[size];
    if (pixels == nullptr) {
        CCLog("PNG: not enough memory for %u x %u pixels", image.width, image.height);
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means tightly packed rows with the top one first, which matches the size
    // computed above.
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        if (pngOutOfMemory(image)) {
            CCLog("PNG: not enough memory to decode");
        } else {
            CCLog("PNG: cannot decode: %s", image.message);
        }
        png_image_free(&image);
        delete[] pixels;
        return false;
    }
    out->pixels = pixels;
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->hasAlpha = hasAlpha;
    // PNG stores straight alpha, so the caller has to premultiply.
    out->premultiplied = false;
    return true;
}

bool ccEncodePng(const unsigned char* pixels, int width, int height, bool withAlpha,
                 std::vector<unsigned char>* out)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first pass only finds the size needed. The second writes into a buffer of that size and
    // sets size to the bytes really used, to which the vector is then cut.
    if (!png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr)) {
        CCLog("PNG: cannot encode: %s", image.message);
        return false;
    }
    out->resize(size);
    if (!png_image_write_to_memory(&image, out->data(), &size, 0, pixels, 0, nullptr)) {
        CCLog("PNG: cannot encode: %s", image.message);
        out->clear();
        return false;
    }
    out->resize(size);
    return true;
}

// ---------------------------------------------------------------- JPEG

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts that
// pointer to the whole struct.
struct JpegError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// message is formatted before the jump, while the error's details are at hand, and the code after
// setjmp logs it.
void jpegErrorExit(j_common_ptr cinfo)
{
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// libjpeg only warns about data that ends early or breaks off inside a
// segment and fills the rest with grey; such a file is corrupt, so both end
// the decode. Other warnings and trace messages stay quiet.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF
                      || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        jpegErrorExit(cinfo);
    }
}

void jpegSetUpErrors(JpegError* err)
{
    // Fills in the default handlers, so the two replacements have to come after it.
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jpegErrorExit;
    err->pub.emit_message = jpegEmitMessage;
    err->message[0] = 0;
}

// CMYK (Adobe files store it inverted) to RGBA, in place: 4 bytes in, 4 out.
void cmykToRgba(unsigned char* p, size_t pixelCount, bool inverted)
{
    for (size_t i = 0; i < pixelCount; ++i, p += 4) {
        // All four values are read before any is written, since input and output share the same
        // bytes.
        unsigned int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // After the step above, 255 means no ink, so colour times black gives the light left: c =
        // 200 and k = 128 give 25727 / 255 = 100.
        p[0] = (unsigned char)((c * k + 127) / 255);
        p[1] = (unsigned char)((m * k + 127) / 255);
        p[2] = (unsigned char)((y * k + 127) / 255);
        p[3] = 255;
    }
}

} // namespace

bool ccDecodeJpeg(const unsigned char* data, size_t length, ccDecodedImage* out)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Touched between setjmp and a possible longjmp, so volatile.
    unsigned char* volatile pixels = nullptr;

    cinfo.err = &err.pub;
    jpegSetUpErrors(&err);
    // Set before the first libjpeg call that can fail. Errors from the library and the two raised
    // below all land here, which keeps the release of the decoder and the pixels in one place.
    if (setjmp(err.jump)) {
        if (err.pub.msg_code == JERR_OUT_OF_MEMORY || strcmp(err.message, "not enough memory") == 0) {
            CCLog("JPEG: not enough memory to decode");
        } else {
            CCLog("JPEG: cannot decode: %s", err.message);
        }
        jpeg_destroy_decompress(&cinfo);
        delete[] pixels;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)length);
    jpeg_read_header(&cinfo, TRUE);
    if (!ccImageSizeAcceptable(cinfo.image_width, cinfo.image_height, "JPEG")) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // libjpeg can turn YCCK into CMYK but not into RGB, so both kinds are read as CMYK and
    // converted afterwards.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);

    const size_t width = cinfo.output_width;
    const size_t height = cinfo.output_height;
    // The buffer and the row offsets count 4 bytes per pixel, so any other number of components
    // would not match them.
    if (cinfo.output_components != 4) {
        snprintf(err.message, sizeof(err.message), "unexpected %d output components",
                 cinfo.output_components);
        longjmp(err.jump, 1);
    }
    pixels = new (std::nothrow) unsigned char[width * height * 4];
    if (pixels == nullptr) {
        // Uses the text that the handler above compares with, so this failure is logged as a lack
        // of memory.
        snprintf(err.message, sizeof(err.message), "not enough memory");
        longjmp(err.jump, 1);
    }
    // The library advances output_scanline as it delivers rows, so each row lands directly at its
    // place in the buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + (size_t)cinfo.output_scanline * width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (cmyk) {
        // The inks count as inverted when the file carries an Adobe marker.
        cmykToRgba(pixels, width * height, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    out->pixels = pixels;
    out->width = (int)width;
    out->height = (int)height;
    out->hasAlpha = false;
    out->premultiplied = false;
    return true;
}

bool ccEncodeJpeg(const unsigned char* rgb, int width, int height, int quality,
                  std::vector<unsigned char>* out)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* volatile buffer = nullptr;
    unsigned long volatile size = 0;

    cinfo.err = &err.pub;
    jpegSetUpErrors(&err);
    if (setjmp(err.jump)) {
        CCLog("JPEG: cannot encode: %s", err.message);
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    unsigned char* dest = nullptr;
    unsigned long destSize = 0;
    // libjpeg allocates this buffer with malloc and enlarges it as needed, so it is released with
    // free and not delete[].
    jpeg_mem_dest(&cinfo, &dest, &destSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set just before, and they would overwrite the
    // quality and sampling, so those are set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (quality >= 100) {
        // Full quality keeps full colour resolution too (no chroma subsampling).
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const, but compression only reads the pixels.
        JSAMPROW row = const_cast<unsigned char*>(rgb) + (size_t)cinfo.next_scanline * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and length are final only after jpeg_finish_compress, because the buffer can
    // move while it grows.
    buffer = dest;
    size = destSize;
    jpeg_destroy_compress(&cinfo);

    out->assign(buffer, buffer + size);
    free(buffer);
    return true;
}

// ---------------------------------------------------------------- TIFF

namespace {

// A read position over bytes that it borrows: data must outlive the open TIFF handle.
struct TiffMemory
{
    const unsigned char* data;
    toff_t size;
    toff_t pos;
};

tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n)
{
    TiffMemory* m = static_cast<TiffMemory*>(h);
    // A position at or past the end reads nothing, and a read across the end is shortened: 20
    // bytes asked for at position 90 of 100 give 10.
    if (n <= 0 || m->pos >= m->size) {
        return 0;
    }
    toff_t left = m->size - m->pos;
    toff_t take = (toff_t)n < left ? (toff_t)n : left;
    memcpy(buf, m->data + m->pos, (size_t)take);
    m->pos += take;
    return (tmsize_t)take;
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t h, toff_t off, int whence)
{
    TiffMemory* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
    // Offsets are unsigned; a seek before the start wraps and is refused.
    toff_t target = base + off;
    if (whence != SEEK_SET && off > ~(toff_t)0 - base) {
        return (toff_t)-1;
    }
    m->pos = target;
    return m->pos;
}

int tiffClose(thandle_t)
{
    // Nothing to release, as the bytes belong to the caller and the TiffMemory to ccDecodeTiff.
    return 0;
}

toff_t tiffSize(thandle_t h)
{
    return static_cast<TiffMemory*>(h)->size;
}

int tiffMap(thandle_t, void**, toff_t*)
{
    // 0 means that no mapping is offered, and libtiff then reads through tiffRead.
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t)
{
}

int tiffReport(TIFF*, void* kind, const char* module, const char* fmt, va_list ap)
{
    // Longer messages are cut to 511 characters. kind is the word given when the handler was
    // installed, "error" or "warning".
    char text[512];
    vsnprintf(text, sizeof(text), fmt, ap);
    CCLog("TIFF %s: %s: %s", static_cast<const char*>(kind), module ? module : "", text);
    return 1; // handled: libtiff's global handlers print nothing more
}

// libtiff is loaded at the first TIFF image (CCLateLibrary.h): a game
// without one does not map it, nor the codecs it brings in.
struct TiffEntryPoints
{
    TIFFOpenOptions* (*openOptionsAlloc)(void);
    void (*openOptionsFree)(TIFFOpenOptions*);
    void (*openOptionsSetErrorHandler)(TIFFOpenOptions*, TIFFErrorHandlerExtR, void*);
    void (*openOptionsSetWarningHandler)(TIFFOpenOptions*, TIFFErrorHandlerExtR, void*);
    TIFF* (*clientOpenExt)(const char*, const char*, thandle_t, TIFFReadWriteProc, TIFFReadWriteProc,
                           TIFFSeekProc, TIFFCloseProc, TIFFSizeProc, TIFFMapFileProc, TIFFUnmapFileProc,
                           TIFFOpenOptions*);
    void (*close)(TIFF*);
    int (*rgbaImageOK)(TIFF*, char*);
    int (*rgbaImageBegin)(TIFFRGBAImage*, TIFF*, int, char*);
    int (*rgbaImageGet)(TIFFRGBAImage*, uint32_t*, uint32_t, uint32_t);
    void (*rgbaImageEnd)(TIFFRGBAImage*);
};

// The order matters: tiffLibrary() takes the entries by index, so a name added or moved here needs
// the same change there.
const char* const kTiffNames[] = {
    "TIFFOpenOptionsAlloc", "TIFFOpenOptionsFree", "TIFFOpenOptionsSetErrorHandlerExtR",
    "TIFFOpenOptionsSetWarningHandlerExtR", "TIFFClientOpenExt", "TIFFClose", "TIFFRGBAImageOK",
    "TIFFRGBAImageBegin", "TIFFRGBAImageGet", "TIFFRGBAImageEnd",
};

template <typename F>
void take(F& out, void* entry)
{
    // The member's own type decides the cast, so the function types are written once, in the
    // struct.
    out = reinterpret_cast<F>(entry);
}

// The library's functions, or null (logged once) where it cannot be loaded.
const TiffEntryPoints* tiffLibrary()
{
    static TiffEntryPoints s_tiff;
    static bool s_loaded = false;
    static std::once_flag once;
    // Runs once even if several threads decode at the same time. A failed load also counts as
    // done, so it is not tried again, and s_loaded is set only after each pointer is filled.
    std::call_once(once, [] {
        void* f[sizeof(kTiffNames) / sizeof(kTiffNames[0])];
        if (!ccLoadLateLibrary("libtiff.so.6", "TIFF", kTiffNames, f, sizeof(kTiffNames) / sizeof(kTiffNames[0]))) {
            return;
        }
        take(s_tiff.openOptionsAlloc, f[0]);
        take(s_tiff.openOptionsFree, f[1]);
        take(s_tiff.openOptionsSetErrorHandler, f[2]);
        take(s_tiff.openOptionsSetWarningHandler, f[3]);
        take(s_tiff.clientOpenExt, f[4]);
        take(s_tiff.close, f[5]);
        take(s_tiff.rgbaImageOK, f[6]);
        take(s_tiff.rgbaImageBegin, f[7]);
        take(s_tiff.rgbaImageGet, f[8]);
        take(s_tiff.rgbaImageEnd, f[9]);
        s_loaded = true;
    });
    return s_loaded ? &s_tiff : nullptr;
}

} // namespace

bool ccDecodeTiff(const unsigned char* data, size_t length, ccDecodedImage* out)
{
    static char kError[] = "error";
    static char kWarning[] = "warning";
    const TiffEntryPoints* lib = tiffLibrary();
    if (lib == nullptr) {
        return false;
    }
    TiffMemory memory = {data, (toff_t)length, 0};
    TIFFOpenOptions* options = lib->openOptionsAlloc();
    if (options == nullptr) {
        CCLog("TIFF: not enough memory");
        return false;
    }
    // The handlers belong to this one open call, so libtiff's global handlers are left as they
    // are.
    lib->openOptionsSetErrorHandler(options, tiffReport, kError);
    lib->openOptionsSetWarningHandler(options, tiffReport, kWarning);
    // "m": no memory mapping; the procedures above serve every read.
    TIFF* tif = lib->clientOpenExt("memory", "rm", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap, options);
    // The open call has taken what it needs from the options, so they are freed whether it
    // succeeded or not.
    lib->openOptionsFree(options);
    if (tif == nullptr) {
        CCLog("TIFF: cannot open image data");
        return false;
    }

    bool ok = false;
    char message[1024] = {0};
    TIFFRGBAImage img;
    // The 1 makes decoding stop at the first error instead of returning a partly filled image.
    if (!lib->rgbaImageOK(tif, message) || !lib->rgbaImageBegin(&img, tif, 1, message)) {
        CCLog("TIFF: unsupported image: %s", message);
        lib->close(tif);
        return false;
    }
    // Has to be set between begin and get; libtiff would otherwise put the bottom row first.
    img.req_orientation = ORIENTATION_TOPLEFT;
    const size_t width = img.width;
    const size_t height = img.height;
    uint32_t* raster = nullptr;
    if (ccImageSizeAcceptable((long long)width, (long long)height, "TIFF")) {
        raster = new (std::nothrow) uint32_t[width * height];
        if (raster == nullptr) {
            CCLog("TIFF: not enough memory");
        } else if (!lib->rgbaImageGet(&img, raster, (uint32_t)width, (uint32_t)height)) {
            CCLog("TIFF: cannot decode image data");
        } else {
            ok = true;
        }
    }
    // The RGBA reader premultiplies unassociated alpha, and associated alpha
    // is premultiplied already, so any alpha here is premultiplied.
    bool hasAlpha = img.alpha != 0;
    // Both failure and success pass through here, so the reader's state and the handle are
    // released before the raster is looked at.
    lib->rgbaImageEnd(&img);
    lib->close(tif);
    if (!ok) {
        delete[] raster;
        return false;
    }

    // The raster packs each pixel as one 32-bit value; unpack to bytes.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(raster);
    for (size_t i = 0; i < width * height; ++i) {
        // The value is copied out before its four bytes are overwritten, which is what lets the
        // unpacking run in place.
        uint32_t v = raster[i];
        bytes[i * 4 + 0] = (unsigned char)TIFFGetR(v);
        bytes[i * 4 + 1] = (unsigned char)TIFFGetG(v);
        bytes[i * 4 + 2] = (unsigned char)TIFFGetB(v);
        bytes[i * 4 + 3] = hasAlpha ? (unsigned char)TIFFGetA(v) : 255;
    }
    // The raster was allocated as uint32_t[], while the image frees its pixels as unsigned char[].
    // The copy gives it an array of the matching type.
    unsigned char* pixels = new (std::nothrow) unsigned char[width * height * 4];
    if (pixels == nullptr) {
        CCLog("TIFF: not enough memory");
        delete[] raster;
        return false;
    }
    memcpy(pixels, bytes, width * height * 4);
    delete[] raster;

    out->pixels = pixels;
    out->width = (int)width;
    out->height = (int)height;
    out->hasAlpha = hasAlpha;
    out->premultiplied = hasAlpha;
    return true;
}

// ---------------------------------------------------------------- TGA

bool ccDecodeTga(const unsigned char* data, size_t length, ccDecodedImage* out)
{
    if (length < 18) {
        CCLog("TGA: data too short for a header");
        return false;
    }
    // The size is checked before the reader allocates for it.
    const int declaredWidth = (short)(data[12] | (data[13] << 8));
    const int declaredHeight = (short)(data[14] | (data[15] << 8));
    // The sizes were cast to short, so one above 32767 turns negative and is refused here: 40000
    // becomes -25536.
    if (!ccImageSizeAcceptable(declaredWidth, declaredHeight, "TGA")) {
        return false;
    }
    tImageTGA* tga = tgaLoadBuffer(const_cast<unsigned char*>(data), (unsigned long)length);
    if (tga == nullptr) {
        CCLog("TGA: not enough memory");
        return false;
    }
    // Bytes per pixel in the reader's output: 4 has alpha, 3 is colour, 2 is packed colour and 1
    // is grey.
    const int pixelSize = tga->pixelDepth / 8;
    if (tga->status != TGA_OK || (pixelSize != 1 && pixelSize != 2 && pixelSize != 3
                                  && pixelSize != 4)) {
        static const char* const kReasons[] = {"ok", "cannot open", "data too short",
                                               "indexed colour is not supported",
                                               "not enough memory", "unsupported image type"};
        int status = tga->status;
        CCLog("TGA: cannot decode: %s",
              status >= 0 && status <= TGA_ERROR_COMPRESSED_FILE ? kReasons[status]
                                                                 : "unsupported pixel depth");
        tgaDestroy(tga);
        return false;
    }
    const size_t width = (size_t)tga->width;
    const size_t height = (size_t)tga->height;
    unsigned char* pixels = new (std::nothrow) unsigned char[width * height * 4];
    if (pixels == nullptr) {
        CCLog("TGA: not enough memory");
        tgaDestroy(tga);
        return false;
    }
    // The reader leaves the bottom row first; images here start at the top.
    for (size_t y = 0; y < height; ++y) {
        // Output row 0 takes the last source row: with a height of 3, rows 2, 1 and 0 are read in
        // turn.
        const unsigned char* src = tga->imageData + (height - 1 - y) * width * pixelSize;
        unsigned char* dst = pixels + y * width * 4;
        for (size_t x = 0; x < width; ++x, src += pixelSize, dst += 4) {
            if (pixelSize >= 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = pixelSize == 4 ? src[3] : 255;
            } else if (pixelSize == 2) {
                // Little-endian x-5-5-5; writers rarely fill the top bit
                // meaningfully, so these images count as opaque.
                unsigned int v = src[0] | (src[1] << 8);
                // Spreads 5 bits over the full range: 31 gives 255, and 16 gives 4080 / 31 = 131.
                dst[0] = (unsigned char)(((v >> 10) & 31) * 255 / 31);
                dst[1] = (unsigned char)(((v >> 5) & 31) * 255 / 31);
                dst[2] = (unsigned char)((v & 31) * 255 / 31);
                dst[3] = 255;
            } else {
                // One grey value fills all three colours.
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = 255;
            }
        }
    }
    out->pixels = pixels;
    out->width = (int)width;
    out->height = (int)height;
    out->hasAlpha = pixelSize == 4;
    out->premultiplied = false;
    // The reader's own pixels go with it, so this comes after the copy.
    tgaDestroy(tga);
    return true;
}

// ---------------------------------------------------------------- files

bool ccWriteFileAtomically(const char* path, const unsigned char* data, size_t length)
{
    // Made private while written; saved images are ordinary files.
    const char* step = "write";
    if (ccSaveFileWhole(path, path, data, length, 0600, 0644, &step) != 0) {
        // Logging can change errno, so the value is saved first and put back for the caller. step
        // names the stage that failed.
        const int failure = errno;
        CCLog("cannot save %s (%s): %s", path, step, strerror(failure));
        errno = failure;
        return false;
    }
    return true;
}

NS_CC_END
