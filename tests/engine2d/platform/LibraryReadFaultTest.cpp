#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "FaultCaseRun.h"
#include "InterposerControl.h"
#include "../tilemap/TMXFixtures.h"
#include "TempDir.h"
#include "ZipUtils.h"
#include "platform/linux/CCTextRenderer.h"

using engine2d::CCTextRenderer;

// Faults of the disk met while the engine runs (after start-up), injected by
// the fault interposer into the calls through which the libraries now read:
// FreeType's font files, gzip files, and the looks at a writer's own
// temporary and at a lock file. Each case runs in a helper process of its
// own, started with the interposer in LD_PRELOAD, and prints what it saw.

namespace {

const char* const kCaseVariable = "TARVEX_LIBRARY_FAULT_CASE";
const char* const kRootVariable = "TARVEX_LIBRARY_FAULT_ROOT";
const char* const kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

void copyFile(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

int widthIn(const std::string& font)
{
    CCTextRenderer r;
    r.setFont(font.c_str(), 20, CCTextRenderer::kFallbackFont);
    int w = 0, h = 0;
    r.measure(U"iiiiiiiiii", 0, 0, &w, &h);
    return w;
}

// The temporaries (NAME.<16 hex digits>~) left in a folder.
int temporariesIn(const std::string& folder)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        n += engine2d::ccIsUniqueFileName(e.path().filename().string()) ? 1 : 0;
    }
    return n;
}

// The width of the text in a font asked for by name; 0 when none is found.
int widthNamed(const char* name, CCTextRenderer::FontLookup lookup)
{
    CCTextRenderer r;
    if (!r.setFont(name, 20, lookup)) {
        return 0;
    }
    int w = 0, h = 0;
    r.measure(U"iiiiiiiiii", 0, 0, &w, &h);
    return w;
}

