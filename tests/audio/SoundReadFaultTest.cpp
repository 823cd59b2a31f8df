#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AudioTestFiles.h"
#include "CDAudioPlayer.h"
#include "CDOpenALSupport.h"
#include "FaultCaseRun.h"
#include "InterposerControl.h"
#include "LoopbackDevice.h"
#include "TempDir.h"

using namespace audio;

// Sounds and music whose reads the disk fails while the game plays: the
// decoders read through the client's calls, so a failed read is said as one
// (with its errno, never as a damaged file), an interrupted one is tried
// again, the next load reads the file anew, and playing music stops with its
// line rather than start again from its top. Each case runs in a helper
// process of its own with the fault interposer in LD_PRELOAD.

namespace {

const char* const kCaseVariable = "TARVEX_SOUND_FAULT_CASE";
const char* const kRootVariable = "TARVEX_SOUND_FAULT_ROOT";

// Loads an effect; "loaded" or "failed".
const char* loadEffect(const std::string& path)
{
    ALsizei size = 0, rate = 0;
    ALenum format = 0;
    void* data = CDGetOpenALAudioData(path.c_str(), &size, &format, &rate);
    free(data);
    return data != NULL && size > 0 ? "loaded" : "failed";
}

// The pread calls a clean load of the effect makes.
long preadsOfALoad(const std::string& root, const std::string& path)
{
    interposer::arm(root, "pread", 0, 0);
    loadEffect(path);
    const long n = interposer::calls("pread");
    interposer::disarm();
    return n;
}

void runCase(const std::string& name, const std::string& root)
{
    const std::string wav = root + "/effect.wav";
    const std::string ogg = root + "/effect.ogg";
    writeSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 20000);
    writeOggFile(ogg, 1, 8000, 20000);
    struct EffectCase
    {
        const char* name;
        const char* file;
        const char* kind;
        long n; // 0: the last pread of a clean load
        int fault;
    };
    static const EffectCase kEffects[] = {
        {"wav-header-read-fails", "effect.wav", "pread", 1, EIO},
        {"wav-last-read-fails", "effect.wav", "pread", 0, EIO},
        {"wav-fstat-fails", "effect.wav", "fstat", 1, EIO},
        {"wav-read-interrupted", "effect.wav", "pread", 1, EINTR},
        {"wav-fstat-interrupted", "effect.wav", "fstat", 1, EINTR},
        {"ogg-header-read-fails", "effect.ogg", "pread", 1, EIO},
        {"ogg-last-read-fails", "effect.ogg", "pread", 0, EIO},
        {"ogg-read-interrupted", "effect.ogg", "pread", 1, EINTR},
    };
    for (const EffectCase& c : kEffects) {
        if (name != c.name) {
            continue;
        }
        const std::string path = root + "/" + c.file;
        const long n = c.n > 0 ? c.n : preadsOfALoad(root, path);
        interposer::arm(root, c.kind, n, c.fault);
        const char* during = loadEffect(path);
        interposer::disarm();
        std::printf("RESULT %s %s\n", during, loadEffect(path));
        return;
    }
    // Every way an effect's or music's load can fail keeps no descriptor.
    if (name == "descriptors-after-failed-loads") {
        struct Way
        {
            const char* kind;
            long n;
            int fault;
        };
        static const Way kWays[] = {
            {"open", 1, EMFILE}, {"fstat", 1, EIO}, {"pread", 1, EIO}, {"pread", 2, EIO},
            {"pread", 3, EIO},   {"pread", 0, EIO}, {"pread", -1, EINTR},
        };
        const size_t before = descriptorCount();
        int failed = 0, music = 0;
        for (const char* file : {"effect.wav", "effect.ogg"}) {
            const std::string path = root + "/" + file;
            for (const Way& w : kWays) {
                const long n = w.n != 0 ? w.n : preadsOfALoad(root, path);
                interposer::arm(root, w.kind, n, w.fault);
                failed += std::string(loadEffect(path)) == "failed" ? 1 : 0;
                interposer::disarm();
                interposer::arm(root, w.kind, w.n != 0 ? w.n : 1, w.fault);
                CDAudioPlayer* player = CDAudioPlayer::createWithContentsOfFile(path.c_str());
                interposer::disarm();
                music += player == NULL ? 1 : 0;
                delete player;
            }
        }
        std::printf("RESULT failed=%d unopened=%d descriptors=%+ld\n", failed, music,
                    (long)descriptorCount() - (long)before);
        return;
    }
    if (name == "music-wav-read-fails-while-looping" || name == "music-ogg-read-fails-while-looping") {
        LoopbackDevice loopback;
        CDSoundEngine* engine = new CDSoundEngine();
        engine->init();
        const std::string& music = name == "music-wav-read-fails-while-looping" ? wav : ogg;
        CDAudioPlayer* player = CDAudioPlayer::createWithContentsOfFile(music.c_str());
        if (player == NULL) {
            std::printf("RESULT no-player\n");
            return;
        }
        player->setNumberOfLoops(-1);
        player->play();
        auto advance = [&](int frames) {
            for (int done = 0; done < frames; done += 200) {
                LoopbackDevice::render(200);
                player->service();
                CDAudioPlayer::deliverFinishedNotices();
            }
        };
        advance(4000);
        // One read of the file fails while it plays.
        interposer::arm(root, "pread", 1, EIO);
        advance(60000);
        interposer::disarm();
        std::printf("RESULT %s\n", player->isPlaying() ? "playing" : "stopped");
        delete player;
        engine->release();
        return;
    }
    if (name == "music-file-changes-shape-after-failed-read") {
        // The music stops on a failed read; the file is then replaced by one
        // of another channel count and rate (an update), and the next play
        // opens it anew: it plays as the file now is.
        LoopbackDevice loopback;
        CDSoundEngine* engine = new CDSoundEngine();
        engine->init();
        CDAudioPlayer* player = CDAudioPlayer::createWithContentsOfFile(wav.c_str());
        if (player == NULL) {
            std::printf("RESULT no-player\n");
            return;
        }
        auto advance = [&](int frames) {
            for (int done = 0; done < frames; done += 200) {
                LoopbackDevice::render(200);
                player->service();
                CDAudioPlayer::deliverFinishedNotices();
            }
        };
        player->play();
        advance(2000);
        interposer::arm(root, "pread", 1, EIO);
        advance(20000);
        interposer::disarm();
        const bool stopped = !player->isPlaying();
        writeSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 40000);
        player->play();
        advance(4000);
        // (A quarter second a buffer, of the new rate.)
        std::printf("RESULT %s %s frames-per-buffer=%ld\n", stopped ? "stopped" : "playing",
                    player->isPlaying() ? "playing" : "stopped", player->framesPerBuffer());
        delete player;
        engine->release();
        return;
    }
    std::printf("RESULT unknown-case\n");
}

} // namespace

