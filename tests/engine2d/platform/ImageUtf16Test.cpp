/*
 * Checks CCImage's conversions between UTF-8 and UTF-16 for correct text, malformed input and
 * tight buffers. toUtf16() and toUtf8() run one conversion each with a guard unit behind the
 * buffer, then cut the output at its terminator for comparison with the tables. Capacities count
 * the terminator.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCImage.h"

USING_NS_CC;

namespace {

std::vector<unsigned short> toUtf16(const char* text, int capacity)
{
    // One guard unit past the capacity shows writes beyond it.
    std::vector<unsigned short> out((size_t)capacity + 1, 0xBEEF);
    CCImage::utf8ToUtf16(text, out.data(), capacity);
    EXPECT_EQ(0xBEEF, out[(size_t)capacity]) << "wrote past the capacity";
    // The length comes from the terminator, so the conversion must have written one within the
    // capacity.
    out.resize((size_t)CCImage::ustrlen(out.data()));
    return out;
}

std::string toUtf8(const std::vector<unsigned short>& units, int capacity)
{
    std::vector<unsigned short> text(units);
    // The tables list units without a terminator, which the conversion needs to find the end.
    text.push_back(0);
    std::string out((size_t)capacity + 1, '\x7f');
    CCImage::utf16ToUtf8(text.data(), &out[0], capacity);
    EXPECT_EQ('\x7f', out[(size_t)capacity]) << "wrote past the capacity";
    return std::string(out.c_str());
}

// Characters outside the basic plane used to end the conversion, and output
// that filled the buffer was left without a terminator.
TEST(ImageUtf16, Utf8ToUtf16)
{
    struct Case
    {
        const char* name;
        const char* text;
        int capacity;
        std::vector<unsigned short> expected;
    };
    // U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D and 0xDC00 + 0x200. After "a" it needs
    // 4 units with the terminator, so capacity 3 drops it whole. In the overlong case each of the
    // five bytes becomes its own U+FFFD.
    const Case cases[] = {
        {"ascii", "AB", 8, {'A', 'B'}},
        {"accent, emoji and what follows", "A \xC3\xA9 \xF0\x9F\x98\x80 B", 16,
         {'A', ' ', 0xE9, ' ', 0xD83D, 0xDE00, ' ', 'B'}},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", 8, {0x4E2D, 0x6587}},
        {"the last unit stays the terminator", "abc", 3, {'a', 'b'}},
        {"a pair that does not fit whole is left out", "a\xF0\x9F\x98\x80", 3, {'a'}},
        {"capacity one holds only the terminator", "abc", 1, {}},
        {"malformed bytes become U+FFFD", "a\xFF" "b\xC3", 8, {'a', 0xFFFD, 'b', 0xFFFD}},
        {"overlong forms and encoded surrogates are malformed", "\xC0\xAF\xED\xA0\x80", 8,
         {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"null text leaves the buffer zeroed", nullptr, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, toUtf16(c.text, c.capacity));
    }
}

TEST(ImageUtf16, Utf16ToUtf8)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned short> units;
        int capacity;
        std::string expected;
    };
    // 0x4E2D takes three bytes in UTF-8, so with "a" and the terminator it needs 5 and is left out
    // at capacity 4.
    const Case cases[] = {
        {"ascii", {'h', 'i'}, 8, "hi"},
        {"surrogate pair", {'x', 0xD83D, 0xDE00, 'y'}, 16, "x\xF0\x9F\x98\x80y"},
        {"lone surrogates become U+FFFD", {0xDE00, 'a', 0xD83D}, 16, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
        {"the last byte stays the terminator", {'a', 'b', 'c'}, 3, "ab"},
        {"a character that does not fit whole is left out", {'a', 0x4E2D}, 4, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, toUtf8(c.units, c.capacity));
    }
}

TEST(ImageUtf16, RoundTripAndLength)
{
    const char* text = "Hi \xE4\xB8\xAD \xF0\x9F\x98\x80!";
    std::vector<unsigned short> units = toUtf16(text, 64);
    // Three units for "Hi ", one for the ideograph, one space, two for the emoji and one for "!"
    // make 8.
    EXPECT_EQ(8, (int)units.size());
    units.push_back(0);
    EXPECT_EQ(8, CCImage::ustrlen(units.data()));
    // Removed again because toUtf8() adds its own terminator.
    units.pop_back();
    EXPECT_EQ(std::string(text), toUtf8(units, 64));
    EXPECT_EQ(0, CCImage::ustrlen(nullptr));
}

} // namespace