// One case, in the helper: prints "RESULT <words>" for the parent.
void runCase(const std::string& name, const std::string& root)
{
    const std::string font = root + "/fonts/faulted.ttf";
    const std::string reference = root + "/fonts/reference.ttf";
    std::filesystem::create_directories(root + "/fonts");
    copyFile(kFontSource, font);
    copyFile(kFontSource, reference);
    const std::string fonts = root + "/fonts";
    struct FontCase
    {
        const char* name;
        const char* kind;
        long n;
        int fault;
    };
    static const FontCase kFontCases[] = {
        {"font-open-fails-once", "open", 1, EIO},
        {"font-fstat-fails-once", "fstat", 1, EIO},
        {"font-pread-fails-once", "pread", 1, EIO},
        {"font-open-out-of-descriptors", "open", 1, EMFILE},
        {"font-open-interrupted", "open", 1, EINTR},
        {"font-pread-interrupted", "pread", 1, EINTR},
        {"font-pread-always-interrupted", "pread", -1, EINTR},
    };
    for (const FontCase& c : kFontCases) {
        if (name != c.name) {
            continue;
        }
        const int expected = widthIn(reference);
        interposer::arm(fonts + "/faulted.ttf", c.kind, c.n, c.fault);
        const int during = widthIn(font);
        interposer::disarm();
        const int after = widthIn(font);
        std::printf("RESULT %s %s %s\n", during == expected ? "same" : "fallback",
                    after == expected ? "same" : "fallback", expected > 0 ? "measured" : "unmeasured");
        return;
    }
    // Fonts found by name, and the default font, while no installed font
    // can be opened: none now, and the next text finds them again.
    if (name == "font-by-name-while-no-font-opens" || name == "default-font-while-no-font-opens") {
        const bool byName = name == "font-by-name-while-no-font-opens";
        const char* asked = byName ? "DejaVu Sans" : "";
        const CCTextRenderer::FontLookup lookup = byName ? CCTextRenderer::kExactFont : CCTextRenderer::kFallbackFont;
        // FreeType and the index of installed fonts start first.
        widthIn(reference);
        interposer::arm("/usr/share/fonts", "open", -1, EIO);
        const int during = widthNamed(asked, lookup);
        interposer::disarm();
        const int after = widthNamed(asked, lookup);
        std::printf("RESULT %s %s\n", during > 0 ? "font" : "none", after > 0 ? "font" : "none");
        return;
    }
    // Every way a font's open can fail keeps no descriptor: the count of
    // the process's descriptors is the same after as before (the fallback
    // font, opened once and kept, is opened before the count).
    if (name == "font-descriptors-after-failed-opens") {
        widthIn(reference);
        copyFile(kFontSource, fonts + "/warm.ttf");
        interposer::arm(fonts + "/warm.ttf", "open", 1, EIO);
        widthIn(fonts + "/warm.ttf");
        interposer::disarm();
        struct Way
        {
            const char* kind;
            long n;
            int fault;
        };
        static const Way kWays[] = {
            {"open", 1, EMFILE}, {"fstat", 1, EIO}, {"pread", 1, EIO}, {"pread", 2, EIO},
            {"pread", 3, EIO},   {"pread", 5, EIO}, {"pread", 8, EIO}, {"pread", -1, EINTR},
        };
        const size_t before = descriptorCount();
        int fellBack = 0, index = 0;
        for (const Way& w : kWays) {
            const std::string copy = fonts + "/copy" + std::to_string(index++) + ".ttf";
            copyFile(kFontSource, copy);
            interposer::arm(copy, w.kind, w.n, w.fault);
            fellBack += widthIn(copy) != widthIn(reference) ? 1 : 0;
            interposer::disarm();
        }
        std::printf("RESULT fell-back=%d descriptors=%+ld\n", fellBack, (long)descriptorCount() - (long)before);
        return;
    }
    // A font file cut short in place while its face is open (the face
    // reads past the file's new end), then written whole again.
    if (name == "font-cut-short-while-open") {
        const int expected = widthIn(reference);
        const int first = widthIn(font);
        std::filesystem::resize_file(font, 2000);
        CCTextRenderer::purgeGlyphCache();
        const int cut = widthIn(font);
        copyFile(kFontSource, font);
        CCTextRenderer::purgeGlyphCache();
        const int whole = widthIn(font);
        std::printf("RESULT %s %s %s\n", first == expected ? "same" : "other", cut == expected ? "same" : cut == 0 ? "none" : "other",
                    whole == expected ? "same" : "other");
        return;
    }
    if (name == "lock-file-looks-fail") {
        interposer::arm(root, "stat", -1, EIO);
        const int fd = engine2d::ccTryLockFile(root + "/file.tdl");
        const int fault = errno;
        interposer::disarm();
        std::printf("RESULT %d %s\n", fd < 0 ? -1 : 0, fd < 0 ? strerror(fault) : "locked");
        if (fd >= 0) {
            engine2d::ccUnlockFile(fd, root + "/file.tdl");
        }
        return;
    }
    struct SaveCase
    {
        const char* name;
        const char* kind;
        long n;
    };
    static const SaveCase kSaveCases[] = {
        {"save-looks-fail", "stat", -1},
        {"save-fstat-fails", "fstat", -1},
        {"save-look-before-rename-fails", "stat", 2},
        {"save-size-look-fails", "fstat", 2},
    };
    for (const SaveCase& c : kSaveCases) {
        if (name != c.name) {
            continue;
        }
        const std::string target = root + "/save.bin";
        const char* step = "none";
        interposer::arm(root, c.kind, c.n, EIO);
        const int rc = engine2d::ccSaveFileWhole(target, target, "bytes", 5, 0644, -1, &step);
        const int fault = errno;
        interposer::disarm();
        std::printf("RESULT %d %s %s left=%d\n", rc, rc == 0 ? "saved" : step, rc == 0 ? "-" : strerror(fault),
                    temporariesIn(root));
        return;
    }
    if (name == "gzip-read-fails-once") {
        const std::string data(200000, 'x');
        std::ofstream(root + "/data.gz", std::ios::binary) << tmx::compress(data, "gzip");
        unsigned char* out = nullptr;
        interposer::arm(root, "read", 1, EIO);
        const int during = engine2d::ZipUtils::ccInflateGZipFile((root + "/data.gz").c_str(), &out);
        interposer::disarm();
        free(out);
        out = nullptr;
        const int after = engine2d::ZipUtils::ccInflateGZipFile((root + "/data.gz").c_str(), &out);
        const bool whole = after == (int)data.size() && std::memcmp(out, data.data(), data.size()) == 0;
        free(out);
        std::printf("RESULT %d %s\n", during, whole ? "whole" : "not-whole");
        return;
    }
    std::printf("RESULT unknown-case\n");
}

} // namespace

