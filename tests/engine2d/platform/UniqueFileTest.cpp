// Temporary files under names of their own: made exclusively, renamed only
// while the name still holds the writer's file, and swept once their writer
// has ended without renaming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CCFileOpen.h"
#include "CCFileWrite.h"
#include "SelfProcess.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

std::vector<std::string> uniqueNames(const TempDir& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (d != NULL) {
        struct dirent* entry = readdir(d);
        if (entry == NULL) {
            break;
        }
        if (ccIsUniqueFileName(entry->d_name)) {
            names.push_back(entry->d_name);
        }
    }
    if (d != NULL) {
        closedir(d);
    }
    return names;
}

std::string baseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

TEST(UniqueFile, NamesHaveTheShapeTheSweepLooksFor)
{
    struct Case
    {
        const char* name;
        bool unique;
    };
    const Case cases[] = {
        {"f.tmp.0123456789abcdef~", true},  {"x.0000000000000000~", true},
        {"f.tmp.0123456789abcdef", false},  {"f.tmp.0123456789ABCDEF~", false},
        {"f.tmp.0123456789abcde~", false},  {".0123456789abcdef~", false},
        {"f.tmp-0123456789abcdef~", false}, {"f.tmp.0123456789abcdeg~", false},
        {"UserDefault.xml.tmp", false},     {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.unique, ccIsUniqueFileName(c.name)) << c.name;
    }
}

// Many files of one stem at once get names of their own, each of the shape,
// each a new regular file; each renamed over the target leaves exactly its
// own bytes there.
TEST(UniqueFile, EachCallGetsANameOfItsOwnAndRenamesOnlyItsOwnFile)
{
    TempDir dir;
    const std::string target = dir.file("f");
    std::set<std::string> names;
    std::vector<int> fds;
    for (int i = 0; i < 50; ++i) {
        std::string name;
        const int fd = ccCreateUniqueFile(target + ".tmp", 0644, &name);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(ccIsUniqueFileName(baseName(name))) << name;
        EXPECT_EQ(0u, name.find(target + ".tmp."));
        EXPECT_TRUE(names.insert(name).second) << name;
        const std::string text = "version " + std::to_string(i);
        ASSERT_EQ((ssize_t)text.size(), write(fd, text.data(), text.size()));
        fds.push_back(fd);
    }
    for (size_t k = 0; k < fds.size(); ++k) {
        // The name this descriptor was given.
        std::string mine;
        struct stat held;
        ASSERT_EQ(0, fstat(fds[k], &held));
        for (const std::string& name : names) {
            struct stat st;
            if (lstat(name.c_str(), &st) == 0 && st.st_ino == held.st_ino) {
                mine = name;
            }
        }
        ASSERT_FALSE(mine.empty());
        ASSERT_EQ(0, ccRenameUniqueFile(fds[k], mine, target));
        EXPECT_EQ("version " + std::to_string(k), dir.read("f"));
        close(fds[k]);
    }
    EXPECT_EQ(std::vector<std::string>(), uniqueNames(dir));
}