TEST(SoundReadFaults, HelperRunsOneCase)
{
    const char* name = getenv(kCaseVariable);
    const char* root = getenv(kRootVariable);
    if (!name || !root) {
        GTEST_SKIP() << "run by SoundReadFaults.EachCaseAsTheTableSays";
    }
    ASSERT_TRUE(interposer::present());
    fflush(stdout);
    runCase(name, root);
    fflush(stdout);
}

TEST(SoundReadFaults, EachCaseAsTheTableSays)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    const FaultCase cases[] = {
        // A failed read is a failed read, with its errno, and the next load
        // reads the file again.
        {"wav-header-read-fails", "failed loaded", "Could not read sound file", "No 'data'"},
        {"wav-last-read-fails", "failed loaded", "Could not read sound file", ""},
        {"wav-fstat-fails", "failed loaded", "Input/output error", ""},
        {"ogg-header-read-fails", "failed loaded", "Could not read ogg file", "not appear to be an Ogg"},
        {"ogg-last-read-fails", "failed loaded", "Could not read ogg file", ""},
        // EINTR inside the decoders' reads and looks is retried.
        {"wav-read-interrupted", "loaded loaded", "", "Could not"},
        {"wav-fstat-interrupted", "loaded loaded", "", "Could not"},
        {"ogg-read-interrupted", "loaded loaded", "", "Could not"},
        // No failed load keeps a descriptor.
        {"descriptors-after-failed-loads", "failed=14 unopened=14 descriptors=+0", "", "damaged"},
        // The music stops with its line; a loop never starts again from its
        // top after a failed read.
        {"music-wav-read-fails-while-looping", "stopped", "Music: cannot read", ""},
        {"music-ogg-read-fails-while-looping", "stopped", "Music: cannot read", ""},
        // Music opened anew at its next play takes the file as it is then
        // (another channel count and rate), never the shape it had.
        {"music-file-changes-shape-after-failed-read", "stopped playing frames-per-buffer=5512", "Music: cannot read",
         ""},
    };
    for (const FaultCase& c : cases) {
        TempDir root;
        expectFaultCase("SoundReadFaults.HelperRunsOneCase",
                        {std::string(kCaseVariable) + "=" + c.name, std::string(kRootVariable) + "=" + root.path(),
                         std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD, "ALSOFT_DRIVERS=null"},
                        c);
    }
#endif
}