TEST(LibraryReadFaults, HelperRunsOneCase)
{
    const char* name = getenv(kCaseVariable);
    const char* root = getenv(kRootVariable);
    if (!name || !root) {
        GTEST_SKIP() << "run by LibraryReadFaults.EachCaseAsTheTableSays";
    }
    ASSERT_TRUE(interposer::present());
    fflush(stdout);
    runCase(name, root);
    fflush(stdout);
}

TEST(LibraryReadFaults, EachCaseAsTheTableSays)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    if (!std::filesystem::exists(kFontSource)) {
        GTEST_SKIP() << "no " << kFontSource;
    }
    const FaultCase cases[] = {
        // A font whose file could not be read falls back for that text only:
        // the next text in it uses it.
        {"font-open-fails-once", "fallback same measured", "cannot read font file", "damaged"},
        {"font-fstat-fails-once", "fallback same measured", "cannot read font file", "damaged"},
        {"font-pread-fails-once", "fallback same measured", "Input/output error", "damaged"},
        {"font-open-out-of-descriptors", "fallback same measured", "Too many open files", "damaged"},
        // A font asked for by name, and the default font, are not given up
        // for the run when their files could not be opened once.
        {"font-by-name-while-no-font-opens", "none font", "cannot read font file", "damaged"},
        {"default-font-while-no-font-opens", "none font", "cannot read font file", "damaged"},
        // EINTR inside FreeType's reads is the client's to retry...
        {"font-open-interrupted", "same same measured", "", "cannot read font file"},
        {"font-pread-interrupted", "same same measured", "", "cannot read font file"},
        // ... within the bound: a file that interrupts every read gives up.
        {"font-pread-always-interrupted", "fallback same measured", "Interrupted system call", "damaged"},
        // A font file cut short while its face is open: the glyphs past its
        // end are failed reads, said, and read again once it is whole.
        {"font-cut-short-while-open", "same none same", "faulted.ttf: Stale file handle", "damaged"},
        // No way of failing keeps a descriptor.
        {"font-descriptors-after-failed-opens", "fell-back=8 descriptors=+0", "", "damaged"},
        // A lock file that cannot be looked at is not locked, at once.
        {"lock-file-looks-fail", "-1 Input/output error", "", ""},
        // A writer's temporary goes whatever its looks answer, and the look's
        // own error is reported.
        // (Its first look is the check that the new name holds its own file,
        // the second the one just before the rename.)
        {"save-looks-fail", "-1 create Input/output error left=0", "", ""},
        {"save-fstat-fails", "-1 create Input/output error left=0", "", ""},
        {"save-look-before-rename-fails", "-1 rename Input/output error left=0", "", ""},
        {"save-size-look-fails", "-1 size Input/output error left=0", "", ""},
        // zlib reads no file: a failed read is said, and the next read works.
        {"gzip-read-fails-once", "-1 whole", "cannot read the gzip file", "damaged"},
    };
    for (const FaultCase& c : cases) {
        TempDir root;
        expectFaultCase("LibraryReadFaults.HelperRunsOneCase",
                        {std::string(kCaseVariable) + "=" + c.name, std::string(kRootVariable) + "=" + root.path(),
                         std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD},
                        c);
    }
#endif
}

