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

using namespace engine2d;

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

TempDir* UserDefault::s_dir = nullptr;

} // namespace

TEST_F(UserDefault, FirstUseCreatesAnEmptyRoot)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ASSERT_NE(nullptr, ud);
    EXPECT_EQ(s_dir->file("UserDefault.xml"), CCUserDefault::getXMLFilePath());
    EXPECT_TRUE(CCUserDefault::isXMLFileExist());
    const std::string text = fileText();
    EXPECT_NE(std::string::npos, text.find("<userDefaultRoot/>")) << text;
    EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
}

TEST_F(UserDefault, SettersWorkInMemoryAndReachTheFileOnFlush)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setIntegerForKey("level", 12);
    EXPECT_EQ(12, ud->getIntegerForKey("level", 0));
    EXPECT_EQ("12", ud->getStringForKey("level", ""));
    EXPECT_EQ(std::string::npos, fileText().find("level"));   // not flushed yet
    ud->flush();
    EXPECT_NE(std::string::npos, fileText().find("<level>12</level>"));
}

TEST_F(UserDefault, TypedValuesSurviveAReload)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    // Twice: once creating the key, once replacing it.
    for (int pass = 0; pass < 2; ++pass) {
        ud->setBoolForKey("sound", pass == 0);
        ud->setIntegerForKey("int", -7 - pass);
        ud->setFloatForKey("float", 0.5f + pass);
        ud->setDoubleForKey("double", 2.25 + pass);
    }
    ud = restart();
    EXPECT_FALSE(ud->getBoolForKey("sound", true));
    EXPECT_EQ(-8, ud->getIntegerForKey("int", 0));
    EXPECT_EQ(1.5f, ud->getFloatForKey("float", 0));
    EXPECT_EQ(3.25, ud->getDoubleForKey("double", 0));
    EXPECT_NE(std::string::npos, fileText().find("<float>1.500000</float>"));
    EXPECT_EQ(5, ud->getIntegerForKey("absent", 5));
    EXPECT_TRUE(ud->getBoolForKey("absent", true));
    EXPECT_EQ("d", ud->getStringForKey("absent", "d"));
}

// Doubles and floats read back exactly, from the file too; six decimals stay
// the text where they are exact, and text written before still reads.
TEST_F(UserDefault, NumbersReadBackExactlyAfterARestart)
{
    const double doubles[] = {1e-7, 123.456789012, 0.1, 1.0 / 3, -2.5e-300, 9007199254740994.0, 0.5, 5e-324};
    const float floats[] = {1e-7f, 123.456789012f, 0.1f, 1.0f / 3, 0.5f, 3.4e38f};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    for (size_t i = 0; i < sizeof(doubles) / sizeof(doubles[0]); ++i) {
        ud->setDoubleForKey(("d" + std::to_string(i)).c_str(), doubles[i]);
    }
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i) {
        ud->setFloatForKey(("f" + std::to_string(i)).c_str(), floats[i]);
    }
    ud->setStringForKey("old", "123.456789");
    ud = restart();
    for (size_t i = 0; i < sizeof(doubles) / sizeof(doubles[0]); ++i) {
        EXPECT_EQ(doubles[i], ud->getDoubleForKey(("d" + std::to_string(i)).c_str(), 0)) << i;
    }
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i) {
        EXPECT_EQ(floats[i], ud->getFloatForKey(("f" + std::to_string(i)).c_str(), 0)) << i;
    }
    EXPECT_EQ("0.500000", ud->getStringForKey("d6", ""));
    EXPECT_EQ("1e-07", ud->getStringForKey("d0", ""));
    EXPECT_EQ(123.456789, ud->getDoubleForKey("old", 0));
}

TEST_F(UserDefault, FloatTextHasSixDecimals)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setFloatForKey("f", 0.5f);
    EXPECT_EQ("0.500000", ud->getStringForKey("f", ""));
}

TEST_F(UserDefault, TextValuesWithMarkupCharactersSurviveNewAndExistingKeys)
{
    const std::string values[] = {"&", "a&amp;b", "a&amp;b & c<d", "<", ">", "\"'", "&#65;",
                                  "\xe4\xb8\xad\xe6\x96\x87", "]]>", "  padded  "};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    for (int i = 0; i < 10; ++i) {
        const std::string key = "k" + std::to_string(i);
        ud->setStringForKey(key.c_str(), "first");
        ud->setStringForKey(key.c_str(), values[i]);   // existing key
        ud->setStringForKey(("n" + key).c_str(), values[i]);   // new key
        EXPECT_EQ(values[i], ud->getStringForKey(key.c_str(), "?")) << values[i];
        EXPECT_EQ(values[i], ud->getStringForKey(("n" + key).c_str(), "?")) << values[i];
    }
    ud = restart();
    for (int i = 0; i < 10; ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(values[i], ud->getStringForKey(key.c_str(), "?")) << values[i];
        EXPECT_EQ(values[i], ud->getStringForKey(("n" + key).c_str(), "?")) << values[i];
    }
}

