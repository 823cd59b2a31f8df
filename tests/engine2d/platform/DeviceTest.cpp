/*
 * Checks the device queries against inputs the tests control: resolver files and opener scripts in
 * a temporary directory, and variables set in the process environment. What the machine decides,
 * its hardware id and free memory, is checked for form only. The URL opener runs as a real child
 * process, which the test waits for before reading its output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CCDevice.h"
#include "LogCapture.h"
#include "TempDir.h"

using namespace engine2d;

TEST(DeviceTest, NameServersFromResolverConfiguration)
{
    struct Row { const char* text; const char* expected; } rows[] = {
        {"nameserver 10.0.0.1\nnameserver 10.0.0.2\n", "10.0.0.1,10.0.0.2"},
        {"# generated\nsearch lan\nnameserver 192.168.1.1 # router\noptions ndots:2\n", "192.168.1.1"},
        {"nameserver ::1\nnameserver 2001:db8::1\n  nameserver\t8.8.8.8\n", "8.8.8.8"},
        {"nameserver 300.1.1.1\nnameserver\nnameserver1 1.1.1.1\n;nameserver 9.9.9.9\n", ""},
        {"", ""},
    };
    TempDir dir;
    for (const Row& row : rows) {
        dir.write("resolv.conf", row.text);
        EXPECT_EQ(row.expected, CCDevice::readDNSServers(dir.file("resolv.conf").c_str())) << row.text;
    }
    EXPECT_EQ("", CCDevice::readDNSServers(dir.file("missing.conf").c_str()));
    EXPECT_EQ("", CCDevice::readDNSServers(nullptr));
}

TEST(DeviceTest, HardwareAddressIsTwelveUpperCaseDigits)
{
    const unsigned char addr[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    EXPECT_EQ("001A2BC3D4EF", CCDevice::formatHardwareAddress(addr));
    std::string id = CCDevice::readMachineID();
    // An empty id is accepted, as a machine may offer no address to read.
    if (!id.empty()) {
        EXPECT_TRUE(id.size() == 12 && std::all_of(id.begin(), id.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                    })) << id;
        EXPECT_EQ(12u, id.size());
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789ABCDEF")) << id;
    }
}

TEST(DeviceTest, FreeMemoryIsWholeMegabytes)
{
    double mb = CCDevice::readFreeMemoryMB();
    EXPECT_GT(mb, 0.0);
    // The cast drops any fraction, so equality means there was none.
    EXPECT_EQ(mb, (double)(long long)mb);
}

TEST(DeviceTest, LocaleFromTheEnvironment)
{
    // LANGUAGE wins over LANG, and only the first entry of its colon-separated list is used.
    setenv("LANGUAGE", "zh_CN:en_US", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ("zh_CN", CCDevice::localeFromEnvironment());
    unsetenv("LANGUAGE");
    // Cleared so that a value inherited from the surroundings cannot take the place of LANG.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    EXPECT_EQ("de_DE.UTF-8", CCDevice::localeFromEnvironment());
    unsetenv("LANG");
    EXPECT_EQ("", CCDevice::localeFromEnvironment());
}

TEST(DeviceTest, UrlOpenerGetsTheUrlAsOneArgumentWithoutAShell)
{
    TempDir dir;
    std::string out = dir.file("args.txt");
    // The script brackets each argument it receives, so a URL split at its space would show as
    // several pairs.
    dir.write("opener", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\n");
    chmod(dir.file("opener").c_str(), 0755);

    std::string url = "https://example.com/?q=a b;$(touch " + dir.file("pwned") + ")&x=`id`";
    pid_t pid = CCDevice::spawnUrlOpener(url.c_str(), dir.file("opener").c_str());
    ASSERT_GT(pid, 0);
    int status = 0;
    // Waiting for the child ensures that its output file is complete before it is read.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ("[" + url + "]", dir.read("args.txt"));
    EXPECT_FALSE(dir.exists("pwned"));
    CCDevice::reapFinishedChildren();
}

TEST(DeviceTest, UrlOpenerRefusesOtherSchemesAndMissingPrograms)
{
    LogCapture log;
    // The program given here exists, so the refusal comes from the URL. The third call turns this
    // round, with a good URL and a missing program.
    EXPECT_EQ(-1, CCDevice::spawnUrlOpener("file:///etc/passwd", "/bin/true"));
    EXPECT_EQ(-1, CCDevice::spawnUrlOpener("--version", "/bin/true"));
    EXPECT_EQ(-1, CCDevice::spawnUrlOpener("http://example.com/", "/nonexistent/opener"));
    EXPECT_EQ(3u, log.count());
}
