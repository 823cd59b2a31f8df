// An update is whole or absent whatever ends the process: a stop during the
// moves undoes them, and the repair at the next launch finishes what a kill
// left (at any step, also a kill of the repair itself).

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AddressCap.h"
#include "CUpdateArchive.h"
#include "LogCapture.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

const char kJournals[] = ".tarvex-update";

// Every file (with its bytes), folder and link below dir; empty when dir is
// absent.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec)))
    {
        return out;
    }
    out["."] = "<folder>";
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink())
        {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        }
        else if (it->is_directory())
        {
            out[rel] = "<folder>";
        }
        else
        {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            out[rel] = bytes.str();
        }
    }
    return out;
}

std::set<std::string> folderNames(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        names.insert(it->path().filename().string());
    }
    return names;
}

std::string describe(const std::map<std::string, std::string>& files)
{
    std::string text;
    for (const auto& f : files)
    {
        text += " " + f.first + "=" + f.second;
    }
    return text;
}

// A random old tree and an archive over it. Folders are named d*, files f*,
// so no file of one stands where the other has a folder.
struct Scenario
{
    std::map<std::string, std::string> oldFiles;   // empty with hasOld unset: no target folder
    bool hasOld = true;
    std::vector<std::pair<std::string, std::string>> archiveFiles;
    std::vector<std::string> archiveFolders;

    static std::string randomPath(std::mt19937& rng, bool file)
    {
        std::string path;
        int depth = (int)(rng() % 3);
        for (int i = 0; i < depth; ++i)
        {
            path += "d" + std::to_string(rng() % 2) + "/";
        }
        if (file)
        {
            return path + "f" + std::to_string(rng() % 4);
        }
        return path + "d" + std::to_string(rng() % 3);
    }

    explicit Scenario(uint32_t seed)
    {
        std::mt19937 rng(seed);
        hasOld = rng() % 5 != 0;
        if (hasOld)
        {
            for (int n = (int)(rng() % 6); n > 0; --n)
            {
                oldFiles[randomPath(rng, true)] = "old" + std::to_string(rng() % 100);
            }
        }
        std::set<std::string> used;
        for (int n = 1 + (int)(rng() % 8); n > 0; --n)
        {
            std::string path = randomPath(rng, true);
            if (used.insert(path).second)
            {
                archiveFiles.push_back({path, "new" + std::to_string(rng() % 100)});
            }
        }
        for (int n = (int)(rng() % 3); n > 0; --n)
        {
            std::string path = randomPath(rng, false);
            if (used.insert(path).second)
            {
                archiveFolders.push_back(path);
            }
        }
    }

    void writeOld(const TempDir& root) const
    {
        if (hasOld)
        {
            fs::create_directories(root.file("pack/game"));
        }
        for (const auto& f : oldFiles)
        {
            root.write("pack/game/" + f.first, f.second);
        }
    }

    void writeArchive(const std::string& path) const
    {
        ZipBuilder zip;
        for (const std::string& folder : archiveFolders)
        {
            zip.folder(folder + "/");
        }
        for (const auto& f : archiveFiles)
        {
            zip.file(f.first, f.second);
        }
        zip.writeTo(path);
    }

    std::map<std::string, std::string> expectedOld(const TempDir& scratch) const
    {
        fs::remove_all(scratch.file("model"));
        if (hasOld)
        {
            fs::create_directories(scratch.file("model"));
        }
        for (const auto& f : oldFiles)
        {
            scratch.write("model/" + f.first, f.second);
        }
        return snapshot(scratch.file("model"));
    }

    std::map<std::string, std::string> expectedNew(const TempDir& scratch) const
    {
        fs::remove_all(scratch.file("model"));
        fs::create_directories(scratch.file("model"));
        for (const auto& f : oldFiles)
        {
            scratch.write("model/" + f.first, f.second);
        }
        for (const std::string& folder : archiveFolders)
        {
            fs::create_directories(scratch.file("model/" + folder));
        }
        for (const auto& f : archiveFiles)
        {
            scratch.write("model/" + f.first, f.second);
        }
        return snapshot(scratch.file("model"));
    }

