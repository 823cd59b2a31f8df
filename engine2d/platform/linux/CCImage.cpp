/*
 * Holds one image as 4-byte RGBA pixels, filled from raw pixels, an encoded file or drawn text,
 * and can save it as PNG or JPEG. Each way in builds a complete new buffer first and hands it over
 * through adoptPixels, so a failed load leaves the previous image untouched. Encoded data is
 * recognised by its content, decoded by the codec functions and premultiplied here if needed. The
 * same text decoding serves drawing, measuring and the UTF-8 and UTF-16 conversions.
 */
#include "CCImage.h"

#include <algorithm>
#include <memory>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <climits>

#include "CCCommon.h"
#include "CCConfiguration.h"
#include "CCFileUtils.h"
#include "CCGeometry.h"
#include "CCImageCodec.h"
#include "CCTextRenderer.h"

NS_CC_BEGIN

namespace {

const char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, replacing each malformed byte (bad lead, missing
// continuation, overlong form, surrogate, beyond U+10FFFF) with U+FFFD.
// Stops at the terminating 0.
std::u32string decodeUtf8(const char* text)
{
    std::u32string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        // The lead byte gives the number of continuation bytes. For E2 82 AC it is 2: the lead
        // leaves 2, then 0x82 after the next byte, then 0x20AC.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
                  : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            out += kReplacement;
            ++p;
            continue;
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminating 0 is no continuation byte either, so text cut off inside a character
            // is not read past its end.
            if ((p[i] & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // The least value for each length catches overlong forms: C0 80 gives 0, below 0x80. Only
        // the lead is skipped, so the 80 is then looked at alone and becomes a second U+FFFD.
        if (i <= extra || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += kReplacement;
            ++p;
            continue;
        }
        out += c;
        p += extra + 1;
    }
    return out;
}

// Decodes zero-terminated UTF-16; units[k] receives the number of UTF-16
// units read up to and including character k. A lone surrogate is U+FFFD.
std::u32string decodeUtf16(const unsigned short* text, std::vector<int>* units)
{
    std::u32string out;
    int n = 0;
    while (text[n]) {
        char32_t c = text[n];
        // Looking one unit ahead stays inside the text, as the current unit is not the terminator.
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[n + 1] >= 0xDC00 && text[n + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[n + 1] - 0xDC00);
            n += 2;
        } else {
            if (c >= 0xD800 && c <= 0xDFFF) {
                c = kReplacement;
            }
            n += 1;
        }
        out += c;
        if (units) {
            units->push_back(n);
        }
    }
    return out;
}

// Writes 1 to 4 bytes without a terminator and returns how many, so out needs room for 4. The
// caller passes a valid code point; both decoders above replace the others.
int encodeUtf8(char32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

// Undoes premultiplication for encoders, which store straight alpha.
void unpremultiply(unsigned char* rgba, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i, rgba += 4) {
        unsigned int a = rgba[3];
        for (int k = 0; k < 3; ++k) {
            // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
            // Alpha 0 has no colour to recover and gives 0. A colour above its alpha would pass
            // 255, hence the clamp: 200 at alpha 100 gives 510.
            unsigned int c = a == 0 ? 0 : (rgba[k] * 255u + a / 2) / a;
            rgba[k] = (unsigned char)(c > 255 ? 255 : c);
        }
    }
}

} // namespace

CCImage::CCImage()
    : m_nWidth(0), m_nHeight(0), m_nBitsPerComponent(0), m_pData(NULL), m_bHasAlpha(false),
      m_bPreMulti(false)
{
}

CCImage::~CCImage()
{
    delete[] m_pData;
}

// Takes ownership of pixels, which must come from new unsigned char[] because delete[] frees them
// here and in the destructor. The sides are narrowed to unsigned short, so callers pass sizes that
// ccImageSizeAcceptable() has let through.
void CCImage::adoptPixels(unsigned char* pixels, int width, int height, int bitsPerComponent,
                          bool hasAlpha, bool premultiplied)
{
    delete[] m_pData;
    m_pData = pixels;
    m_nWidth = (unsigned short)width;
    m_nHeight = (unsigned short)height;
    m_nBitsPerComponent = bitsPerComponent;
    m_bHasAlpha = hasAlpha;
    m_bPreMulti = premultiplied;
}

bool CCImage::initWithImageData(void* pData, int nDataLen, EImageFormat eFmt, int nWidth,
                                int nHeight, int nBitsPerComponent)
{
    if (pData == NULL || nDataLen <= 0) {
        CCLog("CCImage: no image data");
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(pData);
    // The format argument only separates raw pixels from encoded data; an encoded image's kind is
    // found from its bytes, whatever the caller named.
    if (eFmt == kFmtRawData) {
        if (!ccImageSizeAcceptable(nWidth, nHeight, "CCImage raw data")) {
            return false;
        }
        // Raw data is taken as 4 bytes per pixel; nBitsPerComponent is stored but plays no part in
        // the size. A 10 x 10 image needs 400 bytes, and longer data is accepted with the rest
        // ignored.
        const size_t size = (size_t)nWidth * nHeight * 4;
        // The caller's length must cover the pixels it declares.
        if ((size_t)nDataLen < size) {
            CCLog("CCImage: raw data of %d bytes is too short for %d x %d pixels", nDataLen,
                  nWidth, nHeight);
            return false;
        }
        unsigned char* pixels = new (std::nothrow) unsigned char[size];
        if (pixels == NULL) {
            CCLog("CCImage: out of memory for %d x %d pixels", nWidth, nHeight);
            return false;
        }
        memcpy(pixels, bytes, size);
        // Raw pixels carry no word on premultiplication, so the flag the image already has is
        // kept.
        adoptPixels(pixels, nWidth, nHeight, nBitsPerComponent, true, m_bPreMulti);
        return true;
    }

    ccDecodedImage decoded;
    bool ok = false;
    switch (ccDetectImageKind(bytes, (size_t)nDataLen)) {
    case kCCImageKindPng:
        ok = ccDecodePng(bytes, (size_t)nDataLen, &decoded);
        break;
    case kCCImageKindJpeg:
        ok = ccDecodeJpeg(bytes, (size_t)nDataLen, &decoded);
        break;
    case kCCImageKindTiff:
        ok = ccDecodeTiff(bytes, (size_t)nDataLen, &decoded);
        break;
    case kCCImageKindTga:
        ok = ccDecodeTga(bytes, (size_t)nDataLen, &decoded);
        break;
    case kCCImageKindUnknown:
        CCLog("CCImage: unrecognised image data (%d bytes)", nDataLen);
        break;
    }
    if (!ok) {
        return false;
    }
    // Premultiplying twice would darken the colours, so a decoder that already delivers
    // premultiplied pixels, as TIFF does, is left alone.
    if (decoded.hasAlpha && !decoded.premultiplied) {
        ccPremultiplyAlpha(decoded.pixels, (size_t)decoded.width * decoded.height);
    }
    // The buffer has an alpha byte even for an opaque source, so the alpha flag is true; the
    // premultiplied flag follows whether the source had alpha.
    adoptPixels(decoded.pixels, decoded.width, decoded.height, 8, true, decoded.hasAlpha);
    return true;
}

// Owns data from here on and frees it on each path, so callers must not touch it afterwards. A
// failed read arrives as null or size 0 and is logged here.
bool CCImage::initWithFileBuffer(unsigned char* data, unsigned long size, const char* path,
                                 EImageFormat format)
{
    bool ok = false;
    if (data == NULL || size == 0) {
        CCLog("CCImage: cannot read image file %s", path);
    } else if (size > (unsigned long)INT_MAX) {
        CCLog("CCImage: image file %s is too large (%lu bytes)", path, size);
    } else {
        ok = initWithImageData(data, (int)size, format, 0, 0, 8);
        if (!ok) {
            CCLog("CCImage: cannot decode image file %s", path);
        }
    }
    delete[] data;
    return ok;
}

bool CCImage::initWithImageFile(const char* strPath, EImageFormat imageType)
{
    if (strPath == NULL) {
        return false;
    }
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    const char* fullPath = files->fullPathFromRelativePath(strPath);
    unsigned long size = 0;
    unsigned char* data = files->getFileData(fullPath, "rb", &size);
    return initWithFileBuffer(data, size, fullPath, imageType);
}

// Takes the path as given, without the relative path lookup that initWithImageFile() does first.
bool CCImage::initWithImageFileThreadSafe(const char* fullpath, EImageFormat imageType)
{
    if (fullpath == NULL) {
        return false;
    }
    unsigned long size = 0;
    unsigned char* data = CCFileUtils::sharedFileUtils()->_getFileData(fullpath, "rb", &size);
    return initWithFileBuffer(data, size, fullpath, imageType);
}

int CCImage::textLargestSide()
{
    const int gl = CCConfiguration::sharedConfiguration()->getMaxTextureSize();
    // A texture limit of 0 or less counts as unknown and leaves the image limit in force.
    return gl > 0 && gl < (int)kCCImageMaxSide ? gl : (int)kCCImageMaxSide;
}

int CCImage::textLargestFontSize()
{
    // An eighth of the largest side, capped by kTextMostFontSize but at least 16: a side of 1024
    // allows 128 before that cap, and a side of 64 gives 8, raised to 16.
    return std::max(16, std::min((int)kTextMostFontSize, textLargestSide() / 8));
}

bool CCImage::initWithString(const char* pText, int nWidth, int nHeight, ETextAlign eAlignMask,
                             const char* pFontName, int nSize)
{
    if (pText == NULL) {
        return false;
    }
    std::u32string text = decodeUtf8(pText);
    // Every text drawn into a bitmap is bounded here, whichever class asks:
    // the font size is cut to textLargestFontSize(), and a text or box that
    // would need a bitmap wider or taller than a texture holds is refused
    // before anything is drawn. Either is said in one line; no call draws
    // more than a texture holds.
    const int side = textLargestSide();
    const int size = std::min(nSize, textLargestFontSize());
    CCTextRenderer renderer;
    if (!renderer.setFont(pFontName, (float)size, CCTextRenderer::kFallbackFont)) {
        CCLog("CCImage: no font to draw text with (asked for %s)", pFontName ? pFontName : "");
        return false;
    }
    if (size != nSize) {
        CCLog("text: font size %d cut to %d, the largest a text takes (\"%.40s\")", nSize, size, pText);
    }
    int textWidth = 0, textHeight = 0;
    renderer.measure(text, nWidth, nHeight, &textWidth, &textHeight);
    // The requested box is checked along with the text, since the larger of the two sets the
    // bitmap's size.
    if (std::max(std::max(textWidth, textHeight), std::max(nWidth, nHeight)) > side) {
        CCLog("text: \"%.40s\" needs %d x %d pixels, more than a texture holds (%d); it is not drawn", pText,
              std::max(textWidth, nWidth), std::max(textHeight, nHeight), side);
        return false;
    }

    // A box larger than the text keeps its size; otherwise the text's.
    const int width = nWidth > textWidth && nWidth > 0 ? nWidth : textWidth;
    const int height = nHeight > textHeight && nHeight > 0 ? nHeight : textHeight;
    if (!ccImageSizeAcceptable(width, height, "CCImage text")) {
        return false;
    }
    int top = 0;
    // Only a box taller than the text leaves room to place it. The mask's second four bits choose
    // where: 1 is the top, 3 the middle, anything else the bottom. With mask 0x31, a box of 100
    // and text of 40, the text starts at 30.
    if (textHeight < nHeight) {
        const int vertical = (eAlignMask >> 4) & 0x0F;
        if (vertical == 1) {
            top = 0;
        } else if (vertical == 3) {
            top = (nHeight - textHeight) / 2;
        } else {
            top = nHeight - textHeight;
        }
    }
    // Text is the game's own: memory that runs out for its pixels is
    // std::bad_alloc, which reaches a script as "not enough memory".
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[(size_t)width * height * 4]());
    // The buffer starts zeroed, so what the text does not cover stays transparent. The low four
    // bits of the mask carry the horizontal alignment.
    renderer.draw(text, pixels.get(), width, height, top, eAlignMask & 0x0F);
    adoptPixels(pixels.release(), width, height, 8, true, true);
    return true;
}

bool CCImage::saveToFile(const char* pszFilePath, bool bIsToRGB)
{
    if (pszFilePath == NULL || m_pData == NULL || m_nWidth == 0 || m_nHeight == 0) {
        CCLog("CCImage: nothing to save to %s", pszFilePath ? pszFilePath : "(null)");
        return false;
    }
    // A path containing ".png" is written as PNG and any other as JPEG. The match is
    // case-sensitive.
    const bool png = strstr(pszFilePath, ".png") != NULL;
    const size_t count = (size_t)m_nWidth * m_nHeight;
    std::vector<unsigned char> encoded;
    bool ok;
    if (png && m_bHasAlpha && !bIsToRGB) {
        // The pixels count as premultiplied; PNG stores straight alpha.
        std::vector<unsigned char> rgba(m_pData, m_pData + count * 4);
        // Works on a copy, so the image itself stays premultiplied and usable after saving.
        unpremultiply(rgba.data(), count);
        ok = ccEncodePng(rgba.data(), m_nWidth, m_nHeight, true, &encoded);
    } else {
        // Without alpha the fourth byte is dropped and the colours go out as stored, which leaves
        // translucent pixels as if drawn over black.
        std::vector<unsigned char> rgb(count * 3);
        for (size_t i = 0; i < count; ++i) {
            rgb[i * 3 + 0] = m_pData[i * 4 + 0];
            rgb[i * 3 + 1] = m_pData[i * 4 + 1];
            rgb[i * 3 + 2] = m_pData[i * 4 + 2];
        }
        ok = png ? ccEncodePng(rgb.data(), m_nWidth, m_nHeight, false, &encoded)
                 : ccEncodeJpeg(rgb.data(), m_nWidth, m_nHeight, 100, &encoded);
    }
    if (!ok) {
        CCLog("CCImage: cannot encode %s", pszFilePath);
        return false;
    }
    return ccWriteFileAtomically(pszFilePath, encoded.data(), encoded.size());
}

CCSize CCImage::calculateStringSize(const unsigned short* pText, const char* pFontName,
                                    float fFontSize, int nMaxWidth, int* count)
{
    if (count != NULL) {
        *count = 0;
    }
    if (pText == NULL || pFontName == NULL) {
        return CCSizeZero;
    }
    // Measured at the size the text would be drawn at (initWithString).
    CCTextRenderer renderer;
    // Only the named font will do here: a substitute's widths would mislead the caller, so failure
    // gives a zero size and a count of 0.
    if (!renderer.setFont(pFontName, std::min(fFontSize, (float)textLargestFontSize()), CCTextRenderer::kExactFont)) {
        return CCSizeZero;
    }
    std::vector<int> units;
    std::u32string text = decodeUtf16(pText, &units);
    std::vector<int> widths, heights;
    renderer.measurePrefixes(text, &widths, &heights);

    // Prefixes end on whole characters, so a surrogate pair is never split.
    const int limit = nMaxWidth == 0 ? 999999 : nMaxWidth;
    // Goes from the longest prefix down and takes the first that fits. With widths 10, 22 and 31
    // and a limit of 25, the second is returned, and count gets the UTF-16 units of two
    // characters. If not even the first fits, the size is zero and count stays 0.
    for (size_t k = widths.size(); k-- > 0;) {
        if (widths[k] <= limit) {
            if (count != NULL) {
                *count = units[k];
            }
            return CCSize((float)widths[k], (float)heights[k]);
        }
    }
    return CCSizeZero;
}

void CCImage::utf8ToUtf16(const char* pText, unsigned short* out, int nCapacity)
{
    if (out == NULL || nCapacity <= 0) {
        return;
    }
    // Clearing the whole buffer means the result is terminated wherever the loop stops.
    memset(out, 0, sizeof(unsigned short) * (size_t)nCapacity);
    if (pText == NULL) {
        return;
    }
    const int limit = nCapacity - 1; // the last unit stays 0
    int n = 0;
    for (char32_t c : decodeUtf8(pText)) {
        if (c >= 0x10000) {
            // A pair goes in whole or not at all. With a capacity of 3, the letter A fills one
            // unit and U+1F600 needs two more, but only one is left before the terminator, so the
            // text ends after A.
            if (n + 2 > limit) {
                break;
            }
            c -= 0x10000;
            // The 20 bits left are split in halves: 0xF600 gives D800 + 3D and DC00 + 200, which
            // is D83D DE00.
            out[n++] = (unsigned short)(0xD800 + (c >> 10));
            out[n++] = (unsigned short)(0xDC00 + (c & 0x3FF));
        } else {
            if (n + 1 > limit) {
                break;
            }
            out[n++] = (unsigned short)c;
        }
    }
}

void CCImage::utf16ToUtf8(const unsigned short* pText, char* out, int nCapacity)
{
    if (out == NULL || nCapacity <= 0) {
        return;
    }
    memset(out, 0, (size_t)nCapacity);
    if (pText == NULL) {
        return;
    }
    const int limit = nCapacity - 1; // the last byte stays 0
    int n = 0;
    for (char32_t c : decodeUtf16(pText, NULL)) {
        char bytes[4];
        int len = encodeUtf8(c, bytes);
        // Text that does not fit is cut before the first character that would be split, so the
        // output stays valid UTF-8.
        if (n + len > limit) {
            break;
        }
        memcpy(out + n, bytes, (size_t)len);
        n += len;
    }
}

// Counts 16-bit units, not characters: a surrogate pair counts as 2. Null gives 0.
int CCImage::ustrlen(const unsigned short* pText)
{
    int n = 0;
    if (pText != NULL) {
        while (pText[n]) {
            ++n;
        }
    }
    return n;
}

NS_CC_END
