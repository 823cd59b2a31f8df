// On a file system that keeps no locks, a repair leaves the journal of an
// update whose launch still runs alone, from any pid namespace: a journal
// names its launch (process id and start time, a random launch id, the boot
// and the pid namespace), and a launch that cannot look the owner up (its
// number names another process here, or none) goes by the journal's age,
// which a running update keeps young.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CUpdateArchive.h"
#include "LogCapture.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "ZipBuilder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kOwnerJournals[] = ".tarvex-update";
const char kOwnerToken[] = "abcdef0123456789";

std::string wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Field 22 of /proc/PID/stat: the process's start time.
std::string startTimeOf(pid_t pid)
{
    const std::string text = wholeFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = text.rfind(')');
    for (int field = 2; at != std::string::npos && field < 22; ++field)
    {
        at = text.find(' ', at + 1);
    }
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find(' ', at + 1) - at - 1);
}

std::string bootId()
{
    std::string id = wholeFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && id.back() == '\n')
    {
        id.pop_back();
    }
    return id;
}

std::string pidNamespace()
{
    std::error_code ec;
    const std::string link = fs::read_symlink("/proc/self/ns/pid", ec).string();
    const size_t open = link.find('['), close = link.find(']');
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                   : link.substr(open + 1, close - open - 1);
}

// A process of the system's own (not of our code), started and ended here.
pid_t spawnProgram(const char* program, const char* argument)
{
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), NULL};
    return posix_spawnp(&pid, program, NULL, NULL, argv, environ) == 0 ? pid : -1;
}