    std::string text() const
    {
        std::string out = hasOld ? "old:" + describe(oldFiles) : "old: (no folder)";
        out += "\narchive:";
        for (const std::string& folder : archiveFolders)
        {
            out += " " + folder + "/";
        }
        for (const auto& f : archiveFiles)
        {
            out += " " + f.first + "=" + f.second;
        }
        return out;
    }
};

// The step at which the hook ends the process (SIGKILL) or sets the abort
// flag; 0: never.
int g_killAt = 0;
int g_stopAt = 0;
std::atomic<bool> g_abort(false);

void killAtStep(int step)
{
    if (step == g_killAt)
    {
        raise(SIGKILL);
    }
}

void stopAtStep(int step)
{
    if (step == g_stopAt)
    {
        g_abort = true;
    }
}

// The work of a process of its own (this binary run again): kUpdateWork
// names it, "unpack" (the archive kUpdateArchive names into "game" below the
// root kUpdateRoot names) or "repair" (of that root), with the hook killing
// it at step kUpdateKillAt; or "capped repair", the repair within an address
// space 512 MiB larger than the process's at its start, ending 0 when it
// succeeded, 1 when it failed, 3 when the cap could not be set.
const char kUpdateWork[] = "TARVEX_UPDATE_WORK";
const char kUpdateRoot[] = "TARVEX_UPDATE_ROOT";
const char kUpdateArchive[] = "TARVEX_UPDATE_ARCHIVE";
const char kUpdateKillAt[] = "TARVEX_UPDATE_KILL_AT";

// Starts the work and waits for it: its wait status, -1 when it did not start.
int runUpdateWork(const std::string& work, const std::string& root, const std::string& archive, int killAt,
                  std::string* output)
{
    TempDir logs;
    std::string error;
    const int status = runThisTestBinary("UpdateJournalProcess.HelperRunsTheWork",
                                         {std::string(kUpdateWork) + "=" + work,
                                          std::string(kUpdateRoot) + "=" + root,
                                          std::string(kUpdateArchive) + "=" + archive,
                                          std::string(kUpdateKillAt) + "=" + std::to_string(killAt)},
                                         "", logs.file("out"), &error);
    *output = status == -1 ? error : logs.read("out");
    return status;
}

TEST(UpdateJournalProcess, HelperRunsTheWork)
{
    const char* work = getenv(kUpdateWork);
    const char* root = getenv(kUpdateRoot);
    const char* archive = getenv(kUpdateArchive);
    const char* killAt = getenv(kUpdateKillAt);
    if (!work || !root || !archive || !killAt) {
        GTEST_SKIP() << "run by the tests of UpdateJournalTest that end an update or a repair";
    }
    if (strcmp(work, "capped repair") == 0) {
        long kb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.compare(0, 7, "VmSize:") == 0)
            {
                kb = std::stol(line.substr(7));
            }
        }
        rlimit cap;
        cap.rlim_cur = cap.rlim_max = (rlim_t)(kb + 512 * 1024) * 1024;
        if (kb <= 0 || setrlimit(RLIMIT_AS, &cap) != 0)
        {
            _exit(3);
        }
        _exit(CUpdateArchive::repair(root) ? 0 : 1);
    }
    g_killAt = atoi(killAt);
    CUpdateArchive::setStepHook(killAtStep);
    if (strcmp(work, "unpack") == 0)
    {
        CUpdateArchive::unpack(archive, root, "game", nullptr, NULL);
    }
    else
    {
        CUpdateArchive::repair(root);
    }
    _exit(0);
}

// Runs the work in a process of its own with the hook killing it at step
// killAt. True when the kill came, false when the work ended first.
bool runKilledAt(int killAt, const std::string& work, const std::string& root, const std::string& archive)
{
    std::string output;
    const int status = runUpdateWork(work, root, archive, killAt, &output);
    const bool killed = status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << work << " killed at step " << killAt << " ended otherwise (" << status << "):\n" << output;
    return killed;
}

class UpdateJournalTest : public ::testing::Test
{
protected:
    void TearDown() override { CUpdateArchive::setStepHook(NULL); }

    std::string zipPath() const { return root.file("update.zip"); }

    void reset(const Scenario& s)
    {
        fs::remove_all(root.file("pack"));
        s.writeOld(root);
    }

