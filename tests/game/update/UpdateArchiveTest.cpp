// Unpacking update archives: entry-name checks, staging, and what reaches
// the target folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include "CLimits.h"
#include "CUpdateArchive.h"
#include "LogCapture.h"
#include "RawZip.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Every file and folder below root, relative, folders with a trailing "/".
std::set<std::string> tree(const std::string& root)
{
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        out.insert(it->is_directory() ? rel + "/" : rel);
    }
    return out;
}

TEST(UpdateArchiveEntryName, Cases)
{
    struct Case { std::string name; bool ok; std::string relative; bool folder; };
    const Case cases[] = {
        {"a.txt", true, "a.txt", false},
        {"a/", true, "a", true},
        {"a/b/c.lua", true, "a/b/c.lua", false},
        {"a\\b\\c.lua", true, "a/b/c.lua", false},
        {"a\\", true, "a", true},
        {"..a/b..", true, "..a/b..", false},
        {"", false, "", false},
        {"/", false, "", false},
        {"/abs/evil.txt", false, "", false},
        {"\\abs\\evil.txt", false, "", false},
        {"../evil.txt", false, "", false},
        {"a/../../evil.txt", false, "", false},
        {"a\\..\\..\\evil.txt", false, "", false},
        {"a/..", false, "", false},
        {"..", false, "", false},
        {"./a", false, "", false},
        {"a//b", false, "", false},
        {"a/b//", false, "", false},
        {"C:evil.txt", false, "", false},
        {"C:\\evil.txt", false, "", false},
        {"a.txt:stream", false, "", false},
        {std::string("a\0b", 3), false, "", false},
        {"a\nb", false, "", false},
        {std::string(255, 'x'), true, std::string(255, 'x'), false},
        {std::string(256, 'x'), false, "", false},
        {"d/" + std::string(300, 'x'), false, "", false},
        {std::string(CUpdateArchive::kMaxNameLength + 1, 'x').replace(100, 1, "/"), false, "", false},
    };
    for (const Case& c : cases) {
        std::string relative = "unchanged";
        bool folder = false;
        EXPECT_EQ(c.ok, CUpdateArchive::checkEntryName(c.name, &relative, &folder)) << c.name;
        if (c.ok) {
            EXPECT_EQ(c.relative, relative) << c.name;
            EXPECT_EQ(c.folder, folder) << c.name;
        } else {
            EXPECT_EQ("unchanged", relative) << c.name;
        }
    }
}

class UpdateArchiveTest : public ::testing::Test
{
protected:
    // The archive lies in root; the target is root/game/data.
    std::string zipPath() const { return root.file("update.zip"); }
    std::string target() const { return root.file("game/data"); }

    bool unpack(const ZipBuilder& zip)
    {
        zip.writeTo(zipPath());
        return CUpdateArchive::unpack(zipPath(), target(),
                                      [this](int done, int count) { progress.push_back({done, count}); },
                                      NULL);
    }

    TempDir root;
    LogCapture log;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(UpdateArchiveTest, FoldersThenFiles)
{
    ASSERT_TRUE(unpack(ZipBuilder().folder("a/").file("a/b.txt", "bee")));
    EXPECT_EQ((std::set<std::string>{"a/", "a/b.txt"}), tree(target()));
    EXPECT_EQ("bee", root.read("game/data/a/b.txt"));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}), progress);
}

TEST_F(UpdateArchiveTest, FilesWithoutFolderEntriesGetTheirFolders)
{
    ASSERT_TRUE(unpack(ZipBuilder().file("x/y/z.txt", "zed").file("top.txt", "t", true)));
    EXPECT_EQ((std::set<std::string>{"x/", "x/y/", "x/y/z.txt", "top.txt"}), tree(target()));
    EXPECT_EQ("zed", root.read("game/data/x/y/z.txt"));
}

TEST_F(UpdateArchiveTest, UpdatesInPlaceAndKeepsOtherFiles)
{
    root.write("game/data/a.txt", "old");
    root.write("game/data/keep.txt", "kept");
    ASSERT_TRUE(unpack(ZipBuilder().file("a.txt", "new").file("s/n.lua", "return 1")));
    EXPECT_EQ("new", root.read("game/data/a.txt"));
    EXPECT_EQ("kept", root.read("game/data/keep.txt"));
    EXPECT_EQ("return 1", root.read("game/data/s/n.lua"));
    EXPECT_FALSE(root.exists("game/data.unpacking"));
    // The archive itself is the caller's to delete.
    EXPECT_TRUE(root.exists("update.zip"));
}

