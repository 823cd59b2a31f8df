// The byte bounds read from the environment: a value is a positive whole
// number written in digits alone; anything else (empty, zero, signed, with
// spaces, with letters, past 64 bits) keeps the default. strtoull by itself
// skips leading spaces and takes a minus sign, so " -1" read as the largest
// number there is: a bound switched off by a typing slip.

#include <gtest/gtest.h>

#include <cstdlib>

#include "CLimits.h"

namespace {

const char kName[] = "TARVEX_NET_MAX_UNSENT_TOTAL_BYTES";

TEST(CLimitsTest, ABoundIsADigitsOnlyPositiveNumberOrTheDefault)
{
    const uint64_t fallback = CLimits::kDefaultNetMaxUnsentTotalBytes;
    const struct
    {
        const char* text;
        uint64_t expected;
    } cases[] = {
        {"1000", 1000},
        {"18446744073709551615", 18446744073709551615ull},
        {"", fallback},
        {"0", fallback},
        {"-1", fallback},
        {" -1", fallback},
        {"\t-5", fallback},
        {"\n-1", fallback},
        {"+5", fallback},
        {" +5", fallback},
        {" 1000", fallback},
        {"1000 ", fallback},
        {"junk", fallback},
        {"12junk", fallback},
        {"0x10", fallback},
        {"18446744073709551616", fallback},
        {"99999999999999999999999", fallback},
    };
    for (const auto& c : cases) {
        setenv(kName, c.text, 1);
        EXPECT_EQ(c.expected, CLimits::netMaxUnsentTotalBytes()) << "\"" << c.text << "\"";
    }
    unsetenv(kName);
    EXPECT_EQ(fallback, CLimits::netMaxUnsentTotalBytes());
}

} // namespace