    // The root holds the target (or not), the archive and an empty journal
    // folder, nothing beside: no staging, set-aside folder or journal.
    void expectNothingBeside(const std::string& context)
    {
        std::set<std::string> pack = folderNames(root.file("pack"));
        pack.erase("game");
        EXPECT_EQ(std::set<std::string>({kJournals}), pack) << context;
        EXPECT_TRUE(folderNames(root.file("pack/") + kJournals).empty()) << context;
    }

    TempDir root;
    TempDir scratch;
    LogCapture log;
};

TEST_F(UpdateJournalTest, AKillAtAnyStepIsRepairedToAllOldOrAllNew)
{
    // Seed 1 has no target folder before the update.
    const uint32_t seeds[] = {1, 2, 3};
    for (uint32_t seed : seeds)
    {
        const Scenario s(seed);
        const auto expectedOld = s.expectedOld(scratch);
        const auto expectedNew = s.expectedNew(scratch);
        s.writeArchive(zipPath());
        std::mt19937 rng(seed * 7919u);
        bool sawNew = false;
        for (int k = 1;; ++k)
        {
            reset(s);
            const bool killed = runKilledAt(k, "unpack", root.file("pack"), zipPath());
            // Half the time the repair is killed too, at a random step of it.
            const int repairKill = rng() % 2 ? 1 + (int)(rng() % 12) : 0;
            bool repairKilled = false;
            if (killed && repairKill)
            {
                repairKilled = runKilledAt(repairKill, "repair", root.file("pack"), zipPath());
            }
            const std::string context = "seed " + std::to_string(seed) + ", update killed at step " +
                                        std::to_string(k) + (killed ? "" : " (never reached)") +
                                        ", repair killed at step " + std::to_string(repairKill) +
                                        (repairKilled ? "" : " (never reached)") + "\n" + s.text();
            EXPECT_TRUE(CUpdateArchive::repair(root.file("pack"))) << context;
            const auto found = snapshot(root.file("pack/game"));
            const bool isOld = found == expectedOld;
            const bool isNew = found == expectedNew;
            EXPECT_TRUE(killed ? isOld || isNew : isNew) << context << "\nfound:" << describe(found);
            // Once the update has reached the point of keeping its new files,
            // a later kill never takes them back.
            EXPECT_FALSE(sawNew && !isNew) << context;
            sawNew = sawNew || (isNew && !isOld);
            expectNothingBeside(context);
            if (HasFailure())
            {
                return;   // the first failing schedule is the one to read
            }
            if (!killed)
            {
                break;   // the update ran to its end: checked new above
            }
        }
    }
}

TEST_F(UpdateJournalTest, AStopDuringTheUpdateUndoesItAtOnce)
{
    // Seed 4 has no target folder before the update.
    const uint32_t seeds[] = {4, 10};
    for (uint32_t seed : seeds)
    {
        const Scenario s(seed);
        const auto expectedOld = s.expectedOld(scratch);
        const auto expectedNew = s.expectedNew(scratch);
        s.writeArchive(zipPath());
        for (int k = 1;; ++k)
        {
            reset(s);
            g_abort = false;
            g_stopAt = k;
            CUpdateArchive::setStepHook(stopAtStep);
            const bool ok = CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, &g_abort);
            CUpdateArchive::setStepHook(NULL);
            const std::string context = "seed " + std::to_string(seed) + ", stop at step " + std::to_string(k) +
                                        "\n" + s.text();
            const auto found = snapshot(root.file("pack/game"));
            // A stop that comes once every move is made keeps the update.
            EXPECT_EQ(ok ? expectedNew : expectedOld, found) << context << "\nfound:" << describe(found);
            // Past the last step the stop never comes and the update is kept.
            EXPECT_TRUE(g_abort || ok) << context;
            if (!ok)
            {
                // The stop took back only the moves; what it staged is the
                // next launch's to clear.
                EXPECT_TRUE(CUpdateArchive::repair(root.file("pack"))) << context;
                EXPECT_EQ(expectedOld, snapshot(root.file("pack/game"))) << context << "\nafter the repair";
            }
            expectNothingBeside(context);
            if (HasFailure())
            {
                return;
            }
            if (!g_abort)
            {
                break;
            }
        }
    }
}

