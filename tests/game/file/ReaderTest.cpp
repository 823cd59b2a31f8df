/*
 * Checks how CReader decodes little-endian numbers, strings, lines and raw blocks, and what it
 * reports when the bytes run out. Tests put exact bytes in a temporary file through the fixture,
 * then open a reader on the returned path. Reads advance one shared position, so the order of the
 * expectations within a test matters.
 */
#include <gtest/gtest.h>

#include "CReader.h"
#include "MapFiles.h"
#include "TempDir.h"

namespace {

class ReaderTest : public ::testing::Test
{
protected:
    // Every call writes the same f.bin, so finish with one reader's file before asking for the
    // next.
    std::string fileWith(const std::string& bytes)
    {
        dir.write("f.bin", bytes);
        return dir.file("f.bin");
    }
    TempDir dir;
};

TEST_F(ReaderTest, ShortReadSetsEofWithoutMoving)
{
    CReader r(fileWith(std::string("\x01\x02\x03", 3)));
    ASSERT_TRUE(r.open());
    // Four bytes are wanted but three exist: the result is 0 and the position stays at the start,
    // so the next two reads still get 01 02 as 0x0201 and then 03.
    EXPECT_EQ(0u, r.readULong());
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(0x0201, r.readUShort());
    EXPECT_EQ(3, r.readUByte());
    EXPECT_EQ(0, r.readUByte());
}

TEST_F(ReaderTest, FieldsAreLittleEndian)
{
    LEBytes b;
    // The raw bytes 00 00 c0 3f are 0x3fc00000 in little-endian order, which is 1.5f.
    b.u8(0xff).u16(0xfffe).u32(0x80000000u).raw(std::string("\x00\x00\xc0\x3f", 4)).u8(2).u8(3);
    CReader r(fileWith(b.bytes()));
    ASSERT_TRUE(r.open());
    EXPECT_EQ(-1, r.readByte());
    EXPECT_EQ(-2, r.readShort());
    EXPECT_EQ((int)0x80000000u, r.readLong());
    EXPECT_FLOAT_EQ(1.5f, r.readFloat());
    EXPECT_FALSE(r.readBool()); // 2: lowest bit clear
    EXPECT_TRUE(r.readBool());
    // Consuming the last byte exactly does not set eof; a read that falls short does.
    EXPECT_FALSE(r.eof());
    EXPECT_FALSE(r.hasLine());
}

TEST_F(ReaderTest, Strings)
{
    {
        // The literal is split because \x00ab would be read as one hex escape.
        CReader r(fileWith(std::string("\x02\x00" "ab", 4)));
        ASSERT_TRUE(r.open());
        EXPECT_EQ("ab", r.readString());
    }
    {
        CReader r(fileWith(std::string("\x05\x00" "ab", 4)));
        ASSERT_TRUE(r.open());
        std::string out;
        EXPECT_FALSE(r.readString(out));
        EXPECT_TRUE(r.eof());
        // The string already has the declared length, filled with zeros, so only the return value
        // tells failure.
        EXPECT_EQ(std::string(5, '\0'), out);
    }
    {
        // A length of 0x8000 or more is a large unsigned count, not negative.
        CReader r(fileWith(std::string("\x00\x90" "ab", 4)));
        ASSERT_TRUE(r.open());
        std::string out;
        EXPECT_FALSE(r.readString(out));
        EXPECT_EQ(0x9000u, out.size());
    }
    {
        CReader r(fileWith(std::string("\x04\x00" "a\0bc", 6)));
        ASSERT_TRUE(r.open());
        EXPECT_EQ("a", r.readString()); // up to the first zero byte
    }
}

TEST_F(ReaderTest, Lines)
{
    CReader r(fileWith("a\r\nb\nc"));
    ASSERT_TRUE(r.open());
    std::vector<std::string> lines;
    while (r.hasLine()) lines.push_back(r.readLine());
    // Both \r\n and \n are stripped, and a last line without a terminator still counts.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), lines);
}

TEST_F(ReaderTest, EmptyMissingAndClosed)
{
    CReader empty(fileWith(""));
    EXPECT_TRUE(empty.open());
    EXPECT_TRUE(empty.eof());

    CReader missing(dir.file("nope.bin"));
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(0u, missing.readULong());
    EXPECT_TRUE(missing.eof());

    CReader r(fileWith("abcd"));
    ASSERT_TRUE(r.open());
    r.close();
    EXPECT_FALSE(r.eof());
    EXPECT_EQ(0, r.readUByte());
    EXPECT_FALSE(r.open()); // the path is gone
}

TEST_F(ReaderTest, BlockReads)
{
    CReader r(fileWith("abcdef"));
    ASSERT_TRUE(r.open());
    char buf[8] = {0};
    EXPECT_TRUE(r.read(buf, 2, 2));
    EXPECT_EQ(std::string("abcd"), std::string(buf, 4));
    // Two bytes remain after the 2 x 2 read, so asking for three fails.
    EXPECT_FALSE(r.read(buf, 1, 3));
    EXPECT_TRUE(r.eof());
    EXPECT_FALSE(r.read(buf, ~0UL, 2)); // size x count overflows
}

} // namespace
