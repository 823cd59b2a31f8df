#ifndef GAME_NET_CPACKETFRAMER_H
#define GAME_NET_CPACKETFRAMER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct evbuffer;
class WorldPacket;

// The game-server wire format, both ways. A message is a 4-byte header, then
// the body:
//   bytes 0-1  body length + 2, unsigned 16-bit big-endian (the 2 counts the
//              opcode)
//   bytes 2-3  opcode, unsigned 16-bit little-endian
// So a body can be at most 65533 bytes long.
//
// Incoming, the framer keeps the header of a message whose body has not fully
// arrived, so a stream cut anywhere frames the same messages.
class CPacketFramer
{
public:
    static const size_t kHeaderSize = 4;
    static const size_t kMaxBodyLength = 65533;

    enum Result
    {
        kNeedMore,     // not a whole message buffered yet
        kPacket,       // one message taken from the input
        kBadLength     // a length field below 2: the stream cannot be framed
    };

    CPacketFramer();

    // Takes the next complete message from input. On kPacket, *packet is a
    // packet (read position 0, content = the body) owned by the caller: the
    // last one of spare when spare is given and not empty (taken off it and
    // refilled), else a new one. On kBadLength the framer stays broken: every
    // later call answers the same.
    Result next(evbuffer* input, WorldPacket** packet, std::vector<WorldPacket*>* spare = NULL);

    bool hasPendingHeader() const { return m_bHeaderPending; }

    // Writes the header of a message; false when the body is too long for the
    // length field.
    static bool writeHeader(uint8_t header[kHeaderSize], uint16_t opcode, size_t bodyLength);

    // Whether the body cipher would apply to a message: only with a key,
    // only to a non-empty body, never to opcodes 17 to 27. No key is ever
    // configured, so every body travels in clear.
    static bool cipherApplies(const char* keyString, uint16_t opcode, size_t bodyLength);

private:
    int m_nPendingOpcode;
    int m_nPendingLength;
    bool m_bHeaderPending;
    bool m_bBroken;
};

#endif
