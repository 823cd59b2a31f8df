/*
 * Checks the byte-order helpers for short, int and float on a little-endian host, where the Big
 * functions reverse the bytes and the Little ones return their input. Floats go in and out as raw
 * bit patterns through two small memcpy helpers, because comparing them as numbers would fail for
 * a NaN.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ByteOrder.h"

namespace {

uint32_t bitsOf(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

float floatOf(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

TEST(ByteOrderTest, LittleEndianHostValues)
{
    InitEndian();
    EXPECT_FALSE(BigEndianSystem);

    struct ShortCase { short in, big, little; };
    // Read as a signed short, 0xff00 is -256 and swaps to 255, while -2 (0xfffe) swaps to 0xfeff,
    // so the sign may change.
    const ShortCase shorts[] = {
        { 0x1234, 0x3412, 0x1234 },
        { 0, 0, 0 },
        { short(0xff00), 0x00ff, short(0xff00) },
        { -2, short(0xfeff), -2 },
    };
    for (const ShortCase& c : shorts)
    {
        EXPECT_EQ(c.big, BigShort(c.in)) << c.in;
        EXPECT_EQ(c.little, LittleShort(c.in)) << c.in;
    }

    struct LongCase { int in, big, little; };
    // The last row swaps the lowest int to 128: copies of the sign bit must not leak into the
    // other bytes.
    const LongCase longs[] = {
        { 0x12345678, 0x78563412, 0x12345678 },
        { 1, 0x01000000, 1 },
        { -1, -1, -1 },
        { int(0x80000000u), 0x80, int(0x80000000u) },
    };
    for (const LongCase& c : longs)
    {
        EXPECT_EQ(c.big, BigLong(c.in)) << c.in;
        EXPECT_EQ(c.little, LittleLong(c.in)) << c.in;
    }

    // 1.0f is 3F 80 00 00; big-endian it reads as 00 00 80 3F.
    EXPECT_EQ(0x0000803fu, bitsOf(BigFloat(1.0f)));
    EXPECT_EQ(0x3f800000u, bitsOf(LittleFloat(1.0f)));
}

TEST(ByteOrderTest, FloatSwapTwiceKeepsEveryBit)
{
    // Includes a signalling NaN pattern and a denormal, which must survive
    // a round trip through a float value.
    const uint32_t patterns[] = { 0x3f800000u, 0x7fa00001u, 0x00000001u, 0xff800000u, 0x12345678u };
    for (uint32_t p : patterns)
    {
        EXPECT_EQ(p, bitsOf(BigFloat(BigFloat(floatOf(p))))) << std::hex << p;
        EXPECT_EQ(p, bitsOf(LittleFloat(floatOf(p)))) << std::hex << p;
    }
}

} // namespace