// Every retry of a call a signal interrupted is bounded: kCCInterruptedRetries
// interruptions in a row are tried again, one more fails the call with EINTR.
TEST(InterruptedRetries, AreTriedAgainUpToTheBoundThenFail)
{
    struct Case
    {
        int interruptions; // before the call succeeds (-1: never)
        int result;
        int calls;
    };
    const int bound = engine2d::kCCInterruptedRetries;
    const Case cases[] = {
        {0, 0, 1},
        {1, 0, 2},
        {bound, 0, bound + 1},
        {bound + 1, -1, bound + 1},
        {-1, -1, bound + 1},
    };
    for (const Case& c : cases) {
        int calls = 0;
        const int rc = engine2d::ccRetryInterrupted([&] {
            ++calls;
            if (c.interruptions < 0 || calls <= c.interruptions) {
                errno = EINTR;
                return -1;
            }
            return 0;
        });
        EXPECT_EQ(c.result, rc) << c.interruptions;
        EXPECT_EQ(c.calls, calls) << c.interruptions;
        if (rc != 0) {
            EXPECT_EQ(EINTR, errno) << c.interruptions;
        }
    }
}

// The font index records what each folder and file it was built from looked
// like, so that a later start believes it only while they are as they were.
// A look interrupted by a signal is tried again, never recorded as a path
// that is not there (the next start would build the index again for
// nothing). The helper counts the looks below a fontconfig folder of its
// own while the index is built and written (the index's own looks are the
// last ones), or interrupts one of them, and prints the index written.
namespace {
const char* const kIndexLookVariable = "TARVEX_FONT_INDEX_LOOK";
} // namespace

TEST(FontIndexLooks, HelperBuildsTheIndex)
{
    const char* root = getenv(kRootVariable);
    const char* interrupt = getenv(kIndexLookVariable);
    if (!root || !interrupt) {
        GTEST_SKIP() << "run by FontIndexLooks.AnInterruptedLookIsTriedAgain";
    }
    ASSERT_TRUE(interposer::present());
    const std::string config = std::string(root) + "/config";
    std::filesystem::create_directories(config + "/fontconfig");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    CCTextRenderer::setFontIndexFile(std::string(root) + "/fonts.index");
    const long n = atol(interrupt);
    interposer::arm(config + "/fontconfig", "stat", n, n > 0 ? EINTR : 0);
    widthNamed("DejaVu Sans", CCTextRenderer::kExactFont);
    const long looks = interposer::calls("stat");
    interposer::disarm();
    std::printf("RESULT %ld\n", looks);
    std::fflush(stdout);
}

TEST(FontIndexLooks, AnInterruptedLookIsTriedAgain)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    auto build = [](const std::string& root, long interrupt) {
        const std::string out = runHelperTest(
            "FontIndexLooks.HelperBuildsTheIndex",
            {std::string(kRootVariable) + "=" + root, std::string(kIndexLookVariable) + "=" + std::to_string(interrupt),
             std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD},
            "RESULT ");
        const size_t at = out.find("RESULT ");
        return at == std::string::npos ? -1L : atol(out.c_str() + at + 7);
    };
    TempDir counted;
    const long looks = build(counted.path(), 0);
    // The folder, its conf.d and its fonts.conf: three looks of the index's.
    ASSERT_GE(looks, 3);
    std::ifstream in(counted.path() + "/fonts.index");
    const std::string clean((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string folder = counted.path() + "/config/fontconfig\n";
    const size_t at = clean.find(folder);
    ASSERT_NE(std::string::npos, at) << clean;
    const std::string stamp = clean.substr(at + folder.size(), clean.find('\n', at + folder.size()) - at - folder.size());
    ASSERT_NE("1:-", stamp) << "the folder is there";

    TempDir interrupted;
    build(interrupted.path(), looks - 2);
    std::ifstream again(interrupted.path() + "/fonts.index");
    const std::string written((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    const std::string folderAgain = interrupted.path() + "/config/fontconfig\n";
    const size_t atAgain = written.find(folderAgain);
    ASSERT_NE(std::string::npos, atAgain) << written;
    EXPECT_NE("1:-", written.substr(atAgain + folderAgain.size(),
                                    written.find('\n', atAgain + folderAgain.size()) - atAgain - folderAgain.size()))
        << written;
#endif
}