TEST_F(UserDefault, KeysThatAreNotXmlNamesSurviveAReload)
{
    const char* keys[] = {"1st key", "a b", "<x>", "a&b", "a:b", "", "_x-31", "_x-", "name\"q",
                          "\xe5\x90\x8d", "plain"};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    int i = 0;
    for (const char* key : keys) {
        ud->setIntegerForKey(key, ++i);
    }
    ud = restart();
    i = 0;
    for (const char* key : keys) {
        EXPECT_EQ(++i, ud->getIntegerForKey(key, -1)) << key;
    }
    // The file stays well-formed XML, and plain names are stored as they are.
    const std::string text = fileText();
    xmlDocPtr strict = xmlReadMemory(text.data(), (int)text.size(), "u.xml", NULL,
                                     XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(nullptr, strict) << text;
    xmlFreeDoc(strict);
    EXPECT_NE(std::string::npos, text.find("<plain>11</plain>"));
    EXPECT_NE(std::string::npos, text.find("<\xe5\x90\x8d>10</\xe5\x90\x8d>")) << text;
}

TEST_F(UserDefault, SettingAKeyTwiceKeepsOneElementInPlace)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setStringForKey("a", "1");
    ud->setStringForKey("b", "2");
    ud->setStringForKey("a", "3");
    ud->flush();
    const std::string text = fileText();
    size_t a = text.find("<a>3</a>");
    EXPECT_NE(std::string::npos, a);
    EXPECT_LT(a, text.find("<b>2</b>"));
    EXPECT_EQ(std::string::npos, text.find("<a>1</a>"));
    EXPECT_EQ(text.find("<a>"), text.rfind("<a>"));
}

TEST_F(UserDefault, OnlyExactTrueIsTrue)
{
    s_dir->write("UserDefault.xml",
                 "<?xml version=\"1.0\"?><userDefaultRoot><u>TRUE</u><o>1</o><t>true</t></userDefaultRoot>");
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    EXPECT_FALSE(ud->getBoolForKey("u", true));
    EXPECT_FALSE(ud->getBoolForKey("o", true));
    EXPECT_TRUE(ud->getBoolForKey("t", false));
}

TEST_F(UserDefault, HugeNumbersKeepTheirWholeText)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setDoubleForKey("big", 1e300);
    ud->setDoubleForKey("max", -DBL_MAX);
    ud->setIntegerForKey("min", -2147483647 - 1);
    ud = restart();
    EXPECT_EQ(1e300, ud->getDoubleForKey("big", 0));
    EXPECT_EQ(-DBL_MAX, ud->getDoubleForKey("max", 0));
    EXPECT_EQ(-2147483647 - 1, ud->getIntegerForKey("min", 0));
    EXPECT_GT(ud->getStringForKey("max", "").size(), 300u);
}

TEST_F(UserDefault, DeletedFileIsRecreatedAndRewrittenWhole)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setIntegerForKey("kept", 3);
    remove(s_dir->file("UserDefault.xml").c_str());
    EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
    EXPECT_TRUE(CCUserDefault::isXMLFileExist());
    EXPECT_EQ(3, ud->getIntegerForKey("kept", 0));
    ud->flush();
    EXPECT_NE(std::string::npos, fileText().find("<kept>3</kept>"));
}

TEST_F(UserDefault, EmptyTextReadsAsTheDefault)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setStringForKey("e", "");
    EXPECT_EQ("d", ud->getStringForKey("e", "d"));
    ud->setStringForKey("e", "x");
    ud->setStringForKey("e", "");
    EXPECT_EQ("d", ud->getStringForKey("e", "d"));
    ud->setStringForKey(NULL, "ignored");
    ud->setIntegerForKey(NULL, 1);
    EXPECT_EQ("d", restart()->getStringForKey("e", "d"));
}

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

// Whatever a setter stores comes back whole after a relaunch, and so does
// every key written after it; a further write and relaunch keep it too.
TEST_F(UserDefault, LargeValuesAndLongKeysSurviveRelaunches)
{
    // Past the parser's default limit on a text once in hex (10,000,000).
    std::string anyBytes(6 * 1000 * 1000, '\0');
    for (size_t i = 0; i < anyBytes.size(); ++i) {
        anyBytes[i] = (char)(i * 7 + i / 251);
    }
    struct Case
    {
        const char* what;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"a value of 20 MB", "big", std::string(20 * 1000 * 1000, 'v')},
        {"a value of the largest size", "largest", std::string(CCUserDefault::kMaxValueLength, 'x')},
        {"a value of 6 MB of every byte (12 MB of hex)", "binary", anyBytes},
        {"a key of 60,000 letters", std::string(60000, 'k'), "long key"},
        {"a key of 30,000 '<' (stored in hex)", std::string(30000, '<'), "hex key"},
        {"a plain key of the largest size", std::string(CCUserDefault::kMaxKeyLength, 'p'), "longest"},
        {"a key of the largest size, stored in hex", std::string(CCUserDefault::kMaxKeyLength, '&'), "longest hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCUserDefault::purgeSharedUserDefault();
        remove(s_dir->file("UserDefault.xml").c_str());
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ud->setStringForKey("before", "1");
        ud->setStringForKey(c.key.c_str(), c.value);
        ud->setStringForKey("after", "2");
        for (int launch = 1; launch <= 2; ++launch) {
            LogCapture log;
            ud = restart();
            EXPECT_EQ(0u, log.count()) << (log.count() ? log.lines()[0] : "");
            const std::string back = ud->getStringForKey(c.key.c_str(), "");
            EXPECT_EQ(c.value.size(), back.size()) << "launch " << launch;
            EXPECT_TRUE(c.value == back) << "launch " << launch;
            EXPECT_EQ("1", ud->getStringForKey("before", ""));
            EXPECT_EQ("2", ud->getStringForKey("after", ""));
            ud->setIntegerForKey("launch", launch);
        }
        EXPECT_EQ(2, ud->getIntegerForKey("launch", 0));
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
        if (HasFailure()) return;
    }
}

