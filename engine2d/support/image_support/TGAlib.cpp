/*
 * Decodes TGA data into a malloc'd record of RGB(A) pixels. tgaLoad reads a file and passes its
 * bytes to tgaLoadBuffer, which parses the header, checks type and size, allocates the pixels,
 * then runs the raw or run-length decoder and flips the rows if needed. The steps share one
 * tImageTGA, whose status carries the outcome. The decoders rely on the checks and the allocation
 * made in tgaLoadBuffer, so they must not run before them.
 */
#include "TGAlib.h"

#include <cstdlib>
#include <cstring>

#include "CCFileUtils.h"

NS_CC_BEGIN

namespace {

// The fixed part of the header; the image ID, if there is one, starts right after it.
const unsigned long kHeaderSize = 18;

// Assembles the value byte by byte, so the host's byte order does not matter: 0x80 0x02 gives 640.
unsigned int readLE16(const unsigned char* p)
{
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8);
}

// BGR(A) to RGB(A).
void swapRedBlue(unsigned char* pixel, int pixelSize)
{
    // Pixels of one or two bytes pass unchanged, and a fourth byte, the alpha, stays where it is.
    if (pixelSize >= 3) {
        unsigned char aux = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = aux;
    }
}

unsigned long imageBytes(const tImageTGA* info)
{
    // The factors are widened before multiplying. Width and height must already be known to be
    // positive, as a negative one would turn into a huge value.
    return (unsigned long)info->width * (unsigned long)info->height * (unsigned long)(info->pixelDepth / 8);
}

} // namespace

bool tgaLoadHeader(unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    if (bufSize < kHeaderSize) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    info->type = buffer[2];
    // A stored size above 32767 turns negative here, and tgaLoadBuffer then refuses it.
    info->width = (signed short)readLE16(buffer + 12);
    info->height = (signed short)readLE16(buffer + 14);
    info->pixelDepth = buffer[16];
    // This descriptor bit is set when the rows are stored top first, so those are the images to
    // flip.
    info->flipped = (buffer[17] & 0x20) ? 1 : 0;

    // The pixels follow the image ID (length in byte 0) and the colour map,
    // when the file has one (type in byte 1, entry count at 5, entry size in
    // bits at 7).
    unsigned long offset = kHeaderSize + buffer[0];
    // Entry sizes round up to whole bytes: 256 entries of 24 bits take 768 bytes, and a 15-bit
    // entry takes 2.
    if (buffer[1] != 0) {
        offset += (unsigned long)readLE16(buffer + 5) * ((buffer[7] + 7u) / 8u);
    }
    info->dataOffset = (unsigned int)offset;
    return true;
}

bool tgaLoadImageData(unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    const int pixelSize = info->pixelDepth / 8;
    const unsigned long total = imageBytes(info);
    // The first comparison keeps the subtraction in the second from wrapping below zero.
    if (info->dataOffset > bufSize || bufSize - info->dataOffset < total) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    memcpy(info->imageData, buffer + info->dataOffset, total);
    for (unsigned long i = 0; i < total; i += (unsigned long)pixelSize) {
        swapRedBlue(info->imageData + i, pixelSize);
    }
    return true;
}

bool tgaLoadRLEImageData(unsigned char* buffer, unsigned long bufSize, tImageTGA* info)
{
    const int pixelSize = info->pixelDepth / 8;
    const unsigned long pixels = (unsigned long)info->width * (unsigned long)info->height;
    unsigned long pos = info->dataOffset;
    // Lives outside the loop because a run repeats the same pixel over many iterations; four bytes
    // hold the largest pixel accepted.
    unsigned char value[4] = {0, 0, 0, 0};
    unsigned int remaining = 0;   // pixels left in the current packet
    bool isRun = false;
    bool needValue = false;

    // Pixels past the end of the data keep the zeros they were allocated with.
    memset(info->imageData, 0, imageBytes(info));
    for (unsigned long i = 0; i < pixels; ++i) {
        if (remaining == 0) {
            if (pos >= bufSize) {
                break;
            }
            unsigned char header = buffer[pos++];
            isRun = (header & 0x80) != 0;
            // The low seven bits hold the count less one: 0x83 is a run of 131 - 127 = 4 pixels,
            // and 0x03 announces 4 separate pixels.
            remaining = isRun ? header - 127u : header + 1u;
            needValue = true;
        }
        // A run reads its pixel once, right after the packet header; a raw packet reads one for
        // every pixel.
        if (!isRun || needValue) {
            if (pos > bufSize || bufSize - pos < (unsigned long)pixelSize) {
                break;
            }
            memcpy(value, buffer + pos, (size_t)pixelSize);
            pos += (unsigned long)pixelSize;
            swapRedBlue(value, pixelSize);
            needValue = false;
        }
        memcpy(info->imageData + i * (unsigned long)pixelSize, value, (size_t)pixelSize);
        remaining--;
    }
    return true;
}