// A temporary file whose name was taken from its writer (removed, or
// another file put there) is never renamed: the call fails with ESTALE, the
// target keeps what it had, and discarding leaves the other file alone.
TEST(UniqueFile, ADisturbedFileIsNeitherRenamedNorDiscardedInAnothersPlace)
{
    struct Case
    {
        const char* what;
        bool putAnother;   // else the name is only removed
    };
    const Case cases[] = {{"removed", false}, {"replaced by another file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("f", "good copy");
        std::string name;
        const int fd = ccCreateUniqueFile(dir.file("f.tmp"), 0644, &name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(4, write(fd, "mine", 4));
        ASSERT_EQ(0, unlink(name.c_str()));
        if (c.putAnother) {
            dir.write(baseName(name), "another's");
        }
        errno = 0;
        EXPECT_EQ(-1, ccRenameUniqueFile(fd, name, dir.file("f")));
        EXPECT_EQ(ESTALE, errno);
        ccDiscardUniqueFile(fd, name);
        close(fd);
        EXPECT_EQ("good copy", dir.read("f"));
        EXPECT_EQ(c.putAnother, dir.exists(baseName(name)));
        if (c.putAnother) {
            EXPECT_EQ("another's", dir.read(baseName(name)));
        }
    }
}

// The writers of the sweep's test, each a process of its own (this binary
// run again) making a file of the stem kUniqueFileWriter names. Given
// kUniqueFileLive ("<ready fd> <done fd>"), it says 'y' (or 'n' when it could
// not) on the ready descriptor and ends once the done descriptor has a byte
// or is closed; else it writes a byte into its file and ends without
// renaming it.
const char kUniqueFileWriter[] = "TARVEX_UNIQUE_FILE_WRITER";
const char kUniqueFileLive[] = "TARVEX_UNIQUE_FILE_LIVE";

TEST(UniqueFile, HelperWritesAFileOfItsOwn)
{
    const char* stem = getenv(kUniqueFileWriter);
    if (!stem) {
        GTEST_SKIP() << "run by UniqueFile.TheSweepRemovesOnlyFilesWhoseWriterHasEnded";
    }
    std::string name;
    const int own = ccCreateUniqueFile(stem, 0644, &name);
    const char* live = getenv(kUniqueFileLive);
    if (!live) {
        _exit(own >= 0 && write(own, "x", 1) == 1 ? 0 : 1);
    }
    int ready = -1, done = -1;
    if (sscanf(live, "%d %d", &ready, &done) != 2) _exit(3);
    char c = own >= 0 ? 'y' : 'n';
    if (write(ready, &c, 1) != 1) _exit(2);
    if (read(done, &c, 1) < 0) _exit(2);
    _exit(0);
}

// Files left by processes that ended without renaming them are swept; one
// being written (by this process, or by a live one) stays, and so do files
// of other shapes and links. (Every process sweeps a folder before its
// first file there, so the files to be swept are left last.)
TEST(UniqueFile, TheSweepRemovesOnlyFilesWhoseWriterHasEnded)
{
    TempDir dir;
    TempDir outside;
    TempDir logs;
    outside.write("victim.0123456789abcdef~", "outside");
    std::string mine;
    const int fd = ccCreateUniqueFile(dir.file("mine"), 0644, &mine);
    ASSERT_GE(fd, 0);
    int ready[2], done[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(done, O_CLOEXEC));
    // Only the writer's ends go along to it.
    ASSERT_EQ(0, fcntl(ready[1], F_SETFD, 0));
    ASSERT_EQ(0, fcntl(done[0], F_SETFD, 0));
    std::string error;
    const pid_t live = spawnThisTestBinary(
        "UniqueFile.HelperWritesAFileOfItsOwn",
        {std::string(kUniqueFileWriter) + "=" + dir.file("live"),
         std::string(kUniqueFileLive) + "=" + std::to_string(ready[1]) + " " + std::to_string(done[0])},
        "", logs.file("live.out"), &error);
    ASSERT_GE(live, 0) << error;
    close(ready[1]);
    close(done[0]);
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1)) << logs.read("live.out");
    ASSERT_EQ('y', c);
    // One process ends without renaming its file; two more are left as such
    // a process leaves them (no lock on them).
    int status = runThisTestBinary("UniqueFile.HelperWritesAFileOfItsOwn",
                                   {std::string(kUniqueFileWriter) + "=" + dir.file("left")}, kUniqueFileLive,
                                   logs.file("left.out"), &error);
    ASSERT_NE(-1, status) << error;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logs.read("left.out");
    dir.write("left.0123456789abcdef~", "x");
    dir.write("left.tmp.fedcba9876543210~", "x");
    dir.write("plain.txt", "game file");
    dir.write("other.0123456789abcdef", "no tilde");
    ASSERT_EQ(0, symlink(outside.file("victim.0123456789abcdef~").c_str(),
                         dir.file("link.fedcba9876543210~").c_str()));
    ASSERT_EQ(6u, uniqueNames(dir).size());

    EXPECT_EQ(3, ccRemoveStaleUniqueFiles(dir.path()));
    std::vector<std::string> left = uniqueNames(dir);
    std::sort(left.begin(), left.end());
    ASSERT_EQ(3u, left.size());
    EXPECT_EQ(0u, left[0].find("link."));
    EXPECT_EQ(0u, left[1].find("live."));
    EXPECT_EQ(baseName(mine), left[2]);
    EXPECT_EQ("game file", dir.read("plain.txt"));
    EXPECT_EQ("no tilde", dir.read("other.0123456789abcdef"));
    EXPECT_EQ("outside", outside.read("victim.0123456789abcdef~"));

    // Once the live writer ends, its file goes at the next sweep.
    ASSERT_EQ(1, write(done[1], "x", 1));
    ASSERT_EQ(live, waitpid(live, &status, 0));
    EXPECT_EQ(1, ccRemoveStaleUniqueFiles(dir.path()));
    EXPECT_EQ(0, ccRenameUniqueFile(fd, mine, dir.file("mine")));
    close(fd);
    unlink(dir.file("link.fedcba9876543210~").c_str());
    EXPECT_EQ(std::vector<std::string>(), uniqueNames(dir));
    close(ready[0]);
    close(done[1]);
}

} // namespace

