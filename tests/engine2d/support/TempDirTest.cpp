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

// The helper above, run with a fresh temporary folder and no folder of a
// parent test process, leaves that temporary folder as empty as it found it.
TEST(TempDirTest, AProcessLeavesNothingBehind)
{
    TempDir tmp;
    const std::string output = tmp.path() + ".out";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "TMPDIR=", 7) != 0 && strncmp(*e, "TARVEX_TEST_TEMP_ROOT=", 22) != 0 &&
            strncmp(*e, "GTEST_", 6) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back("TMPDIR=" + tmp.path());
    env.push_back(std::string(kHelperVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(NULL);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=TempDirTest.HelperMakesFoldersItNeverRemoves";
    char* argv[] = {&self[0], &filter[0], NULL};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, NULL, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(0, spawned) << strerror(spawned);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    std::string out;
    {
        std::ifstream in(output);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(output, ec);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n" << out;
    ASSERT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;

    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp.path(), ec)) {
        left.push_back(entry.path().string());
    }
    EXPECT_EQ(std::vector<std::string>(), left);
}

} // namespace
