/*
 * Runs a table of encoded strings through the decoder and compares both the result and how a
 * failed decode is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.h"

using namespace engine2d;

TEST(Base64Decode, Table)
{
    struct { std::string in; bool ok; std::string out; } cases[] = {
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"T===", false, ""},
        {"TWFu\nTWE=", true, "ManMa"},       // line breaks are skipped
        {" T W\tF u ", true, "Man"},          // so is other junk
        {"TWFuTW", true, "Man"},              // trailing partial group dropped
        {"TWE=TWFu", true, "Ma"},             // "=" ends the input
        {"AP8=", true, std::string("\0\xff", 2)},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"", false, ""},
        {"@@@@", false, ""},
    };
    for (auto& c : cases) {
        // Starts as a non-null dummy, so the failure rows prove that the decoder itself sets the
        // pointer to null.
        unsigned char* out = (unsigned char*)1;
        int n = base64Decode((unsigned char*)c.in.data(), (unsigned int)c.in.size(), &out);
        if (c.ok) {
            ASSERT_NE(nullptr, out) << c.in;
            // The length comes from n because decoded data may contain zero bytes, as "AP8=" does.
            EXPECT_EQ(c.out, std::string((char*)out, n)) << c.in;
        } else {
            EXPECT_EQ(0, n) << c.in;
            EXPECT_EQ(nullptr, out) << c.in;
        }
        // The caller owns the buffer; deleting null is harmless.
        delete[] out;
    }
}