// Values of any bytes read back whole, in the launch and after relaunches.
// Values that XML text carries are the element's text as they always were;
// the others are hex, marked so, and the file stays well-formed XML.
TEST_F(UserDefault, EveryByteOfAValueSurvivesARelaunch)
{
    std::vector<std::pair<std::string, std::string>> values;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += (char)b;
        values.push_back({"b" + std::to_string(b), std::string("a") + (char)b + "z"});
        values.push_back({"only" + std::to_string(b), std::string(1, (char)b)});
    }
    const std::pair<const char*, std::string> named[] = {
        {"all", all},
        {"zero", std::string("before\0after", 12)},
        {"bellEscape", "bell\a escape\x1b"},
        {"crlf", "line\r\nnext\r"},
        {"cut", "\xc3"},
        {"bad", "\xc3\x28"},
        {"overlong", "\xe0\x80\x80"},
        {"surrogate", "\xed\xa0\x80"},
        {"fffe", "\xef\xbf\xbe"},
        {"beyond", "\xf4\x90\x80\x80"},
        {"emoji", "\xf0\x9f\x98\x80"},
        {"han", "\xe4\xb8\xad\xe6\x96\x87"},
        {"del", "\x7f"},
    };
    for (const auto& n : named) {
        values.push_back({n.first, n.second});
    }
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    for (const auto& kv : values) {
        ud->setStringForKey(kv.first.c_str(), "first");
        ud->setStringForKey(kv.first.c_str(), kv.second);   // an existing key
        ud->setStringForKey(("new" + kv.first).c_str(), kv.second);
    }
    for (int launch = 0; launch <= 2; ++launch) {
        for (const auto& kv : values) {
            EXPECT_EQ(kv.second, ud->getStringForKey(kv.first.c_str(), "?")) << kv.first << " launch " << launch;
            EXPECT_EQ(kv.second, ud->getStringForKey(("new" + kv.first).c_str(), "?")) << kv.first;
        }
        if (HasFailure()) return;
        ud = restart();
    }
    const std::string text = fileText();
    xmlDocPtr strict = xmlReadMemory(text.data(), (int)text.size(), "u.xml", NULL,
                                     XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(nullptr, strict);
    xmlFreeDoc(strict);
    EXPECT_NE(std::string::npos, text.find("<b65>aAz</b65>"));
    EXPECT_NE(std::string::npos, text.find("<b7 encoding=\"hex\">61077a</b7>"));
    // A text value over a hex one is plain text again.
    ud->setStringForKey("b7", "plain");
    ud->flush();
    EXPECT_NE(std::string::npos, fileText().find("<b7>plain</b7>"));
}

// Keys and values beyond the limits are refused with a log line, whatever
// the setter; what was stored stays.
TEST_F(UserDefault, KeysAndValuesBeyondTheLimitsAreRefused)
{
    EXPECT_FALSE(CCUserDefault::isKeyStorable(NULL));
    EXPECT_TRUE(CCUserDefault::isKeyStorable(std::string(CCUserDefault::kMaxKeyLength, 'k').c_str()));
    EXPECT_FALSE(CCUserDefault::isKeyStorable(std::string(CCUserDefault::kMaxKeyLength + 1, 'k').c_str()));
    EXPECT_TRUE(CCUserDefault::isValueStorable(CCUserDefault::kMaxValueLength));
    EXPECT_FALSE(CCUserDefault::isValueStorable(CCUserDefault::kMaxValueLength + 1));

    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setStringForKey("k", "kept");
    const std::string longKey(CCUserDefault::kMaxKeyLength + 1, 'k');
    const char* key = longKey.c_str();
    LogCapture log;
    ud->setBoolForKey(key, true);
    ud->setIntegerForKey(key, 1);
    ud->setFloatForKey(key, 1);
    ud->setDoubleForKey(key, 1);
    ud->setStringForKey(key, "v");
    EXPECT_EQ(5u, log.count());
    EXPECT_TRUE(log.contains("a key is longer than 65536 bytes; it is not stored"));
    log.clear();
    ud->setStringForKey("k", std::string(CCUserDefault::kMaxValueLength + 1, 'x'));
    EXPECT_TRUE(log.contains("longer than 33554432 bytes (33554433); it is not stored"));
    EXPECT_EQ("kept", ud->getStringForKey("k", ""));
    EXPECT_EQ("d", ud->getStringForKey(key, "d"));
    ud = restart();
    EXPECT_EQ("kept", ud->getStringForKey("k", ""));
    EXPECT_EQ(std::string::npos, fileText().find("kkkkkkkk"));
}