void tgaFlipImage(tImageTGA* info)
{
    const int rowBytes = info->width * (info->pixelDepth / 8);
    unsigned char* row = (unsigned char*)malloc((size_t)rowBytes);
    if (row == NULL) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    // Stops at half the height: with 5 rows it exchanges 0 with 4 and 1 with 3, and the middle row
    // stays.
    for (int y = 0; y < info->height / 2; ++y) {
        unsigned char* top = info->imageData + y * rowBytes;
        unsigned char* bottom = info->imageData + (info->height - 1 - y) * rowBytes;
        memcpy(row, top, (size_t)rowBytes);
        memcpy(top, bottom, (size_t)rowBytes);
        memcpy(bottom, row, (size_t)rowBytes);
    }
    free(row);
    info->flipped = 0;
}

tImageTGA* tgaLoadBuffer(unsigned char* buffer, unsigned long bufSize)
{
    // Zeroed memory leaves imageData NULL, which tgaDestroy can handle, but also status at TGA_OK,
    // so every failing exit below must have an error status set.
    tImageTGA* info = (tImageTGA*)calloc(1, sizeof(tImageTGA));
    if (info == NULL) {
        return NULL;
    }
    if (!tgaLoadHeader(buffer, bufSize, info)) {
        return info;
    }
    if (info->type == 1) {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    const int pixelSize = info->pixelDepth / 8;
    // Also ensures that the sizes multiplied below are positive and that a pixel fits the
    // run-length decoder's four-byte buffer.
    if ((info->type != 2 && info->type != 3 && info->type != 10)
        || pixelSize < 1 || pixelSize > 4 || info->pixelDepth % 8 != 0
        || info->width <= 0 || info->height <= 0) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }

    // Refuse sizes the data cannot back before allocating for them: a tiny
    // file must not claim gigabytes. Uncompressed pixels must all be there;
    // a run-length packet (at least two bytes) yields at most 128 pixels.
    const unsigned long available = info->dataOffset < bufSize ? bufSize - info->dataOffset : 0;
    const unsigned long pixels = (unsigned long)info->width * (unsigned long)info->height;
    // For type 10 the extra 1 rounds the packet count up: 5 bytes left allow (5 / 2 + 1) * 128 =
    // 384 pixels.
    if ((info->type != 10 && available < imageBytes(info))
        || (info->type == 10 && pixels > (available / 2 + 1) * 128)) {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }

    info->imageData = (unsigned char*)malloc(imageBytes(info));
    if (info->imageData == NULL) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    bool loaded = info->type == 10 ? tgaLoadRLEImageData(buffer, bufSize, info)
                                   : tgaLoadImageData(buffer, bufSize, info);
    if (!loaded) {
        return info;
    }
    // Set before the flip, because tgaFlipImage may replace it with TGA_ERROR_MEMORY.
    info->status = TGA_OK;
    if (info->flipped) {
        tgaFlipImage(info);
    }
    return info;
}

tImageTGA* tgaLoad(const char* pszFilename)
{
    unsigned long size = 0;
    unsigned char* buffer = CCFileUtils::sharedFileUtils()->getFileData(pszFilename, "rb", &size);
    if (buffer == NULL) {
        return NULL;
    }
    tImageTGA* info = tgaLoadBuffer(buffer, size);
    // The decoder copied the pixels into its own block, so the file's bytes can go whatever the
    // outcome.
    delete[] buffer;
    return info;
}

void tgaDestroy(tImageTGA* info)
{
    if (info != NULL) {
        free(info->imageData);
        free(info);
    }
}

NS_CC_END
