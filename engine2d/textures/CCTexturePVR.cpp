/*
 * Turns the bytes of a texture file into one GL texture name with its mipmap levels.
 * initWithContentsOfFile loads or inflates the file, then runs unpackPVRData, which checks the
 * header and records where each level lies, and createGLTexture, which uploads those levels. The
 * two steps share the mipmap table, the base size and the index of the matching format row, so
 * unpacking has to come first. The table points into the file buffer rather than copying it, so
 * the buffer must outlive the upload. A failed load ends with the object releasing its own
 * reference.
 */
#include "CCTexturePVR.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CCCommon.h"
#include "CCConfiguration.h"
#include "CCFileUtils.h"
#include "ZipUtils.h"
#include "ccGLStateCache.h"
#include "ccUtils.h"

#ifndef GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif
#ifndef GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#endif
#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

NS_CC_BEGIN

namespace {

enum {
    kPVRTextureFlagTypeRGBA4444 = 0x10,
    kPVRTextureFlagTypeRGBA5551 = 0x11,
    kPVRTextureFlagTypeRGBA8888 = 0x12,
    kPVRTextureFlagTypeRGB565 = 0x13,
    kPVRTextureFlagTypeRGB888 = 0x15,
    kPVRTextureFlagTypeA8 = 0x1B,
    kPVRTextureFlagTypeI8 = 0x16,
    kPVRTextureFlagTypeAI88 = 0x17,
    kPVRTextureFlagTypePVRTC2 = 0x18,
    kPVRTextureFlagTypePVRTC4 = 0x19,
    kPVRTextureFlagTypeBGRA8888 = 0x1A,
};

// The payload starts right after these bytes, so level addresses are counted from here.
const unsigned int kHeaderLength = 52;
const uint32_t kPVRTag = 0x21525650; // "PVR!" little-endian

struct PVRFormat
{
    unsigned int type;
    GLenum internalFormat;
    GLenum format;
    GLenum glType;
    unsigned int bitsPerPixel;
    bool compressed;
    CCTexture2DPixelFormat pixelFormat;
};

// Fills the format and type columns of the compressed rows. glCompressedTexImage2D takes neither,
// so this value must not reach GL.
const GLenum kNone = 0xFFFFFFFF;

// Searched in this order.
const PVRFormat kTableFormats[] = {
    {kPVRTextureFlagTypeRGBA4444, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, kCCTexture2DPixelFormat_RGBA4444},
    {kPVRTextureFlagTypeRGBA5551, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, kCCTexture2DPixelFormat_RGB5A1},
    {kPVRTextureFlagTypeRGBA8888, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
    {kPVRTextureFlagTypeRGB565, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, kCCTexture2DPixelFormat_RGB565},
    {kPVRTextureFlagTypeRGB888, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, kCCTexture2DPixelFormat_RGB888},
    {kPVRTextureFlagTypeA8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_A8},
    {kPVRTextureFlagTypeI8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, kCCTexture2DPixelFormat_I8},
    {kPVRTextureFlagTypeAI88, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, kCCTexture2DPixelFormat_AI88},
    {kPVRTextureFlagTypePVRTC2, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNone, kNone, 2, true, kCCTexture2DPixelFormat_PVRTC2},
    {kPVRTextureFlagTypePVRTC4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNone, kNone, 4, true, kCCTexture2DPixelFormat_PVRTC4},
    {kPVRTextureFlagTypeBGRA8888, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, false, kCCTexture2DPixelFormat_RGBA8888},
};
const unsigned int kTableFormatCount = sizeof(kTableFormats) / sizeof(kTableFormats[0]);

uint32_t readLE32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool isPowerOfTwo(unsigned int n)
{
    // Rounding up leaves only a power of two unchanged: 64 stays 64, while 100 becomes 128.
    return ccNextPOT(n) == n;
}

} // namespace

CCTexturePVR::CCTexturePVR()
: m_uNumberOfMipmaps(0)
, m_uTableFormatIndex(0)
, m_uWidth(0)
, m_uHeight(0)
, m_uName(0)
, m_bHasAlpha(false)
, m_bRetainName(false)
, m_eFormat(kCCTexture2DPixelFormat_Default)
{
    memset(m_asMipmaps, 0, sizeof(m_asMipmaps));
}

CCTexturePVR::~CCTexturePVR()
{
    // setRetainName(true) hands the GL name to whoever took it; without that the name dies with
    // this object.
    if (m_uName != 0 && !m_bRetainName) {
        ccGLDeleteTexture(m_uName);
    }
}

bool CCTexturePVR::initWithContentsOfFile(const char* path)
{
    // The lower-cased copy serves only to recognise the wrapper, and the file is opened with the
    // path as given. A null path becomes an empty string here because std::string cannot be built
    // from NULL.
    std::string lowerCase = path ? path : "";
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char c) { return (char)tolower(c); });

    unsigned char* pvrdata = NULL;
    long pvrlen = 0;
    // Remembers which allocator the buffer came from: the inflated ones go back with free, the
    // getFileData one with delete[].
    bool mallocBuffer = true;
    if (path == NULL) {
        pvrlen = -1;
    } else if (lowerCase.find(".ccz") != std::string::npos) {
        pvrlen = ZipUtils::ccInflateCCZFile(path, &pvrdata);
    } else if (lowerCase.find(".gz") != std::string::npos) {
        pvrlen = ZipUtils::ccInflateGZipFile(path, &pvrdata);
    } else {
        unsigned long size = 0;
        pvrdata = CCFileUtils::sharedFileUtils()->getFileData(path, "rb", &size);
        pvrlen = (long)size;
        mallocBuffer = false;
    }

    if (pvrlen < 0 || pvrdata == NULL || pvrlen < (long)kHeaderLength) {
        if (pvrdata) {
            if (mallocBuffer) free(pvrdata);
            else delete[] pvrdata;
        }
        this->release();
        return false;
    }

    m_uNumberOfMipmaps = 0;
    m_bHasAlpha = false;
    m_bRetainName = false;
    m_uWidth = m_uHeight = 0;
    m_uName = 0;

    // Unpacking must succeed before anything is uploaded. The length is capped because it narrows
    // from long to unsigned int.
    bool ok = unpackPVRData(pvrdata, (unsigned int)std::min<long>(pvrlen, 0x7FFFFFFF)) && createGLTexture();
    // GL holds its own copy after the upload.
    if (mallocBuffer) free(pvrdata);
    else delete[] pvrdata;
    if (!ok) {
        this->release();
        return false;
    }
    return true;
}

