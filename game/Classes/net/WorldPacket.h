#ifndef GAME_NET_WORLDPACKET_H
#define GAME_NET_WORLDPACKET_H

#include "ByteBuffer.h"

// A game-server message: a 16-bit opcode and a little-endian body, built and
// read field by field by the scripts.
//
// Reads never fail: a field past the end of the body reads as 0 (false, an
// empty string) and the read position still advances by the field's width,
// so a script reading a short packet gets zero values. Puts patch bytes that
// were written earlier and neither position moves.
class WorldPacket : public ByteBuffer
{
public:
    // Opcode 0, 4096 bytes reserved.
    WorldPacket();
    // 200 bytes reserved.
    explicit WorldPacket(uint16_t opcode);
    WorldPacket(uint16_t opcode, size_t reserve);
    virtual ~WorldPacket();

    uint16_t GetOpcode() const { return m_uOpcode; }
    void SetOpcode(uint16_t opcode) { m_uOpcode = opcode; }

    // True when the next byte is not 0.
    bool ReadBool();
    uint8_t ReadByte();
    int16_t ReadShort();
    uint16_t ReadUShort();
    int32_t ReadInt();
    uint32_t ReadUInt();
    float ReadFloat();
    // Reads a string field into one string shared by all packets and returns
    // its characters: the pointer is valid until the next ReadString on any
    // packet, and a text holding a zero byte reads up to that byte. Main
    // thread only.
    const char* ReadString();
    uint32_t rPos() const { return m_uReadPos; }

    void WriteBool(bool value);
    void WriteByte(uint8_t value);
    void WriteShort(int16_t value);
    void WriteUShort(uint16_t value);
    void WriteInt(int32_t value);
    void WriteUInt(uint32_t value);
    void WriteFloat(float value);
    // Appends a string field; false (with a line on the standard output and
    // an empty field written) for a null or over-long text.
    bool WriteString(const char* value);
    uint32_t wPos() const { return m_uWritePos; }

    // Overwrite the field at the absolute index pos. A field that would not
    // lie wholly within the body is not written, and the result is false.
    bool PutByte(uint32_t pos, uint8_t value);
    bool PutShort(uint32_t pos, int16_t value);
    bool PutUShort(uint32_t pos, uint16_t value);
    bool PutInt(uint32_t pos, int32_t value);
    bool PutUInt(uint32_t pos, uint32_t value);
    bool PutFloat(uint32_t pos, float value);

protected:
    uint16_t m_uOpcode;

private:
    uint16_t readLE16();
    uint32_t readLE32();
    void appendLE16(uint16_t value);
    void appendLE32(uint32_t value);
    bool putLE16(uint32_t pos, uint16_t value);
    bool putLE32(uint32_t pos, uint32_t value);
};

#endif
