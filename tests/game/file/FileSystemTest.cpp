#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "CCFileUtils.h"
#include "CFileSystem.h"
#include "RecordingScriptEngine.h"
#include "SelfProcess.h"
#include "TempDir.h"

namespace {

TEST(FileSystemTest, PathMacrosExpandAtTheStartOnly)
{
    struct { const char* path; const char* expected; } cases[] = {
        {"<p_n>a.png", "data/map/pub/m1/a.png"},
        {"<p_n>/a.png", "data/map/pub/m1/a.png"},
        {"<pub>a.png", "data/map/pub/a.png"},
        {"<pub>/a.png", "data/map/pub/a.png"},
        {"<cur>a.png", "x/y/a.png"},
        {"<cur>/a.png", "x/y/a.png"},
        {"<map>a.png", "data/map/a.png"},
        {"<map>/a.png", "data/map/a.png"},
        {"<pub>", "data/map/pub/"},
        {"data/a.png", nullptr},
        {"x<pub>a", nullptr},
        {"<pu", nullptr},
        {nullptr, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        const char* out = CFileSystem::translatePath("m1", "x/y/", c.path);
        if (c.expected) {
            ASSERT_NE(nullptr, out);
            EXPECT_STREQ(c.expected, out);
        } else {
            EXPECT_EQ(nullptr, out);
        }
    }
    // A path whose expansion would not fit the buffer is refused.
    std::string longPath = "<map>" + std::string(2000, 'a');
    EXPECT_EQ(nullptr, CFileSystem::translatePath("m", "c/", longPath.c_str()));
}

TEST(FileSystemTest, MkdirsNeverChangesTheWorkingDirectory)
{
    TempDir dir;
    char before[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(before, sizeof(before)));

    testing::internal::CaptureStdout();
    EXPECT_EQ(0, CFileSystem::mkdirs(dir.path().c_str(), ""));
    EXPECT_EQ(0, CFileSystem::mkdirs(nullptr));
    EXPECT_EQ("mkdirs: strlen(dir) is 0 or dir is NULL.\nmkdirs: strlen(dir) is 0 or dir is NULL.\n",
              testing::internal::GetCapturedStdout());

    EXPECT_EQ(1, CFileSystem::mkdirs(dir.path().c_str(), "a/b/c"));
    struct stat st;
    EXPECT_EQ(0, stat(dir.file("a/b/c").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(1, CFileSystem::mkdirs(dir.path().c_str(), "a/b/c")); // existing is fine

    // A file in the way is a failure, not a silent success.
    dir.write("f", "x");
    EXPECT_EQ(0, CFileSystem::mkdirs(dir.path().c_str(), "f/g"));

    char after[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(after, sizeof(after)));
    EXPECT_STREQ(before, after);
}

TEST(FileSystemTest, SmallFileOperations)
{
    TempDir dir;
    dir.write("a.txt", "1");
    EXPECT_TRUE(CFileSystem::fileExist(dir.file("a.txt").c_str()));
    EXPECT_FALSE(CFileSystem::fileExist(dir.file("b.txt").c_str()));
    EXPECT_EQ(0, CFileSystem::rename(dir.file("a.txt").c_str(), dir.file("b.txt").c_str()));
    EXPECT_TRUE(dir.exists("b.txt"));
    EXPECT_NE(0, CFileSystem::rename(dir.file("zz").c_str(), dir.file("b.txt").c_str()));

    char p[] = "a\\b\\c";
    EXPECT_STREQ("a/b/c", CFileSystem::uniformPath(p));
    char q[] = "a\\b\\c";
    EXPECT_STREQ("a/b\\c", CFileSystem::uniformPath(q, 2));
    EXPECT_EQ("x", CFileSystem::getFileName("x"));
    EXPECT_EQ(14, CFileSystem::getTargetSDK());
    EXPECT_EQ(1, CFileSystem::getAeraLanguage());
}

TEST(FileSystemTest, PlainTextJoinsTopLevelTextElements)
{
    EXPECT_EQ("abcd", CFileSystem::getPlainText("<text>ab</text><other>zz</other><text/><text>cd</text>"));
    testing::internal::CaptureStdout();
    EXPECT_EQ("", CFileSystem::getPlainText("<text>ab</tex>"));
    EXPECT_EQ("CFileSystem::parseXMLString Parse error\n", testing::internal::GetCapturedStdout());
}

TEST(FileSystemTest, PathHandlerMapsPathsAndIsReleased)
{
    ScopedScriptEngine engine;
    // The first use makes the game's folder in the writable folder: this
    // test's, not the user's.
    TempDir writable;
    engine2d::CCFileUtils::setWriteablePath(writable.path().c_str());
    CFileSystem* fs = CFileSystem::getInstance();
    engine2d::CCFileUtils::setWriteablePath(nullptr);
    // The file system is the process's: a handler an earlier test left (the
    // game's script registers one) goes first, and its removal is not
    // counted here.
    fs->unregisterScriptPathHandler();
    engine->clear();
    EXPECT_STREQ("a.png", fs->getRealFilePath("a.png"));

    fs->registerScriptPathHandler(7);
    engine->setPathMapper([](int handler, const std::string& path) {
        return "mapped/" + std::to_string(handler) + "/" + path;
    });
    EXPECT_STREQ("mapped/7/a.png", fs->getRealFilePath("a.png"));

    // A failing handler yields no answer: the empty path is used.
    engine->clearPathResult();
    EXPECT_STREQ("", fs->getRealFilePath("a.png"));

    fs->registerScriptPathHandler(8);
    EXPECT_EQ(1u, engine->count("removeScriptHandler"));
    EXPECT_EQ(7, engine->last("removeScriptHandler").ints[0]);
    fs->unregisterScriptPathHandler();
    EXPECT_EQ(8, engine->last("removeScriptHandler").ints[0]);
    EXPECT_STREQ("a.png", fs->getRealFilePath("a.png"));
    fs->unregisterScriptPathHandler();
    EXPECT_EQ(2u, engine->count("removeScriptHandler"));
}

} // namespace

namespace {

TEST(FileSystemTest, InitMakesTheGameFolderAndKeepsAnExistingMarker)
{
    TempDir dir;
    engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
    ASSERT_TRUE(CFileSystem::getInstance()->init());
    ASSERT_TRUE(dir.exists("zkplay/mrtb/pfsdata.dat"));
    EXPECT_EQ("", dir.read("zkplay/mrtb/pfsdata.dat"));

    dir.write("zkplay/mrtb/pfsdata.dat", "kept");
    ASSERT_TRUE(CFileSystem::getInstance()->init());
    EXPECT_EQ("kept", dir.read("zkplay/mrtb/pfsdata.dat"));
    engine2d::CCFileUtils::setWriteablePath(nullptr);
}

} // namespace

// The game's file system makes its folder and marker in the writable folder
// the first time it is used; where no test named one, that is the user's
// own ($XDG_DATA_HOME/tarvex, ~/.local/share/tarvex). The file system's tests
// run again in a process of their own whose data and home folders are
// watched: nothing may appear there.
TEST(FileSystemTest, TheTestsWriteNothingIntoTheUsersDataFolder)
{
    TempDir user;
    user.write("data/.keep", "");
    user.write("home/.keep", "");
    std::string error;
    const int status = runThisTestBinary("FileSystemTest.*-FileSystemTest.TheTestsWriteNothingIntoTheUsersDataFolder",
                                         {"XDG_DATA_HOME=" + user.file("data"), "HOME=" + user.file("home")},
                                         "TARVEX_WRITABLE_DIR=", user.file("run.log"), &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << user.read("run.log");
    EXPECT_FALSE(user.exists("data/tarvex"));
    EXPECT_FALSE(user.exists("home/.local"));
}