bool CCTexturePVR::unpackPVRData(unsigned char* data, unsigned int length)
{
    // Checked again because this method is public and reads header fields up to byte 44 without
    // further tests.
    if (data == NULL || length < kHeaderLength) {
        return false;
    }
    if (readLE32(data + 44) != kPVRTag) {
        return false;
    }
    // Height is stored before width in the header.
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t flags = readLE32(data + 16);
    const uint32_t dataLength = readLE32(data + 20);
    const uint32_t alphaMask = readLE32(data + 40);

    CCConfiguration* configuration = CCConfiguration::sharedConfiguration();
    if (!configuration->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        return false;
    }
    if (width == 0 || height == 0) {
        CCLog("CCTexturePVR: a texture of %u x %u pixels", width, height);
        return false;
    }
    // The header must not promise more payload than the file holds.
    if (dataLength > length - kHeaderLength) {
        CCLog("CCTexturePVR: the header promises %u bytes of data, the file holds %u", dataLength,
              length - kHeaderLength);
        return false;
    }

    // Only the low byte of the flags names the pixel type; the remaining bits are not looked at.
    const unsigned int pixelType = flags & 0xFF;
    unsigned int row = 0;
    while (row < kTableFormatCount && kTableFormats[row].type != pixelType) {
        row++;
    }
    if (row == kTableFormatCount) {
        return false;
    }
    const PVRFormat& format = kTableFormats[row];
    if (pixelType == kPVRTextureFlagTypeBGRA8888 && !configuration->supportsBGRA8888()) {
        CCLog("CCTexturePVR: BGRA8888 textures are not supported by this GL");
        return false;
    }

    // Members change only once the header has passed, so a rejected one leaves the earlier values
    // in place.
    m_uTableFormatIndex = row;
    m_uWidth = width;
    m_uHeight = height;
    // Taken from the header's alpha mask, not from the pixel format: an RGBA8888 file with a zero
    // mask reports no alpha.
    m_bHasAlpha = alphaMask != 0;
    m_eFormat = format.pixelFormat;
    m_uNumberOfMipmaps = 0;

    const uint64_t bpp = format.bitsPerPixel;
    // 64-bit sizes, since 65536 x 65536 pixels of 4 bytes make 17179869184 bytes, too many for 32
    // bits.
    uint64_t w = width, h = height;
    uint32_t offset = 0;
    // Levels lie back to back, largest first. With a dataLength of 0 the loop is skipped and the
    // result is true with no levels.
    while (offset < dataLength) {
        uint64_t blockSize, widthBlocks, heightBlocks;
        if (pixelType == kPVRTextureFlagTypePVRTC4) {
            // A block covers 4 x 4 pixels at 4 bits, which gives 16 * 4 / 8 = 8 bytes.
            blockSize = 4 * 4;
            widthBlocks = w / 4;
            heightBlocks = h / 4;
        } else if (pixelType == kPVRTextureFlagTypePVRTC2) {
            // A block covers 8 x 4 pixels at 2 bits, again 32 * 2 / 8 = 8 bytes.
            blockSize = 8 * 4;
            widthBlocks = w / 8;
            heightBlocks = h / 4;
        } else {
            blockSize = 1;
            widthBlocks = w;
            heightBlocks = h;
        }
        // Compressed levels take at least 2 x 2 blocks. Uncompressed levels
        // are exactly their pixels: rounding them up too would swallow the
        // small levels of a non-square chain.
        if (format.compressed) {
            widthBlocks = std::max<uint64_t>(widthBlocks, 2);
            heightBlocks = std::max<uint64_t>(heightBlocks, 2);
        }
        // For a 64 x 64 RGBA4444 level this is 64 * 64 * 2 = 8192 bytes. A 4 x 4 PVRTC4 level
        // counts as 2 x 2 blocks, so 32 bytes.
        const uint64_t dataSize = widthBlocks * heightBlocks * ((blockSize * bpp) / 8);
        const uint32_t remaining = dataLength - offset;
        uint32_t packetLength = (uint32_t)std::min<uint64_t>(dataSize, remaining);
        if (!format.compressed && packetLength < dataSize) {
            // GL would read a whole level: one cut short cannot be uploaded.
            CCLog("CCTexturePVR: level %u is cut short (%u of %llu bytes); it is left out", m_uNumberOfMipmaps,
                  packetLength, (unsigned long long)dataSize);
            // Levels already recorded stay usable. If the first one is cut short, the table stays
            // empty and the method still returns true.
            break;
        }
        // At most 15 levels are accepted, enough for a full chain from 16384 down to 1. A
        // sixteenth rejects the whole file.
        if (m_uNumberOfMipmaps >= CC_PVRMIPMAP_MAX - 1) {
            CCLog("CCTexturePVR: more than %d mipmap levels", CC_PVRMIPMAP_MAX - 1);
            return false;
        }
        m_asMipmaps[m_uNumberOfMipmaps].address = data + kHeaderLength + offset;
        m_asMipmaps[m_uNumberOfMipmaps].len = packetLength;
        m_uNumberOfMipmaps++;

        offset += packetLength;
        // Each side halves but stops at 1, so 8 x 2 continues as 4 x 1, 2 x 1, 1 x 1.
        w = std::max<uint64_t>(w >> 1, 1);
        h = std::max<uint64_t>(h >> 1, 1);
    }
    return true;
}

