#ifndef ENGINE2D_TGALIB_H
#define ENGINE2D_TGALIB_H

// TGA images: uncompressed true colour (type 2), grey (type 3) and
// run-length true colour (type 10), 1 to 4 bytes per pixel. Pixels come out
// as RGB(A) rows, bottom row first.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

enum
{
    TGA_OK,
    TGA_ERROR_FILE_OPEN,
    TGA_ERROR_READING_FILE,
    TGA_ERROR_INDEXED_COLOR,
    TGA_ERROR_MEMORY,
    TGA_ERROR_COMPRESSED_FILE,   // an image type the decoder does not handle
};

// A decoded image (malloc'd, freed by tgaDestroy).
typedef struct sImageTGA
{
    int status;
    unsigned char type, pixelDepth;
    signed short width, height;
    unsigned char* imageData;   // malloc'd; NULL when no pixels were allocated
    int flipped;                // non-zero while the rows still await flipping
    unsigned int dataOffset;    // where the pixel data starts in the file
} tImageTGA;

// Reads the header into info. False with status TGA_ERROR_MEMORY when the
// data is too short for a header.
bool tgaLoadHeader(unsigned char* buffer, unsigned long bufSize, tImageTGA* info);
// Copies uncompressed pixels (types 2 and 3); false with
// TGA_ERROR_READING_FILE when the data is shorter than the image.
bool tgaLoadImageData(unsigned char* buffer, unsigned long bufSize, tImageTGA* info);
// Decodes run-length pixels (type 10). Data that ends early leaves the
// remaining pixels black and transparent (zero).
bool tgaLoadRLEImageData(unsigned char* buffer, unsigned long bufSize, tImageTGA* info);
// Swaps the rows top to bottom and clears flipped; on a memory failure the
// rows stay and status becomes TGA_ERROR_MEMORY.
void tgaFlipImage(tImageTGA* info);

// Decodes TGA data in memory. Never NULL but for lack of memory; the status
// tells the outcome and the pixels are valid only with TGA_OK. An image
// larger than its data could possibly describe is TGA_ERROR_READING_FILE.
tImageTGA* tgaLoadBuffer(unsigned char* buffer, unsigned long bufSize);
// Reads the file through CCFileUtils::getFileData. NULL when the file cannot
// be read.
tImageTGA* tgaLoad(const char* pszFilename);
// Frees the pixels and the record; NULL is accepted.
void tgaDestroy(tImageTGA* info);

NS_CC_END

#endif
