/*
 * Turns bytes into Base64 text three at a time: each 24-bit group is cut into four 6-bit indexes
 * into the alphabet, and a short last group is padded.
 */
#include "Base64Encode.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const unsigned char* data, unsigned int length)
{
    std::string out;
    if (data == NULL)
    {
        return out;
    }
    // Whole groups, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, so the appending
    // below needs no reallocation.
    out.reserve((size_t(length) + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3)
    {
        unsigned int group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    unsigned int rest = length - i;
    if (rest > 0)
    {
        // The last group of 1 or 2 bytes is zero-filled: 2 or 3 characters,
        // then padding to 4.
        unsigned int group = data[i] << 16;
        if (rest == 2)
        {
            group |= data[i + 1] << 8;
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