TEST_F(UpdateArchiveTest, ArchiveWithoutEntriesIsRefusedByTheReader)
{
    EXPECT_FALSE(unpack(ZipBuilder()));
    EXPECT_FALSE(root.exists("game"));
}

TEST_F(UpdateArchiveTest, UnsafeArchivesWriteNothing)
{
    struct Case { const char* why; ZipBuilder zip; };
    const Case cases[] = {
        {"parent", ZipBuilder().file("ok.txt", "1").file("../evil.txt", "x")},
        {"absolute", ZipBuilder().file("ok.txt", "1").file("/tmp/evil.txt", "x")},
        {"climbing", ZipBuilder().file("a/../../evil.txt", "x").file("ok.txt", "1")},
        {"backslashes", ZipBuilder().file("ok.txt", "1").file("a\\..\\..\\evil.txt", "x")},
        {"drive", ZipBuilder().file("C:\\evil.txt", "x")},
        {"long part", ZipBuilder().file("ok.txt", "1").file(std::string(300, 'n'), "x")},
        {"symbolic link", ZipBuilder().symlink("link", "/etc").file("link/evil.txt", "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        progress.clear();
        EXPECT_FALSE(unpack(c.zip));
        // Only the archive is in the root: no target, no staging, nothing beside.
        EXPECT_EQ((std::set<std::string>{"update.zip"}), tree(root.path()));
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(log.contains("refusing the update archive"));
        log.clear();
    }
}

// An archive that names an entry twice, or needs a file as a folder, is
// refused whole before anything is written: the target keeps its old files.
TEST_F(UpdateArchiveTest, DuplicateAndConflictingNamesRefuseTheWholeUpdate)
{
    root.write("game/data/a.txt", "old");
    struct Case { const char* why; ZipBuilder zip; const char* line; };
    const Case cases[] = {
        {"same file twice", ZipBuilder().file("a.txt", "first").file("b.txt", "b").file("a.txt", "second"),
         "named twice"},
        {"same name through a backslash", ZipBuilder().file("d/x.txt", "1").file("d\\x.txt", "2"), "named twice"},
        {"a file and a folder", ZipBuilder().file("a.txt", "new").file("n", "x").folder("n/"), "named twice"},
        {"a file needed as a folder", ZipBuilder().file("n", "x").file("a.txt", "new").file("n/m.txt", "y"),
         "is a file and a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        progress.clear();
        EXPECT_FALSE(unpack(c.zip));
        EXPECT_EQ((std::set<std::string>{"update.zip", "game/", "game/data/", "game/data/a.txt"}), tree(root.path()));
        EXPECT_EQ("old", root.read("game/data/a.txt"));
        EXPECT_TRUE(progress.empty());
        EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
        log.clear();
    }
}

// The last entry cannot be moved into place (a folder is where its file
// goes): the entries moved before it are taken back, the replaced file
// restored, the new folders removed.
TEST_F(UpdateArchiveTest, AFailureOnTheLastEntryUndoesTheOthers)
{
    root.write("game/data/a.txt", "old");
    root.write("game/data/z/inside.txt", "in the way");
    EXPECT_FALSE(unpack(ZipBuilder().file("a.txt", "new").file("s/b.lua", "return 2").file("z", "file")));
    EXPECT_EQ((std::set<std::string>{"a.txt", "z/", "z/inside.txt"}), tree(target()));
    EXPECT_EQ("old", root.read("game/data/a.txt"));
    EXPECT_EQ("in the way", root.read("game/data/z/inside.txt"));
    EXPECT_FALSE(root.exists("game/data.unpacking"));
    EXPECT_FALSE(root.exists("game/data.previous"));
}

// Limits on the count and unpacked size of the entries hold before anything
// is written; an archive within them unpacks.
TEST_F(UpdateArchiveTest, ArchivesPastTheLimitsAreRefusedBeforeAnythingIsWritten)
{
    const std::string zeros(1 << 20, '\0');   // deflates to about 1 KB
    struct Case { const char* why; const char* name; const char* value; ZipBuilder zip; bool ok; };
    const Case cases[] = {
        {"inflates past the size limit", "TARVEX_UPDATE_MAX_BYTES", "102400", ZipBuilder().file("bomb.bin", zeros), false},
        {"sum past the size limit", "TARVEX_UPDATE_MAX_BYTES", "100",
         ZipBuilder().file("a.txt", std::string(60, 'a')).file("b.txt", std::string(60, 'b')), false},
        {"sum at the size limit", "TARVEX_UPDATE_MAX_BYTES", "120",
         ZipBuilder().file("a.txt", std::string(60, 'a')).file("b.txt", std::string(60, 'b')), true},
        {"more entries than allowed", "TARVEX_UPDATE_MAX_ENTRIES", "2",
         ZipBuilder().folder("f/").file("f/a.txt", "a").file("b.txt", "b"), false},
        {"as many entries as allowed", "TARVEX_UPDATE_MAX_ENTRIES", "3",
         ZipBuilder().folder("f/").file("f/a.txt", "a").file("b.txt", "b"), true},
        {"a malformed setting keeps the default", "TARVEX_UPDATE_MAX_BYTES", "lots", ZipBuilder().file("bomb.bin", zeros), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(root.file("game"));
        setenv(c.name, c.value, 1);
        bool ok = unpack(c.zip);
        unsetenv(c.name);
        EXPECT_EQ(c.ok, ok);
        if (!c.ok) {
            EXPECT_FALSE(root.exists("game"));
            EXPECT_TRUE(log.contains("refusing the update archive")) << ::testing::PrintToString(log.lines());
        }
        log.clear();
    }
}

// An entry whose data inflates past the size its headers declare is cut off
// there and fails: the declared sizes are what the limits were held against.
TEST_F(UpdateArchiveTest, AnEntryLargerThanItsDeclaredSizeFails)
{
    root.write("game/data/a.txt", "old");
    std::string bytes = ZipBuilder().file("a.txt", "new").file("big.bin", std::string(4096, 'x')).bytes();
    // Declare 16 bytes in the local and the central header of big.bin.
    auto declare = [&bytes](const std::string& signature, size_t sizeOffset, size_t lengthOffset, size_t nameOffset) {
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            size_t nameLength = (unsigned char)bytes[at + lengthOffset] | ((unsigned char)bytes[at + lengthOffset + 1] << 8);
            if (bytes.compare(at + nameOffset, nameLength, "big.bin") == 0) {
                bytes[at + sizeOffset] = 16;
                bytes[at + sizeOffset + 1] = bytes[at + sizeOffset + 2] = bytes[at + sizeOffset + 3] = 0;
            }
        }
    };
    declare(std::string("PK\x03\x04", 4), 22, 26, 30);
    declare(std::string("PK\x01\x02", 4), 24, 28, 46);
    root.write("update.zip", bytes);
    EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), target(), nullptr, NULL));
    EXPECT_EQ((std::set<std::string>{"a.txt"}), tree(target()));
    EXPECT_EQ("old", root.read("game/data/a.txt"));
    EXPECT_TRUE(log.contains("can not read zip file big.bin")) << ::testing::PrintToString(log.lines());
}