bool CCTexturePVR::createGLTexture()
{
    if (m_uNumberOfMipmaps == 0) {
        return true;
    }
    const PVRFormat& format = kTableFormats[m_uTableFormatIndex];
    // A repeated call replaces the texture, so the former name is deleted first.
    if (m_uName != 0) {
        ccGLDeleteTexture(m_uName);
        m_uName = 0;
    }
    // Rows are packed without padding. Under GL's default alignment of 4, a 3-pixel RGB888 row of
    // 9 bytes would be read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &m_uName);
    // Through the state cache, so that its record of the bound texture stays
    // true.
    ccGLBindTexture2D(m_uName);
    // A mipmap filter on a texture with a single level larger than 1 x 1 would leave it
    // incomplete, so that case uses plain linear filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    m_uNumberOfMipmaps == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL ES 2 samples textures whose sides are not powers of two only with clamped edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Errors left by earlier calls are not ours.
    while (glGetError() != GL_NO_ERROR) {
    }

    unsigned int width = m_uWidth, height = m_uHeight;
    for (unsigned int i = 0; i < m_uNumberOfMipmaps; i++) {
        if (format.compressed) {
            // By now the name has been generated. On this return, as on a GL error below, it stays
            // in m_uName and the destructor deletes it.
            if (!CCConfiguration::sharedConfiguration()->supportsPVRTC()) {
                CCLog("CCTexturePVR: PVRTC textures are not supported by this GL");
                return false;
            }
            glCompressedTexImage2D(GL_TEXTURE_2D, (GLint)i, format.internalFormat, (GLsizei)width,
                                   (GLsizei)height, 0, (GLsizei)m_asMipmaps[i].len, m_asMipmaps[i].address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, (GLint)i, (GLint)format.internalFormat, (GLsizei)width, (GLsizei)height, 0,
                         format.format, format.glType, m_asMipmaps[i].address);
        }
        // Asked after each upload so that the log names the level that failed. The queue was
        // emptied before the loop, so an error found here comes from this upload.
        GLenum err = glGetError();
        if (err != GL_NO_ERROR) {
            CCLog("CCTexturePVR: GL error 0x%04X uploading level %u", err, i);
            return false;
        }
        // Must shrink exactly as in unpackPVRData, or the size given to GL would not fit the bytes
        // recorded for the level.
        width = std::max(width >> 1, 1u);
        height = std::max(height >> 1, 1u);
    }
    return true;
}

NS_CC_END
