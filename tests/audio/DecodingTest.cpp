/*
 * Checks the decoding of sound files into raw OpenAL data and the lookup of resource paths. Each
 * decoding test writes its files into a temporary folder, decodes them through one helper and
 * compares format, rate and byte count. PCM files and Ogg files take different decoders, chosen by
 * the path alone, and failures are recognised by a null pointer, a size of 0 and a log line.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>

#include "AudioTestFiles.h"
#include "CCFileUtils.h"
#include "CDOpenALSupport.h"
#include "CDUtilities.h"
#include "LogCapture.h"
#include "TempDir.h"

using namespace audio;

namespace {

// Owns the decoded block, which is released with free(), so it is passed by reference and must not
// be copied. The fields start at -1 so that a value the decoder failed to write is not mistaken
// for a result; the failure tests expect a size of 0, not -1.
struct Decoded
{
    void* data = nullptr;
    ALsizei size = -1;
    ALenum format = -1;
    ALsizei rate = -1;
    ~Decoded() { std::free(data); }
};

void decode(const std::string& path, Decoded& d)
{
    d.data = CDGetOpenALAudioData(path.c_str(), &d.size, &d.format, &d.rate);
}

struct PcmCase
{
    const char* name;
    int sfFormat;
    int channels;
    int rate;
    ALenum format;
    // Channels times bytes per sample: 16-bit stereo is 2 * 2 = 4, so the 1000 frames of the test
    // must give 4000 bytes.
    int bytesPerFrame;
};

class PcmDecodingTest : public ::testing::TestWithParam<PcmCase>
{
};

TEST_P(PcmDecodingTest, GivesFormatRateAndEveryByte)
{
    const PcmCase& c = GetParam();
    TempDir dir;
    const int frames = 1000;
    ASSERT_TRUE(writeSoundFile(dir.file(c.name), c.sfFormat, c.channels, c.rate, frames));
    Decoded d;
    decode(dir.file(c.name), d);
    ASSERT_NE(nullptr, d.data);
    EXPECT_EQ(c.format, d.format);
    EXPECT_EQ(c.rate, d.rate);
    EXPECT_EQ(frames * c.bytesPerFrame, d.size);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, PcmDecodingTest,
    ::testing::Values(
        PcmCase{"m16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, AL_FORMAT_MONO16, 2},
        PcmCase{"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 32000, AL_FORMAT_STEREO16, 4},
        PcmCase{"m8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 11025, AL_FORMAT_MONO8, 1},
        PcmCase{"s8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 22050, AL_FORMAT_STEREO8, 2},
        PcmCase{"le16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 2, 8000,
                AL_FORMAT_STEREO16, 4},
        PcmCase{"s8.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_S8, 1, 8000, AL_FORMAT_MONO8, 1}),
    [](const ::testing::TestParamInfo<PcmCase>& info) {
        // Test names may hold only letters, digits and underscores, so "s8.wav" becomes "s8_wav".
        // Keeping the extension separates it from "s8.caf", as the names must be unique.
        std::string n = info.param.name;
        for (char& ch : n) if (ch == '.') ch = '_';
        return n;
    });

TEST(PcmDecoding, SignedEightBitBecomesUnsigned)
{
    // OpenAL's 8-bit samples are unsigned; the tone starts at 0 (silence).
    TempDir dir;
    // Silence is 0 in signed samples but 0x80 in unsigned ones. Without the conversion the first
    // CAF byte would be 0x00; the WAV file is unsigned already and serves as the comparison.
    ASSERT_TRUE(writeSoundFile(dir.file("s8.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_S8, 1, 8000, 10));
    ASSERT_TRUE(writeSoundFile(dir.file("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 10));
    Decoded s, u;
    decode(dir.file("s8.caf"), s);
    decode(dir.file("u8.wav"), u);
    ASSERT_NE(nullptr, s.data);
    ASSERT_NE(nullptr, u.data);
    EXPECT_EQ(0x80, static_cast<unsigned char*>(s.data)[0]);
    EXPECT_EQ(0x80, static_cast<unsigned char*>(u.data)[0]);
}

TEST(PcmDecoding, RefusedFormatsGiveNullAndALogLine)
{
    struct Reject
    {
        const char* name;
        int sfFormat;
        int channels;
    } rejects[] = {
        {"big.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1},
        {"big.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1},   // CAF's own order is big-endian
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3},
    };
    TempDir dir;
    for (const Reject& r : rejects) {
        // Asserting the write first makes sure that a null result means a refused format and not a
        // file that was never there.
        ASSERT_TRUE(writeSoundFile(dir.file(r.name), r.sfFormat, r.channels, 8000, 100)) << r.name;
        // A new capture for each file, so a line logged for an earlier one cannot satisfy the
        // check.
        LogCapture log;
        Decoded d;
        decode(dir.file(r.name), d);
        EXPECT_EQ(nullptr, d.data) << r.name;
        EXPECT_EQ(0, d.size) << r.name;
        EXPECT_TRUE(log.contains("Unsupported sound format")) << r.name;
    }
}

TEST(OggDecoding, ChannelsGiveTheFormatAndEveryFrameIsDecoded)
{
    TempDir dir;
    ASSERT_TRUE(writeOggFile(dir.file("mono.ogg"), 1, 22050, 4000));
    ASSERT_TRUE(writeOggFile(dir.file("stereo.ogg"), 2, 44100, 4000));
    Decoded m, s;
    decode(dir.file("mono.ogg"), m);
    decode(dir.file("stereo.ogg"), s);
    ASSERT_NE(nullptr, m.data);
    ASSERT_NE(nullptr, s.data);
    EXPECT_EQ(AL_FORMAT_MONO16, m.format);
    EXPECT_EQ(22050, m.rate);
    // Ogg audio always comes out as 16-bit samples, two bytes for mono and four for stereo. The
    // sizes must match exactly: the encoder's last block reaches past frame 4000, and that padding
    // must not be returned.
    EXPECT_EQ(4000 * 2, m.size);
    EXPECT_EQ(AL_FORMAT_STEREO16, s.format);
    EXPECT_EQ(44100, s.rate);
    EXPECT_EQ(4000 * 4, s.size);
}

TEST(OggDecoding, ExtensionChoosesTheDecoder)
{
    EXPECT_TRUE(CDIsOggPath("a/b.ogg"));
    EXPECT_TRUE(CDIsOggPath("a/b.OGG"));
    EXPECT_TRUE(CDIsOggPath("a/b.Ogg"));
    // The dot belongs to the folder, so the file itself has no extension, and a path without one
    // is treated as Ogg. The comparison ignores case.
    EXPECT_TRUE(CDIsOggPath("a.d/music"));
    EXPECT_FALSE(CDIsOggPath("a/b.wav"));
    EXPECT_FALSE(CDIsOggPath("a/b.caf"));

    TempDir dir;
    for (const char* name : {"upper.OGG", "lower.ogg", "noextension"}) {
        ASSERT_TRUE(writeOggFile(dir.file(name), 1, 8000, 800));
        Decoded d;
        decode(dir.file(name), d);
        EXPECT_NE(nullptr, d.data) << name;
        EXPECT_EQ(AL_FORMAT_MONO16, d.format) << name;
    }
}

TEST(OggDecoding, MissingOrForeignFilesFailWithALogLineAndTheProcessGoesOn)
{
    TempDir dir;
    // Without an extension this valid WAV goes to the Ogg decoder by the path rule, and the
    // content is not used to pick another one.
    ASSERT_TRUE(writeSoundFile(dir.file("wave"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 100));
    dir.write("junk.ogg", std::string(5000, 'x'));
    struct Case
    {
        std::string path;
        const char* line;
    } cases[] = {
        {dir.file("missing.ogg"), "Could not open ogg file"},
        {dir.file("wave"), "Input does not appear to be an Ogg bitstream"},   // WAV without extension
        {dir.file("junk.ogg"), "Input does not appear to be an Ogg bitstream"},
        {dir.file("missing.wav"), "Could not open sound file"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Decoded d;
        decode(c.path, d);
        EXPECT_EQ(nullptr, d.data) << c.path;
        EXPECT_EQ(0, d.size) << c.path;
        EXPECT_TRUE(log.contains(c.line)) << c.path;
    }
}

TEST(OggDecoding, ATruncatedFileGivesWhatItHolds)
{
    TempDir dir;
    ASSERT_TRUE(writeOggFile(dir.file("whole.ogg"), 1, 8000, 16000));
    std::string bytes = dir.read("whole.ogg");
    // Half of the bytes are kept, so the stream breaks off without its end page. How much can be
    // decoded depends on where the cut falls, hence the upper bound of 32000 bytes and no exact
    // size.
    dir.write("cut.ogg", bytes.substr(0, bytes.size() / 2));
    Decoded d;
    decode(dir.file("cut.ogg"), d);
    // Whatever was decodable, and never more than the whole.
    EXPECT_LE(d.size, 16000 * 2);
    // Data and size must agree: either both are there or neither. A null pointer with the size
    // still at -1 would fail here too.
    EXPECT_EQ(d.data == nullptr, d.size == 0);
}

class PathRuleTest : public ::testing::Test
{
protected:
    void SetUp() override { engine2d::CCFileUtils::setResourceRoot(m_root.path().c_str()); }
    // The resource root is global, so it is cleared before the temporary folder behind it
    // disappears.
    void TearDown() override { engine2d::CCFileUtils::setResourceRoot(NULL); }
    TempDir m_root;
};

TEST_F(PathRuleTest, FindsResourcesBelowTheRootAndLeavesOthersAlone)
{
    // Only the existence of these files matters, not their content; nothing is decoded here.
    m_root.write("sounds/hit.wav", "x");
    m_root.write("top.ogg", "x");
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"sounds/hit.wav", m_root.file("sounds/hit.wav")},
        {"sounds//hit.wav", m_root.file("sounds/hit.wav")},
        {"top.ogg", m_root.file("top.ogg")},
        {"sounds/miss.wav", "sounds/miss.wav"},
        {"sounds", "sounds"},   // a folder is no resource
        {"/abs/olute.wav", "/abs/olute.wav"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, CDUtilities::fullPathFromRelativePath(c.in.c_str())) << c.in;
    }
    // A null path is accepted and gives an empty string.
    EXPECT_EQ("", CDUtilities::fullPathFromRelativePath(NULL));
}

} // namespace