TEST_F(UpdateArchiveTest, DamagedEntryLeavesTheTargetAsItWas)
{
    root.write("game/data/a.txt", "old");
    ZipBuilder zip;
    zip.file("a.txt", "new").file("b.txt", "PAYLOAD-TO-DAMAGE", true);
    std::string bytes = zip.bytes();
    size_t at = bytes.find("PAYLOAD-TO-DAMAGE");
    ASSERT_NE(std::string::npos, at);
    bytes[at] = 'X';
    root.write("update.zip", bytes);

    EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), target(), nullptr, NULL));
    EXPECT_EQ((std::set<std::string>{"a.txt"}), tree(target()));
    EXPECT_EQ("old", root.read("game/data/a.txt"));
    EXPECT_FALSE(root.exists("game/data.unpacking"));
    EXPECT_TRUE(log.contains("can not read zip file b.txt"));
}

// A damaged archive is logged as damaged, with the archive's and the
// entry's names, whichever step finds the damage.
TEST_F(UpdateArchiveTest, DamagedArchiveIsLoggedAsDamaged)
{
    ZipBuilder older;
    older.file("a.txt", std::string(3000, '1'), true).file("b.txt", "bee");
    ZipBuilder newer;
    newer.file("a.txt", std::string(3600, '2'), true).file("bb.txt", "bees");
    const std::string fresh = newer.bytes();
    std::string badHeader = fresh;
    size_t second = badHeader.find(std::string("PK\x03\x04", 4), 4);
    ASSERT_NE(std::string::npos, second);
    badHeader[second + 2] = 'X';
    std::string badData = fresh;
    badData[fresh.find("2222")] = '3';
    struct Case { const char* why; std::string bytes; const char* entry; };
    const Case cases[] = {
        {"a local header that is not one", badHeader, "bb.txt"},
        {"data that fails its checksum", badData, "a.txt"},
        {"two versions glued together", older.bytes().substr(0, 2000) + fresh.substr(2000), "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        root.write("update.zip", c.bytes);
        EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), target(), nullptr, NULL));
        bool named = false;
        for (const std::string& line : log.lines()) {
            named = named || (line.find("the archive") != std::string::npos &&
                              line.find("is damaged") != std::string::npos &&
                              line.find(zipPath()) != std::string::npos &&
                              line.find(c.entry) != std::string::npos);
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(root.exists("game/data"));
        log.clear();
    }
}