TEST_F(UpdateJournalTest, JournalsAreTrustedForNothing)
{
    struct Case
    {
        const char* what;
        std::string name;      // in the journals' folder
        std::string text;
        bool damaged;          // logged as such
    };
    const std::string token = "0123456789abcdef";
    const std::string head = "tarvex update journal 1\ntoken " + token + "\n";
    const Case cases[] = {
        {"target outside the root", token + ".journal", head + "target ../outside\nphase moving\nnew f\nend\n", true},
        {"absolute target", token + ".journal", head + "target /outside\nphase moving\nnew f\nend\n", true},
        {"entry climbing out", token + ".journal", head + "target game\nphase moving\nnew ../../outside/f\nend\n",
         true},
        {"made folder climbing out", token + ".journal",
         head + "target game\nphase moving\nmade ../../outside\nend\n", true},
        {"made chain climbing out", token + ".journal",
         head + "target game\nphase moving\nmade 1 ../../outside\nend\n", true},
        {"made chain of no level", token + ".journal", head + "target game\nphase moving\nmade 0 d\nend\n", true},
        {"made chain above the target", token + ".journal",
         head + "target game\nphase moving\nmade 3 d/e\nend\n", true},
        {"cut journal", token + ".journal", head + "target game\nphase moving\nnew f", true},
        {"journal without its end", token + ".journal", head + "target game\nphase moving\nnew f\n", true},
        {"token unlike its name", "fedcba9876543210.journal", head + "target game\nphase moving\nnew f\nend\n",
         true},
        {"unknown phase", token + ".journal", head + "target game\nphase done\nnew f\nend\n", true},
        {"owner that names no process", token + ".journal",
         head + "target game\nphase moving\nowner x 1\nnew f\nend\n", true},
        {"owner given twice", token + ".journal",
         head + "target game\nphase moving\nowner 1 2\nowner 1 2\nnew f\nend\n", true},
        {"owner whose launch id is short", token + ".journal",
         head + "target game\nphase moving\nowner 1 2 abc 3-4 5\nnew f\nend\n", true},
        {"owner of four parts", token + ".journal",
         head + "target game\nphase moving\nowner 1 2 0123456789abcdef0123456789abcdef 3\nnew f\nend\n", true},
        {"cut temporary journal", token + ".tmp", head + "target ga", false},
        {"cut temporary journal of a named launch", token + ".4194304-1.tmp", head + "target ga", false},
        {"cut temporary journal of a named launch of this version",
         token + ".4194304_1_0123456789abcdef0123456789abcdef_0-1_7.tmp", head + "target ga", false},
    };
    for (const Case& c : cases)
    {
        fs::remove_all(root.file("pack"));
        fs::remove_all(root.file("outside"));
        root.write("outside/f", "keep");
        root.write("pack/game/f", "keep");
        root.write(std::string("pack/") + kJournals + "/" + c.name, c.text);
        LogCapture caseLog;
        EXPECT_TRUE(CUpdateArchive::repair(root.file("pack"))) << c.what;
        EXPECT_EQ("keep", root.read("outside/f")) << c.what;
        EXPECT_EQ("keep", root.read("pack/game/f")) << c.what;
        EXPECT_TRUE(folderNames(root.file("pack/") + kJournals).empty()) << c.what;
        EXPECT_EQ(c.damaged, caseLog.contains("damaged update journal")) << c.what;
    }
}

// Something else at the journals' folder's name (a file, a link to a
// folder) holds no journals of ours: the repair has nothing to do, and an
// update below that root fails before it writes anything.
TEST_F(UpdateJournalTest, NoFolderAtTheJournalsNameHoldsNoJournals)
{
    ZipBuilder().file("f", "new").writeTo(zipPath());
    for (bool link : {false, true})
    {
        fs::remove_all(root.file("pack"));
        root.write("pack/game/f", "old");
        if (link)
        {
            root.write("elsewhere/0123456789abcdef.journal", "tarvex update journal 1\n");
            fs::create_directory_symlink(root.file("elsewhere"), root.file(std::string("pack/") + kJournals));
        }
        else
        {
            root.write(std::string("pack/") + kJournals, "not a folder");
        }
        EXPECT_EQ(CUpdateArchive::kRepaired, CUpdateArchive::repairJournals(root.file("pack"))) << link;
        EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL)) << link;
        EXPECT_EQ("old", root.read("pack/game/f")) << link;
        EXPECT_TRUE(root.exists("elsewhere/0123456789abcdef.journal") || !link);
    }
    fs::remove_all(root.file("elsewhere"));
}

