/*
 * Compresses known bytes with zlib at run time, inflates them again through ZipUtils and compares
 * the result. Free helpers build zlib, gzip and CCZ data; the memory tests hand it straight to the
 * inflater, while the fixture's tests write it to a temporary directory and inflate by path. The
 * two routes report differently: in-memory inflation signals failure with length 0 and a null
 * pointer, and its buffer is released with delete[]; the file functions signal failure with -1,
 * and their buffers are released with free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "ZipUtils.h"

using namespace engine2d;

namespace {

// windowBits 15 gives a zlib stream, 31 a gzip stream.
std::string deflateBytes(const std::string& data, int windowBits = 15)
{
    z_stream s;
    memset(&s, 0, sizeof(s));
    EXPECT_EQ(Z_OK, deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
    // One deflate call with Z_FINISH returns Z_STREAM_END only when the whole stream fits, so the
    // buffer is sized from the worst case up front and cut to total_out afterwards.
    std::string out(deflateBound(&s, data.size()) + 32, '\0');
    s.next_in = (Bytef*)data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = (Bytef*)&out[0];
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A linear congruential generator with a fixed start, so each run gives the same bytes and a
// shorter result is a prefix of a longer one. The bytes hardly compress, which keeps the streams
// long enough to be cut or damaged in the middle.
std::string pseudoRandom(size_t n)
{
    std::string s(n, '\0');
    unsigned int x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence does not depend on the
        // platform.
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

struct Inflated
{
    int length;
    std::string bytes;
    bool null;
};

// The hint is the output size the inflater is told to expect. The input is taken by value because
// the inflater wants a non-const pointer.
Inflated inflateWithHint(std::string in, unsigned int hint)
{
    // A non-null start value shows whether a failing call really sets the pointer to null instead
    // of leaving it alone.
    unsigned char* out = (unsigned char*)1;
    int n = ZipUtils::ccInflateMemoryWithHint((unsigned char*)&in[0], (unsigned int)in.size(), &out, hint);
    Inflated r{n, out ? std::string((char*)out, n > 0 ? n : 0) : "", out == NULL};
    delete[] out;
    return r;
}

// Builds the 16-byte CCZ header and appends the stream: signature, type, version, four zero bytes,
// then the uncompressed length. Numbers are big-endian, so a len of 5000 (0x1388) becomes 00 00 13
// 88. Nothing ties len to the stream, which lets tests state a false length.
std::string cczFile(const std::string& payload, unsigned short type, unsigned short version,
                    unsigned int len, const std::string& stream)
{
    std::string h = "CCZ!";
    h += (char)(type >> 8);
    h += (char)type;
    h += (char)(version >> 8);
    h += (char)version;
    h += std::string(4, '\0');
    h += (char)(len >> 24);
    h += (char)(len >> 16);
    h += (char)(len >> 8);
    h += (char)len;
    (void)payload;
    return h + stream;
}

class CompressedFiles : public ::testing::Test
{
protected:
    void SetUp() override { CCFileUtils::setPopupNotify(false); }
    void TearDown() override
    {
        // The notification flag and the shared objects outlive a test, so they are reset here to
        // keep one test from affecting the next.
        CCFileUtils::setPopupNotify(true);
        CCFileUtils::purgeFileUtils();
        CCPoolManager::purgePoolManager();
    }

    // Returns the inflater's result and fills out only on success; on failure it also checks that
    // the pointer was cleared, which makes the free below a no-op.
    int ccz(const std::string& bytes, std::string* out = nullptr)
    {
        dir.write("t.ccz", bytes);
        unsigned char* buf = (unsigned char*)1;
        int n = ZipUtils::ccInflateCCZFile(dir.file("t.ccz").c_str(), &buf);
        if (n < 0) {
            EXPECT_EQ(nullptr, buf);
        } else if (out) {
            *out = std::string((char*)buf, n);
        }
        free(buf);
        return n;
    }

    // With truncate set, only the first half of the gzip bytes reaches the disk, so the stream has
    // neither its end nor its trailer.
    int gzipFile(const std::string& data, std::string* out, bool truncate = false)
    {
        std::string gz = deflateBytes(data, 31);
        if (truncate) {
            gz.resize(gz.size() / 2);
        }
        dir.write("t.gz", gz);
        unsigned char* buf = (unsigned char*)1;
        int n = ZipUtils::ccInflateGZipFile(dir.file("t.gz").c_str(), &buf);
        if (n < 0) {
            EXPECT_EQ(nullptr, buf);
        } else if (out) {
            *out = std::string((char*)buf, n);
        }
        free(buf);
        return n;
    }

    TempDir dir;
};

} // namespace

TEST(Inflate, GrowsByDoublingAndKeepsEveryByte)
{
    // The result is four times the 256 KB hint, so the output buffer has to grow. The marks sit on
    // the first byte, the last byte of the first 256 KB and the very last byte.
    std::string zeros(1024 * 1024, '\0');
    zeros[0] = 1;                  // the first 256 KB must survive the growth
    zeros[256 * 1024 - 1] = 2;
    zeros[zeros.size() - 1] = 3;
    Inflated r = inflateWithHint(deflateBytes(zeros), 256 * 1024);
    EXPECT_EQ((int)zeros.size(), r.length);
    EXPECT_TRUE(r.bytes == zeros);

    std::string noise = pseudoRandom(70000);
    unsigned char* out = NULL;
    std::string z = deflateBytes(noise);
    int n = ZipUtils::ccInflateMemory((unsigned char*)&z[0], (unsigned int)z.size(), &out);
    // Must stop the test on a mismatch, since memcmp below reads n bytes from out.
    ASSERT_EQ((int)noise.size(), n);
    EXPECT_EQ(0, memcmp(out, noise.data(), n));
    delete[] out;
}

TEST(Inflate, DetectsZlibAndGzipHeaders)
{
    std::string text = "hello, hello, hello";
    // The text is 19 bytes and the hint 4, so both header kinds also go through growth.
    EXPECT_EQ(text, inflateWithHint(deflateBytes(text, 15), 4).bytes);
    EXPECT_EQ(text, inflateWithHint(deflateBytes(text, 31), 4).bytes);
}

TEST(Inflate, BadAndTruncatedStreamsFailWithoutLooping)
{
    // Tiny hints make the truncated case pass through the growth path often:
    // it must still end, with failure.
    std::string good = deflateBytes(pseudoRandom(50000));
    struct { std::string in; unsigned int hint; } cases[] = {
        {good.substr(0, good.size() / 2), 16},
        {good.substr(0, good.size() - 1), 1},
        {good.substr(0, 2), 256 * 1024},
        {std::string("not compressed at all"), 1024},
        {std::string(), 1024},
        {deflateBytes(""), 1024},   // a valid stream of no bytes: nothing to hand out
    };
    for (auto& c : cases) {
        Inflated r = inflateWithHint(c.in, c.hint);
        EXPECT_EQ(0, r.length) << c.in.size();
        EXPECT_TRUE(r.null);
    }
    std::string corrupt = good;
    // XOR with a nonzero value always changes the byte. The length stays the same, so only the
    // damaged data or the stream's Adler-32 checksum can give it away.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    EXPECT_TRUE(inflateWithHint(corrupt, 1024).null);
}

TEST_F(CompressedFiles, GZipFileOfExactlyOneStep)
{
    // 512 * 1024 is 524288, the exact step size; the later 1572865 bytes end one byte past the
    // third step.
    std::string data = pseudoRandom(512 * 1024), out;
    EXPECT_EQ(524288, gzipFile(data, &out));
    EXPECT_TRUE(out == data);
    data = pseudoRandom(512 * 1024 * 3 + 1);   // several growth steps
    EXPECT_EQ((int)data.size(), gzipFile(data, &out));
    EXPECT_TRUE(out == data);
    // For files, 0 means valid but empty content, distinct from the -1 of a failure.
    EXPECT_EQ(0, gzipFile("", &out));
}

// A gzip file is read as zlib's own gzip reader reads it: every member in
// turn, bytes after a member that start no new one (the zero padding some
// writers and tape tools leave) are not part of the file's content, and a
// file that does not start as gzip is its own content.
TEST_F(CompressedFiles, GZipFileMembersAndWhatFollowsThem)
{
    const std::string a = pseudoRandom(3000), b = pseudoRandom(5000);
    struct Case
    {
        // A length of -1 marks a case that must fail; its content is then not compared.
        const char* what;
        std::string file;
        int length;
        std::string content;
    };
    // The 40 bytes kept of the second member go past the 10-byte gzip header, so it counts as a
    // started member, not as padding, and the whole read fails even though the first member is
    // intact.
    const Case cases[] = {
        {"two members", deflateBytes(a, 31) + deflateBytes(b, 31), (int)(a.size() + b.size()), a + b},
        {"zero padding", deflateBytes(a, 31) + std::string(512, '\0'), (int)a.size(), a},
        {"a member, then padding", deflateBytes(a, 31) + deflateBytes(b, 31) + std::string(7, '\0'),
         (int)(a.size() + b.size()), a + b},
        {"a second member cut short", deflateBytes(a, 31) + deflateBytes(b, 31).substr(0, 40), -1, ""},
        {"a plain file", a, (int)a.size(), a},
        {"a zlib stream, not gzip", deflateBytes(a, 15), (int)deflateBytes(a, 15).size(), deflateBytes(a, 15)},
        {"one byte", "x", 1, "x"},
    };
    for (const Case& c : cases) {
        // Written directly because gzipFile would compress the bytes once more.
        dir.write("t.gz", c.file);
        unsigned char* buf = (unsigned char*)1;
        const int n = ZipUtils::ccInflateGZipFile(dir.file("t.gz").c_str(), &buf);
        EXPECT_EQ(c.length, n) << c.what;
        if (n >= 0) {
            EXPECT_TRUE(std::string((char*)buf, n) == c.content) << c.what;
        }
        free(buf);
    }
}

TEST_F(CompressedFiles, GZipFileErrors)
{
    EXPECT_EQ(-1, gzipFile(pseudoRandom(100000), nullptr, true));
    unsigned char* buf = (unsigned char*)1;
    EXPECT_EQ(-1, ZipUtils::ccInflateGZipFile(dir.file("missing.gz").c_str(), &buf));
    EXPECT_EQ(nullptr, buf);
}

TEST_F(CompressedFiles, CCZFiles)
{
    std::string payload = pseudoRandom(5000), out;
    std::string stream = deflateBytes(payload);
    EXPECT_EQ(5000, ccz(cczFile(payload, 0, 2, 5000, stream), &out));
    EXPECT_TRUE(out == payload);

    LogCapture log;
    // The 10-byte case passes its length explicitly, as a plain literal would end at the first
    // zero byte. The absurd length, 4294967280, does not fit the int that the inflater returns.
    struct { const char* what; std::string file; } bad[] = {
        {"version 3", cczFile(payload, 0, 3, 5000, stream)},
        {"compression 1", cczFile(payload, 1, 0, 5000, stream)},
        {"10 bytes", std::string("CCZ!\0\0\0\0\0\0", 10)},
        {"empty", ""},
        {"signature", "CCY!" + cczFile(payload, 0, 0, 5000, stream).substr(4)},
        // The header promises more than the stream holds: the tail would be
        // undefined memory.
        {"longer header", cczFile(payload, 0, 0, 6000, stream)},
        {"shorter header", cczFile(payload, 0, 0, 4000, stream)},
        {"truncated stream", cczFile(payload, 0, 0, 5000, stream.substr(0, stream.size() / 2))},
        {"absurd length", cczFile(payload, 0, 0, 0xFFFFFFF0u, stream)},
    };
    for (auto& c : bad) {
        // Cleared per case, so the count below proves that each bad file logs exactly one line.
        log.clear();
        EXPECT_EQ(-1, ccz(c.file)) << c.what;
        EXPECT_EQ(1u, log.count()) << c.what;
    }
}

TEST_F(CompressedFiles, CCZGoesThroughTheFileUtilities)
{
    // Reverses the fixture's SetUp, so the missing file is looked up with notification on.
    CCFileUtils::setPopupNotify(true);
    LogCapture log;
    unsigned char* buf = NULL;
    EXPECT_EQ(-1, ZipUtils::ccInflateCCZFile(dir.file("missing.ccz").c_str(), &buf));
    EXPECT_TRUE(log.contains("Get data from file(" + dir.file("missing.ccz") + ") failed!"));
}

TEST(ZipUtilsDeathTest, NullOutAsserts)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ZipUtils::ccInflateCCZFile("x.ccz", NULL), "out");
    EXPECT_DEATH(ZipUtils::ccInflateGZipFile("x.gz", NULL), "out");
}