// An update is applied only when every entry of the central directory was
// read whole, as its headers declare it (size and CRC-32), and written. The
// archive library checks the CRC only once the whole declared size has been
// read, and stops at the end record's count: archives whose data ends early
// or whose end record disowns entries must still be refused whole.
TEST_F(UpdateArchiveTest, ArchivesNotWholeAsDeclaredAreRefusedWhole)
{
    const std::string text = "twenty-two bytes long\n";
    ASSERT_EQ(22u, text.size());
    const RawZip::Entry one = RawZip::stored("one.txt", "first");
    const RawZip::Entry three = RawZip::deflated("s/three.lua", "return 3");

    RawZip::Entry cut = RawZip::stored("two.txt", text);
    cut.data = text.substr(0, 5);
    cut.compressedSize = 5;
    RawZip::Entry cutDeclared = cut;   // the same 5 bytes, declared as what they are
    cutDeclared.crc = RawZip::crc32Of(cut.data);
    cutDeclared.uncompressedSize = 5;
    RawZip::Entry inflatesShort = RawZip::deflated("two.txt", text);
    inflatesShort.crc ^= 1;
    inflatesShort.uncompressedSize = 1000;
    RawZip::Entry inflatesShortTrueCrc = RawZip::deflated("two.txt", text);
    inflatesShortTrueCrc.uncompressedSize = 1000;
    RawZip::Entry badCrc = RawZip::deflated("two.txt", text);
    badCrc.crc ^= 1;
    RawZip::Entry storedBadCrc = RawZip::stored("two.txt", text);
    storedBadCrc.crc ^= 0x80000000u;
    RawZip::Entry streamCut = RawZip::deflated("two.txt", std::string(4000, 'z') + text);
    streamCut.data.resize(streamCut.data.size() / 2);
    streamCut.compressedSize = (uint32_t)streamCut.data.size();
    auto archive = [&](const RawZip::Entry& two) { return RawZip().add(one).add(two).add(three); };

    // two: what two.txt holds once the archive is applied ("" when it is refused).
    struct Case { const char* why; std::string bytes; std::string two; const char* line; };
    const Case cases[] = {
        {"whole, stored", archive(RawZip::stored("two.txt", text)).bytes(), text, ""},
        {"whole, deflated", archive(RawZip::deflated("two.txt", text)).bytes(), text, ""},
        {"whole, 5 bytes declared as 5", archive(cutDeclared).bytes(), "twent", ""},
        {"stored entry cut to 5 of 22 bytes", archive(cut).bytes(), "", "can not read zip file two.txt"},
        {"deflated entry of 22 bytes declaring 1000, wrong CRC", archive(inflatesShort).bytes(), "",
         "can not read zip file two.txt"},
        {"deflated entry of 22 bytes declaring 1000, its own CRC", archive(inflatesShortTrueCrc).bytes(), "",
         "can not read zip file two.txt"},
        {"deflated entry, wrong CRC, right size", archive(badCrc).bytes(), "", "can not read zip file two.txt"},
        {"stored entry, wrong CRC, right size", archive(storedBadCrc).bytes(), "", "can not read zip file two.txt"},
        {"deflated stream cut in half", archive(streamCut).bytes(), "", "can not read zip file two.txt"},
        {"end record counts 4 of 3", archive(RawZip::stored("two.txt", text)).declareCount(4).bytes(), "",
         "can not read next file"},
        {"end record counts 2 of 3", archive(RawZip::stored("two.txt", text)).declareCount(2).bytes(), "",
         "entries than its end record counts"},
        {"end record counts 1 of 3", archive(RawZip::stored("two.txt", text)).declareCount(1).bytes(), "",
         "entries than its end record counts"},
        {"end record counts 0 of 3", archive(RawZip::stored("two.txt", text)).declareCount(0).bytes(), "",
         "entries than its end record counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(root.file("game"));
        root.write("game/data/one.txt", "old");
        root.write("update.zip", c.bytes);
        progress.clear();
        bool ok = CUpdateArchive::unpack(zipPath(), target(),
                                         [this](int done, int count) { progress.push_back({done, count}); }, NULL);
        EXPECT_EQ(!c.two.empty(), ok);
        if (!c.two.empty()) {
            EXPECT_EQ((std::set<std::string>{"one.txt", "two.txt", "s/", "s/three.lua"}), tree(target()));
            EXPECT_EQ("first", root.read("game/data/one.txt"));
            EXPECT_EQ(c.two, root.read("game/data/two.txt"));
            EXPECT_EQ("return 3", root.read("game/data/s/three.lua"));
            EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}), progress);
        } else {
            // Nothing of the archive stays: the old file is as it was, and
            // the end is never reported.
            EXPECT_EQ((std::set<std::string>{"one.txt"}), tree(target()));
            EXPECT_EQ("old", root.read("game/data/one.txt"));
            EXPECT_FALSE(root.exists("game/data.unpacking"));
            EXPECT_FALSE(root.exists("game/data.previous"));
            EXPECT_TRUE(std::find(progress.begin(), progress.end(), std::make_pair(3, 3)) == progress.end());
            EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
            EXPECT_TRUE(log.contains("is damaged")) << ::testing::PrintToString(log.lines());
        }
        log.clear();
    }
}

