/*
 * Checks MD5Sum through its whole life: bytes go in through put, toTempString gives the digest so
 * far, and commit or toString ends the sum. One table of known digests serves both the one-shot
 * and the piecewise tests. Other tests build a sum from hex text, where the digest is fixed from
 * the start, and format 16 raw bytes directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "MD5Sum.h"

namespace {

std::string md5(const std::string& data)
{
    MD5Sum sum;
    sum.put(data.data(), unsigned(data.size()));
    return sum.toString();
}

struct Vector { std::string input; const char* digest; };

// RFC 1321 appendix A.5, then lengths around the 64-byte block and its
// 56-byte padding limit.
const Vector kVectors[] = {
    { "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
      "57edf4a22be3c955ac49da2e2107b67a" },
    { std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
    { std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
    { std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93" },
    { std::string(63, 'a'), "b06521f39153d618550606be297466d5" },
    { std::string(64, 'a'), "014842d480b571495a4a0363793f7367" },
    { std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435" },
    { std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70" },
};

TEST(MD5SumTest, KnownVectors)
{
    for (const Vector& v : kVectors)
    {
        EXPECT_EQ(v.digest, md5(v.input)) << v.input.size() << " bytes";
    }
}

TEST(MD5SumTest, PiecewisePutsEqualOneShot)
{
    for (const Vector& v : kVectors)
    {
        // Chunks of 1, 7 and 63 leave a partly filled block between puts, while 64 hands over
        // exact blocks. With 65 bytes in chunks of 63, the second put of 2 bytes completes the
        // first block and leaves 1 byte over.
        for (size_t chunk : { size_t(1), size_t(7), size_t(63), size_t(64) })
        {
            MD5Sum sum;
            // For the empty vector this loop never runs, so that case checks the digest of a sum
            // that got no put at all.
            for (size_t at = 0; at < v.input.size(); at += chunk)
            {
                size_t n = std::min(chunk, v.input.size() - at);
                sum.put(v.input.data() + at, unsigned(n));
            }
            EXPECT_EQ(v.digest, sum.toString()) << v.input.size() << " bytes in chunks of " << chunk;
        }
    }
}

TEST(MD5SumTest, TempStringLeavesTheSumOpen)
{
    MD5Sum sum;
    sum.put("ab", 2);
    EXPECT_EQ(md5("ab"), sum.toTempString());
    sum.put("c", 1);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", sum.toTempString());
    sum.put("def", 3);
    EXPECT_EQ(md5("abcdef"), sum.toString());

    // Across a block boundary as well.
    std::string text(100, 'q');
    MD5Sum big;
    // At 60 bytes the block is not full but is past the 56-byte limit, so the temporary digest
    // needs a second padding block. The next 40 bytes fill the open block with 4 and leave 36,
    // which comes out right only if that padding never touched the running state.
    big.put(text.data(), 60);
    EXPECT_EQ(md5(text.substr(0, 60)), big.toTempString());
    big.put(text.data() + 60, 40);
    EXPECT_EQ(md5(text), big.toString());
}

TEST(MD5SumTest, FinishedDigestIsFixed)
{
    MD5Sum sum;
    sum.put("abc", 3);
    sum.commit();
    std::string first = sum.toString();
    std::string later(200, 'z');
    // Data put after commit is ignored, and a second commit must not pad and hash again.
    sum.put(later.data(), unsigned(later.size()));
    sum.commit();
    EXPECT_EQ(first, sum.toString());
    EXPECT_EQ(first, sum.toTempString());
}

TEST(MD5SumTest, BuiltFromHexGivesItBackInLowerCase)
{
    struct Case { const char* hex; const char* expected; };
    const Case cases[] = {
        { "900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f72" },
        { "900150983CD24FB0D6963F7D28E17F72", "900150983cd24fb0d6963f7d28e17f72" },
        { "00ff00ff00ff00ff00ff00ff00ff00ffTRAILING", "00ff00ff00ff00ff00ff00ff00ff00ff" },
    };
    for (const Case& c : cases)
    {
        // A sum built from hex counts as finished, so the put below changes nothing. Only the
        // first 32 digits are read; what follows them is dropped.
        MD5Sum sum(c.hex);
        sum.put("data", 4);
        EXPECT_EQ(c.expected, sum.toString()) << c.hex;
    }
}

TEST(MD5SumTest, BadHexGivesZeroDigestWithLogLine)
{
    // Null, empty, 4 digits, 31 digits, and 32 characters whose first is not a hex digit.
    const char* bad[] = { NULL, "", "9001", "900150983cd24fb0d6963f7d28e17f7", "g00150983cd24fb0d6963f7d28e17f72" };
    for (const char* hex : bad)
    {
        // The constructor itself prints the log line, so the capture has to start before the
        // object is built.
        testing::internal::CaptureStdout();
        MD5Sum sum(hex);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("does not start with 32 hexadecimal digits")) << out;
        EXPECT_EQ(std::string(32, '0'), sum.toString()) << (hex ? hex : "(null)");
    }
}

TEST(MD5SumTest, StaticToStringFormatsSixteenBytes)
{
    const unsigned char bytes[16] = { 0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                                      0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x90 };
    EXPECT_EQ("00017f80abcdefff1020304050607090", MD5Sum::toString(bytes));
    // Null gives an empty string here, unlike the constructor, which turns null into 32 zeros.
    EXPECT_EQ("", MD5Sum::toString(static_cast<const unsigned char*>(NULL)));
}

} // namespace