// The setters never make a file the reader would refuse: keys are stored
// until the document holds as many elements as a file may (the root counts),
// a further new key is refused with a log line while a kept key still
// changes, and the file written reads back whole.
TEST_F(UserDefault, NewKeysStopAtTheElementBoundAndTheFileStillReads)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    for (size_t i = 1; i < CCUserDefault::kMaxElements; ++i) {
        ud->setIntegerForKey(("k" + std::to_string(i)).c_str(), (int)i);
    }
    LogCapture log;
    ud->setIntegerForKey("one-too-many", 1);
    EXPECT_TRUE(log.contains("a new key is not stored"));
    EXPECT_EQ(0, ud->getIntegerForKey("one-too-many", 0));
    ud->setIntegerForKey("k1", 7);
    ud = restart();
    EXPECT_FALSE(CCUserDefault::lastReadReport().refused);
    EXPECT_EQ(CCUserDefault::kMaxElements, CCUserDefault::lastReadReport().elements);
    EXPECT_EQ(7, ud->getIntegerForKey("k1", 0));
    EXPECT_EQ((int)CCUserDefault::kMaxElements - 1,
              ud->getIntegerForKey(("k" + std::to_string(CCUserDefault::kMaxElements - 1)).c_str(), 0));
    EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
}

// A file that does not read whole is moved aside byte for byte with one log
// line, what could be read of it is kept, and the settings file is written
// anew; a second damaged file goes beside the first.
TEST_F(UserDefault, FileThatDoesNotReadWholeIsKeptAside)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::pair<const char*, const char*>> kept;
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<userDefaultRoot>";
    const Case cases[] = {
        {"cut short", head + "<a>1</a><b>2</b><c>3", {{"a", "1"}, {"b", "2"}}},
        {"a character XML forbids", head + "<a>1</a><b>x&#7;y</b><c>3</c></userDefaultRoot>", {{"a", "1"}}},
        {"a control byte", head + "<a>1</a><b>x\x1by</b></userDefaultRoot>", {{"a", "1"}}},
        {"bytes that are not UTF-8", head + "<a>1</a><b>\xff\xfe</b></userDefaultRoot>", {{"a", "1"}}},
        {"garbage", "garbage", {}},
        {"an empty file", "", {}},
        {"declared entities",
         "<?xml version=\"1.0\"?><!DOCTYPE userDefaultRoot [<!ENTITY a \"aaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><userDefaultRoot><x>&b;</x></userDefaultRoot>",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= 2; ++n) {
            const std::string aside = "UserDefault.xml.bad-" + std::to_string(n);
            LogCapture log;
            CCUserDefault* ud = n == 1 ? launchWith(c.text) : (s_dir->write("UserDefault.xml", c.text),
                                                                CCUserDefault::sharedUserDefault());
            ASSERT_NE(nullptr, ud);
            ASSERT_EQ(1u, log.count());
            EXPECT_TRUE(log.contains("cannot be read whole")) << log.lines()[0];
            EXPECT_TRUE(log.contains("it is kept as " + s_dir->file(aside))) << log.lines()[0];
            EXPECT_TRUE(s_dir->exists(aside));
            EXPECT_EQ(c.text, s_dir->read(aside));
            for (const auto& kv : c.kept) {
                EXPECT_EQ(kv.second, ud->getStringForKey(kv.first, "?")) << kv.first;
            }
            EXPECT_EQ("?", ud->getStringForKey("x", "?"));
            ud->setStringForKey("new", "v");
            ud = restart();
            EXPECT_EQ("v", ud->getStringForKey("new", ""));
            for (const auto& kv : c.kept) {
                EXPECT_EQ(kv.second, ud->getStringForKey(kv.first, "?")) << kv.first;
            }
            CCUserDefault::purgeSharedUserDefault();
        }
        EXPECT_EQ(c.text, s_dir->read("UserDefault.xml.bad-1"));
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-3"));
        if (HasFailure()) return;
    }
}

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

namespace {

// The settings store as it was before it had an index: the same document
// operations, each lookup a walk over the root's children. The store is
// checked against it operation by operation, and its file byte by byte.
class WalkingStore
{
public:
    ~WalkingStore() { xmlFreeDoc(m_doc); }