TEST_F(UpdateArchiveTest, NotAnArchive)
{
    struct Case { const char* why; std::string bytes; const char* line; };
    std::string good = ZipBuilder().file("a.txt", "aaaa").bytes();
    const Case cases[] = {
        {"garbage", "this is not a zip file at all", "can not open downloaded zip file"},
        {"empty", "", "can not open downloaded zip file"},
        {"cut short", good.substr(0, good.size() - 10), "can not read file info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        root.write("update.zip", c.bytes);
        bool unreadable = true;
        EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), root.path(), "game/data", nullptr, NULL, &unreadable));
        EXPECT_FALSE(unreadable) << "a damaged archive is no unreadable one";
        EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(root.exists("game"));
        log.clear();
    }
    EXPECT_FALSE(CUpdateArchive::unpack(root.file("absent.zip"), target(), nullptr, NULL));
}

// The helper of AnArchiveThatCannotBeOpenedIsNoDamagedOne: unpacks the
// archive TARVEX_UNPACK_ARCHIVE below TARVEX_UNPACK_ROOT with no descriptor
// left to open it; ends 0 when that fails as unreadable.
TEST(UpdateArchiveProcess, HelperUnpacksWithoutADescriptorLeft)
{
    const char* archive = getenv("TARVEX_UNPACK_ARCHIVE");
    const char* at = getenv("TARVEX_UNPACK_ROOT");
    if (!archive || !at) {
        GTEST_SKIP() << "run by UpdateArchiveTest.AnArchiveThatCannotBeOpenedIsNoDamagedOne";
    }
    // The lowest free descriptor becomes the limit: the next open has none.
    int lowest = 0;
    while (fcntl(lowest, F_GETFD) != -1) {
        ++lowest;
    }
    rlimit cap;
    getrlimit(RLIMIT_NOFILE, &cap);
    cap.rlim_cur = (rlim_t)lowest;
    if (setrlimit(RLIMIT_NOFILE, &cap) != 0) {
        _exit(3);
    }
    bool unreadable = false;
    const bool ok = CUpdateArchive::unpack(archive, at, "game", nullptr, NULL, &unreadable);
    _exit(!ok && unreadable ? 0 : 1);
}

// An archive the disk cannot give (no descriptor left, an I/O error) is no
// damaged one: the unpack says so, and the update job keeps the archive (and
// its side file) for another try instead of deleting it as damaged.
TEST_F(UpdateArchiveTest, AnArchiveThatCannotBeOpenedIsNoDamagedOne)
{
    root.write("game/f", "old");
    ZipBuilder().file("f", "new").writeTo(zipPath());
    std::string error;
    const int status = runThisTestBinary("UpdateArchiveProcess.HelperUnpacksWithoutADescriptorLeft",
                                         {"TARVEX_UNPACK_ARCHIVE=" + zipPath(), "TARVEX_UNPACK_ROOT=" + root.path()},
                                         "", root.file("helper.out"), &error);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << " " << error << "\n" << root.read("helper.out");
    EXPECT_EQ("old", root.read("game/f"));
    EXPECT_TRUE(root.exists("update.zip"));
}