TEST_F(UpdateJournalTest, AJournalOfAnUnpackingUpdateRemovesItsStagingOnly)
{
    const std::string token = "00112233445566aa";
    root.write("pack/game/f", "keep");
    root.write("pack/game.unpacking-" + token + "/f", "half");
    root.write(std::string("pack/") + kJournals + "/" + token + ".journal",
               "tarvex update journal 1\ntoken " + token + "\ntarget game\nphase unpacking\nend\n");
    EXPECT_TRUE(CUpdateArchive::repair(root.file("pack")));
    EXPECT_EQ("keep", root.read("pack/game/f"));
    EXPECT_EQ(std::set<std::string>({"game", kJournals}), folderNames(root.file("pack")));
    EXPECT_TRUE(folderNames(root.file("pack/") + kJournals).empty());
}

TEST_F(UpdateJournalTest, OneProcessAtATimeUpdatesOrRepairsBelowARoot)
{
    const std::string token = "ffeeddccbbaa9988";
    const std::string journal = std::string("pack/") + kJournals + "/" + token + ".journal";
    root.write("pack/game/f", "keep");
    root.write(journal, "tarvex update journal 1\ntoken " + token + "\ntarget game\nphase unpacking\nend\n");
    ZipBuilder().file("f", "new").writeTo(zipPath());
    // Another launch holds the lock (a lock of its own open folder).
    int held = open(root.file(std::string("pack/") + kJournals).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    EXPECT_FALSE(CUpdateArchive::repair(root.file("pack")));
    EXPECT_TRUE(root.exists(journal));
    // An update waits for its turn, and a stop ends the wait.
    std::atomic<bool> stop(true);
    EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, &stop));
    EXPECT_EQ("keep", root.read("pack/game/f"));
    EXPECT_TRUE(root.exists(journal));
    close(held);
    ASSERT_TRUE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL));
    EXPECT_EQ("new", root.read("pack/game/f"));
    EXPECT_FALSE(root.exists(journal));
    EXPECT_EQ(std::set<std::string>({"game", kJournals}), folderNames(root.file("pack")));
}

// An old file that cannot be put back (something now stands at its place)
// stays set aside with its journal, for a later repair: it is never removed
// as if it had been restored.
TEST_F(UpdateJournalTest, AnOldFileThatCannotBePutBackIsKeptForALaterRepair)
{
    const std::string token = "0a0b0c0d0e0f1011";
    const std::string journal = std::string("pack/") + kJournals + "/" + token + ".journal";
    const std::string aside = "pack/game.previous-" + token + "/f";
    root.write(aside, "old");
    root.write("pack/game/f/in-the-way", "other");
    root.write(journal, "tarvex update journal 1\ntoken " + token + "\ntarget game\nphase moving\nreplace f\nend\n");
    EXPECT_FALSE(CUpdateArchive::repair(root.file("pack")));
    EXPECT_EQ("old", root.read(aside));
    EXPECT_TRUE(root.exists(journal));
    EXPECT_TRUE(log.contains("can not restore"));
    // Once the way is clear, the next repair puts it back.
    fs::remove_all(root.file("pack/game/f"));
    EXPECT_TRUE(CUpdateArchive::repair(root.file("pack")));
    EXPECT_EQ("old", root.read("pack/game/f"));
    expectNothingBeside("after the second repair");
}

// A folder made at a file's place after the file was set aside: the move
// fails, the old file cannot return, and the update keeps it (and its
// journal) for the repair instead of removing it.
std::string g_obstacle;   // the target file's path
void blockAfterSetAside(int)
{
    std::error_code ec;
    if (g_obstacle.empty() || fs::exists(fs::symlink_status(g_obstacle, ec)))
    {
        return;
    }
    fs::create_directories(g_obstacle);
    std::ofstream(g_obstacle + "/in-the-way") << "other";
    g_obstacle.clear();
}

