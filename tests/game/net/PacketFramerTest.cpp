#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <event2/buffer.h>

#include "CPacketFramer.h"
#include "LoopbackPacketPeer.h"
#include "SourceFiles.h"
#include "WorldPacket.h"

namespace {

typedef LoopbackPacketPeer::Frame Frame;

// Feeds the stream in the given pieces, framing after each, as the read
// callback does; collects what came out.
struct FeedResult
{
    std::vector<Frame> frames;
    bool badLength = false;
    bool headerPending = false;
};

// With reuse, every packet goes back to the framer's spare list once read,
// after the reader has moved its positions and written into it, as a script
// may; the framer must hand it out again as a fresh packet.
FeedResult feed(const std::vector<std::string>& pieces, bool reuse = false)
{
    FeedResult out;
    CPacketFramer framer;
    std::vector<WorldPacket*> spare;
    evbuffer* input = evbuffer_new();
    for (const std::string& piece : pieces)
    {
        evbuffer_add(input, piece.data(), piece.size());
        for (;;)
        {
            WorldPacket* p = NULL;
            CPacketFramer::Result r = framer.next(input, &p, reuse ? &spare : NULL);
            if (r == CPacketFramer::kNeedMore) break;
            if (r == CPacketFramer::kBadLength)
            {
                out.badLength = true;
                break;
            }
            EXPECT_EQ(0u, p->rPos());
            EXPECT_EQ(p->size(), p->wPos());
            out.frames.push_back(Frame{p->GetOpcode(), std::string((const char*)p->contents(), p->size())});
            if (reuse)
            {
                p->ReadUInt();
                p->ReadUInt();   // past the end of short bodies
                p->WriteString("written by the reader");
                spare.push_back(p);
            }
            else
            {
                delete p;
            }
        }
    }
    for (WorldPacket* p : spare) delete p;
    out.headerPending = framer.hasPendingHeader();
    evbuffer_free(input);
    return out;
}

std::string enc(uint16_t opcode, const std::string& body)
{
    return LoopbackPacketPeer::encode(Frame{opcode, body});
}

TEST(PacketFramer, FramesAStreamHoweverItIsCut)
{
    const std::string one = enc(0x0102, "abcdef");
    const std::string two = enc(7, "xy");
    const std::vector<Frame> both = {Frame{0x0102, "abcdef"}, Frame{7, "xy"}};
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<Frame> expected;
        bool headerPending;
    };
    const Case cases[] = {
        {"whole message", {one}, {Frame{0x0102, "abcdef"}}, false},
        {"header in two pieces", {one.substr(0, 2), one.substr(2)}, {Frame{0x0102, "abcdef"}}, false},
        {"body in pieces", {one.substr(0, 5), one.substr(5, 3), one.substr(8)}, {Frame{0x0102, "abcdef"}}, false},
        {"two messages in one read", {one + two}, both, false},
        {"second message split over reads", {one + two.substr(0, 3), two.substr(3)}, both, false},
        {"byte by byte", {}, both, false},
        {"length field 2 gives an empty body", {enc(9, "")}, {Frame{9, ""}}, false},
        {"header without its body waits", {one.substr(0, 6)}, {}, true},
        {"short header waits", {one.substr(0, 3)}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = c.pieces;
        if (pieces.empty())
            for (char ch : one + two) pieces.push_back(std::string(1, ch));
        FeedResult r = feed(pieces);
        EXPECT_FALSE(r.badLength);
        EXPECT_EQ(c.expected, r.frames);
        EXPECT_EQ(c.headerPending, r.headerPending);
    }
}

TEST(PacketFramer, ReusedPacketsFrameLikeNewOnes)
{
    // Long bodies, then shorter and empty ones, so a reused packet always
    // held more than its next message; cut at varying points.
    std::string stream;
    std::vector<Frame> sent;
    for (int i = 0; i < 60; ++i)
    {
        size_t length = (size_t)((i * 37) % 300) * (i % 4 == 0 ? 0 : 1) + (i % 7 == 0 ? 1000 : 0);
        std::string body;
        for (size_t k = 0; k < length; ++k) body.push_back((char)('a' + (i + k) % 26));
        sent.push_back(Frame{(uint16_t)(i * 1009), body});
        stream += enc((uint16_t)(i * 1009), body);
    }
    for (size_t cut : {1, 3, 64, 4096, 100000})
    {
        SCOPED_TRACE(cut);
        std::vector<std::string> pieces;
        for (size_t at = 0; at < stream.size(); at += cut) pieces.push_back(stream.substr(at, cut));
        FeedResult fresh = feed(pieces);
        FeedResult reused = feed(pieces, true);
        EXPECT_EQ(sent, fresh.frames);
        EXPECT_EQ(sent, reused.frames);
        EXPECT_FALSE(reused.headerPending);
    }
}

TEST(PacketFramer, LengthFieldBelowTwoBreaksTheStreamForGood)
{
    for (uint16_t field : {0, 1})
    {
        SCOPED_TRACE(field);
        // A good message first, then the bad header, then one that would be
        // good: the framer gives the first and then nothing more.
        FeedResult r = feed({enc(1, "ok") + LoopbackPacketPeer::encodeWithLength(field, 2, "") + enc(3, "after"),
                             enc(4, "later")});
        EXPECT_TRUE(r.badLength);
        EXPECT_EQ((std::vector<Frame>{Frame{1, "ok"}}), r.frames);
    }
}

TEST(PacketFramer, HeaderBytesOnTheWire)
{
    struct Case
    {
        uint16_t opcode;
        size_t length;
        bool ok;
        std::vector<uint8_t> header;
    };
    const Case cases[] = {
        {0x0102, 6, true, {0x00, 0x08, 0x02, 0x01}},
        {0x00AB, 0, true, {0x00, 0x02, 0xAB, 0x00}},
        {0xFFFF, 65533, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1, 65534, false, {}},
        {1, 1000000, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        uint8_t header[CPacketFramer::kHeaderSize] = {0, 0, 0, 0};
        ASSERT_EQ(c.ok, CPacketFramer::writeHeader(header, c.opcode, c.length));
        if (c.ok)
        {
            EXPECT_EQ(c.header, std::vector<uint8_t>(header, header + 4));
        }
    }
}

// The message that the scripting guide spells out byte by byte: a packet of
// opcode 1 holding WriteString("Ada") and WriteInt(41), header and body as
// they go out.
TEST(PacketFramer, TheGuidesExampleMessageByteForByte)
{
    const std::string md = sourceFile("doc/scripting.md");
    const std::string intro = "go out as the 13 bytes\n`";
    size_t at = md.find(intro);
    if (at == std::string::npos) at = md.find("go out as the 13 bytes `");
    ASSERT_NE(std::string::npos, at) << "the guide no longer spells out the example message";
    at = md.find('`', at) + 1;
    std::vector<uint8_t> documented;
    for (size_t end = md.find('`', at); at < end; at += 3) {
        documented.push_back((uint8_t)std::stoul(md.substr(at, 2), NULL, 16));
    }
    ASSERT_EQ(13u, documented.size());

    WorldPacket packet(1);
    packet.WriteString("Ada");
    packet.WriteInt(41);
    uint8_t header[CPacketFramer::kHeaderSize];
    ASSERT_TRUE(CPacketFramer::writeHeader(header, packet.GetOpcode(), packet.size()));
    std::vector<uint8_t> sent(header, header + sizeof header);
    sent.insert(sent.end(), packet.contents(), packet.contents() + packet.size());
    EXPECT_EQ(documented, sent);
}

TEST(PacketFramer, CipherRuleNeedsAKeyAndSparesOpcodes17To27)
{
    struct Case
    {
        const char* key;
        uint16_t opcode;
        size_t length;
        bool applies;
    };
    const Case cases[] = {
        {"", 5, 10, false},   // the key string is never set: all in clear
        {NULL, 5, 10, false},
        {"k", 5, 10, true},
        {"k", 16, 10, true},
        {"k", 17, 10, false},
        {"k", 27, 10, false},
        {"k", 28, 10, true},
        {"k", 5, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(c.applies, CPacketFramer::cipherApplies(c.key, c.opcode, c.length));
    }
}

} // namespace
