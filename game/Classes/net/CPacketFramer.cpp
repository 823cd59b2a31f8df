/*
 * Splits an incoming byte stream into WorldPackets and builds the headers of outgoing messages.
 * next() works in two steps, header then body, and the members carry its state between calls, so
 * one framer must serve one stream from its start. A caller drains the buffer by calling next()
 * until it stops answering kPacket.
 */
#include "CPacketFramer.h"

#include <event2/buffer.h>

#include "WorldPacket.h"

CPacketFramer::CPacketFramer()
    : m_nPendingOpcode(0)
    , m_nPendingLength(0)
    , m_bHeaderPending(false)
    , m_bBroken(false)
{
}

CPacketFramer::Result CPacketFramer::next(evbuffer* input, WorldPacket** packet, std::vector<WorldPacket*>* spare)
{
    *packet = NULL;
    if (m_bBroken)
    {
        return kBadLength;
    }
    if (!m_bHeaderPending)
    {
        if (evbuffer_get_length(input) < kHeaderSize)
        {
            return kNeedMore;
        }
        uint8_t header[kHeaderSize];
        // This takes the header out of the buffer, so its values must go into members: a later
        // call finds only body bytes in front. Bytes 00 05 10 00 give a 3-byte body and opcode 16.
        evbuffer_remove(input, header, kHeaderSize);
        int lengthField = (header[0] << 8) | header[1];
        if (lengthField < 2)
        {
            // No body length fits such a header; nothing after it can be
            // trusted to start a message.
            m_bBroken = true;
            return kBadLength;
        }
        m_nPendingLength = lengthField - 2;
        m_nPendingOpcode = header[2] | (header[3] << 8);
        m_bHeaderPending = true;
    }
    size_t length = (size_t)m_nPendingLength;
    if (evbuffer_get_length(input) < length)
    {
        return kNeedMore;
    }
    WorldPacket* p;
    if (spare && !spare->empty())
    {
        p = spare->back();
        spare->pop_back();
        p->SetOpcode((uint16_t)m_nPendingOpcode);
    }
    else
    {
        p = new WorldPacket((uint16_t)m_nPendingOpcode, length);
    }
    uint8_t* body = p->resetContent(length);
    if (length > 0)
    {
        evbuffer_remove(input, body, length);
    }
    m_bHeaderPending = false;
    m_nPendingLength = 0;
    m_nPendingOpcode = 0;
    *packet = p;
    return kPacket;
}

bool CPacketFramer::writeHeader(uint8_t header[kHeaderSize], uint16_t opcode, size_t bodyLength)
{
    if (bodyLength > kMaxBodyLength)
    {
        return false;
    }
    // The check above keeps this sum within 65535, so two bytes hold it whole: a 300-byte body
    // gives 302, written as 01 2E.
    size_t lengthField = bodyLength + 2;
    header[0] = (uint8_t)(lengthField >> 8);
    header[1] = (uint8_t)(lengthField & 0xFF);
    header[2] = (uint8_t)(opcode & 0xFF);
    header[3] = (uint8_t)(opcode >> 8);
    return true;
}

bool CPacketFramer::cipherApplies(const char* keyString, uint16_t opcode, size_t bodyLength)
{
    if (!keyString || keyString[0] == '\0' || bodyLength == 0)
    {
        return false;
    }
    // Both ends are exempt: 16 and 28 pass, 17 and 27 do not.
    return opcode < 17 || opcode > 27;
}
