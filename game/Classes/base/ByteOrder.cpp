/*
 * Reverses the bytes of 16-bit and 32-bit integers and of floats, and offers the swaps through
 * function pointers chosen by host order. In each Big/Little pair one pointer swaps and the other
 * hands its argument back. InitEndian() rewrites these shared pointers without a lock, so it must
 * not run while another thread calls through them.
 */
#include "ByteOrder.h"

#include <cstdint>
#include <cstring>

short ShortSwap(short value)
{
    uint16_t u = static_cast<uint16_t>(value);
    // The shift happens in int, so the cast must drop the excess: 0x1234 gives 0x123412, then
    // 0x3412.
    return static_cast<short>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

short ShortNoSwap(short value)
{
    return value;
}

int LongSwap(int value)
{
    uint32_t u = static_cast<uint32_t>(value);
    // 0x11223344 becomes 0x44332211; as u is unsigned, u >> 24 brings in zeros, not sign bits.
    u = (u >> 24) | ((u >> 8) & 0x0000ff00u) | ((u << 8) & 0x00ff0000u) | (u << 24);
    return static_cast<int>(u);
}

int LongNoSwap(int value)
{
    return value;
}

// Works on the representation, so that any bit pattern (a NaN too) comes back
// unchanged when swapped twice.
float FloatSwap(float value)
{
    uint32_t u;
    memcpy(&u, &value, sizeof u);
    u = static_cast<uint32_t>(LongSwap(static_cast<int>(u)));
    float out;
    memcpy(&out, &u, sizeof out);
    return out;
}

float FloatNoSwap(float value)
{
    return value;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
bool BigEndianSystem = true;
short (*BigShort)(short) = ShortNoSwap;
short (*LittleShort)(short) = ShortSwap;
int (*BigLong)(int) = LongNoSwap;
int (*LittleLong)(int) = LongSwap;
float (*BigFloat)(float) = FloatNoSwap;
float (*LittleFloat)(float) = FloatSwap;
#else
bool BigEndianSystem = false;
short (*BigShort)(short) = ShortSwap;
short (*LittleShort)(short) = ShortNoSwap;
int (*BigLong)(int) = LongSwap;
int (*LittleLong)(int) = LongNoSwap;
float (*BigFloat)(float) = FloatSwap;
float (*LittleFloat)(float) = FloatNoSwap;
#endif

void InitEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    // The lowest-addressed byte of 1 is 0 only on a big-endian host.
    memcpy(&first, &probe, 1);
    BigEndianSystem = (first == 0);
    if (BigEndianSystem)
    {
        BigShort = ShortNoSwap;
        LittleShort = ShortSwap;
        BigLong = LongNoSwap;
        LittleLong = LongSwap;
        BigFloat = FloatNoSwap;
        LittleFloat = FloatSwap;
    }
    else
    {
        BigShort = ShortSwap;
        LittleShort = ShortNoSwap;
        BigLong = LongSwap;
        LittleLong = LongNoSwap;
        BigFloat = FloatSwap;
        LittleFloat = FloatNoSwap;
    }
}
