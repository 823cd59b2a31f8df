#ifndef TARVEX_TESTS_USER_DEFAULT_FIXTURE_H
#define TARVEX_TESTS_USER_DEFAULT_FIXTURE_H

// The fixture of the settings' tests: the store (UserDefaultTest.cpp), its
// reader (UserDefaultReaderTest.cpp), its damaged copies
// (UserDefaultDamagedCopiesTest.cpp) and its writer (UserDefaultWriterTest.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dirent.h>

#include "CCAutoreleasePool.h"
#include "CCFileOpen.h"
#include "CCFileUtils.h"
#include "CCUserDefault.h"
#include "TempDir.h"

namespace user_default_test {

using namespace engine2d;

// One writable directory for the whole binary (the file path is fixed by the
// first use); every test starts with no settings file and no instance.
class UserDefault : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        CCFileUtils::setWriteablePath(s_dir->path().c_str());
    }
    static void TearDownTestSuite()
    {
        CCUserDefault::purgeSharedUserDefault();
        CCFileUtils::setWriteablePath(NULL);
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        CCUserDefault::purgeSharedUserDefault();
        remove(s_dir->file("UserDefault.xml").c_str());
        removeKeptFiles();
    }
    // The damaged files kept aside.
    static void removeKeptFiles()
    {
        for (unsigned long long n : keptCopies()) {
            remove(s_dir->file("UserDefault.xml.bad-" + std::to_string(n)).c_str());
        }
    }
    void TearDown() override
    {
        CCUserDefault::purgeSharedUserDefault();
        CCFileUtils::purgeFileUtils();
        CCPoolManager::purgePoolManager();
    }

    // Purge (which flushes) and load the file again.
    CCUserDefault* restart()
    {
        CCUserDefault::purgeSharedUserDefault();
        return CCUserDefault::sharedUserDefault();
    }
    std::string fileText() { return s_dir->read("UserDefault.xml"); }

    // One case of a table: no instance and no damaged copies, the settings
    // file holding text; the launch that reads it.
    CCUserDefault* launchWith(const std::string& text)
    {
        CCUserDefault::purgeSharedUserDefault();
        removeKeptFiles();
        s_dir->write("UserDefault.xml", text);
        return CCUserDefault::sharedUserDefault();
    }

    // The names of the temporary files in the settings' folder.
    static std::vector<std::string> temporaryFiles()
    {
        std::vector<std::string> names;
        DIR* dir = opendir(s_dir->path().c_str());
        while (dir != NULL) {
            struct dirent* entry = readdir(dir);
            if (entry == NULL) {
                break;
            }
            if (ccIsUniqueFileName(entry->d_name)) {
                names.push_back(entry->d_name);
            }
        }
        if (dir != NULL) {
            closedir(dir);
        }
        return names;
    }

    // The damaged copies kept aside, by number.
    static std::vector<unsigned long long> keptCopies()
    {
        std::vector<unsigned long long> numbers;
        DIR* dir = opendir(s_dir->path().c_str());
        const std::string prefix = "UserDefault.xml.bad-";
        while (dir != NULL) {
            struct dirent* entry = readdir(dir);
            if (entry == NULL) {
                break;
            }
            if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
                numbers.push_back(strtoull(entry->d_name + prefix.size(), NULL, 10));
            }
        }
        if (dir != NULL) {
            closedir(dir);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    static TempDir* s_dir;
};

} // namespace user_default_test

#endif
