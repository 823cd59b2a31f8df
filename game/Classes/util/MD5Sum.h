#ifndef GAME_UTIL_MD5SUM_H
#define GAME_UTIL_MD5SUM_H

#include <cstdint>
#include <string>

// MD5 digest (RFC 1321) of the bytes put into it, as 32 lower-case hex digits.
//
// The sum accumulates until its first commit() (or toString()); from then on
// its digest is fixed and later data does not change it. toTempString() gives
// the digest so far without ending the sum.
class MD5Sum
{
public:
    MD5Sum();
    // An already finished sum holding the digest written as 32 hexadecimal
    // digits (either case) at the start of hex. Text that does not start with
    // 32 hex digits (or NULL) gives a finished sum of 16 zero bytes, which
    // matches no real digest, and a line on the standard output.
    explicit MD5Sum(const char* hex);

    // Appends length bytes of data.
    void put(const char* data, unsigned int length);
    // Ends the sum: pads, stores the digest and marks it finished. A finished
    // sum ignores it.
    void commit();

    // commit(), then the digest as text.
    std::string toString();
    // The digest of the bytes put so far, leaving the sum as it was.
    std::string toTempString() const;
    // Formats 16 bytes as 32 lower-case hexadecimal digits ("" for NULL).
    static std::string toString(const unsigned char* digest);

private:
    void reset();
    void transform(const uint8_t block[64]);
    void finish(uint8_t digest[16]);

    uint32_t m_uState[4];
    // Bits processed, as low and high words.
    uint32_t m_uCount[2];
    uint8_t m_aBuffer[64];
    int m_nBufferLength;
    bool m_bFinished;
    uint8_t m_aDigest[16];
};

#endif