TEST_F(UpdateJournalTest, AFailedUpdateWhoseOldFileCannotReturnKeepsItForTheRepair)
{
    root.write("pack/game/f", "old");
    ZipBuilder().file("f", "new").writeTo(zipPath());
    g_obstacle = root.file("pack/game/f");
    CUpdateArchive::setStepHook(blockAfterSetAside);
    EXPECT_FALSE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL));
    CUpdateArchive::setStepHook(NULL);
    EXPECT_TRUE(g_obstacle.empty()) << "the hook never ran";
    fs::remove_all(root.file("pack/game/f"));
    EXPECT_TRUE(CUpdateArchive::repair(root.file("pack")));
    EXPECT_EQ("old", root.read("pack/game/f"));
    expectNothingBeside("after the repair");
}

// A journal whose folders lead out of the root through a link is not acted
// on: nothing outside the root is removed or moved.
TEST_F(UpdateJournalTest, AJournalThroughALinkOutOfTheRootTouchesNothingOutside)
{
    struct Case
    {
        const char* what;
        std::string link;     // below pack/, pointing to ../outside
        std::string body;     // the journal after its token line
    };
    const std::string token = "1234123412341234";
    const Case cases[] = {
        {"target is a link", "game", "target game\nphase moving\nnew f\nend\n"},
        {"a folder of the target is a link", "game/sub", "target game\nphase moving\nnew sub/f\nend\n"},
        {"set-aside folder is a link", "game.previous-" + token,
         "target game\nphase moving\nreplace f\nend\n"},
        {"made folder below a link", "game/sub", "target game\nphase moving\nmade 1 sub/d\nend\n"},
    };
    for (const Case& c : cases)
    {
        fs::remove_all(root.file("pack"));
        fs::remove_all(root.file("outside"));
        root.write("outside/f", "keep");
        fs::create_directories(root.file("outside/d"));
        if (c.link != "game")
        {
            fs::create_directories(root.file("pack/game"));
        }
        fs::create_directories(fs::path(root.file("pack/" + c.link)).parent_path());
        fs::create_directory_symlink(fs::relative(root.file("outside"),
                                                  fs::path(root.file("pack/" + c.link)).parent_path()),
                                     root.file("pack/" + c.link));
        root.write(std::string("pack/") + kJournals + "/" + token + ".journal",
                   "tarvex update journal 1\ntoken " + token + "\n" + c.body);
        LogCapture caseLog;
        CUpdateArchive::repair(root.file("pack"));
        EXPECT_TRUE(caseLog.contains("leads out of")) << c.what;
        EXPECT_EQ("keep", root.read("outside/f")) << c.what;
        EXPECT_TRUE(fs::is_directory(root.file("outside/d"))) << c.what;
    }
}

// The journal grows with the archive's names, not with the square of their
// depth: an archive of deep, distinct folder chains (each entry making a few
// hundred folders) writes a journal of a few times its names' bytes.
std::string g_journalFolder;
uintmax_t g_largestJournal = 0;
void measureJournals(int)
{
    std::error_code ec;
    for (fs::directory_iterator it(g_journalFolder, ec), end; !ec && it != end; it.increment(ec))
    {
        g_largestJournal = std::max<uintmax_t>(g_largestJournal, fs::file_size(it->path(), ec));
    }
}

TEST_F(UpdateJournalTest, TheJournalOfDeepFoldersGrowsWithTheNamesOnly)
{
    const int depths[] = {50, 200};
    for (int depth : depths)
    {
        fs::remove_all(root.file("pack"));
        ZipBuilder zip;
        size_t nameBytes = 0;
        for (int i = 0; i < 6; ++i)
        {
            std::string name = "d" + std::to_string(i) + "/";
            for (int level = 0; level < depth; ++level)
            {
                name += "a/";
            }
            name += "f";
            nameBytes += name.size();
            zip.file(name, "x");
        }
        zip.writeTo(zipPath());
        fs::create_directories(root.file("pack/game"));
        g_journalFolder = root.file(std::string("pack/") + kJournals);
        g_largestJournal = 0;
        CUpdateArchive::setStepHook(measureJournals);
        EXPECT_TRUE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL));
        CUpdateArchive::setStepHook(NULL);
        EXPECT_GT(g_largestJournal, nameBytes) << "depth " << depth;
        EXPECT_LT(g_largestJournal, 3 * nameBytes + 1024) << "depth " << depth;
    }
    fs::remove_all(root.file("pack"));
}

