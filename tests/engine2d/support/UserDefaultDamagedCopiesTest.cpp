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

// Damaged copies are kept to a bound: each damaged launch keeps its copy
// under the next number, the oldest beyond the bound go (each with a log
// line), and the settings are saved every time, also when many copies of an
// earlier version fill the names.
TEST_F(UserDefault, DamagedCopiesAreKeptToABoundAndSavingGoesOn)
{
    struct Case
    {
        const char* what;
        unsigned long long before;   // copies .bad-1 .. .bad-N there already
    };
    const Case cases[] = {{"no copy yet", 0}, {"a few", 3}, {"as many as kept", CCUserDefault::kMaxDamagedCopies},
                          {"a thousand", 1000}};
    const std::string damaged = "<?xml version=\"1.0\"?><userDefaultRoot><a>1</a><b>2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCUserDefault::purgeSharedUserDefault();
        removeKeptFiles();
        for (unsigned long long n = 1; n <= c.before; ++n) {
            s_dir->write("UserDefault.xml.bad-" + std::to_string(n), "old " + std::to_string(n));
        }
        for (int launch = 1; launch <= 3; ++launch) {
            const unsigned long long number = c.before + (unsigned long long)launch;
            s_dir->write("UserDefault.xml", damaged);
            LogCapture log;
            CCUserDefault* ud = CCUserDefault::sharedUserDefault();
            ASSERT_NE(nullptr, ud);
            EXPECT_TRUE(log.contains("it is kept as " + s_dir->file("UserDefault.xml.bad-" + std::to_string(number))));
            EXPECT_EQ(damaged, s_dir->read("UserDefault.xml.bad-" + std::to_string(number)));
            // The newest copies stay, numbered in order; the dropped ones are named.
            const unsigned long long kept = std::min<unsigned long long>(number, CCUserDefault::kMaxDamagedCopies);
            std::vector<unsigned long long> expected;
            for (unsigned long long n = number - kept + 1; n <= number; ++n) {
                expected.push_back(n);
            }
            EXPECT_EQ(expected, keptCopies());
            size_t droppedLines = 0;
            for (const std::string& line : log.lines()) {
                droppedLines += line.find("is dropped") != std::string::npos;
            }
            const unsigned long long dropped = number - 1 > (unsigned long long)CCUserDefault::kMaxDamagedCopies - 1
                                                   ? (launch == 1 ? number - kept : 1)
                                                   : 0;
            EXPECT_EQ(dropped, droppedLines);
            if (dropped > 0) {
                EXPECT_TRUE(log.contains(s_dir->file("UserDefault.xml.bad-" + std::to_string(number - kept)) +
                                         " is dropped"));
            }
            // Saving goes on: what is set reaches the file and the next launch.
            EXPECT_EQ(1, ud->getIntegerForKey("a", 0));
            ud->setIntegerForKey("launch", launch);
            ud->flush();
            EXPECT_FALSE(log.contains("not written"));
            ud = restart();
            EXPECT_EQ(launch, ud->getIntegerForKey("launch", 0));
            CCUserDefault::purgeSharedUserDefault();
        }
        if (HasFailure()) return;
    }
}

// Copies the client did not make under the damaged-copy names (a number too
// long to count up from, folders) never stop the bound: after many damaged
// launches at most the bound of copies that are files is there besides
// them, the newest one holds the last damaged file, and saving goes on.
TEST_F(UserDefault, DamagedCopiesStayBoundedBesideNamesTheClientDidNotMake)
{
    const std::string prefix = "UserDefault.xml.bad-";
    struct Case
    {
        const char* what;
        std::vector<std::string> files;     // planted files (numbers)
        std::vector<std::string> folders;   // planted folders (numbers)
    };
    const Case cases[] = {
        {"the highest number of 18 digits", {"999999999999999999"}, {}},
        {"a number of 19 digits", {"9999999999999999999"}, {}},
        {"a number of 25 digits", {"1000000000000000000000000"}, {}},
        {"gaps", {"3", "900"}, {}},
        {"folders at the lowest numbers", {}, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    const std::string damaged = "<?xml version=\"1.0\"?><userDefaultRoot><a>1</a><b>";
    auto entries = [&](bool folders) {
        std::vector<std::string> names;
        DIR* dir = opendir(s_dir->path().c_str());
        while (struct dirent* entry = dir ? readdir(dir) : NULL) {
            if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            struct stat st;
            if (lstat(s_dir->file(entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) == folders) {
                names.push_back(entry->d_name);
            }
        }
        if (dir) closedir(dir);
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCUserDefault::purgeSharedUserDefault();
        for (const std::string& n : c.files) s_dir->write(prefix + n, "planted");
        for (const std::string& n : c.folders) ASSERT_EQ(0, mkdir(s_dir->file(prefix + n).c_str(), 0755));
        const int launches = CCUserDefault::kMaxDamagedCopies + 4;
        for (int launch = 1; launch <= launches; ++launch) {
            s_dir->write("UserDefault.xml", damaged + std::to_string(launch));
            LogCapture log;
            CCUserDefault* ud = CCUserDefault::sharedUserDefault();
            ASSERT_NE(nullptr, ud);
            EXPECT_TRUE(log.contains("it is kept as")) << (log.count() ? log.lines()[0] : "");
            ud->setIntegerForKey("launch", launch);
            ud = restart();
            EXPECT_EQ(launch, ud->getIntegerForKey("launch", 0));
            CCUserDefault::purgeSharedUserDefault();
        }
        const std::vector<std::string> files = entries(false);
        EXPECT_LE(files.size(), (size_t)CCUserDefault::kMaxDamagedCopies);
        bool lastKept = false;
        for (const std::string& name : files) {
            lastKept = lastKept || s_dir->read(name) == damaged + std::to_string(launches);
        }
        EXPECT_TRUE(lastKept);
        for (const std::string& name : files) remove(s_dir->file(name).c_str());
        for (const std::string& name : entries(true)) rmdir(s_dir->file(name).c_str());
        if (HasFailure()) return;
    }
}
