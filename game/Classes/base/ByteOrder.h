#ifndef GAME_BASE_BYTEORDER_H
#define GAME_BASE_BYTEORDER_H

// Byte-order conversion of the game's binary data. The Big functions convert
// between the host order and big-endian, the Little ones between the host
// order and little-endian; each is its own inverse.
//
// The pointers already hold the host's choice before main() runs, so a call
// made before InitEndian() is still correct; InitEndian() checks the host at
// run time and sets them again.

extern bool BigEndianSystem;

extern short (*BigShort)(short value);
extern short (*LittleShort)(short value);
extern int (*BigLong)(int value);
extern int (*LittleLong)(int value);
extern float (*BigFloat)(float value);
extern float (*LittleFloat)(float value);

void InitEndian();

short ShortSwap(short value);
short ShortNoSwap(short value);
int LongSwap(int value);
int LongNoSwap(int value);
float FloatSwap(float value);
float FloatNoSwap(float value);

#endif
