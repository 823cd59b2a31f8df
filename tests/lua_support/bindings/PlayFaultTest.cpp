// A game that plays while the disk fails at random: after start-up, every
// reading call below the game's folder (open, read, pread, fstat, stat) fails
// now and then with EIO, EINTR, EMFILE, ENFILE or EACCES, or reads short,
// while the scripts load what the libraries read (a TrueType font, a PNG, WAV
// and Ogg effects, WAV music) again and again. Nothing crashes, a load that
// comes out otherwise than without faults says why in a line, and once the
// disk is well again every load gives what it gave before: no failure is
// remembered. Run in a helper process with the fault interposer preloaded,
// on each interpreter the Lua tests are built for.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "CCFileUtils.h"
#include "CCTextureCache.h"
#include "HelperRun.h"
#include "ImageFixtures.h"
#include "InterposerControl.h"
#include "LogCapture.h"
#include "SimpleAudioEngine.h"
#include "platform/linux/CCTextRenderer.h"
#include "SoundFixtures.h"
#include "TempDir.h"

namespace {

const char* const kSeedVariable = "TARVEX_PLAY_FAULT_SEED";
const char* const kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const int kRounds = 150;

struct Load
{
    const char* name;
    const char* chunk; // returns a string
};

// Each load starts from nothing kept: the texture and the effect are
// dropped from their caches first, the glyphs between rounds, and the label
// takes one of nine copies of its font in turn (each first opened while the
// faults go on).
const Load kLoads[] = {
    {"label", "return tostring(CCLabelTTF:create('iiiiiiiiii', FONTS[ROUND % 9], 20):getContentSize().width)"},
    {"texture",
     "local c = CCTextureCache:sharedTextureCache(); c:removeTextureForKey(IMG)\n"
     "local t = c:addImage(IMG); return t and (t:getPixelsWide() .. 'x' .. t:getPixelsHigh()) or 'none'"},
    {"wav effect",
     "local a = SimpleAudioEngine:sharedEngine(); a:unloadEffect(WAV)\n"
     "local id = a:playEffect(WAV); a:stopEffect(id); return tostring(id ~= 267312043)"},
    {"ogg effect",
     "local a = SimpleAudioEngine:sharedEngine(); a:unloadEffect(OGG)\n"
     "local id = a:playEffect(OGG); a:stopEffect(id); return tostring(id ~= 267312043)"},
    {"music",
     "local a = SimpleAudioEngine:sharedEngine(); a:playBackgroundMusic(MUSIC, true)\n"
     "local playing = a:isBackgroundMusicPlaying(); a:stopBackgroundMusic(); return tostring(playing)"},
};

} // namespace