// A journal far larger than any update writes (a sparse file costs nothing
// to make) is refused without being read into memory: the launch's repair
// runs within a small address space and removes it as damaged.
TEST_F(UpdateJournalTest, AJournalLargerThanAnyPlanIsRefusedUnread)
{
#ifdef TARVEX_NO_ADDRESS_CAP
    GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#else
    const std::string token = "5555666677778888";
    const std::string journal = std::string("pack/") + kJournals + "/" + token + ".journal";
    root.write(journal, "tarvex update journal 1\ntoken " + token + "\ntarget game\nphase moving\n");
    fs::resize_file(root.file(journal), uintmax_t(4) << 30);
    root.write("pack/game/f", "keep");
    std::string output;
    const int status = runUpdateWork("capped repair", root.file("pack"), zipPath(), 0, &output);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n"
                                                                              << output;
    EXPECT_FALSE(root.exists(journal));
    EXPECT_EQ("keep", root.read("pack/game/f"));
#endif
}

// The journals' folder removed and made again while an update holds the lock
// on it: the update never writes its journal into the new folder, whose lock
// nobody holds (another launch's repair would take it for a dead update's
// and undo the moves under it). The update fails whole instead.
std::string g_swapFolder;
bool g_swapped = false;
std::set<std::string> g_seenUnlocked;
void swapJournalFolder(int)
{
    if (!g_swapped)
    {
        fs::remove(g_swapFolder);
        fs::create_directory(g_swapFolder);
        g_swapped = true;
        return;
    }
    for (const std::string& name : folderNames(g_swapFolder))
    {
        g_seenUnlocked.insert(name);
    }
}

TEST_F(UpdateJournalTest, AJournalFolderMadeAgainUnderTheLockGetsNoJournal)
{
    root.write("pack/game/f", "old");
    ZipBuilder().file("f", "new").file("g", "new").writeTo(zipPath());
    g_swapFolder = root.file(std::string("pack/") + kJournals);
    fs::create_directories(g_swapFolder);
    g_swapped = false;
    g_seenUnlocked.clear();
    CUpdateArchive::setStepHook(swapJournalFolder);
    const bool ok = CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL);
    CUpdateArchive::setStepHook(NULL);
    EXPECT_TRUE(g_swapped);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(g_seenUnlocked.empty()) << *g_seenUnlocked.begin();
    EXPECT_EQ("old", root.read("pack/game/f"));
    EXPECT_FALSE(root.exists("pack/game/g"));
    // A later update takes the lock of the folder that is there now.
    ASSERT_TRUE(CUpdateArchive::unpack(zipPath(), root.file("pack"), "game", nullptr, NULL));
    EXPECT_EQ("new", root.read("pack/game/f"));
    expectNothingBeside("after the second update");
}

// Names at the length limit: the journal of their folders reads back, and a
// kill at any step is repaired like any other.
TEST_F(UpdateJournalTest, AKillOfAnUpdateWithNamesAtTheLimitIsRepaired)
{
    // A folder entry of the longest name: its folders make one chain.
    std::string name;
    for (char c : std::string("abcd"))
    {
        name += std::string(250, c) + "/";
    }
    name += std::string(CUpdateArchive::kMaxNameLength - 1 - name.size(), 'e');
    ZipBuilder().folder(name + "/").file("f", "new").writeTo(zipPath());
    for (int k = 1;; ++k)
    {
        fs::remove_all(root.file("pack"));
        root.write("pack/game/keep", "old");
        const bool killed = runKilledAt(k, "unpack", root.file("pack"), zipPath());
        EXPECT_TRUE(CUpdateArchive::repair(root.file("pack"))) << "killed at step " << k;
        const auto found = snapshot(root.file("pack/game"));
        const bool isNew = found.size() == 8 && found.count(name) && found.count("f") && found.at("f") == "new";
        const bool isOld = found.size() == 2 && found.count("keep");
        EXPECT_TRUE(killed ? isOld || isNew : isNew) << "killed at step " << k << ":" << describe(found);
        expectNothingBeside("killed at step " + std::to_string(k));
        if (HasFailure() || !killed)
        {
            break;
        }
    }
}

} // namespace
