/*
 * Tests the file utilities against real files in a temporary root: resolving resource names,
 * reading files, passing download tasks on, choosing the writable folder and judging paths named
 * inside files. The fixture resets the shared object and its static settings around each test,
 * since both outlive a single test. A RecordingFileSystem stands in for the hook, mapping logical
 * names to real paths and noting what it was asked, so a test can tell reads that go through the
 * hook from those that bypass it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "LogCapture.h"
#include "RecordingFileSystem.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// A temporary resource root; the file utilities start fresh for each test.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The purge comes before fu is fetched, so the test holds the new shared object. The popup
        // flag is switched on again here because some tests turn it off and TearDown leaves it
        // alone.
        CCFileUtils::purgeFileUtils();
        CCFileUtils::setResourceRoot(root.path().c_str());
        CCFileUtils::setPopupNotify(true);
        fu = CCFileUtils::sharedFileUtils();
    }
    void TearDown() override
    {
        CCFileUtils::purgeFileUtils();
        // NULL brings back the default root, so the next test does not inherit this test's folder.
        CCFileUtils::setResourceRoot(NULL);
        CCFileUtils::setWriteablePath(NULL);
        CCPoolManager::purgePoolManager();
    }

    // Reads through getFileData, or through _getFileData when hook is false, and returns the bytes
    // as a string. A null buffer becomes "<null>", which keeps a failed read distinct from an
    // empty file.
    std::string read(const char* path, bool hook = true)
    {
        // Starts at a nonzero value so that the check below proves a failed read sets the size to
        // 0.
        unsigned long size = 12345;
        unsigned char* data = hook ? fu->getFileData(path, "rb", &size) : fu->_getFileData(path, "rb", &size);
        if (!data) {
            EXPECT_EQ(0u, size);
            return "<null>";
        }
        // Built from the size, not up to the first NUL, so binary content survives. The caller
        // owns the buffer and frees it with delete[].
        std::string s((const char*)data, size);
        delete[] data;
        return s;
    }

    TempDir root;
    CCFileUtils* fu = nullptr;
};

} // namespace

TEST_F(FileUtilsTest, ResourceDirectoryGetsATrailingSlash)
{
    fu->setResourceDirectory("hd");
    EXPECT_STREQ("hd/", fu->getResourceDirectory());
    fu->setResourceDirectory("hd/");
    EXPECT_STREQ("hd/", fu->getResourceDirectory());
    // An empty directory must stay empty: with a slash added it would become "/".
    fu->setResourceDirectory("");
    EXPECT_STREQ("", fu->getResourceDirectory());
    EXPECT_EQ("", fu->getResourcePath());
}

TEST_F(FileUtilsTest, FullPathSearchesTheResourceDirectoryFirst)
{
    root.write("sdata/a.png", "root");
    root.write("hd/sdata/a.png", "hd");
    root.write("sdata/only.png", "x");
    root.write("other/f", "x");
    fu->setResourceDirectory("hd");
    const std::string r = root.path() + "/";
    // The name is tried below hd/ first, then directly below the root, and comes back unchanged
    // when neither has it. So a.png resolves to the hd copy, only.png falls back to the root, and
    // an absolute path passes through as it is.
    struct { const char* in; std::string out; } cases[] = {
        {"sdata/a.png", r + "hd/sdata/a.png"},
        {"sdata/only.png", r + "sdata/only.png"},
        {"sdata/missing.png", "sdata/missing.png"},
        {"/var/x.png", "/var/x.png"},
        {"other", r + "other"},   // folders are found too
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.out, fu->fullPathFromRelativePath(c.in)) << c.in;
    }
}

// A resource directory that no name can be found below (a loop of links, or a
// name longer than a path may be) hides nothing: the root's file is found.
TEST_F(FileUtilsTest, AResourceDirectoryNoNameResolvesInIsPassed)
{
    root.write("sdata/a.png", "root");
    const std::string r = root.path() + "/";
    // The link points to itself, so looking up anything below it fails with an error other than a
    // plain missing file.
    ASSERT_EQ(0, symlink("loop", (r + "loop").c_str()));
    fu->setResourceDirectory("loop");
    EXPECT_EQ(r + "sdata/a.png", fu->fullPathFromRelativePath("sdata/a.png"));
    fu->setResourceDirectory(std::string(PATH_MAX, 'd').c_str());
    EXPECT_EQ(r + "sdata/a.png", fu->fullPathFromRelativePath("sdata/a.png"));
    unlink((r + "loop").c_str());
}

TEST_F(FileUtilsTest, FullPathFromRelativeFile)
{
    root.write("dir/a.plist", "x");
    // The plist is resolved first and its last component is then replaced. b.png does not exist,
    // so the result is not checked on disk. An unresolved plist without a folder adds nothing to
    // the name.
    EXPECT_EQ(root.path() + "/dir/b.png", std::string(fu->fullPathFromRelativeFile("b.png", "dir/a.plist")));
    EXPECT_EQ("b.png", std::string(fu->fullPathFromRelativeFile("b.png", "nowhere.plist")));
}

TEST_F(FileUtilsTest, FullPathDoesNotAskTheHook)
{
    RecordingFileSystem fs;
    fu->setFileSystemInterface(&fs);
    fu->fullPathFromRelativePath("a.png");
    EXPECT_TRUE(fs.m_asked.empty());
}

TEST_F(FileUtilsTest, ReadsWholeFilesThroughTheHook)
{
    // The length is given because a plain literal would end at the embedded NUL.
    root.write("real.bin", std::string("a\0b", 3));
    root.write("empty.bin", "");
    RecordingFileSystem fs;
    fs.m_map["logical.bin"] = root.file("real.bin");
    fu->setFileSystemInterface(&fs);

    EXPECT_EQ(std::string("a\0b", 3), read("logical.bin"));
    // One read asks the hook exactly once, with the logical name.
    EXPECT_EQ(std::vector<std::string>{"logical.bin"}, fs.m_asked);
    EXPECT_EQ(root.file("real.bin"), std::string(fu->getRealFilePath("logical.bin")));

    // The thread-safe read never reaches the hook.
    fs.m_asked.clear();
    EXPECT_EQ("<null>", read("logical.bin", false));
    EXPECT_EQ(std::string("a\0b", 3), read(root.file("real.bin").c_str(), false));
    EXPECT_TRUE(fs.m_asked.empty());

    // An empty file is a zero-length buffer, not a failure.
    unsigned long size = 99;
    // Called directly because the test needs the pointer itself: even a zero-length buffer is
    // non-null and has to be freed.
    unsigned char* data = fu->getFileData(root.file("empty.bin").c_str(), "rb", &size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, size);
    delete[] data;

    fu->setFileSystemInterface(NULL);
    EXPECT_STREQ("logical.bin", fu->getRealFilePath("logical.bin"));
}

TEST_F(FileUtilsTest, FailedReadAlertsWithTheMappedPathWhilePopupIsOn)
{
    RecordingFileSystem fs;
    // The mapped path differs from the requested name, so the alert text shows which of the two is
    // reported.
    fs.m_map["x.png"] = "/no/such/x.png";
    fu->setFileSystemInterface(&fs);
    LogCapture log;
    EXPECT_EQ("<null>", read("x.png"));
    ASSERT_EQ(1u, log.count());
    EXPECT_TRUE(log.contains("Notification"));
    EXPECT_TRUE(log.contains("Get data from file(/no/such/x.png) failed!"));

    log.clear();
    CCFileUtils::setPopupNotify(false);
    EXPECT_FALSE(CCFileUtils::isPopupNotify());
    EXPECT_EQ("<null>", read("x.png"));
    EXPECT_EQ(0u, log.count());

    // The worker-thread read never alerts.
    CCFileUtils::setPopupNotify(true);
    EXPECT_EQ("<null>", read("/no/such/x.png", false));
    EXPECT_EQ(0u, log.count());
}

TEST_F(FileUtilsTest, AFolderIsNotReadable)
{
    // On Linux fopen can open a folder for reading and only the read fails, so a successful open
    // does not prove there is a file.
    root.write("dir/f", "x");
    CCFileUtils::setPopupNotify(false);
    EXPECT_EQ("<null>", read(root.file("dir").c_str()));
    EXPECT_EQ("<null>", read(root.file("dir").c_str(), false));
}

TEST_F(FileUtilsTest, DownloadTasksGoToTheHook)
{
    // A task added without a hook is dropped, not queued: after the hook is set, only the second
    // task is found.
    fu->addDownTask(0, "http://h/a.png", "a.png", 7);   // no hook: nothing
    RecordingFileSystem fs;
    fu->setFileSystemInterface(&fs);
    fu->addDownTask(1, "http://h/b.ogg", "b.ogg", 9);
    ASSERT_EQ(1u, fs.m_tasks.size());
    EXPECT_EQ(1, fs.m_tasks[0].type);
    EXPECT_EQ("http://h/b.ogg", fs.m_tasks[0].url);
    EXPECT_EQ("b.ogg", fs.m_tasks[0].path);
    EXPECT_EQ(9, fs.m_tasks[0].handler);

    CCFileUtils::purgeFileUtils();
    EXPECT_EQ(nullptr, CCFileUtils::sharedFileUtils()->getFileSystemInterface());
}

// Each step adds a source that outranks those still set: HOME, then XDG_DATA_HOME, then
// TARVEX_WRITABLE_DIR, then setWriteablePath. The first two get a tarvex folder appended; the last
// two are used as given.
TEST_F(FileUtilsTest, WriteablePathByPriority)
{
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("TARVEX_WRITABLE_DIR");
    EXPECT_EQ(home.path() + "/.local/share/tarvex/", fu->getWriteablePath());
    EXPECT_TRUE(home.exists(".local/share/tarvex"));

    setenv("XDG_DATA_HOME", (home.path() + "/xdg").c_str(), 1);
    EXPECT_EQ(home.path() + "/xdg/tarvex/", fu->getWriteablePath());

    setenv("TARVEX_WRITABLE_DIR", (home.path() + "/env").c_str(), 1);
    EXPECT_EQ(home.path() + "/env/", fu->getWriteablePath());

    // Neither set nor deep exists yet, so this also checks that missing parents are created.
    CCFileUtils::setWriteablePath((home.path() + "/set/deep/").c_str());
    EXPECT_EQ(home.path() + "/set/deep/", fu->getWriteablePath());
    struct stat st;
    EXPECT_EQ(0, stat((home.path() + "/set/deep").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileUtilsTest, ResourceRootDefaultsToTheCurrentFolder)
{
    CCFileUtils::setResourceRoot(NULL);
    // With a NULL buffer getcwd allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(NULL, 0), &free);
    EXPECT_EQ(std::string(cwd.get()) + "/", CCFileUtils::getResourceRoot());
    CCFileUtils::setResourceRoot(root.path().c_str());
    EXPECT_EQ(root.path() + "/", CCFileUtils::getResourceRoot());
}

TEST(FileUtilsDeathTest, NullArgumentsAssert)
{
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned long size;
    // The pattern holds __null because GCC expands NULL to it before the assertion's text is made.
    EXPECT_DEATH(CCFileUtils::sharedFileUtils()->getFileData(NULL, "rb", &size),
                 "pszFileName != __null && pSize != __null && pszMode != __null");
    EXPECT_DEATH(CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(NULL),
                 "pszRelativePath != __null");
}

TEST_F(FileUtilsTest, StringFromAFileReadsThroughTheHook)
{
    root.write("t.txt", "hello\nworld");
    RecordingFileSystem fs;
    fs.m_map["logical.txt"] = root.file("t.txt");
    fu->setFileSystemInterface(&fs);
    CCString* s = CCString::createWithContentsOfFile("logical.txt");
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("hello\nworld", s->getCString());
    CCFileUtils::setPopupNotify(false);
    EXPECT_EQ(nullptr, CCString::createWithContentsOfFile("missing.txt"));
}

// Paths named inside files stay in the game's folders: the resource root,
// the writable directory and the folder of the naming file.
TEST_F(FileUtilsTest, PathsNamedInFilesStayInsideTheGameFolders)
{
    TempDir writable;
    TempDir elsewhere;
    CCFileUtils::setWriteablePath(writable.path().c_str());
    const std::string r = root.path();
    const std::string namer = elsewhere.file("maps/world.tmx");
    struct Case { std::string path; const char* namedIn; bool inside; };
    // Relative paths count from the root, and ".." is followed before judging:
    // fonts/../../outside.png goes down one level and up two, so it ends outside. The -sibling row
    // shares the root's leading characters but is another folder, so a bare prefix comparison
    // would wrongly accept it. A path in elsewhere is inside only when the naming file's folder
    // covers it.
    const Case cases[] = {
        {"fonts/page.png", NULL, true},
        {r + "/fonts/page.png", NULL, true},
        {r + "/fonts/../page.png", NULL, true},
        {r, NULL, true},
        {"./a/./b.png", NULL, true},
        {writable.file("zkplay/x.png"), NULL, true},
        {elsewhere.file("maps/tiles.png"), namer.c_str(), true},
        {elsewhere.file("maps/sub/../tiles.png"), namer.c_str(), true},
        {"../../../../etc/passwd", NULL, false},
        {"fonts/../../outside.png", NULL, false},
        {"/etc/passwd", NULL, false},
        {r + "/../x.png", NULL, false},
        {r + "-sibling/x.png", NULL, false},
        {elsewhere.file("maps/../tiles.png"), namer.c_str(), false},
        {elsewhere.file("other/tiles.png"), NULL, false},
        {writable.file("../x.png"), NULL, false},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps one refusal's message from counting for the next path.
        LogCapture log;
        EXPECT_EQ(c.inside, CCFileUtils::isInsideGameFolders(c.path, c.namedIn)) << c.path;
        EXPECT_EQ(!c.inside, log.contains("outside the game's folders")) << c.path;
    }
}
