/*
 * Builds version-2 PVR files in memory, byte by byte, and checks how they are unpacked, refused
 * and turned into textures. Level counts and lengths are read straight from CCTexturePVR, which
 * needs no drawing. The other tests write the bytes below the resource root, load them through the
 * texture cache and then look at filters, pixel formats or drawn pixels. Since header and payload
 * are set separately, a file can be made to lie about its type, tag or length.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "CCTexturePVR.h"
#include "LogCapture.h"
#include "TextureTestFixture.h"

using namespace engine2d;

namespace {

// A version-2 PVR file: the 52-byte header and payload.
std::string pvrFile(unsigned type, unsigned w, unsigned h, const std::string& payload, unsigned alphaMask = 0,
                    int dataLength = -1, unsigned tag = 0x21525650)
{
    // Thirteen fields of 4 bytes make the 52 bytes, with height before width. A negative
    // dataLength stands for the true payload size; any other value is written as it is, even if it
    // does not match.
    unsigned fields[13] = {52, h, w, 0, type, dataLength < 0 ? (unsigned)payload.size() : (unsigned)dataLength,
                           0, 0, 0, 0, alphaMask, tag, 1};
    std::string s;
    for (unsigned f : fields) {
        // The lowest byte goes first, whatever the byte order of the machine: 52 becomes 0x34, 0,
        // 0, 0.
        for (int i = 0; i < 4; i++) s += (char)((f >> (8 * i)) & 0xFF);
    }
    return s + payload;
}

std::string rgba(int pixels, unsigned char r, unsigned char g, unsigned char b)
{
    std::string s;
    for (int i = 0; i < pixels; i++) s += std::string{(char)r, (char)g, (char)b, (char)255};
    return s;
}

class TexturePVRTest : public TextureTest
{
protected:
    CCTexture2D* load(const std::string& name, const std::string& bytes)
    {
        root.write(name, bytes);
        return CCTextureCache::sharedTextureCache()->addImage(name.c_str());
    }
    unsigned levels(const std::string& bytes, std::vector<unsigned>* lengths = nullptr)
    {
        CCTexturePVR* pvr = new CCTexturePVR();
        // Unpacking takes a pointer to writable bytes, so it gets a copy and the caller's string
        // stays as it was.
        std::string copy = bytes;
        bool ok = pvr->unpackPVRData((unsigned char*)&copy[0], (unsigned)copy.size());
        // A refused file counts as 0 levels, which lets the tests check refusal and level count
        // with one number.
        unsigned n = ok ? pvr->getNumberOfMipmaps() : 0;
        for (unsigned i = 0; lengths && i < n; i++) lengths->push_back(pvr->getMipmap(i).len);
        pvr->release();
        return n;
    }
};

TEST_F(TexturePVRTest, PVRTC4ChainKeepsTwoBlocksPerSide)
{
    std::vector<unsigned> lengths;
    EXPECT_EQ(9u, levels(pvrFile(0x19, 256, 256, std::string(43776, 0)), &lengths));
    // At 4 bits a pixel, 256 x 256 takes 32768 bytes and each halving a quarter of that, down to
    // 32 at 8 x 8. The sizes 4, 2 and 1 stay at 32, two by two blocks of 8 bytes. The nine lengths
    // add up to the payload of 43776.
    EXPECT_EQ(std::vector<unsigned>({32768, 8192, 2048, 512, 128, 32, 32, 32, 32}), lengths);
    lengths.clear();
    // A last level cut short keeps the shorter length.
    EXPECT_EQ(2u, levels(pvrFile(0x19, 256, 256, std::string(32768 + 100, 0)), &lengths));
    // The second level would need 8192 bytes, but only 100 are left after the first.
    EXPECT_EQ(100u, lengths[1]);
}

TEST_F(TexturePVRTest, BadFilesAreRefused)
{
    LogCapture log;
    EXPECT_EQ(0u, levels(pvrFile(0x12, 2, 2, rgba(4, 1, 1, 1), 0, -1, 0x12345678))); // tag
    EXPECT_EQ(0u, levels(pvrFile(0x14, 2, 2, rgba(4, 1, 1, 1))));                     // type
    // A header promising more data than the file holds.
    EXPECT_EQ(0u, levels(pvrFile(0x12, 2, 2, rgba(4, 1, 1, 1), 0, 1000)));
    // Sixteen levels: 32768 x 1 halves fifteen times.
    std::string payload;
    // The widths from 32768 down to 1 add up to 65535 bytes, so the payload is complete and the
    // number of levels is the reason for refusal.
    for (unsigned w = 32768; w >= 1; w /= 2) payload += std::string(w, 0);
    EXPECT_EQ(0u, levels(pvrFile(0x1B, 32768, 1, payload)));
    EXPECT_EQ(nullptr, load("bad.pvr", pvrFile(0x12, 2, 2, rgba(4, 1, 1, 1), 0, 1000)));
    // Three bytes are less than a header, so the size has to be checked before any field is read.
    EXPECT_EQ(nullptr, load("short.pvr", "PVR"));
}

TEST_F(TexturePVRTest, UncompressedNonSquareChainKeepsEveryLevel)
{
    // 4 x 1, 2 x 1, 1 x 1: levels are exactly their pixels.
    std::vector<unsigned> lengths;
    // The levels have 4 + 2 + 1 = 7 pixels of 4 bytes each, which gives 16, 8 and 4 bytes.
    EXPECT_EQ(3u, levels(pvrFile(0x12, 4, 1, rgba(7, 1, 1, 1)), &lengths));
    EXPECT_EQ(std::vector<unsigned>({16, 8, 4}), lengths);
    CCTexture2D* t = load("chain.pvr", pvrFile(0x12, 4, 1, rgba(4, 255, 0, 0) + rgba(3, 255, 0, 0)));
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->hasMipmaps());
    EXPECT_FALSE(t->hasPremultipliedAlpha());
    GLint minFilter = 0;
    // The query below reads the texture that is bound at the moment, so this one has to be bound
    // first.
    ccGLBindTexture2D(t->getName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(GL_LINEAR_MIPMAP_NEAREST, minFilter);
    t->drawInRect(CCRect(0, 0, 2, 2)); // minified: samples the small levels
    EXPECT_TRUE(colorNear(pixel(1, 1), kRed, 1));
}

TEST_F(TexturePVRTest, SingleLevelsAndFormats)
{
    CCTexture2D* t = load("one.pvr", pvrFile(0x12, 2, 2, rgba(4, 0, 255, 0), 0xFF));
    ASSERT_NE(nullptr, t);
    EXPECT_FALSE(t->hasMipmaps());
    EXPECT_EQ(kCCTexture2DPixelFormat_RGBA8888, t->getPixelFormat());
    GLint minFilter = 0;
    ccGLBindTexture2D(t->getName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    // With a single level a mipmap filter would leave the texture incomplete in GL, so the plain
    // linear one is expected.
    EXPECT_EQ(GL_LINEAR, minFilter);
    t->drawInRect(CCRect(0, 0, 8, 8));
    EXPECT_TRUE(colorNear(pixel(4, 4), kGreen, 0));

    // BGRA bytes: blue, green, red, alpha.
    CCTexture2D* bgra = load("bgra.pvr", pvrFile(0x1A, 1, 1, std::string{0, 0, (char)255, (char)255}));
    ASSERT_NE(nullptr, bgra);
    bgra->drawInRect(CCRect(10, 10, 4, 4));
    EXPECT_TRUE(colorNear(pixel(12, 12), kRed, 0));

    // The two bytes form 0xF800 with the low byte first: the top five bits set, which is full red
    // in 565.
    CCTexture2D* rgb565 = load("c.pvr", pvrFile(0x13, 1, 1, std::string{0, (char)0xF8}));
    ASSERT_NE(nullptr, rgb565);
    EXPECT_EQ(kCCTexture2DPixelFormat_RGB565, rgb565->getPixelFormat());
}

TEST_F(TexturePVRTest, PVRTCFailsCleanlyWithoutGLSupport)
{
    if (CCConfiguration::sharedConfiguration()->supportsPVRTC()) GTEST_SKIP();
    LogCapture log;
    // 8 x 8 pixels at 4 bits are exactly 32 bytes, so the file itself is sound and only the
    // missing GL support can stop it.
    EXPECT_EQ(nullptr, load("c.pvr", pvrFile(0x19, 8, 8, std::string(32, 0))));
    EXPECT_TRUE(log.contains("PVRTC"));
}

TEST_F(TexturePVRTest, GzipWrappedFilesAreInflatedFirst)
{
    std::string plain = pvrFile(0x12, 1, 1, rgba(1, 0, 0, 255));
    std::string path = root.file("z.pvr.gz");
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, plain.data(), (unsigned)plain.size());
    gzclose(gz);
    CCTexture2D* t = CCTextureCache::sharedTextureCache()->addImage("z.pvr.gz");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1u, t->getPixelsWide());
}

TEST_F(TexturePVRTest, LoadingKeepsTheStateCacheTruthful)
{
    GLuint other = 0;
    glGenTextures(1, &other);
    ccGLBindTexture2D(other);
    ASSERT_NE(nullptr, load("s.pvr", pvrFile(0x12, 1, 1, rgba(1, 1, 1, 1))));
    // Loading bound another texture in between. Had the state cache not noticed, it would take
    // this bind for a repeat and skip it.
    ccGLBindTexture2D(other);
    GLint bound = 0;
    // Asks GL itself, because the state cache is the thing being tested.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLint)other, bound);
    ccGLDeleteTexture(other);
}

} // namespace
