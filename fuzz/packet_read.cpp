// fuzz-sources: game/Classes/net/ByteBuffer.cpp game/Classes/net/WorldPacket.cpp engine2d/platform/CCHeapAccount.cpp
//
// Reads (and patches and extends) a packet body field by field in an order
// chosen by the input, and checks every result against a plain model of the
// body: values and positions as the reading rule says, and no byte touched
// outside the content (AddressSanitizer catches that).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "WorldPacket.h"

namespace {

// The condition is evaluated exactly once, which matters because the checks below advance the
// packet and the model inside it. Unlike assert, it stays active with NDEBUG.
#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); abort(); } } while (0)

// Reads move rpos, appends grow body and puts overwrite in place. rpos is 64 bits wide so that it
// keeps counting past the 32-bit limit where the packet's own position has to stop.
struct Model
{
    std::vector<uint8_t> body;
    uint64_t rpos = 0;

    // The little-endian value of n bytes at the read position, or 0 past the
    // end; advances like the packet does.
    uint32_t read(size_t n)
    {
        uint32_t v = 0;
        // A value is read whole or not at all: with 3 bytes and rpos 2, read(2) gives 0 and leaves
        // rpos at 4, so later reads give 0 too until appends reach past it.
        if (rpos + n <= body.size())
        {
            for (size_t i = 0; i < n; ++i)
            {
                v |= uint32_t(body[rpos + i]) << (8 * i);
            }
        }
        rpos += n;
        return v;
    }

    std::string readString()
    {
        if (rpos + 2 > body.size())
        {
            rpos += 2;
            return std::string();
        }
        size_t n = read(2);
        // When the length fits but the text does not, the result is n zero bytes, not an empty
        // string, and the position still moves by n.
        std::string out(n, '\0');
        if (rpos + n <= body.size())
        {
            out.assign(reinterpret_cast<const char*>(&body[rpos]), n);
        }
        rpos += n;
        return out;
    }

    bool put(uint64_t pos, uint32_t v, size_t n)
    {
        // A put changes all n bytes or none and never grows the body. The 64-bit pos keeps the sum
        // from wrapping: 0xFFFFFFFF + 4 stays far past the end, where 32 bits would give 3.
        if (pos + n > body.size())
        {
            return false;
        }
        for (size_t i = 0; i < n; ++i)
        {
            body[pos + i] = uint8_t(v >> (8 * i));
        }
        return true;
    }

    void append(uint32_t v, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            body.push_back(uint8_t(v >> (8 * i)));
        }
    }
};

// Floats are compared by their bits, since a NaN never equals itself and -0 equals 0.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Model model;
    // The body is taken from the front of the input while integers are taken from its back, so
    // what lies behind the body drives the operations.
    size_t bodyLength = in.ConsumeIntegralInRange<size_t>(0, in.remaining_bytes());
    model.body = in.ConsumeBytes<uint8_t>(bodyLength);

    // The second argument varies up to 1 MiB on its own; the size checks below require that it
    // never shows up as content.
    WorldPacket packet(in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegralInRange<size_t>(0, 1 << 20));
    packet.append(model.body.data(), model.body.size());

    while (in.remaining_bytes() > 0)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 15))
        {
        case 0: CHECK(packet.ReadBool() == (model.read(1) != 0)); break;
        case 1: CHECK(packet.ReadByte() == model.read(1)); break;
        case 2: CHECK(packet.ReadShort() == int16_t(model.read(2))); break;
        case 3: CHECK(packet.ReadUShort() == model.read(2)); break;
        case 4: CHECK(packet.ReadInt() == int32_t(model.read(4))); break;
        case 5: CHECK(packet.ReadUInt() == model.read(4)); break;
        case 6: CHECK(bitsOf(packet.ReadFloat()) == model.read(4)); break;
        case 7:
        {
            std::string expected = model.readString();
            // strcmp stops at the first zero byte, so only the next case compares text with
            // embedded zeros in full.
            CHECK(strcmp(packet.ReadString(), expected.c_str()) == 0);
            break;
        }
        case 8:
        {
            std::string text;
            packet >> text;
            CHECK(text == model.readString());
            break;
        }
        case 9:
        {
            // Puts anywhere, inside the body or far outside it.
            uint32_t pos = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                            : in.ConsumeIntegralInRange<uint32_t>(0, uint32_t(model.body.size()));
            uint32_t v = in.ConsumeIntegral<uint32_t>();
            switch (in.ConsumeIntegralInRange<int>(0, 5))
            {
            case 0: CHECK(packet.PutByte(pos, uint8_t(v)) == model.put(pos, v, 1)); break;
            case 1: CHECK(packet.PutShort(pos, int16_t(v)) == model.put(pos, v, 2)); break;
            case 2: CHECK(packet.PutUShort(pos, uint16_t(v)) == model.put(pos, v, 2)); break;
            case 3: CHECK(packet.PutInt(pos, int32_t(v)) == model.put(pos, v, 4)); break;
            case 4: CHECK(packet.PutUInt(pos, v) == model.put(pos, v, 4)); break;
            default: CHECK(packet.PutFloat(pos, floatOf(v)) == model.put(pos, v, 4)); break;
            }
            break;
        }
        case 10: { uint8_t v = in.ConsumeIntegral<uint8_t>(); packet.WriteByte(v); model.append(v, 1); break; }
        case 11: { uint16_t v = in.ConsumeIntegral<uint16_t>(); packet.WriteUShort(v); model.append(v, 2); break; }
        case 12: { uint32_t v = in.ConsumeIntegral<uint32_t>(); packet.WriteUInt(v); model.append(v, 4); break; }
        case 13:
        {
            std::string text = in.ConsumeRandomLengthString(64);
            packet.WriteString(text.c_str());
            // The text may hold zero bytes, and only what precedes the first one counts: "ab", a
            // zero and "c" must go out as 02 00 61 62.
            size_t n = strlen(text.c_str());
            model.append(uint32_t(n), 2);
            model.body.insert(model.body.end(), text.begin(), text.begin() + n);
            break;
        }
        case 14: { bool v = in.ConsumeBool(); packet.WriteBool(v); model.append(v ? 1 : 0, 1); break; }
        default: { float v = floatOf(in.ConsumeIntegral<uint32_t>()); packet.WriteFloat(v); model.append(bitsOf(v), 4); break; }
        }
        // The packet's position must stick at the 32-bit maximum instead of wrapping back into the
        // body.
        CHECK(packet.rPos() == (model.rpos > UINT32_MAX ? UINT32_MAX : model.rpos));
        CHECK(packet.wPos() == model.body.size());
        CHECK(packet.size() == model.body.size());
    }
    CHECK(model.body.empty() || memcmp(packet.contents(), model.body.data(), model.body.size()) == 0);
    return 0;
}
