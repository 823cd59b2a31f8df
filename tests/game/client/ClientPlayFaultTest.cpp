// The real client playing while the disk fails at random: from its start,
// every reading call below the folder the game loads its play files from
// (open, read, pread, fstat, stat) fails now and then with EIO, EINTR,
// EMFILE, ENFILE or EACCES, or reads short (the interposer armed from the
// client's environment), and the game, once it runs, loads a TrueType font,
// a PNG, WAV and Ogg effects and Ogg music again and again. The client plays
// every frame and ends as asked, each failure says why with its error, and
// no failed read is called a damaged file. On both interpreters.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClientEndCommon.h"
#include "ClientLeakCheck.h"
#include "ClientSpawn.h"
#include "ImageFixtures.h"
#include "SoundFixtures.h"
#include "TempDir.h"

namespace client_play_faults {

const char* const kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const int kFrames = 150;

// From its fifth frame the game loads each play file anew every frame (the
// texture and the effects dropped from their caches first, the label in one
// of five copies of the font in turn, the music started again every tenth
// frame), and counts the frames it played.
const char kMain[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local P = PLAY
local function record(line)
    local f = assert(io.open(W .. "record.txt", "a"))
    f:write(line, "\n")
    f:close()
end
local director = CCDirector:sharedDirector()
local scene = CCScene:create()
director:runWithScene(scene)
local audio = SimpleAudioEngine:sharedEngine()
local frames, loads = 0, 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames < 5 then
        return
    end
    loads = loads + 1
    local label = CCLabelTTF:create("iiii", P .. "/font" .. (loads % 5) .. ".ttf", 20)
    scene:addChild(label)
    label:removeFromParentAndCleanup(true)
    local cache = CCTextureCache:sharedTextureCache()
    cache:removeTextureForKey(P .. "/img.png")
    cache:addImage(P .. "/img.png")
    for _, effect in ipairs({P .. "/effect.wav", P .. "/effect.ogg"}) do
        audio:unloadEffect(effect)
        audio:stopEffect(audio:playEffect(effect))
    end
    if loads % 10 == 1 then
        audio:playBackgroundMusic(P .. "/music.ogg", true)
    end
end, 0, false)
function __G__APPLICATION_WILL_GAME_OVER()
    record("game over after " .. loads .. " loads")
end
)LUA";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace client_play_faults

using namespace client_play_faults;

TEST(ClientPlayFaults, TheGamePlaysOnUnderRandomFaultsAndEachFailureSaysWhy)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer opens files of its own while it writes a report,
    // through the interposer it instruments, and waits there on the lock the
    // report holds: the client would hang rather than report.
    GTEST_SKIP() << "the fault interposer is not run under the thread sanitizer";
#elif !defined(TARVEX_INTERPOSER_PRELOAD)
    GTEST_SKIP() << "built without the fault interposer";
#else
    if (!std::filesystem::exists(kFontSource)) {
        GTEST_SKIP() << "no " << kFontSource;
    }
    for (const client_end::Client& client : client_end::clients()) {
        for (const char* seed : {"1", "2"}) {
            SCOPED_TRACE(std::string(client.name) + " seed " + seed);
            TempDir bundle;
            TempDir writable;
            const std::string play = bundle.file("play");
            std::filesystem::create_directories(play);
            for (int i = 0; i < 5; ++i) {
                std::filesystem::copy_file(kFontSource, play + "/font" + std::to_string(i) + ".ttf");
            }
            PngFixture png;
            png.width = 3;
            png.height = 2;
            png.rows.assign(3 * 2 * 3, 200);
            bundle.write("play/img.png", makePng(png));
            ASSERT_TRUE(writeSquareWave(play + "/effect.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000));
            ASSERT_TRUE(writeSquareWave(play + "/effect.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4000));
            ASSERT_TRUE(writeSquareWave(play + "/music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 40000));
            std::filesystem::create_directories(bundle.file("sdata"));
            // (A long string of Lua's: the folder may hold any character.)
            bundle.write("sdata/main.lua", "PLAY = [==[" + play + "]==]\n" + kMain);
            const std::string log = writable.file("client.log");
            const client_spawn::Variables variables = {
                {"LSAN_OPTIONS", clientLeakOptions()},
                {"LD_PRELOAD", TARVEX_INTERPOSER_PRELOAD},
                {"TARVEX_FAULT_RANDOM", std::string(seed) + " 6 0 " + play},
            };
            int error = 0;
            const pid_t pid = client_spawn::spawnClient(
                {client.path, "--root", bundle.path(), "--writable", writable.path(), "--frames",
                 std::to_string(kFrames)},
                variables, log, &error);
            ASSERT_GT(pid, 0) << strerror(error);
            int status = 0;
            ASSERT_EQ(pid, waitpid(pid, &status, 0));
            const std::string out = readFile(log);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
            // Every frame was played, the game ended as asked (the scheduled
            // function runs from the second frame, loads from its fifth run).
            EXPECT_EQ("game over after " + std::to_string(kFrames - 5) + " loads\n",
                      readFile(writable.file("record.txt")))
                << out;
            // The faults reached the libraries' reads, and each said why.
            const size_t failures = countOf(out, "cannot read") + countOf(out, "Could not read") +
                                    countOf(out, "could not read") + countOf(out, "Could not open");
            EXPECT_GT(failures, 0u) << out;
            std::printf("%s seed %s: %zu failures said\n", client.name, seed, failures);
            // A failed read is never a damaged file.
            for (const char* damage : {"damaged", "not appear to be an Ogg", "No 'data'", "not an Ogg",
                                       "cannot decode", "cannot read header"}) {
                EXPECT_EQ(0u, countOf(out, damage)) << damage << "\n" << out;
            }
        }
    }
#endif
}
