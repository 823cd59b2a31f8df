// The packet framer on any byte stream, cut anywhere: framing the stream in
// one piece and in pieces whose sizes come from the input must give the same
// packets, and a length field below 2 must stop both at the same message.
// fuzz-sources: game/Classes/net/CPacketFramer.cpp game/Classes/net/WorldPacket.cpp game/Classes/net/ByteBuffer.cpp engine2d/platform/CCHeapAccount.cpp
// fuzz-links: PkgConfig::LIBEVENT_CORE

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <event2/buffer.h>

#include "CPacketFramer.h"
#include "WorldPacket.h"

namespace {

struct Framed
{
    std::vector<std::string> packets;   // opcode bytes + body
    bool bad = false;
};

void drain(CPacketFramer& framer, evbuffer* input, Framed& out)
{
    for (;;)
    {
        WorldPacket* p = NULL;
        CPacketFramer::Result r = framer.next(input, &p);
        if (r == CPacketFramer::kNeedMore) return;
        if (r == CPacketFramer::kBadLength)
        {
            out.bad = true;
            return;
        }
        std::string s;
        s.push_back((char)(p->GetOpcode() & 0xff));
        s.push_back((char)(p->GetOpcode() >> 8));
        s.append((const char*)p->contents(), p->size());
        out.packets.push_back(s);
        delete p;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t step = data[0];
    data += 1;
    size -= 1;

    Framed whole, pieces;
    {
        CPacketFramer framer;
        evbuffer* input = evbuffer_new();
        evbuffer_add(input, data, size);
        drain(framer, input, whole);
        evbuffer_free(input);
    }
    {
        CPacketFramer framer;
        evbuffer* input = evbuffer_new();
        size_t at = 0;
        size_t cut = step % 7 + 1;
        while (at < size)
        {
            size_t n = cut < size - at ? cut : size - at;
            evbuffer_add(input, data + at, n);
            at += n;
            drain(framer, input, pieces);
            cut = (cut * 5 + step) % 13 + 1;
        }
        evbuffer_free(input);
    }
    if (whole.packets != pieces.packets || whole.bad != pieces.bad) abort();
    return 0;
}