    // Reads the file as the store loads it.
    void load(const std::string& path)
    {
        xmlFreeDoc(m_doc);
        m_doc = xmlReadFile(path.c_str(), "utf-8",
                            XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (root() == NULL) {
            xmlFreeDoc(m_doc);
            m_doc = xmlNewDoc(BAD_CAST "1.0");
            xmlDocSetRootElement(m_doc, xmlNewNode(NULL, BAD_CAST "userDefaultRoot"));
        }
    }
    std::string text() const
    {
        xmlChar* text = NULL;
        int length = 0;
        xmlDocDumpMemory(m_doc, &text, &length);
        std::string out(text ? (const char*)text : "", text ? (size_t)length : 0);
        xmlFree(text);
        return out;
    }

    bool getBool(const char* key, bool d)
    {
        std::string v;
        return read(key, v) ? v == "true" : d;
    }
    int getInteger(const char* key, int d)
    {
        std::string v;
        return read(key, v) ? atoi(v.c_str()) : d;
    }
    double getDouble(const char* key, double d)
    {
        std::string v;
        return read(key, v) ? atof(v.c_str()) : d;
    }
    float getFloat(const char* key, float d) { return (float)getDouble(key, d); }
    std::string getString(const char* key, const std::string& d)
    {
        std::string v;
        return read(key, v) ? v : d;
    }
    void setBool(const char* key, bool v) { set(key, v ? "true" : "false"); }
    void setInteger(const char* key, int v) { set(key, format("%d", v)); }
    void setFloat(const char* key, float v) { set(key, exactText(v, true)); }
    void setDouble(const char* key, double v) { set(key, exactText(v, false)); }
    void setString(const char* key, const std::string& v) { set(key, v); }

private:
    xmlNodePtr root() const { return m_doc ? xmlDocGetRootElement(m_doc) : NULL; }

    static std::string elementName(const char* key)
    {
        if (xmlValidateNCName((const xmlChar*)key, 0) == 0 && strncmp(key, "_x-", 3) != 0) {
            return key;
        }
        static const char hex[] = "0123456789abcdef";
        std::string name = "_x-";
        for (const unsigned char* p = (const unsigned char*)key; *p; ++p) {
            name += hex[*p >> 4];
            name += hex[*p & 0x0f];
        }
        return name;
    }
    xmlNodePtr find(const char* key) const
    {
        const std::string name = elementName(key);
        for (xmlNodePtr n = root() ? root()->children : NULL; n != NULL; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && strcmp((const char*)n->name, name.c_str()) == 0) return n;
        }
        return NULL;
    }
    bool read(const char* key, std::string& value) const
    {
        xmlNodePtr n = find(key);
        if (n == NULL || n->children == NULL) return false;
        xmlChar* content = xmlNodeGetContent(n);
        if (content == NULL) return false;
        value = (const char*)content;
        xmlFree(content);
        return true;
    }
    void set(const char* key, const std::string& value)
    {
        xmlNodePtr n = find(key);
        if (n != NULL) {
            xmlNodeSetContent(n, NULL);
            if (!value.empty()) xmlNodeAddContentLen(n, BAD_CAST value.data(), (int)value.size());
            return;
        }
        n = xmlNewNode(NULL, BAD_CAST elementName(key).c_str());
        if (!value.empty()) xmlAddChild(n, xmlNewTextLen(BAD_CAST value.data(), (int)value.size()));
        xmlAddChild(root(), n);
    }
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)))
    {
        va_list ap;
        va_start(ap, fmt);
        char buf[512];
        int n = vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        return std::string(buf, (size_t)std::max(0, std::min(n, (int)sizeof(buf) - 1)));
    }
    static std::string exactText(double value, bool isFloat)
    {
        std::string text = format("%f", value);
        for (int digits = isFloat ? 6 : 15;; ++digits) {
            const double back = strtod(text.c_str(), NULL);
            const bool same = isFloat ? (float)back == (float)value : back == value;
            if (same || value != value || digits > 17) return text;
            text = format("%.*g", digits, value);
        }
    }

    xmlDocPtr m_doc = NULL;
};

// Equal, or both not a number.
template <typename T> testing::AssertionResult sameNumber(T a, T b)
{
    if (a == b || (a != a && b != b)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << std::setprecision(17) << a << " != " << b;
}

} // namespace

// Seeded random sequences of sets, gets, flushes and reloads of every type,
// over plain and odd keys, from no file or from a hand-edited one (repeated
// keys, comments, nested and mixed content, hex-named elements): every get
// answers as the walking store does, and every file written is byte for
// byte the text of the walking store's document.
TEST_F(UserDefault, IndexedStoreMatchesTheWalkingStore)
{
    const char* const keys[] = {"level", "dup", "a", "b", "n", "mixed", "1st key", "a b", "<x>", "a&b", "a:b", "",
                                "_x-31", "_x-", "\xe5\x90\x8d", "name\"q", "attr", "k0", "k1", "k2", "k3", "k4",
                                "k5", "k6", "k7", "k8", "k9", "1st key "};
    const char* const strings[] = {"", "x", "true", "TRUE", "12abc", " -7", "0.5", "a&amp;b", "<b>bold</b>",
                                   "line\nbreak", "\xe5\x90\x8d", "]]>", "3e400", "nan"};
    const double doubles[] = {0, 0.5, -1.25, 1e-7, 123.456789012, 1e300, -1e-300, 0.1, 1.0 / 3};
    const int nKeys = sizeof(keys) / sizeof(keys[0]);
    const std::string handEdited =
        "<?xml version=\"1.0\"?>\n<!-- edited by hand -->\n<userDefaultRoot>\n"
        "  <dup>1</dup>\n  <level>4</level>\n  <dup>2</dup>\n  <!-- a note -->\n"
        "  <n><i>5</i>6</n>\n  <mixed>a<![CDATA[<b>]]>c&amp;d</mixed>\n  <attr v=\"1\">true</attr>\n"
        "  <_x-317374206b6579>9</_x-317374206b6579>\n  <_x-317374206b6579>10</_x-317374206b6579>\n"
        "  <a/>\n  <level>8</level>\n</userDefaultRoot>\n";
    const std::string path = s_dir->file("UserDefault.xml");

    for (unsigned seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        CCUserDefault::purgeSharedUserDefault();
        remove(path.c_str());
        if (seed % 2 == 0) s_dir->write("UserDefault.xml", handEdited);
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ASSERT_NE(nullptr, ud);
        WalkingStore ref;
        ref.load(path);

        for (int step = 0; step < 300; step++) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const char* key = keys[rng() % nKeys];
            const double d = doubles[rng() % (sizeof(doubles) / sizeof(doubles[0]))] * (rng() % 2 ? 1 : -1);
            const int i = (int)rng();
            const std::string str = strings[rng() % (sizeof(strings) / sizeof(strings[0]))];
            switch (rng() % 14) {
            case 0: ud->setBoolForKey(key, i & 1); ref.setBool(key, i & 1); break;
            case 1: ud->setIntegerForKey(key, i); ref.setInteger(key, i); break;
            case 2: ud->setFloatForKey(key, (float)d); ref.setFloat(key, (float)d); break;
            case 3: ud->setDoubleForKey(key, d); ref.setDouble(key, d); break;
            case 4: ud->setStringForKey(key, str); ref.setString(key, str); break;
            case 5: EXPECT_EQ(ref.getBool(key, i & 1), ud->getBoolForKey(key, i & 1)) << key; break;
            case 6: EXPECT_EQ(ref.getInteger(key, i), ud->getIntegerForKey(key, i)) << key; break;
            case 7: EXPECT_TRUE(sameNumber(ref.getFloat(key, (float)d), ud->getFloatForKey(key, (float)d))) << key; break;
            case 8: EXPECT_TRUE(sameNumber(ref.getDouble(key, d), ud->getDoubleForKey(key, d))) << key; break;
            case 9:
            case 10: EXPECT_EQ(ref.getString(key, str), ud->getStringForKey(key, str)) << key; break;
            case 11:
                ud->flush();
                EXPECT_EQ(ref.text(), fileText());
                break;
            case 12:
                // A reload reads back what the store wrote.
                ud = restart();
                EXPECT_EQ(ref.text(), fileText());
                ref.load(path);
                break;
            case 13:
                // A deleted file comes back empty; the document stays.
                if (rng() % 4 == 0) {
                    remove(path.c_str());
                    EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
                }
                break;
            }
            if (HasFailure()) return;
        }
        // Every key, every type, at the end.
        for (const char* key : keys) {
            EXPECT_EQ(ref.getString(key, "-"), ud->getStringForKey(key, "-")) << key;
            EXPECT_EQ(ref.getInteger(key, -1), ud->getIntegerForKey(key, -1)) << key;
            EXPECT_TRUE(sameNumber(ref.getDouble(key, -1), ud->getDoubleForKey(key, -1))) << key;
        }
        ud->flush();
        EXPECT_EQ(ref.text(), fileText());
        if (HasFailure()) return;
    }
}

