/*
 * Turns typed packet fields into bytes and back. The multi-byte numeric methods all pass through
 * six little-endian helpers, which hand small byte arrays to the inherited read, append and put.
 * Signed and float values travel as unsigned bit patterns of the same width, so one helper per
 * width and operation is enough. Fields carry no type tag here, so a reader must ask for them in
 * the order and widths they were written.
 */
#include "WorldPacket.h"

#include <cstring>

// The body is little-endian on every host: fields are assembled byte by byte
// rather than copied in host order.

WorldPacket::WorldPacket()
    : ByteBuffer(kDefaultReserve)
    , m_uOpcode(0)
{
}

WorldPacket::WorldPacket(uint16_t opcode)
    : ByteBuffer(200)
    , m_uOpcode(opcode)
{
}

WorldPacket::WorldPacket(uint16_t opcode, size_t reserve)
    : ByteBuffer(reserve)
    , m_uOpcode(opcode)
{
}

WorldPacket::~WorldPacket()
{
}

uint16_t WorldPacket::readLE16()
{
    uint8_t b[2];
    read(b, 2);
    // The low byte comes first: 34 12 in the body gives 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t WorldPacket::readLE32()
{
    uint8_t b[4];
    read(b, 4);
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void WorldPacket::appendLE16(uint16_t value)
{
    const uint8_t b[2] = { uint8_t(value), uint8_t(value >> 8) };
    append(b, 2);
}

void WorldPacket::appendLE32(uint32_t value)
{
    const uint8_t b[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
    append(b, 4);
}

bool WorldPacket::putLE16(uint32_t pos, uint16_t value)
{
    // Both bytes go in a single put, so its range check covers the whole field rather than each
    // byte.
    const uint8_t b[2] = { uint8_t(value), uint8_t(value >> 8) };
    return put(pos, b, 2);
}

bool WorldPacket::putLE32(uint32_t pos, uint32_t value)
{
    // At pos 2 this covers bytes 2 to 5, all of which must already be in the body.
    const uint8_t b[4] = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
    return put(pos, b, 4);
}

static uint32_t floatBits(float value)
{
    // Copying the bits avoids a numeric conversion and the aliasing rules a pointer cast would
    // break: 1.0f becomes 0x3F800000 and is stored as 00 00 80 3F.
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool WorldPacket::ReadBool()
{
    return ReadByte() != 0;
}

uint8_t WorldPacket::ReadByte()
{
    uint8_t b;
    read(&b, 1);
    return b;
}

int16_t WorldPacket::ReadShort()
{
    // The cast reinterprets the sign: FF FF reads as -1 here and as 65535 through ReadUShort.
    return int16_t(readLE16());
}

uint16_t WorldPacket::ReadUShort()
{
    return readLE16();
}

int32_t WorldPacket::ReadInt()
{
    return int32_t(readLE32());
}

uint32_t WorldPacket::ReadUInt()
{
    return readLE32();
}

float WorldPacket::ReadFloat()
{
    uint32_t bits = readLE32();
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

const char* WorldPacket::ReadString()
{
    // Static so that the returned characters outlive the call; a local string would be destroyed
    // on return.
    static std::string xstr;
    readString(xstr);
    return xstr.c_str();
}

void WorldPacket::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void WorldPacket::WriteByte(uint8_t value)
{
    append(&value, 1);
}

void WorldPacket::WriteShort(int16_t value)
{
    appendLE16(uint16_t(value));
}

void WorldPacket::WriteUShort(uint16_t value)
{
    appendLE16(value);
}

void WorldPacket::WriteInt(int32_t value)
{
    appendLE32(uint32_t(value));
}

void WorldPacket::WriteUInt(uint32_t value)
{
    appendLE32(value);
}

void WorldPacket::WriteFloat(float value)
{
    appendLE32(floatBits(value));
}

bool WorldPacket::WriteString(const char* value)
{
    return writeString(value);
}

bool WorldPacket::PutByte(uint32_t pos, uint8_t value)
{
    return put(pos, &value, 1);
}

bool WorldPacket::PutShort(uint32_t pos, int16_t value)
{
    return putLE16(pos, uint16_t(value));
}

bool WorldPacket::PutUShort(uint32_t pos, uint16_t value)
{
    return putLE16(pos, value);
}

bool WorldPacket::PutInt(uint32_t pos, int32_t value)
{
    // The cast keeps the two's complement pattern, so -2 is stored as FE FF FF FF and ReadInt
    // gives -2 again.
    return putLE32(pos, uint32_t(value));
}

bool WorldPacket::PutUInt(uint32_t pos, uint32_t value)
{
    return putLE32(pos, value);
}

bool WorldPacket::PutFloat(uint32_t pos, float value)
{
    return putLE32(pos, floatBits(value));
}
