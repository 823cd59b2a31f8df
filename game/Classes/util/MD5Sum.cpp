/*
 * Computes an MD5 digest from data that arrives in pieces of any length. put() counts the bits and
 * gathers bytes in a 64-byte buffer, and each full buffer goes through transform(), which folds it
 * into four state words. finish() feeds the padding and the length through the same put(), then
 * writes the state out as bytes. commit() does this once and sets the finished flag, after which
 * put() ignores data, while toTempString() finishes a copy instead.
 */
#include "MD5Sum.h"

#include <cstdio>
#include <cstring>

namespace {

// c must lie between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t rotl(uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

// Per-step shift amounts and the sine-derived constants of RFC 1321.
const int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

MD5Sum::MD5Sum()
{
    reset();
    m_bFinished = false;
    memset(m_aDigest, 0, sizeof m_aDigest);
}

MD5Sum::MD5Sum(const char* hex)
{
    reset();
    m_bFinished = true;
    memset(m_aDigest, 0, sizeof m_aDigest);
    // Decoded apart from m_aDigest, so that text that goes wrong midway leaves the digest all
    // zero, not half filled.
    uint8_t digest[16];
    for (int i = 0; i < 16; ++i)
    {
        // Stops at the terminator of a short text: hexValue('\0') is -1.
        int hi = hex ? hexValue(hex[2 * i]) : -1;
        int lo = hi >= 0 ? hexValue(hex[2 * i + 1]) : -1;
        if (lo < 0)
        {
            printf("MD5Sum: \"%s\" does not start with 32 hexadecimal digits\n", hex ? hex : "(null)");
            return;
        }
        digest[i] = uint8_t(hi * 16 + lo);
    }
    memcpy(m_aDigest, digest, sizeof m_aDigest);
}

void MD5Sum::reset()
{
    m_uState[0] = 0x67452301;
    m_uState[1] = 0xefcdab89;
    m_uState[2] = 0x98badcfe;
    m_uState[3] = 0x10325476;
    m_uCount[0] = 0;
    m_uCount[1] = 0;
    memset(m_aBuffer, 0, sizeof m_aBuffer);
    m_nBufferLength = 0;
}

void MD5Sum::transform(const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
    {
        // Words are little-endian whatever the host's byte order: the bytes 01 02 03 04 become
        // 0x04030201.
        m[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
               (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
    }
    uint32_t a = m_uState[0], b = m_uState[1], c = m_uState[2], d = m_uState[3];
    for (int i = 0; i < 64; ++i)
    {
        // f mixes three state words in a way that changes every 16 steps, and g picks the block
        // word: step 16 takes word (5 * 16 + 1) % 16 = 1, step 17 word 6.
        uint32_t f;
        int g;
        if (i < 16)      { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
        else if (i < 48) { f = b ^ c ^ d;          g = (3 * i + 5) % 16; }
        else             { f = c ^ (b | ~d);       g = (7 * i) % 16; }
        uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_uState[0] += a;
    m_uState[1] += b;
    m_uState[2] += c;
    m_uState[3] += d;
}

void MD5Sum::put(const char* data, unsigned int length)
{
    // A finished digest is fixed; nothing more goes into it.
    if (m_bFinished || data == NULL)
    {
        return;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    // Joined into 64 bits so that the low word carries into the high one: 0x20000000 bytes are
    // 2^32 bits, stored as low 0, high 1.
    uint64_t bits = (uint64_t(m_uCount[1]) << 32 | m_uCount[0]) + uint64_t(length) * 8;
    m_uCount[0] = uint32_t(bits);
    m_uCount[1] = uint32_t(bits >> 32);
    while (length > 0)
    {
        unsigned int take = 64 - m_nBufferLength;
        if (take > length)
        {
            take = length;
        }
        memcpy(m_aBuffer + m_nBufferLength, p, take);
        m_nBufferLength += int(take);
        p += take;
        length -= take;
        // A full buffer is consumed at once, so between calls m_nBufferLength stays within 0 to
        // 63, which finish() relies on.
        if (m_nBufferLength == 64)
        {
            transform(m_aBuffer);
            m_nBufferLength = 0;
        }
    }
}

// Pads and ends the running state into digest. Leaves the state spent.
void MD5Sum::finish(uint8_t digest[16])
{
    // Taken before the padding goes in, because put() counts the padding too.
    uint8_t length[8];
    for (int i = 0; i < 4; ++i)
    {
        length[i] = uint8_t(m_uCount[0] >> (8 * i));
        length[4 + i] = uint8_t(m_uCount[1] >> (8 * i));
    }
    uint32_t keep[2] = { m_uCount[0], m_uCount[1] };
    static const char kPad[64] = { char(0x80) };
    // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 buffered bytes take 53, while 60
    // take 60, running into a second block. At least one byte, the 0x80, goes in.
    int padLength = m_nBufferLength < 56 ? 56 - m_nBufferLength : 120 - m_nBufferLength;
    put(kPad, unsigned(padLength));
    put(reinterpret_cast<const char*>(length), 8);
    m_uCount[0] = keep[0];
    m_uCount[1] = keep[1];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            digest[4 * i + j] = uint8_t(m_uState[i] >> (8 * j));
        }
    }
}

void MD5Sum::commit()
{
    if (m_bFinished)
    {
        return;
    }
    // finish() must run before the flag is set, or put() would drop the padding.
    finish(m_aDigest);
    reset();
    m_bFinished = true;
}

std::string MD5Sum::toString()
{
    commit();
    return toString(m_aDigest);
}

std::string MD5Sum::toTempString() const
{
    if (m_bFinished)
    {
        return toString(m_aDigest);
    }
    // The copy takes the padding, so this sum can still accept data.
    MD5Sum copy(*this);
    uint8_t digest[16];
    copy.finish(digest);
    return toString(digest);
}

std::string MD5Sum::toString(const unsigned char* digest)
{
    if (digest == NULL)
    {
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return out;
}