TEST(PlayFaults, HelperPlaysUnderRandomFaults)
{
    const char* seedText = getenv(kSeedVariable);
    if (!seedText) {
        GTEST_SKIP() << "run by PlayFaults.LoadsUnderRandomFaultsSayWhyAndAreNotRemembered";
    }
    ASSERT_TRUE(interposer::present());
    TempDir dir;
    std::string fonts = "FONTS = {";
    for (int i = 0; i < 9; ++i) {
        const std::string name = "font" + std::to_string(i) + ".ttf";
        std::filesystem::copy_file(kFontSource, dir.file(name));
        fonts += "[" + std::to_string(i) + "] = '" + dir.file(name) + "', ";
    }
    fonts += "}; ROUND = 0";
    PngFixture png;
    png.width = 3;
    png.height = 2;
    png.rows.assign(3 * 2 * 3, 200);
    dir.write("img.png", makePng(png));
    ASSERT_TRUE(writeSquareWave(dir.file("effect.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000));
    ASSERT_TRUE(writeSquareWave(dir.file("effect.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4000));
    ASSERT_TRUE(writeSquareWave(dir.file("music.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000));
    {
        BindingTestHost host;
        ASSERT_EQ("", host.run(fonts));
        ASSERT_EQ("", host.run("bindtest.gl(); IMG = '" + dir.file("img.png") +
                               "'; WAV = '" + dir.file("effect.wav") + "'; OGG = '" + dir.file("effect.ogg") +
                               "'; MUSIC = '" + dir.file("music.wav") + "'"));
        auto load = [&](const Load& l) { return runForText(host.state(), l.chunk); };
        std::vector<std::string> expected;
        for (const Load& l : kLoads) {
            expected.push_back(load(l));
            ASSERT_EQ(std::string::npos, expected.back().find("failed")) << l.name << ": " << expected.back();
        }
        // The game has started: the faults begin.
        LogCapture log;
        interposer::armRandom(dir.path(), strtoul(seedText, NULL, 10), 6, 0);
        const size_t loads = sizeof(kLoads) / sizeof(kLoads[0]);
        std::vector<long> differing(loads, 0);
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < loads; ++i) {
                const size_t linesBefore = log.count();
                const std::string got = load(kLoads[i]);
                if (got != expected[i]) {
                    ++differing[i];
                    EXPECT_GT(log.count(), linesBefore)
                        << kLoads[i].name << " gave " << got << " instead of " << expected[i]
                        << " without a line; the last line before: "
                        << (linesBefore > 0 ? log.lines()[linesBefore - 1] : std::string("(none)"));
                }
            }
            host.run("bindtest.frame(); ROUND = " + std::to_string(round + 1));
            engine2d::CCTextRenderer::purgeGlyphCache();
        }
        const long hits = interposer::randomHits();
        interposer::disarm();
        engine2d::CCTextRenderer::purgeGlyphCache();
        // The disk is well again: everything loads as before the faults.
        for (size_t i = 0; i < loads; ++i) {
            EXPECT_EQ(expected[i], load(kLoads[i])) << kLoads[i].name << " after the faults";
        }
        EXPECT_TRUE(host.runner().errors().empty()) << host.runner().errorText();
        std::printf("RESULT rounds=%d faults=%ld", kRounds, hits);
        for (size_t i = 0; i < loads; ++i) {
            std::printf(" %ld", differing[i]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    audio::SimpleAudioEngine::end();
    engine2d::CCTextureCache::purgeSharedTextureCache();
}

TEST(PlayFaults, LoadsUnderRandomFaultsSayWhyAndAreNotRemembered)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    if (!std::filesystem::exists(kFontSource)) {
        GTEST_SKIP() << "no " << kFontSource;
    }
    const size_t loads = sizeof(kLoads) / sizeof(kLoads[0]);
    std::vector<long> differingInAll(loads, 0);
    for (const char* seed : {"1", "2", "3", "4"}) {
        const std::string out = runHelperTest(
            "PlayFaults.HelperPlaysUnderRandomFaults",
            {std::string(kSeedVariable) + "=" + seed, std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD,
             "ALSOFT_DRIVERS=null"},
            "RESULT ");
        const size_t at = out.find("RESULT ");
        ASSERT_NE(std::string::npos, at) << out;
        long rounds = 0, faults = 0;
        int used = 0;
        ASSERT_EQ(2, std::sscanf(out.c_str() + at, "RESULT rounds=%ld faults=%ld%n", &rounds, &faults, &used)) << out;
        std::printf("seed %s: %ld faults injected; loads that came out otherwise:", seed, faults);
        const char* p = out.c_str() + at + used;
        for (size_t i = 0; i < loads; ++i) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            ASSERT_NE(p, end) << out;
            p = end;
            differingInAll[i] += n;
            std::printf(" %s %ld", kLoads[i].name, n);
        }
        std::printf("\n");
        EXPECT_GT(faults, 0) << out;
    }
    // The faults reached every library's reads: each load failed at times.
    for (size_t i = 0; i < loads; ++i) {
        EXPECT_GT(differingInAll[i], 0) << kLoads[i].name;
    }
#endif
}