void endProgram(pid_t pid)
{
    if (pid > 0)
    {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

// The journal's file given this age in seconds.
void age(const std::string& path, long seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time(NULL) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class UpdateJournalOwnerTest : public ::testing::Test
{
protected:
    void SetUp() override { CUpdateArchive::setLocksUnsupported(true); }
    void TearDown() override
    {
        CUpdateArchive::setLocksUnsupported(false);
        CUpdateArchive::setStepHook(NULL);
        endProgram(m_running);
    }

    // An update cut short after its move: "f" is new, its old copy set
    // aside; the journal's owner as given, the journal (or its cut
    // temporary copy, when temporary) so many seconds old.
    std::string cutUpdate(const std::string& owner, long ageSeconds, bool temporary)
    {
        fs::remove_all(root.file("pack"));
        root.write("pack/game/f", "new");
        root.write(std::string("pack/game.previous-") + kOwnerToken + "/f", "old");
        const std::string head = std::string("tarvex update journal 1\ntoken ") + kOwnerToken + "\n";
        std::string tag = owner;
        std::replace(tag.begin(), tag.end(), ' ', '_');
        const std::string name = temporary ? std::string(kOwnerToken) + "." + tag + ".tmp"
                                           : std::string(kOwnerToken) + ".journal";
        const std::string text = temporary ? head + "target ga"
                                           : head + "target game\nphase moving\nowner " + owner + "\nreplace f\nend\n";
        const std::string journal = std::string("pack/") + kOwnerJournals + "/" + name;
        root.write(journal, text);
        age(root.file(journal), ageSeconds);
        return journal;
    }

    TempDir root;
    LogCapture log;
    pid_t m_running = -1;
};

TEST_F(UpdateJournalOwnerTest, ARepairWithoutLocksLeavesRunningLaunchesJournalsFromAnyPidNamespace)
{
    m_running = spawnProgram("sleep", "600");
    ASSERT_GT(m_running, 0);
    const pid_t ended = spawnProgram("true", NULL);
    ASSERT_GT(ended, 0);
    endProgram(ended);
    const std::string me = std::to_string(getpid());
    const std::string myStart = startTimeOf(getpid());
    const std::string running = std::to_string(m_running);
    const std::string runningStart = startTimeOf(m_running);
    const std::string boot = bootId();
    const std::string ns = pidNamespace();
    ASSERT_FALSE(myStart.empty());
    ASSERT_FALSE(runningStart.empty());
    ASSERT_FALSE(boot.empty());
    ASSERT_FALSE(ns.empty());
    const std::string launch = "0123456789abcdef0123456789abcdef";
    const std::string otherNamespace = ns == "1" ? "2" : "1";
    const std::string otherBoot = "00000000-0000-0000-0000-000000000000";
    const long young = 0, old = 600;
    struct Case
    {
        const char* what;
        std::string owner;
        long age;
        bool left;   // a running launch's: left alone
    };
    const Case cases[] = {
        {"another pid namespace, this process's number, young journal",
         me + " " + myStart + " " + launch + " " + boot + " " + otherNamespace, young, true},
        {"another pid namespace, this process's number, journal silent for long",
         me + " " + myStart + " " + launch + " " + boot + " " + otherNamespace, old, false},
        {"another pid namespace, a running process's number and start, journal silent for long",
         running + " " + runningStart + " " + launch + " " + boot + " " + otherNamespace, old, false},
        {"another boot, young journal", me + " " + myStart + " " + launch + " " + otherBoot + " " + ns, young,
         true},
        {"another boot, journal silent for long", me + " " + myStart + " " + launch + " " + otherBoot + " " + ns, old,
         false},
        {"this namespace, a running launch", running + " " + runningStart + " " + launch + " " + boot + " " + ns, old,
         true},
        {"this namespace, this process's number with another start",
         me + " " + myStart + "1 " + launch + " " + boot + " " + ns, young, false},
        {"this namespace, a launch that ended", std::to_string(ended) + " 1 " + launch + " " + boot + " " + ns, young,
         false},
        {"an earlier version's owner, running", running + " " + runningStart, old, true},
        {"an earlier version's owner of this process's number", me + " " + myStart, young, false},
    };
    for (bool temporary : {false, true})
    {
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.what) + (temporary ? " (temporary copy)" : "");
            const std::string journal = cutUpdate(c.owner, c.age, temporary);
            LogCapture caseLog;
            const CUpdateArchive::RepairResult result = CUpdateArchive::repairJournals(root.file("pack"));
            EXPECT_EQ(c.left, root.exists(journal)) << what;
            if (temporary)
            {
                // Nothing of the files hangs on a cut temporary copy.
                EXPECT_EQ("new", root.read("pack/game/f")) << what;
                continue;
            }
            EXPECT_EQ(c.left ? CUpdateArchive::kRepairLeft : CUpdateArchive::kRepaired, result) << what;
            EXPECT_EQ(c.left ? "new" : "old", root.read("pack/game/f")) << what;
            EXPECT_EQ(c.left, root.exists(std::string("pack/game.previous-") + kOwnerToken)) << what;
            EXPECT_EQ(c.left, caseLog.contains("is still running")) << what;
        }
    }
}

// A journal this launch left (its update stopped, the old files put back)
// is its own, whatever its process number: the next update of the launch
// clears it without locks as with them.
std::atomic<bool> g_ownerStop(false);
void stopAtOnce(int)
{
    g_ownerStop = true;
}

TEST_F(UpdateJournalOwnerTest, ThisLaunchsOwnLeftJournalIsClearedByItsNextUpdate)
{
    root.write("pack/game/f", "old");
    ZipBuilder().file("f", "new").writeTo(root.file("update.zip"));
    g_ownerStop = false;
    CUpdateArchive::setStepHook(stopAtOnce);
    EXPECT_FALSE(CUpdateArchive::unpack(root.file("update.zip"), root.file("pack"), "game", nullptr, &g_ownerStop));
    CUpdateArchive::setStepHook(NULL);
    std::string journal;
    for (const auto& entry : fs::directory_iterator(root.file(std::string("pack/") + kOwnerJournals)))
    {
        journal = entry.path().string();
    }
    ASSERT_FALSE(journal.empty()) << "the stop left no journal";
    EXPECT_NE(std::string::npos, wholeFile(journal).find("\nowner " + std::to_string(getpid()) + " "));
    EXPECT_EQ(CUpdateArchive::kRepaired, CUpdateArchive::repairJournals(root.file("pack")));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ("old", root.read("pack/game/f"));
    ASSERT_TRUE(CUpdateArchive::unpack(root.file("update.zip"), root.file("pack"), "game", nullptr, NULL));
    EXPECT_EQ("new", root.read("pack/game/f"));
}

// The work of a launch in a pid namespace of its own (this binary run
// again; it makes the namespace and is process 1 there, as the first process
// of every container is), on a file system that keeps no locks:
// TARVEX_OWNER_WORK "update" (the archive TARVEX_OWNER_ARCHIVE into "game"
// below TARVEX_OWNER_ROOT, stopping in its moves: it writes "moving" to the
// descriptor TARVEX_OWNER_SAID and goes on once TARVEX_OWNER_HOLD reads to
// its end; ends 0 when the update was made) or "repair" (ends with the
// repair's result). 77: no pid namespace can be made here.
int g_ownerSaid = -1;
int g_ownerHold = -1;
void holdInTheMoves(int step)
{
    // Two steps write the journal before the moves, two again as they
    // start; the first replaced file's set-aside folder is the next.
    if (step != 6)
    {
        return;
    }
    if (write(g_ownerSaid, "moving\n", 7) != 7)
    {
        _exit(5);
    }
    char c;
    while (read(g_ownerHold, &c, 1) != 0 && errno == EINTR)
    {
    }
}

TEST(UpdateJournalOwnerProcess, HelperRunsInAPidNamespaceOfItsOwn)
{
    const char* work = getenv("TARVEX_OWNER_WORK");
    const char* root = getenv("TARVEX_OWNER_ROOT");
    if (!work || !root)
    {
        GTEST_SKIP() << "run by UpdateJournalOwnerTest.ALaunchInAnotherPidNamespaceOfTheSameNumberLeavesItAlone";
    }
    if (unshare(CLONE_NEWPID) != 0 || threadCount() != 1)
    {
        _exit(77);
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        CUpdateArchive::setLocksUnsupported(true);
        if (strcmp(work, "repair") == 0)
        {
            _exit(getpid() == 1 ? (int)CUpdateArchive::repairJournals(root) : 6);
        }
        g_ownerSaid = atoi(getenv("TARVEX_OWNER_SAID"));
        g_ownerHold = atoi(getenv("TARVEX_OWNER_HOLD"));
        CUpdateArchive::setStepHook(holdInTheMoves);
        const bool ok = CUpdateArchive::unpack(getenv("TARVEX_OWNER_ARCHIVE"), root, "game", nullptr, NULL);
        _exit(getpid() == 1 && ok ? 0 : 1);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    _exit(pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 7);
}

// Two launches, each process 1 of a pid namespace of its own (two
// containers), on a file system without locks: while the first one is in
// its update's moves, the second one's repair leaves that update alone
// (its owner has this launch's own process number, but is another launch),
// and the first one finishes it.
TEST_F(UpdateJournalOwnerTest, ALaunchInAnotherPidNamespaceOfTheSameNumberLeavesItAlone)
{
    root.write("pack/game/a", "old a");
    root.write("pack/game/b", "old b");
    ZipBuilder().file("a", "new a").file("b", "new b").writeTo(root.file("update.zip"));
    // Only the helper's own ends go to it (it must see the hold's end when
    // this process closes its end).
    int said[2], hold[2];
    ASSERT_EQ(0, pipe2(said, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(hold, O_CLOEXEC));
    fcntl(said[1], F_SETFD, 0);
    fcntl(hold[0], F_SETFD, 0);
    std::string error;
    const pid_t updating = spawnThisTestBinary(
        "UpdateJournalOwnerProcess.HelperRunsInAPidNamespaceOfItsOwn",
        {"TARVEX_OWNER_WORK=update", "TARVEX_OWNER_ROOT=" + root.file("pack"),
         "TARVEX_OWNER_ARCHIVE=" + root.file("update.zip"), "TARVEX_OWNER_SAID=" + std::to_string(said[1]),
         "TARVEX_OWNER_HOLD=" + std::to_string(hold[0])},
        "", root.file("update.out"), &error);
    close(said[1]);
    close(hold[0]);
    ASSERT_GT(updating, 0) << error;
    std::string line;
    char c;
    while (read(said[0], &c, 1) == 1 && c != '\n')
    {
        line += c;
    }
    close(said[0]);
    if (line != "moving")
    {
        close(hold[1]);
        int status = 0;
        while (waitpid(updating, &status, 0) < 0 && errno == EINTR)
        {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        {
            GTEST_SKIP() << "no pid namespace can be made here (it takes CAP_SYS_ADMIN)";
        }
        FAIL() << "the update did not reach its moves (" << status << "):\n" << root.read("update.out");
    }
    const int repaired = runThisTestBinary("UpdateJournalOwnerProcess.HelperRunsInAPidNamespaceOfItsOwn",
                                           {"TARVEX_OWNER_WORK=repair", "TARVEX_OWNER_ROOT=" + root.file("pack")},
                                           "", root.file("repair.out"), &error);
    EXPECT_TRUE(repaired != -1 && WIFEXITED(repaired) && WEXITSTATUS(repaired) == CUpdateArchive::kRepairLeft)
        << repaired << " " << error << "\n" << root.read("repair.out");
    close(hold[1]);
    int status = 0;
    while (waitpid(updating, &status, 0) < 0 && errno == EINTR)
    {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << root.read("update.out");
    EXPECT_EQ("new a", root.read("pack/game/a"));
    EXPECT_EQ("new b", root.read("pack/game/b"));
}

} // namespace
