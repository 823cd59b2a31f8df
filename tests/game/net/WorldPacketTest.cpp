/*
 * Checks how WorldPacket and the ByteBuffer under it lay out, read, patch and copy their bytes, by
 * comparing raw bodies, positions, log output and storage counts. Most tests are tables: a row
 * pairs a lambda or a byte list with the expected result and runs on its own packet, so rows do
 * not affect one another. Appends move wPos, reads move rPos, and puts move neither. Calls that
 * should log run between the start and end of a stdout capture. The counting tests read static
 * totals that other buffers share, so they compare differences and not absolute values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CCHeapAccount.h"
#include "WorldPacket.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies from the start of the storage up to size(), whatever the read position is, so a test can
// read first and still compare the whole body.
Bytes body(const WorldPacket& p)
{
    return Bytes(p.contents(), p.contents() + p.size());
}

// Appends the bytes raw, without a length prefix, which leaves rPos at 0 and wPos at bytes.size().
// For an empty vector the count is 0 and data() may be null.
WorldPacket packetWith(const Bytes& bytes)
{
    WorldPacket p(1);
    p.append(bytes.data(), bytes.size());
    return p;
}

TEST(WorldPacketTest, ConstructorsSetOpcodeReserveAndEmptyBody)
{
    // The pointer that make returns is owned by the loop, which deletes it after the checks;
    // EXPECT macros carry on after a failure, so the delete is still reached.
    struct Case { const char* name; std::function<WorldPacket*()> make; uint16_t opcode; size_t reserve; };
    const Case cases[] = {
        { "default", [] { return new WorldPacket(); }, 0, 4096 },
        { "opcode", [] { return new WorldPacket(5); }, 5, 200 },
        { "opcode and reserve", [] { return new WorldPacket(7, 32); }, 7, 32 },
    };
    for (const Case& c : cases)
    {
        WorldPacket* p = c.make();
        EXPECT_EQ(c.opcode, p->GetOpcode()) << c.name;
        EXPECT_EQ(0u, p->rPos()) << c.name;
        EXPECT_EQ(0u, p->wPos()) << c.name;
        EXPECT_EQ(0u, p->size()) << c.name;
        // The reserve is a lower bound on capacity. It writes nothing, which is why size stays 0
        // above.
        EXPECT_GE(p->capacity(), c.reserve) << c.name;
        delete p;
    }
}

TEST(WorldPacketTest, HugeReserveIsOnlyAHint)
{
    // A script may ask for any reserve up to 4294967295; nothing that large
    // is allocated, and the body still grows as written.
    WorldPacket p(1, 0xffffffffu);
    EXPECT_LE(p.capacity(), ByteBuffer::kMaxReserve);
    // Ten bytes more than the largest capacity allowed above, so append has to grow the storage at
    // least once.
    Bytes big(ByteBuffer::kMaxReserve + 10, 0xab);
    p.append(big.data(), big.size());
    EXPECT_EQ(big, body(p));
}

TEST(WorldPacketTest, SetOpcodeKeepsLow16Bits)
{
    WorldPacket p;
    // The cast drops the high bits before the call: 70000 - 65536 = 4464.
    p.SetOpcode(uint16_t(70000));
    EXPECT_EQ(4464, p.GetOpcode());
}

TEST(WorldPacketTest, WritesAppendLittleEndianFields)
{
    struct Case { const char* name; std::function<void(WorldPacket&)> write; Bytes expected; };
    // Casts cut before the write: 300 is 0x12c and leaves 0x2c. Signed values go out in two's
    // complement, low byte first, so -3 (0xfffffffd) gives fd ff ff ff, and 1.0f has the bit
    // pattern 0x3f800000. A string is a 16-bit length and then its bytes, with no terminator.
    // WriteString takes a C string, so the text with a zero inside ends there and is written with
    // length 1.
    const Case cases[] = {
        { "WriteBool true", [](WorldPacket& p) { p.WriteBool(true); }, { 0x01 } },
        { "WriteBool false", [](WorldPacket& p) { p.WriteBool(false); }, { 0x00 } },
        { "WriteByte 300", [](WorldPacket& p) { p.WriteByte(uint8_t(300)); }, { 0x2c } },
        { "WriteByte -1", [](WorldPacket& p) { p.WriteByte(uint8_t(-1)); }, { 0xff } },
        { "WriteUShort", [](WorldPacket& p) { p.WriteUShort(0x1234); }, { 0x34, 0x12 } },
        { "WriteShort -2", [](WorldPacket& p) { p.WriteShort(-2); }, { 0xfe, 0xff } },
        { "WriteInt 3", [](WorldPacket& p) { p.WriteInt(3); }, { 0x03, 0, 0, 0 } },
        { "WriteInt -3", [](WorldPacket& p) { p.WriteInt(-3); }, { 0xfd, 0xff, 0xff, 0xff } },
        { "WriteUInt", [](WorldPacket& p) { p.WriteUInt(0x89abcdefu); }, { 0xef, 0xcd, 0xab, 0x89 } },
        { "WriteFloat 1", [](WorldPacket& p) { p.WriteFloat(1.0f); }, { 0x00, 0x00, 0x80, 0x3f } },
        { "WriteString ab", [](WorldPacket& p) { p.WriteString("ab"); }, { 0x02, 0x00, 'a', 'b' } },
        { "WriteString empty", [](WorldPacket& p) { p.WriteString(""); }, { 0x00, 0x00 } },
        { "WriteString zero inside", [](WorldPacket& p) { p.WriteString("a\0b"); }, { 0x01, 0x00, 'a' } },
        { "operator<<", [](WorldPacket& p) { p << "abc" << "d"; }, { 3, 0, 'a', 'b', 'c', 1, 0, 'd' } },
        { "mixed", [](WorldPacket& p) { p.WriteByte(9); p.WriteUShort(1); p.WriteString("x"); },
          { 0x09, 0x01, 0x00, 0x01, 0x00, 'x' } },
    };
    for (const Case& c : cases)
    {
        WorldPacket p(1);
        c.write(p);
        EXPECT_EQ(c.expected, body(p)) << c.name;
        EXPECT_EQ(c.expected.size(), p.wPos()) << c.name;
        // Writing leaves the read position alone, so the same packet can be read from its first
        // field afterwards.
        EXPECT_EQ(0u, p.rPos()) << c.name;
    }
}

TEST(WorldPacketTest, NullStringWritesEmptyFieldWithLogLine)
{
    WorldPacket p(1);
    testing::internal::CaptureStdout();
    // A null pointer still produces a length field of 0, which keeps the layout readable; the
    // false result and the log line are what tell the caller.
    EXPECT_FALSE(p.WriteString(NULL));
    EXPECT_EQ("The pack string is NULL\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(Bytes({ 0, 0 }), body(p));
}

TEST(WorldPacketTest, StringsOf64KiBOrMoreAreRefusedNotCut)
{
    // 65535 is the largest length a 16-bit prefix can hold. With the two prefix bytes the body is
    // 65537 long, and both prefix bytes are 0xff.
    std::string longest(65535, 'x');
    WorldPacket fits(1);
    EXPECT_TRUE(fits.WriteString(longest.c_str()));
    // An ASSERT, because the next lines index into the body and need it to be there.
    ASSERT_EQ(65537u, fits.size());
    EXPECT_EQ(0xff, fits.contents()[0]);
    EXPECT_EQ(0xff, fits.contents()[1]);

    // Cut to 16 bits these lengths would become 0, 1 and 4464, giving a prefix that disagrees with
    // the text. The first is the smallest length that no longer fits.
    for (size_t length : { size_t(65536), size_t(65537), size_t(70000) })
    {
        std::string text(length, 'y');
        WorldPacket p(1);
        p.WriteByte(7);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(p.WriteString(text.c_str())) << length;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("The pack string is too long")) << out;
        // The field is present but empty, so the fields after it stay where
        // the reader expects them.
        EXPECT_EQ(Bytes({ 7, 0, 0 }), body(p)) << length;
    }
}

// One step of a read sequence: the read to make, the value it must give and
// the read position after it.
struct ReadStep
{
    // Returns double so that bool, integer and float reads fit one table. A double holds every
    // 32-bit integer and every float value exactly, so comparing with EXPECT_EQ loses nothing.
    std::function<double(WorldPacket&)> read;
    double value;
    // Counted from the start of the body, not from the previous step, and it may lie past the end.
    uint32_t rpos;
};

// Gives exactly 1 or 0, so a stored byte of 0x02 compares equal to 1. This and the functions below
// share one signature so that the step tables can name them.
double readBool(WorldPacket& p) { return p.ReadBool() ? 1 : 0; }
double readByte(WorldPacket& p) { return p.ReadByte(); }
double readShort(WorldPacket& p) { return p.ReadShort(); }
double readUShort(WorldPacket& p) { return p.ReadUShort(); }
double readInt(WorldPacket& p) { return p.ReadInt(); }
double readUInt(WorldPacket& p) { return p.ReadUInt(); }
double readFloat(WorldPacket& p) { return p.ReadFloat(); }

TEST(WorldPacketTest, ReadsFieldByFieldAndGiveZerosPastTheEnd)
{
    struct Case { const char* name; Bytes body; std::vector<ReadStep> steps; };
    // A read that does not fit whole gives 0 and not the bytes that are there, yet moves rPos by
    // its full width. With the body 1, 2, 3 an int read returns 0 and leaves rPos at 4, and the
    // byte read after it leaves 5. A read that ends exactly at the end is still a normal one.
    const Case cases[] = {
        { "empty body", {}, { { readUInt, 0, 4 }, { readByte, 0, 5 } } },
        { "three bytes then int", { 1, 2, 3 }, { { readInt, 0, 4 }, { readByte, 0, 5 } } },
        { "short then int past end", { 0x01, 0x00, 0x00 }, { { readShort, 1, 2 }, { readInt, 0, 6 } } },
        { "FF FF signed", { 0xff, 0xff }, { { readShort, -1, 2 } } },
        { "FF FF unsigned", { 0xff, 0xff }, { { readUShort, 65535, 2 } } },
        { "byte 255", { 0xff }, { { readByte, 255, 1 } } },
        { "bool 02", { 0x02, 0x00 }, { { readBool, 1, 1 }, { readBool, 0, 2 }, { readBool, 0, 3 } } },
        { "int and uint", { 0xfd, 0xff, 0xff, 0xff, 0xef, 0xcd, 0xab, 0x89 },
          { { readInt, -3, 4 }, { readUInt, 0x89abcdefu, 8 } } },
        { "float", { 0x00, 0x00, 0x80, 0x3f }, { { readFloat, 1.0, 4 } } },
        { "exact fit then past", { 1, 0, 0, 0 }, { { readUInt, 1, 4 }, { readUShort, 0, 6 } } },
        { "unaligned", { 9, 0x34, 0x12 }, { { readByte, 9, 1 }, { readUShort, 0x1234, 3 } } },
    };
    for (const Case& c : cases)
    {
        WorldPacket p = packetWith(c.body);
        testing::internal::CaptureStdout();
        // The steps run in order on one packet, each starting where the one before left rPos.
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            EXPECT_EQ(c.steps[i].value, c.steps[i].read(p)) << c.name << " step " << i;
            EXPECT_EQ(c.steps[i].rpos, p.rPos()) << c.name << " step " << i;
        }
        // Drops the lines logged by reads past the end. The capture has to be closed in each
        // round, since gtest allows only one stdout capture at a time.
        testing::internal::GetCapturedStdout();
        // wPos marks the end of what was written, so reading past it must not move it.
        EXPECT_EQ(c.body.size(), p.wPos()) << c.name;
    }
}

TEST(WorldPacketTest, ReadingPastTheEndLogsOncePerPacket)
{
    // With one byte in the body all three reads fail, at positions 0, 4 and 8, but only the first
    // leaves a line: 4 bytes wanted at 0, 1 present.
    WorldPacket p = packetWith({ 1 });
    testing::internal::CaptureStdout();
    p.ReadUInt();
    p.ReadUInt();
    p.ReadString();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("ByteBuffer: read of 4 bytes at 0 passes the end (1 bytes); zeros returned\n", out);
}

TEST(WorldPacketTest, ReadStringFollowsTheLengthField)
{
    struct Case { const char* name; Bytes body; std::string text; uint32_t rpos; };
    // rPos ends at 2 plus the declared length even if the text is missing: length 5 with three
    // bytes left gives an empty text and rPos 7. A lone byte cannot supply the length, so that
    // reads as 0 and takes 2. A zero byte inside shortens the C string the caller sees but not
    // what is consumed: length 3 holding a, 0, b gives "a" and rPos 5.
    const Case cases[] = {
        { "whole field", { 2, 0, 'a', 'b', 'z' }, "ab", 4 },
        { "empty field", { 0, 0, 'z' }, "", 2 },
        { "one byte left", { 5 }, "", 2 },
        { "nothing left", {}, "", 2 },
        { "length 5, three bytes left", { 5, 0, 'a', 'b', 'c' }, "", 7 },
        { "length 10, four bytes left", { 10, 0, 1, 2, 3, 4 }, "", 12 },
        { "zero byte inside", { 3, 0, 'a', 0, 'b' }, "a", 5 },
        { "starts with zero byte", { 2, 0, 0, 'b' }, "", 4 },
    };
    for (const Case& c : cases)
    {
        WorldPacket p = packetWith(c.body);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.text, std::string(p.ReadString())) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.rpos, p.rPos()) << c.name;
    }
}

TEST(WorldPacketTest, OperatorExtractKeepsTheWholeText)
{
    WorldPacket p = packetWith({ 3, 0, 'a', 0, 'b', 2, 0 });
    std::string first, second;
    testing::internal::CaptureStdout();
    p >> first >> second;
    testing::internal::GetCapturedStdout();
    // The explicit count of 3 matters: built from the literal alone, the expected string would
    // stop at its zero byte. The extracted string goes by the length field and keeps all three
    // bytes.
    EXPECT_EQ(std::string("a\0b", 3), first);
    // Length 2 with nothing behind it: two zero bytes.
    EXPECT_EQ(std::string(2, '\0'), second);
    // 5 for the first field, 2 for the second length and 2 for its missing bytes make 9, on a body
    // of 7.
    EXPECT_EQ(9u, p.rPos());
}

TEST(WorldPacketTest, ReadStringResultIsSharedByAllPackets)
{
    WorldPacket a = packetWith({ 3, 0, 'o', 'n', 'e' });
    WorldPacket b = packetWith({ 3, 0, 't', 'w', 'o' });
    const char* first = a.ReadString();
    const char* second = b.ReadString();
    // The pointer came from packet a but shows b's text, because the second call wrote over the
    // same storage. A caller that needs the text longer must copy it before the next ReadString,
    // even one on another packet.
    EXPECT_STREQ("two", first);
    EXPECT_STREQ("two", second);
}

TEST(WorldPacketTest, PutsPatchFieldsWithoutMovingPositions)
{
    WorldPacket p(1);
    // Writes a placeholder for a value filled in later: the put at offset 0 replaces these two
    // bytes, while the int behind them and wPos stay as they are.
    p.WriteShort(0);
    p.WriteInt(5);
    EXPECT_TRUE(p.PutShort(0, 7));
    EXPECT_EQ(Bytes({ 7, 0, 5, 0, 0, 0 }), body(p));
    EXPECT_EQ(6u, p.wPos());

    struct Case { const char* name; std::function<bool(WorldPacket&)> put; Bytes expected; };
    // Offsets count from the start of the body and need no alignment. A put replaces just the
    // width of its type: PutUShort at 1 changes bytes 1 and 2, and PutInt at 2 fills bytes 2 to 5,
    // the last place where it fits in six.
    const Case cases[] = {
        { "PutByte", [](WorldPacket& q) { return q.PutByte(5, 0xaa); }, { 0, 0, 0, 0, 0, 0xaa } },
        { "PutUShort", [](WorldPacket& q) { return q.PutUShort(1, 0x1234); }, { 0, 0x34, 0x12, 0, 0, 0 } },
        { "PutInt", [](WorldPacket& q) { return q.PutInt(2, -2); }, { 0, 0, 0xfe, 0xff, 0xff, 0xff } },
        { "PutUInt", [](WorldPacket& q) { return q.PutUInt(0, 0x01020304u); }, { 4, 3, 2, 1, 0, 0 } },
        { "PutFloat", [](WorldPacket& q) { return q.PutFloat(2, 1.0f); }, { 0, 0, 0, 0, 0x80, 0x3f } },
    };
    for (const Case& c : cases)
    {
        WorldPacket q = packetWith(Bytes(6, 0));
        // Moves rPos to 1, so that the check below can tell an untouched position from one reset
        // to 0.
        q.ReadByte();
        EXPECT_TRUE(c.put(q)) << c.name;
        EXPECT_EQ(c.expected, body(q)) << c.name;
        EXPECT_EQ(6u, q.wPos()) << c.name;
        EXPECT_EQ(1u, q.rPos()) << c.name;
    }
}

TEST(WorldPacketTest, PutsOutsideTheBodyAreNotWritten)
{
    struct Case { const char* name; std::function<bool(WorldPacket&)> put; };
    // A put has to fit whole, or nothing is written. In four bytes a short at 3 needs bytes 3 and
    // 4, and an int at 1 needs bytes 1 to 4. The last row guards the range check itself:
    // 0xfffffffe + 4 wraps to 2 in 32 bits, which would look like a valid end.
    const Case cases[] = {
        { "byte at size", [](WorldPacket& q) { return q.PutByte(4, 1); } },
        { "short straddling end", [](WorldPacket& q) { return q.PutShort(3, 1); } },
        { "int straddling end", [](WorldPacket& q) { return q.PutUInt(1, 1); } },
        { "float far away", [](WorldPacket& q) { return q.PutFloat(1000, 1.0f); } },
        { "position near 2^32", [](WorldPacket& q) { return q.PutInt(0xfffffffeu, 1); } },
    };
    for (const Case& c : cases)
    {
        WorldPacket q = packetWith({ 1, 2, 3, 4 });
        testing::internal::CaptureStdout();
        EXPECT_FALSE(c.put(q)) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("not written")) << c.name;
        EXPECT_EQ(Bytes({ 1, 2, 3, 4 }), body(q)) << c.name;
        EXPECT_EQ(4u, q.wPos()) << c.name;
    }
}

TEST(ByteBufferTest, AppendGrowsFromTheWritePositionAndMayCopyItself)
{
    ByteBuffer b(2);
    const uint8_t abc[] = { 'a', 'b', 'c' };
    b.append(abc, 0);
    EXPECT_EQ(0u, b.size());
    b.append(abc, 3);
    // Appending the buffer's own content while it has to grow.
    b.append(b.contents(), b.size());
    // The source of the second append lies in the buffer's own storage, which growing may replace,
    // so the old bytes have to stay readable until they are copied.
    EXPECT_EQ(Bytes({ 'a', 'b', 'c', 'a', 'b', 'c' }), Bytes(b.contents(), b.contents() + b.size()));
    EXPECT_EQ(6u, b.wpos());
}

// Every buffer's storage is counted while it lives (the script host steps
// its collector by it, and the frame loop hands freed pages back by it):
// copies made and assigned either way count what they hold, and once they
// have all gone the count is where it was.
TEST(ByteBufferTest, CopiesAreCountedAsMadeAndFreed)
{
    // Taken before any packet exists here, so storage held elsewhere cancels out of the final
    // comparison.
    const uint64_t start = ByteBuffer::liveBytes();
    {
        WorldPacket big(1, 60000);
        const std::vector<uint8_t> body(60000, 7);
        big.append(body.data(), body.size());
        WorldPacket small(2, 16);
        small.append(body.data(), 10);
        const uint64_t two = ByteBuffer::liveBytes();
        {
            WorldPacket copy(big);
            // At least, not exactly: storage is counted by capacity, which may exceed the 60000
            // bytes held.
            EXPECT_GE(ByteBuffer::liveBytes(), two + 60000);
            EXPECT_EQ(60000u, copy.size());
            EXPECT_EQ(1, copy.GetOpcode());
            WorldPacket grown(small);
            grown = big;   // grows
            // Both copy and grown now hold 60000 bytes or more, on top of the two originals.
            EXPECT_GE(ByteBuffer::liveBytes(), two + 120000);
            EXPECT_EQ(0, std::memcmp(grown.contents(), big.contents(), 60000));
            grown = small; // keeps its storage
            WorldPacket& same = grown;
            // Self-assignment must neither free nor empty the storage it is about to read; the 10
            // bytes have to survive it.
            grown = same;
            EXPECT_EQ(10u, grown.size());
            WorldPacket shrunk(big);
            shrunk = small;
        }
        // The three copies went at the closing brace, including those whose storage grew or was
        // kept on assignment, so just the originals remain counted.
        EXPECT_EQ(two, ByteBuffer::liveBytes());
    }
    EXPECT_EQ(start, ByteBuffer::liveBytes());
}

TEST(WorldPacketTest, WrittenFieldsReadBack)
{
    WorldPacket p(3);
    p.WriteBool(true);
    p.WriteByte(200);
    p.WriteShort(-12345);
    p.WriteUShort(54321);
    p.WriteInt(-123456789);
    // Above the signed 32-bit maximum, as 54321 is above the signed 16-bit one, so a mix-up of
    // signed and unsigned reads would show as a negative value.
    p.WriteUInt(4000000000u);
    p.WriteFloat(-2.5f);
    p.WriteString("hello");
    EXPECT_TRUE(p.ReadBool());
    EXPECT_EQ(200, p.ReadByte());
    EXPECT_EQ(-12345, p.ReadShort());
    EXPECT_EQ(54321, p.ReadUShort());
    EXPECT_EQ(-123456789, p.ReadInt());
    EXPECT_EQ(4000000000u, p.ReadUInt());
    EXPECT_EQ(-2.5f, p.ReadFloat());
    EXPECT_STREQ("hello", p.ReadString());
    // The positions meet only if the reads together took as many bytes as the writes made.
    EXPECT_EQ(p.wPos(), p.rPos());
}

// What a copy of a packet holds is counted once on each side: the count of
// all buffers' storage and the heap account (made, and freed when it goes)
// move by the storage the copy's result holds, and come back once copies and
// originals have gone. Each way a copy can be made or assigned.
TEST(ByteBufferTest, EveryCopyIsCountedOnceInBothCounts)
{
    namespace heap = engine2d::HeapAccount;
    const Bytes big(60000, 7);
    const Bytes small(10, 3);
    struct Case
    {
        const char* name;
        // Makes the copy (or assigns to one) from the two sources, returning it.
        std::function<WorldPacket*(const WorldPacket& big, const WorldPacket& small)> copy;
        // Also tells the loop which source the content must match: 60000 means big, 10 means
        // small.
        size_t size;
    };
    // Shortens the lambda parameter lists below; a parameter left unnamed is a source that the row
    // does not use.
    typedef const WorldPacket& In;
    const Case cases[] = {
        {"constructed from a large one", [](In b, In) { return new WorldPacket(b); }, 60000},
        {"constructed from a small one", [](In, In s) { return new WorldPacket(s); }, 10},
        {"assigned a larger one (its storage grows)",
         [](In b, In s) { WorldPacket* p = new WorldPacket(s); *p = b; return p; }, 60000},
        {"assigned a smaller one (its storage stays)",
         [](In b, In s) { WorldPacket* p = new WorldPacket(b); *p = s; return p; }, 10},
        {"assigned itself",
         [](In b, In) { WorldPacket* p = new WorldPacket(b); WorldPacket& same = *p; *p = same; return p; }, 60000},
        {"assigned as a byte buffer",
         [](In b, In s) { WorldPacket* p = new WorldPacket(s); static_cast<ByteBuffer&>(*p) = b; return p; }, 60000},
        {"made with the default reserve, then assigned",
         [](In b, In) { WorldPacket* p = new WorldPacket(); *p = b; return p; }, 60000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // First set of marks, taken before the two sources exist and compared after everything is
        // deleted.
        const uint64_t start = ByteBuffer::liveBytes();
        const uint64_t madeAtStart = heap::madeSinceTaken();
        const uint64_t freedAtStart = heap::freedSinceReturn();
        WorldPacket* b = new WorldPacket(1, 16);
        b->append(big.data(), big.size());
        WorldPacket* s = new WorldPacket(2, 16);
        s->append(small.data(), small.size());
        // Second set of marks, taken once the sources are filled, so that the differences below
        // come from the copy alone.
        const uint64_t live = ByteBuffer::liveBytes();
        const uint64_t made = heap::madeSinceTaken();
        const uint64_t freed = heap::freedSinceReturn();
        WorldPacket* c = k.copy(*b, *s);
        EXPECT_EQ(k.size, c->size());
        EXPECT_EQ(0, std::memcmp(c->contents(), k.size == big.size() ? big.data() : small.data(), k.size));
        // What the copy holds now, on both counts.
        EXPECT_EQ(live + c->capacity(), ByteBuffer::liveBytes());
        // Made minus freed is what is still held, so storage allocated and then replaced on the
        // way cancels out. The comparison uses capacity and not size, since a packet assigned a
        // smaller one keeps its large storage while its size drops to 10.
        EXPECT_EQ(c->capacity(), (heap::madeSinceTaken() - made) - (heap::freedSinceReturn() - freed));
        delete c;
        delete s;
        delete b;
        // Everything made was freed, once.
        EXPECT_EQ(start, ByteBuffer::liveBytes());
        EXPECT_EQ(heap::madeSinceTaken() - madeAtStart, heap::freedSinceReturn() - freedAtStart);
    }
}

} // namespace