// A settings file that is well-formed XML in an encoding other than plain
// UTF-8 (a byte order mark an editor added, UTF-16, a declared Latin-1)
// reads whole: its settings are kept and it is not moved aside as damaged.
TEST_F(UserDefault, WellFormedFilesInOtherEncodingsReadWhole)
{
    auto utf16le = [](const std::string& ascii) {
        std::string out = "\xff\xfe";
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    struct Case
    {
        const char* what;
        std::string text;
        const char* value;   // of the key "k", as UTF-8
    };
    const Case cases[] = {
        {"a UTF-8 byte order mark",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><userDefaultRoot><k>caf\xc3\xa9</k></userDefaultRoot>",
         "caf\xc3\xa9"},
        {"a UTF-8 byte order mark, no declaration", "\xef\xbb\xbf<userDefaultRoot><k>v</k></userDefaultRoot>", "v"},
        {"UTF-16 with its byte order mark",
         utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><userDefaultRoot><k>v</k></userDefaultRoot>"), "v"},
        {"a declared Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><userDefaultRoot><k>caf\xe9</k></userDefaultRoot>",
         "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CCUserDefault* ud = launchWith(c.text);
        ASSERT_NE(nullptr, ud);
        EXPECT_EQ(c.value, ud->getStringForKey("k", "?"));
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
        EXPECT_FALSE(log.contains("cannot be read whole"));
        ud = restart();
        EXPECT_EQ(c.value, ud->getStringForKey("k", "?"));
    }
}

// A value set reads back as it was set, also in a file whose document type
// gives the value elements a default encoding attribute.
TEST_F(UserDefault, ADefaultAttributeOfTheDocumentTypeDoesNotChangeAValueSet)
{
    s_dir->write("UserDefault.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE userDefaultRoot [<!ATTLIST k encoding CDATA \"hex\">]>"
                 "<userDefaultRoot><k note=\"x\">old</k></userDefaultRoot>");
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ASSERT_NE(nullptr, ud);
    ud->setStringForKey("k", "ab");
    EXPECT_EQ("ab", ud->getStringForKey("k", "?"));
    ud = restart();
    EXPECT_EQ("ab", ud->getStringForKey("k", "?"));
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

// A named pipe put where the settings file belongs is no settings file: the
// launch never waits on it for a writer. (The test keeps a second name for
// the pipe, opens it to write whenever a reader waits on it, which releases
// that reader, and counts how often that was needed.)
TEST_F(UserDefault, ANamedPipeAtTheSettingsPathDoesNotBlockTheLaunch)
{
    const std::string path = s_dir->file("UserDefault.xml");
    const std::string handle = s_dir->file("pipe-handle");
    remove(handle.c_str());
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    ASSERT_EQ(0, link(path.c_str(), handle.c_str()));
    std::atomic<bool> done(false);
    CCUserDefault* ud = nullptr;
    std::thread launch([&] {
        ud = CCUserDefault::sharedUserDefault();
        done = true;
    });
    const int waits = pipeReaderWaits(handle, done);
    launch.join();
    remove(handle.c_str());
    EXPECT_EQ(0, waits) << "the launch waited on the pipe for a writer";
    ASSERT_NE(nullptr, ud);
    ud->setStringForKey("k", "v");
    ud = restart();
    EXPECT_EQ("v", ud->getStringForKey("k", "?"));
}

namespace {

// A file whose content is given by its repeated parts, built once.
std::string repeated(const std::string& head, const std::string& part, size_t times, const std::string& tail)
{
    std::string text = head;
    text.reserve(head.size() + part.size() * times + tail.size());
    for (size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text + tail;
}

// Hostile settings files are read, or refused and moved aside, without the
// parser ever doing more than the bounds allow (the attributes of a start
// tag counted before the parser sees it, elements, nesting and declared
// defaults counted as it delivers them); what came before the point of
// refusal is kept, and the settings are saved afterwards.
TEST_F(UserDefault, HostileFilesAreReadOrRefusedWithinTheBounds)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<userDefaultRoot>";
    const std::string tail = "</userDefaultRoot>\n";
    auto attributes = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            text += " a" + std::to_string(i) + "=\"v\"";
        }
        return text;
    };
    auto utf16le = [](const std::string& ascii) {
        std::string out = "\xff\xfe";
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    const size_t atBound = CCUserDefault::kMaxAttributesPerElement;
    struct Case
    {
        const char* what;
        std::string text;
        bool readsWhole;
        std::vector<std::pair<const char*, const char*>> kept;
    };
    const Case cases[] = {
        {"100,000 attributes on the root",
         "<?xml version=\"1.0\"?>\n<userDefaultRoot" + attributes(100000) + "><a>1</a>" + tail, false, {}},
        {"100,000 attributes on a key after another",
         head + "<a>1</a><b" + attributes(100000) + ">2</b>" + tail, false, {{"a", "1"}}},
        {"as many attributes as allowed", head + "<a" + attributes(atBound) + ">1</a>" + tail, true, {{"a", "1"}}},
        {"'>' inside values hides no attribute",
         head + "<a>1</a>" + repeated("<b", " x=\">\"", 1, "") + attributes(100000) + ">2</b>" + tail, false,
         {{"a", "1"}}},
        {"100,000 attributes in UTF-16", utf16le(head + "<a>1</a><b" + attributes(100000) + ">2</b>" + tail), false,
         {{"a", "1"}}},
        {"nested 100,000 deep", repeated(head + "<a>1</a>", "<d>", 100000, ""), false, {{"a", "1"}}},
        {"twice as many elements as allowed", repeated(head + "<a>1</a>", "<e/>", 2 * CCUserDefault::kMaxElements, tail),
         false, {{"a", "1"}}},
        {"100,000 declared defaults",
         "<?xml version=\"1.0\"?><!DOCTYPE userDefaultRoot [" + [] {
                 std::string decls;
                 for (int i = 0; i < 100000; ++i) decls += "<!ATTLIST k a" + std::to_string(i) + " CDATA \"v\">";
                 return decls;
             }() + "]><userDefaultRoot><k>1</k></userDefaultRoot>",
         false, {}},
        {"a declared encoding that spells markup otherwise",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><userDefaultRoot><a>1</a></userDefaultRoot>", false, {}},
        {"cut short", head + "<a>1</a><b>2</b><c>3", false, {{"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CCUserDefault* ud = launchWith(c.text);
        ASSERT_NE(nullptr, ud);
        const CCUserDefault::ReadReport report = CCUserDefault::lastReadReport();
        EXPECT_LE(report.parsedBytes, c.text.size());
        EXPECT_LE(report.elements, CCUserDefault::kMaxElements + 1);
        EXPECT_LE(report.deepest, CCUserDefault::kMaxDepth + 1);
        EXPECT_LE(report.attributeDefaults, CCUserDefault::kMaxAttributeDefaults + 1);
        if (report.largestStartTag > CCUserDefault::kMaxAttributesPerElement) {
            // The parser saw only what came before that start tag.
            EXPECT_LT(report.parsedBytes, c.text.size());
        }
        if (c.readsWhole) {
            EXPECT_FALSE(report.refused);
            EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
        } else {
            EXPECT_TRUE(log.contains("it is kept as " + s_dir->file("UserDefault.xml.bad-1")))
                << (log.count() ? log.lines()[0] : "");
            EXPECT_EQ(c.text, s_dir->read("UserDefault.xml.bad-1"));
        }
        for (const auto& kv : c.kept) {
            EXPECT_EQ(kv.second, ud->getStringForKey(kv.first, "?")) << kv.first;
        }
        // A change is saved (the key "a" is kept or new: a recovered document
        // as large as allowed takes no new key).
        ud->setStringForKey("a", "saved");
        ud = restart();
        EXPECT_FALSE(CCUserDefault::lastReadReport().refused);
        EXPECT_EQ("saved", ud->getStringForKey("a", ""));
        for (const auto& kv : c.kept) {
            if (std::string(kv.first) != "a") {
                EXPECT_EQ(kv.second, ud->getStringForKey(kv.first, "?")) << kv.first;
            }
        }
        EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-2"));
        if (HasFailure()) return;
    }
}

// A file larger than the bound is refused unread (a sparse file: no bytes
// are written) and moved aside; the settings start empty and are saved.
TEST_F(UserDefault, AFileLargerThanTheBoundIsRefusedUnread)
{
    const std::string path = s_dir->file("UserDefault.xml");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t)CCUserDefault::kMaxFileBytes + 1));
    close(fd);
    LogCapture log;
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ASSERT_NE(nullptr, ud);
    EXPECT_TRUE(log.contains("larger than")) << (log.count() ? log.lines()[0] : "");
    EXPECT_EQ(0u, CCUserDefault::lastReadReport().parsedBytes);
    struct stat st;
    ASSERT_EQ(0, stat(s_dir->file("UserDefault.xml.bad-1").c_str(), &st));
    EXPECT_EQ((off_t)CCUserDefault::kMaxFileBytes + 1, st.st_size);
    ud->setStringForKey("k", "v");
    EXPECT_EQ("v", restart()->getStringForKey("k", ""));
}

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

namespace {

// A file whose XML declaration, written in single bytes, names an encoding
// of two- or four-byte units: the parser reads what follows the name in
// that encoding. Each attribute value holds U+013C, whose low byte is '<',
// and the text holds U+3E3F, whose bytes are "?>".
std::string switchedToUtf16le(size_t attributes)
{
    auto le = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16LE\"" + le("?><userDefaultRoot><a>");
    text += std::string("\x3f\x3e", 2) + le("</a><b");
    for (size_t i = 0; i < attributes; ++i) {
        text += le(" a" + std::to_string(i) + "=\"") + std::string("\x3c\x01", 2) + le("\"");
    }
    return text + le(">2</b></userDefaultRoot>");
}

// Declared defaults for the element k and a file of many k elements.
std::string declaredDefaults(size_t defaults, size_t elements)
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE userDefaultRoot [";
    for (size_t i = 0; i < defaults; ++i) {
        text += "<!ATTLIST k d" + std::to_string(i) + " CDATA \"v\">";
    }
    text += "]><userDefaultRoot><a>1</a>";
    for (size_t i = 0; i < elements; ++i) {
        text += "<k/>";
    }
    return text + "</userDefaultRoot>";
}

} // namespace

// The attributes the parser handles for one start tag stay within the bound
// whatever the file does: an encoding switched to by the declaration is
// refused unless the file's bytes are in its units, and the defaults that
// the document type adds to a start tag count with its own attributes. Files
// exactly at the bounds read whole.
TEST_F(UserDefault, EveryStartTagStaysWithinTheAttributeBound)
{
    const size_t atBound = CCUserDefault::kMaxAttributesPerElement;
    const std::string head = "<?xml version=\"1.0\"?>\n<userDefaultRoot><a>1</a>";
    const std::string tail = "</userDefaultRoot>\n";
    struct Case
    {
        const char* what;
        std::string text;
        bool readsWhole;
        size_t elementsParsed;   // at most
    };
    std::string deep = head;
    for (size_t i = 2; i <= CCUserDefault::kMaxDepth; ++i) deep += "<d>";
    for (size_t i = 2; i <= CCUserDefault::kMaxDepth; ++i) deep += "</d>";
    const Case cases[] = {
        {"UTF-16 after a declaration in bytes, few attributes", switchedToUtf16le(2), false, 0},
        {"UTF-16 after a declaration in bytes, more than allowed", switchedToUtf16le(atBound + 1), false, 0},
        {"as many declared defaults as a start tag may hold", declaredDefaults(atBound - 1, 1000), true, 1002},
        {"more declared defaults than a start tag may hold", declaredDefaults(atBound + 1, 1000), false, 3},
        {"the most declared defaults on many elements", declaredDefaults(CCUserDefault::kMaxAttributeDefaults,
                                                                         CCUserDefault::kMaxElements - 3), false, 3},
        {"as many elements as allowed", repeated(head, "<e/>", CCUserDefault::kMaxElements - 2, tail), true,
         CCUserDefault::kMaxElements},
        {"one element more", repeated(head, "<e/>", CCUserDefault::kMaxElements - 1, tail), false,
         CCUserDefault::kMaxElements + 1},
        {"nested as deep as allowed", deep + tail, true, CCUserDefault::kMaxDepth + 1},
        {"nested one deeper", deep.substr(0, head.size()) + "<d>" + deep.substr(head.size()) + "</d>" + tail, false,
         CCUserDefault::kMaxDepth + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CCUserDefault* ud = launchWith(c.text);
        ASSERT_NE(nullptr, ud);
        const CCUserDefault::ReadReport report = CCUserDefault::lastReadReport();
        // A start tag past the bound is the last one the parser handles.
        EXPECT_LE(report.largestStartTag, std::max(atBound + 1, CCUserDefault::kMaxAttributeDefaults));
        EXPECT_LE(report.elements, c.elementsParsed);
        EXPECT_EQ(!c.readsWhole, report.refused) << (log.count() ? log.lines()[0] : "");
        EXPECT_EQ(!c.readsWhole, s_dir->exists("UserDefault.xml.bad-1"));
        if (c.readsWhole) {
            EXPECT_EQ("1", ud->getStringForKey("a", "?"));
        }
        ud->setStringForKey("a", "saved");
        ud = restart();
        EXPECT_FALSE(CCUserDefault::lastReadReport().refused);
        EXPECT_EQ("saved", ud->getStringForKey("a", ""));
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