// A file whose name is near the folder's name limit still gets a temporary
// beside it (the stem is cut to make room, never inside a character) and is
// written under its own name.
TEST(UniqueFile, ANameNearTheLimitStillGetsATemporary)
{
    TempDir dir;
    const long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, (long)kUniqueFileSuffixLength + 8);
    const std::string accented = "\xc3\xa9";
    struct Case
    {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"one byte short of the limit", std::string((size_t)limit - 1, 'n')},
        {"at the limit", std::string((size_t)limit, 'n')},
        {"two-byte characters", [&] {
             std::string name;
             while (name.size() + accented.size() <= (size_t)limit) name += accented;
             return name;
         }()},
        {"room left for the random part", std::string((size_t)limit - kUniqueFileSuffixLength, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.file(c.name);
        std::string temp;
        const int fd = ccCreateUniqueFile(target, 0644, &temp);
        ASSERT_GE(fd, 0) << strerror(errno);
        const std::string tempName = baseName(temp);
        EXPECT_TRUE(ccIsUniqueFileName(tempName)) << tempName;
        EXPECT_LE(tempName.size(), (size_t)limit);
        // The cut never splits a character: the kept part is whole ones.
        const std::string kept = tempName.substr(0, tempName.size() - kUniqueFileSuffixLength);
        EXPECT_EQ(0u, c.name.find(kept));
        if (c.name[0] != 'n') {
            EXPECT_EQ(0u, kept.size() % accented.size());
        }
        ASSERT_EQ(1, write(fd, "x", 1));
        ASSERT_EQ(0, ccRenameUniqueFile(fd, temp, target)) << strerror(errno);
        close(fd);
        EXPECT_EQ("x", dir.read(c.name));
        EXPECT_EQ(std::vector<std::string>(), uniqueNames(dir));
        unlink(target.c_str());
    }
}

// A file made where there was none (the first settings file) never takes the
// place of one that appeared after its writer looked: another launch's whole
// file stays, the call says EEXIST, and no temporary is left behind.
TEST(UniqueFile, AFileCreatedWholeNeverReplacesOneThatAppeared)
{
    struct Case
    {
        bool present;
        int rc;
        int fault;
        const char* after;
    };
    const Case cases[] = {{false, 0, 0, "new"}, {true, -1, EEXIST, "another launch's"}};
    for (const Case& c : cases) {
        TempDir dir;
        if (c.present) {
            dir.write("f", "another launch's");
        }
        const char* step = "";
        errno = 0;
        const int rc = ccCreateFileWhole(dir.file("f"), dir.file("f.tmp"), "new", 3, 0666, &step);
        EXPECT_EQ(c.rc, rc) << c.present;
        if (c.rc != 0) {
            EXPECT_EQ(c.fault, errno) << strerror(errno);
            EXPECT_STREQ("create", step);
        }
        EXPECT_EQ(c.after, dir.read("f"));
        EXPECT_EQ(std::vector<std::string>(), uniqueNames(dir));
    }
}
