/*
 * Checks base64_encode against a table of inputs and expected texts, covering the padding forms,
 * the end of the alphabet and embedded zero bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base64Encode.h"

namespace {

std::string encode(const std::string& s)
{
    return base64_encode(reinterpret_cast<const unsigned char*>(s.data()), unsigned(s.size()));
}

TEST(Base64EncodeTest, KnownVectors)
{
    // The input is a std::string so that the zero-byte cases keep their explicit lengths, 4 and
    // 16.
    struct Case { std::string input; const char* expected; };
    const Case cases[] = {
        // RFC 4648 section 10.
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "a", "YQ==" },
        { "ab", "YWI=" },
        { "abc", "YWJj" },
        // The last two characters of the alphabet and zero bytes.
        { "\xfb\xff\xbf", "+/+/" },
        { std::string("\0\0\0\0", 4), "AAAAAA==" },
        { std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16),
          "AAECAwQFBgcICQoLDA0ODw==" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, encode(c.input)) << c.input.size() << " bytes";
    }
    // A null pointer gives an empty string even with a length of 3.
    EXPECT_EQ("", base64_encode(NULL, 3));
}

} // namespace
