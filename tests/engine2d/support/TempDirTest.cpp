// The tests' temporary folders: a test process leaves nothing in the system's
// temporary folder, also when the death tests it runs end without unwinding
// (an abort, _exit) and so never remove their own folders.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kHelperVariable[] = "TARVEX_TEMP_DIR_HELPER";

// Run by AProcessLeavesNothingBehind as a process of its own (skipped
// otherwise): folders that their makers never remove.
TEST(TempDirTest, HelperMakesFoldersItNeverRemoves)
{
    if (!getenv(kHelperVariable)) {
        GTEST_SKIP() << "run by TempDirTest.AProcessLeavesNothingBehind";
    }
    TempDir own;
    own.write("a/b.txt", "kept until the test ends");
    EXPECT_EQ(TempDir::root(), fs::path(own.path()).parent_path().string());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir dir;
            dir.write("c.txt", "left by a process that aborts");
            abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            TempDir dir;
            dir.write("d.txt", "left by a process that ends without unwinding");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs this binary's test `name` (a helper above) with TMPDIR set to
// `tmpdir`, no folder of a parent test process and `cwd` as its working
// directory; what it printed, and whether it passed.
std::string runHelper(const char* name, const std::string& tmpdir, const std::string& cwd, bool& passed)
{
    TempDir out;
    const std::string output = out.path() + "/out";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "TMPDIR=", 7) != 0 && strncmp(*e, "TARVEX_TEST_TEMP_ROOT=", 22) != 0 &&
            strncmp(*e, "GTEST_", 6) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back("TMPDIR=" + tmpdir);
    env.push_back(std::string(kHelperVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(NULL);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=TempDirTest.") + name;
    char* argv[] = {&self[0], &filter[0], NULL};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, NULL, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    passed = false;
    if (spawned != 0) {
        return std::string("spawn: ") + strerror(spawned);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string text;
    {
        std::ifstream in(output);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("[  PASSED  ] 1 test") != std::string::npos;
    return "status " + std::to_string(status) + ":\n" + text;
}

std::vector<std::string> entriesBelow(const std::string& dir)
{
    std::error_code ec;
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, ec)) {
        left.push_back(entry.path().string());
    }
    return left;
}

// The helper above, run with a fresh temporary folder and no folder of a
// parent test process, leaves that temporary folder as empty as it found it.
TEST(TempDirTest, AProcessLeavesNothingBehind)
{
    TempDir tmp;
    bool passed = false;
    const std::string out = runHelper("HelperMakesFoldersItNeverRemoves", tmp.path(), "/", passed);
    ASSERT_TRUE(passed) << out;
    EXPECT_EQ(std::vector<std::string>(), entriesBelow(tmp.path()));
}

// Run by AFolderNamedRelativelyStillServesAfterAChdir (skipped otherwise):
// the folders are named from the root, so that a test that changes the
// working directory (the script fuzzer runs in its own folder) still makes
// and finds them.
TEST(TempDirTest, HelperChangesItsWorkingDirectory)
{
    if (!getenv(kHelperVariable)) {
        GTEST_SKIP() << "run by TempDirTest.AFolderNamedRelativelyStillServesAfterAChdir";
    }
    TempDir before;
    EXPECT_TRUE(fs::path(before.path()).is_absolute()) << before.path();
    EXPECT_TRUE(fs::path(TempDir::root()).is_absolute()) << TempDir::root();
    ASSERT_EQ(0, chdir(before.path().c_str())) << strerror(errno);
    before.write("a.txt", "a");
    EXPECT_EQ("a", before.read("a.txt"));
    TempDir after;
    after.write("b.txt", "b");
    EXPECT_EQ("b", after.read("b.txt"));
    EXPECT_EQ(TempDir::root(), fs::path(after.path()).parent_path().string());
}

// TMPDIR given relative to the working directory: the process's folders
// work after it changes directory, and are all gone when it ends.
TEST(TempDirTest, AFolderNamedRelativelyStillServesAfterAChdir)
{
    TempDir here;
    fs::create_directory(here.path() + "/tmp");
    bool passed = false;
    const std::string out = runHelper("HelperChangesItsWorkingDirectory", "tmp", here.path(), passed);
    ASSERT_TRUE(passed) << out;
    EXPECT_EQ(std::vector<std::string>({here.path() + "/tmp"}), entriesBelow(here.path()));
}

} // namespace