TEST_F(UpdateArchiveTest, FileWhereTheArchiveWantsAFolderFails)
{
    root.write("game/data/a", "a file");
    EXPECT_FALSE(unpack(ZipBuilder().file("a/b.txt", "x")));
    EXPECT_EQ("a file", root.read("game/data/a"));
    EXPECT_FALSE(root.exists("game/data.unpacking"));
}

TEST(UpdateArchiveFolders, MakesEveryLevelWithoutChangingTheWorkingDirectory)
{
    TempDir root;
    std::string before = fs::current_path().string();
    EXPECT_TRUE(CUpdateArchive::makeFolders(root.file("a/b/c")));
    EXPECT_TRUE(CUpdateArchive::makeFolders(root.file("a/b/c")));
    EXPECT_TRUE(fs::is_directory(root.file("a/b/c")));
    EXPECT_EQ(before, fs::current_path().string());
    root.write("f", "");
    EXPECT_FALSE(CUpdateArchive::makeFolders(root.file("f/g")));
    EXPECT_FALSE(CUpdateArchive::makeFolders(root.file("f")));
}

} // namespace

// An archive of more entries than the end record's 16-bit count holds, but
// within the entry limit, unpacks whole: the writer (here the system's zip
// library) marks the count as too large for the field with 0xFFFF, and the
// central directory holds every entry.
TEST_F(UpdateArchiveTest, MoreEntriesThanTheSixteenBitCountHoldsUnpackWhole)
{
    const int count = 65536 + 2;
    ZipBuilder zip;
    for (int i = 0; i < count; ++i) {
        zip.file("f/" + std::to_string(i), "", true);
    }
    ASSERT_TRUE(unpack(zip)) << ::testing::PrintToString(log.lines());
    int found = 0;
    for (auto it = fs::directory_iterator(target() + "/f"); it != fs::directory_iterator(); ++it) {
        ++found;
    }
    EXPECT_EQ(count, found);
    EXPECT_TRUE(root.exists("game/data/f/65537"));
}

// An entry whose last bytes cannot be written (the file size limit here, a
// full disk in the field: the error comes when the file is closed) fails
// the update with a log line that names the file, like any other write.
TEST_F(UpdateArchiveTest, AWriteThatFailsOnCloseIsLogged)
{
    root.write("game/data/a.txt", "old");
    ZipBuilder().file("a.txt", std::string(3000, 'x'), true).writeTo(zipPath());
    struct rlimit before;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
    struct rlimit small = before;
    small.rlim_cur = 1000;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool ok = CUpdateArchive::unpack(zipPath(), target(), nullptr, NULL);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ("old", root.read("game/data/a.txt"));
    EXPECT_TRUE(log.contains("a.txt")) << ::testing::PrintToString(log.lines());
}

// An end record count of 0xFFFF over a central directory that does not hold
// 65535 entries or more, ends before the record says (a damaged header in
// the middle), or holds more entries than the limit, is refused whole:
// nothing is installed.
TEST_F(UpdateArchiveTest, ASixteenBitCountThatDisagreesWithTheDirectoryIsRefused)
{
    auto archive = [](int count) {
        RawZip zip;
        for (int i = 0; i < count; ++i) {
            zip.add(RawZip::stored("f/" + std::to_string(i), ""));
        }
        return zip.declareCount(0xFFFF).bytes();
    };
    // The central header of entry n of a raw archive without a comment,
    // its signature spoilt.
    auto spoilHeader = [](std::string bytes, int n) {
        const unsigned char* end = (const unsigned char*)bytes.data() + bytes.size() - 22;
        size_t at = (size_t)end[16] | (size_t)end[17] << 8 | (size_t)end[18] << 16 | (size_t)end[19] << 24;
        for (int i = 0; i < n; ++i) {
            at = bytes.find(std::string("PK\x01\x02", 4), at + 1);
        }
        bytes[at] = 'Q';
        return bytes;
    };
    const int over = (int)CLimits::updateMaxEntries() + 1;
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"fewer entries than 65535", archive(65534), "does not end where its end record says"},
        {"a damaged header in the middle", spoilHeader(archive(65537), 30000), "does not end where its end record says"},
        {"more entries than the limit", archive(over), "more than the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        root.write("update.zip", c.bytes);
        EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), target(), nullptr, NULL));
        EXPECT_FALSE(root.exists("game/data/f"));
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines());
    }
}
