#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <thread>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/parser.h>

#include "CCAutoreleasePool.h"
#include "CCFileOpen.h"
#include "CCFileUtils.h"
#include "CCUserDefault.h"
#include "LogCapture.h"
#include "PipeWaits.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "UniqueFiles.h"
#include "UserDefaultFixture.h"

using namespace engine2d;
using user_default_test::UserDefault;

namespace {

// While it lives, no write of this process makes a file longer than it is
// (as on a full disk): a write fails with EFBIG instead of raising SIGXFSZ.
class DiskTakesNoBytes
{
public:
    DiskTakesNoBytes()
    {
        getrlimit(RLIMIT_FSIZE, &m_limit);
        m_signal = signal(SIGXFSZ, SIG_IGN);
        struct rlimit none = m_limit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~DiskTakesNoBytes()
    {
        setrlimit(RLIMIT_FSIZE, &m_limit);
        signal(SIGXFSZ, m_signal);
    }

private:
    struct rlimit m_limit;
    void (*m_signal)(int);
};

} // namespace

// A settings file that cannot be written (the disk takes no more bytes, as
// when it is full): the settings work in memory, each save fails with a log
// line, and a file already there stays as it was.
TEST_F(UserDefault, UnwritableFileKeepsTheSettingsInMemoryAndTheOldFileWhole)
{
    {
        DiskTakesNoBytes full;
        LogCapture log;
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ASSERT_NE(nullptr, ud);
        EXPECT_TRUE(log.contains("cannot create"));
        EXPECT_EQ(7, ud->getIntegerForKey("runs", 7));
        ud->setIntegerForKey("runs", 1);
        EXPECT_EQ(1, ud->getIntegerForKey("runs", 7));
        EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
        EXPECT_EQ(1, CCUserDefault::sharedUserDefault()->getIntegerForKey("runs", 7));
        ud->flush();
        EXPECT_TRUE(log.contains("cannot write"));
        EXPECT_FALSE(s_dir->exists("UserDefault.xml"));
    }
    CCUserDefault::purgeSharedUserDefault();
    EXPECT_EQ(std::vector<std::string>(), temporaryFiles());

    // An existing file: loaded, and never damaged by the failed saves.
    CCUserDefault::sharedUserDefault()->setStringForKey("name", "kept");
    CCUserDefault::purgeSharedUserDefault();
    const std::string before = fileText();
    ASSERT_NE(std::string::npos, before.find("kept"));
    {
        LogCapture log;
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ASSERT_NE(nullptr, ud);
        EXPECT_EQ("kept", ud->getStringForKey("name", ""));
        ud->setStringForKey("name", "changed");
        DiskTakesNoBytes full;
        CCUserDefault::purgeSharedUserDefault();
        EXPECT_TRUE(log.contains("cannot write"));
    }
    EXPECT_EQ(before, fileText());
    EXPECT_EQ(std::vector<std::string>(), temporaryFiles());
}

// The settings are written through a temporary file beside them, under a
// name of its own: a symbolic link left at the name earlier versions used is
// never followed: nothing outside the writable directory is written.
TEST_F(UserDefault, WritingNeverFollowsALinkAtTheTemporaryName)
{
    TempDir outside;
    outside.write("victim.txt", "outside data");
    const std::string tmp = s_dir->file("UserDefault.xml.tmp");
    remove(tmp.c_str());
    ASSERT_EQ(0, symlink(outside.file("victim.txt").c_str(), tmp.c_str()));
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ASSERT_NE(nullptr, ud);
    ud->setStringForKey("k", "v");
    ud->flush();
    EXPECT_EQ("outside data", outside.read("victim.txt"));
    struct stat st;
    ASSERT_EQ(0, lstat(s_dir->file("UserDefault.xml").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the settings file became a link out of the writable directory";
    ud = restart();
    EXPECT_EQ("v", ud->getStringForKey("k", "?"));
    remove(tmp.c_str());
}

// A key's element in a hand-edited file that holds as many attributes as a
// start tag may: a value set on it that is stored in hex (which marks the
// element) is written so that the next launch reads the file whole, with
// the keys after it.
TEST_F(UserDefault, AValueSetOnAnElementFullOfAttributesReadsBackWhole)
{
    std::string attributes;
    for (size_t i = 0; i < CCUserDefault::kMaxAttributesPerElement; ++i) {
        attributes += " a" + std::to_string(i) + "=\"v\"";
    }
    const struct
    {
        const char* what;
        std::string value;
    } cases[] = {{"text", "plain"}, {"hex", std::string("\x01\x00\xff", 3)}, {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCUserDefault* ud = launchWith("<?xml version=\"1.0\"?>\n<userDefaultRoot><k" + attributes +
                                       ">old</k><z>after</z></userDefaultRoot>\n");
        ASSERT_FALSE(CCUserDefault::lastReadReport().refused);
        EXPECT_EQ("old", ud->getStringForKey("k", "?"));
        ud->setStringForKey("k", c.value);
        LogCapture log;
        ud = restart();
        EXPECT_FALSE(CCUserDefault::lastReadReport().refused) << (log.count() ? log.lines()[0] : "");
        EXPECT_EQ(c.value.empty() ? std::string("?") : c.value, ud->getStringForKey("k", "?"));
        EXPECT_EQ("after", ud->getStringForKey("z", "?"));
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
        if (HasFailure()) return;
    }
}

namespace {

// The launches of the tests below that run beside this process, each a
// process of its own (this binary run again) whose settings folder
// kLaunchFolder names. kLaunch says what it does:
// "flush <writer>": sets and flushes each of kFlushesAtOnce values of the
//   writer; ends 0 when nothing was logged, else 1.
// "write <round>": sets and flushes the round's values until killed.
// "next <round> <flush>": ends 0 when it read the round's value of that
//   flush whole and its first flush left no temporary file, 1 when the value
//   was not read whole, 2 when a temporary file stays.
const char kLaunchFolder[] = "TARVEX_USER_DEFAULT_FOLDER";
const char kLaunch[] = "TARVEX_USER_DEFAULT_LAUNCH";
const int kFlushesAtOnce = 40;

// Each writer's versions differ in length, so a mix or a cut shows.
std::string valueFlushedAtOnce(int writer, int flush)
{
    return std::string((size_t)(200000 + writer * 100000 + flush), (char)('a' + writer));
}

// A killed launch's values: of a length that tells round and flush.
std::string valueOfKilledLaunch(int round, int flush)
{
    return std::string((size_t)(100000 + round * 1000 + flush), (char)('a' + round % 26));
}

// Starts a launch in `folder`; its output goes to `output`. Its id, or -1.
pid_t startLaunch(const std::string& folder, const std::string& what, const std::string& output,
                  std::string* error)
{
    return spawnThisTestBinary("UserDefaultLaunch.HelperRunsALaunch",
                               {std::string(kLaunchFolder) + "=" + folder, std::string(kLaunch) + "=" + what}, "",
                               output, error);
}

TEST(UserDefaultLaunch, HelperRunsALaunch)
{
    const char* folder = getenv(kLaunchFolder);
    const char* what = getenv(kLaunch);
    if (!folder || !what) {
        GTEST_SKIP() << "run by the tests of UserDefault that run launches beside them";
    }
    CCFileUtils::setWriteablePath(folder);
    char kind[8] = "";
    int a = 0, b = 0;
    if (sscanf(what, "%7s %d %d", kind, &a, &b) < 2) _exit(3);
    if (strcmp(kind, "flush") == 0) {
        LogCapture log;
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        for (int f = 0; f < kFlushesAtOnce; ++f) {
            ud->setStringForKey("v", valueFlushedAtOnce(a, f));
            ud->flush();
        }
        _exit(log.count() == 0 ? 0 : 1);
    }
    if (strcmp(kind, "write") == 0) {
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        for (int f = 0; f < 900; ++f) {
            ud->setStringForKey("v", valueOfKilledLaunch(a, f));
            ud->flush();
        }
        _exit(0);
    }
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    const bool whole =
        !CCUserDefault::lastReadReport().refused && ud->getStringForKey("v", "") == valueOfKilledLaunch(a, b);
    ccRemoveStaleUniqueFiles(folder);
    ud->flush();
    _exit(!whole ? 1 : uniqueTemporaryFiles(folder).empty() ? 0 : 2);
}

// Two processes flushing their settings into one file at once: the file at
// the real name is always one whole version written by one of them (read
// over and over while they write), every flush of each succeeds, and no
// temporary file is left.
TEST_F(UserDefault, TwoProcessesFlushingAtOnceNeverMixTheirFiles)
{
    const int kFlushes = kFlushesAtOnce;
    auto valueOf = valueFlushedAtOnce;
    std::set<std::string> wholeValues;
    for (int w = 0; w < 2; ++w) {
        for (int f = 0; f < kFlushes; ++f) wholeValues.insert(valueOf(w, f));
    }
    CCUserDefault::sharedUserDefault()->flush();
    TempDir logs;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        std::string error;
        const pid_t pid = startLaunch(s_dir->path(), "flush " + std::to_string(w),
                                      logs.file("writer" + std::to_string(w)), &error);
        ASSERT_GE(pid, 0) << error;
        writers.push_back(pid);
    }
    size_t reads = 0;
    size_t running = writers.size();
    std::vector<int> statuses(writers.size(), -1);
    while (running > 0) {
        for (size_t i = 0; i < writers.size(); ++i) {
            int status = 0;
            if (statuses[i] == -1 && waitpid(writers[i], &status, WNOHANG) == writers[i]) {
                statuses[i] = status;
                --running;
            }
        }
        const std::string text = fileText();
        ++reads;
        xmlDocPtr doc = xmlReadMemory(text.data(), (int)text.size(), NULL, NULL, XML_PARSE_NONET | XML_PARSE_HUGE |
                                                                                      XML_PARSE_NOERROR);
        ASSERT_NE(nullptr, doc) << "read " << reads << ": the file is no whole document (" << text.size()
                                << " bytes)";
        xmlNodePtr root = xmlDocGetRootElement(doc);
        xmlNodePtr value = root ? root->children : NULL;
        while (value != NULL && value->type != XML_ELEMENT_NODE) value = value->next;
        if (value != NULL) {
            xmlChar* content = xmlNodeGetContent(value);
            const std::string got = content ? (const char*)content : "";
            xmlFree(content);
            EXPECT_EQ(1u, wholeValues.count(got)) << "read " << reads << ": a value of " << got.size() << " bytes";
        }
        xmlFreeDoc(doc);
        if (HasFailure()) break;
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        if (statuses[i] == -1) {
            ASSERT_EQ(writers[i], waitpid(writers[i], &statuses[i], 0));
        }
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
            << "writer " << i << " saw a failure:\n" << logs.read("writer" + std::to_string(i));
    }
    // The last flush of one of them is what stays.
    const std::string text = fileText();
    const size_t open = text.find("<v>"), close = text.find("</v>");
    ASSERT_NE(std::string::npos, open);
    ASSERT_NE(std::string::npos, close);
    const std::string last = text.substr(open + 3, close - open - 3);
    EXPECT_TRUE(last == valueOf(0, kFlushes - 1) || last == valueOf(1, kFlushes - 1)) << last.size();
    EXPECT_EQ(std::vector<std::string>(), temporaryFiles());
}

} // namespace

// A launch killed (SIGKILL) at whatever point of its flushes: the file at the
// real name is always one whole version it wrote, the next launch reads it
// whole, and its first flush removes the temporary file the killed one left.
TEST_F(UserDefault, AKillDuringAFlushLeavesOneWholeVersion)
{
    const unsigned seed = 59002u;
    std::mt19937 rng(seed);
    auto valueOf = valueOfKilledLaunch;
    // The flush of this round whose value the file holds; -1 for a whole
    // value of an earlier round (or none yet), -2 for anything else.
    auto versionIn = [&](const std::string& text, int round) {
        const size_t open = text.find("<v>"), close = text.find("</v>");
        if (open == std::string::npos || close == std::string::npos) return text.find("<v") == std::string::npos ? -1 : -2;
        const std::string value = text.substr(open + 3, close - open - 3);
        for (int r = 0; r <= round; ++r) {
            const int flush = (int)value.size() - 100000 - r * 1000;
            if (flush >= 0 && flush < 900 && value == valueOf(r, flush)) return r == round ? flush : -1;
        }
        return -2;
    };
    CCUserDefault::sharedUserDefault()->flush();
    CCUserDefault::purgeSharedUserDefault();
    TempDir logs;
    std::string schedule;
    for (int round = 0; round < 8; ++round) {
        const int killAfter = (int)(rng() % 4);
        schedule += " " + std::to_string(killAfter);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kills after the versions" + schedule);
        std::string error;
        const pid_t writer = startLaunch(s_dir->path(), "write " + std::to_string(round), logs.file("writer"), &error);
        ASSERT_GE(writer, 0) << error;
        // Killed once the file holds the chosen version of this round.
        int seen = -1;
        while (seen < killAfter) {
            // Whether it has ended, asked before the read (left to be waited for).
            siginfo_t ended = {};
            waitid(P_PID, (id_t)writer, &ended, WEXITED | WNOHANG | WNOWAIT);
            const std::string text = fileText();
            seen = std::max(seen, versionIn(text, round));
            ASSERT_NE(-2, versionIn(text, round)) << "a mixed or cut file of " << text.size() << " bytes";
            ASSERT_FALSE(ended.si_pid == writer && seen < killAfter) << "the writer ended first:\n"
                                                                     << logs.read("writer");
        }
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(writer, waitpid(writer, &status, 0));
        const std::string text = fileText();
        const int last = versionIn(text, round);
        EXPECT_GE(last, killAfter) << text.size() << " bytes";
        // The next launch, a process of its own: the sweep before its first
        // write into the folder (called outright too) removes the file the
        // killed one left.
        const pid_t next = startLaunch(s_dir->path(), "next " + std::to_string(round) + " " + std::to_string(last),
                                       logs.file("next"), &error);
        ASSERT_GE(next, 0) << error;
        ASSERT_EQ(next, waitpid(next, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the next launch: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n" << logs.read("next");
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
        if (HasFailure()) return;
    }
}
