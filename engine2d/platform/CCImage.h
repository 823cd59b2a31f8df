#ifndef ENGINE2D_PLATFORM_IMAGE_H
#define ENGINE2D_PLATFORM_IMAGE_H

#include "CCObject.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCSize;

// A decoded image: RGBA8 pixels (R first, rows top to bottom) with its size.
// Made from encoded image data (PNG, JPEG, TIFF, and TGA, which is recognised
// by its header), from raw RGBA pixels, or by rendering text into a bitmap.
class CC_DLL CCImage : public CCObject
{
public:
    // The caller's guess of the encoding, taken from the file name. Only
    // kFmtRawData changes how data is read; every other value means encoded
    // data whose kind is recognised from its content. (Any int is a valid
    // value, hence the fixed underlying type.)
    typedef enum : int
    {
        kFmtJpg = 0,
        kFmtPng = 1,
        kFmtTiff = 2,
        kFmtAbb = 3,     // the game's ".abb" images, decoded like PNG
        kFmtRawData = 4, // raw RGBA8 pixels
        kFmtUnKnown = 5,
    } EImageFormat;

    // One byte: the high nibble is vertical (1 top, 3 centre, anything else
    // bottom), the low nibble horizontal (1 left, 2 right, 3 centre). Other
    // codes are valid too: vertical falls to bottom, horizontal to left.
    typedef enum : int
    {
        kAlignCenter = 0x33,
        kAlignTop = 0x13,
        kAlignTopRight = 0x12,
        kAlignRight = 0x32,
        kAlignBottomRight = 0x22,
        kAlignBottom = 0x23,
        kAlignBottomLeft = 0x21,
        kAlignLeft = 0x31,
        kAlignTopLeft = 0x11,
    } ETextAlign;

    CCImage();
    virtual ~CCImage();

    // Decodes encoded data, or copies raw pixels (kFmtRawData: width x height
    // x 4 bytes, which length must cover). Decoded images are RGBA8 with has
    // alpha set; their colours are premultiplied when the source had alpha,
    // and opaque sources get alpha 255. False, with a log line for bad data,
    // leaves the image as it was.
    bool initWithImageData(void* pData, int nDataLen, EImageFormat eFmt = kFmtUnKnown,
                           int nWidth = 0, int nHeight = 0, int nBitsPerComponent = 8);

    // Reads the whole file at the resource's full path through the
    // file-system hook (main thread only), then decodes it.
    bool initWithImageFile(const char* strPath, EImageFormat imageType = kFmtPng);

    // Reads the file as given, without the file-system hook, so it is safe on
    // worker threads; an empty or missing file gives false.
    bool initWithImageFileThreadSafe(const char* fullpath, EImageFormat imageType = kFmtPng);

    // Renders UTF-8 text in white into a premultiplied RGBA8 bitmap. A width
    // or height of 0 or less sizes that axis to the text; larger boxes place
    // the text by eAlignMask. An unknown font falls back to "MarkerFelt-Wide",
    // then to the system font.
    // What a text may take (every text class draws through this): a font
    // size above textLargestFontSize() is cut to it; a text or box wider or
    // taller than textLargestSide() is refused before anything is drawn.
    // Each is said in one log line.
    bool initWithString(const char* pText, int nWidth = 0, int nHeight = 0,
                        ETextAlign eAlignMask = kAlignCenter, const char* pFontName = 0,
                        int nSize = 0);

    // The font size no text exceeds: kTextMostFontSize, less where the
    // largest texture is under eight times that.
    enum { kTextMostFontSize = 256 };
    static int textLargestFontSize();
    // The largest bitmap side a text is drawn into: the GL's largest
    // texture.
    static int textLargestSide();

    // Writes PNG when the path contains ".png", else JPEG at full quality.
    // Alpha is kept only for PNG of an image with alpha when bIsToRGB is
    // false. The file is replaced atomically; true only when it was written.
    bool saveToFile(const char* pszFilePath, bool bIsToRGB = true);

    // Measures the zero-terminated UTF-16 text in the named font and finds the
    // longest prefix, in whole characters, whose width is at most nMaxWidth
    // (0 means 999999). count receives that prefix's length in UTF-16 units;
    // an unknown font, null text or no fitting prefix give the zero size and 0.
    static CCSize calculateStringSize(const unsigned short* pText, const char* pFontName,
                                      float fFontSize, int nMaxWidth, int* count);

    // UTF-8 to UTF-16 in host byte order (characters outside the basic plane
    // become surrogate pairs, malformed input U+FFFD). out is zeroed and at
    // most nCapacity - 1 units are written, so the result is always
    // terminated; a character that does not fit whole is not written.
    static void utf8ToUtf16(const char* pText, unsigned short* out, int nCapacity);
    // The reverse: at most nCapacity - 1 bytes of whole characters, terminated.
    static void utf16ToUtf8(const unsigned short* pText, char* out, int nCapacity);
    // Units before the terminating 0.
    static int ustrlen(const unsigned short* pText);

    unsigned char* getData() { return m_pData; }
    int getDataLen() { return m_nWidth * m_nHeight * 4; }
    bool hasAlpha() { return m_bHasAlpha; }
    bool isPremultipliedAlpha() { return m_bPreMulti; }
    unsigned short getWidth() { return m_nWidth; }
    unsigned short getHeight() { return m_nHeight; }
    int getBitsPerComponent() { return m_nBitsPerComponent; }

protected:
    // Decodes a whole file read into data (new[]) and frees it.
    bool initWithFileBuffer(unsigned char* data, unsigned long size, const char* path,
                            EImageFormat format);
    // Takes ownership of pixels (new[], width x height x 4 bytes).
    void adoptPixels(unsigned char* pixels, int width, int height, int bitsPerComponent,
                     bool hasAlpha, bool premultiplied);

    unsigned short m_nWidth;
    unsigned short m_nHeight;
    int m_nBitsPerComponent;
    unsigned char* m_pData;
    bool m_bHasAlpha;
    bool m_bPreMulti;

private:
    CCImage(const CCImage&);
    CCImage& operator=(const CCImage&);
};

NS_CC_END

#endif
