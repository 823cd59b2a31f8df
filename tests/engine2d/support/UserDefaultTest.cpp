#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCUserDefault.h"
#include "LogCapture.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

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

TEST_F(UserDefault, DamagedFileLoadsWhatCanBeRecovered)
{
    s_dir->write("UserDefault.xml", "<?xml version=\"1.0\"?><userDefaultRoot><a>1</a><b>2</b><c>3");
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(1, ud->getIntegerForKey("a", 0));
    EXPECT_EQ(2, ud->getIntegerForKey("b", 0));
}

TEST_F(UserDefault, FileWithoutSettingsStartsAfresh)
{
    s_dir->write("UserDefault.xml", "garbage");
    LogCapture log;
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    EXPECT_EQ(1u, log.count());
    ud->setIntegerForKey("new", 4);
    ud = restart();
    EXPECT_EQ(4, ud->getIntegerForKey("new", 0));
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

// A settings file that cannot be written (the temporary file the save goes
// through is blocked, as on a read-only disk): the settings work in memory,
// each save fails with a log line, and a file already there stays as it was.
TEST_F(UserDefault, UnwritableFileKeepsTheSettingsInMemoryAndTheOldFileWhole)
{
    const std::string blocker = s_dir->file("UserDefault.xml.tmp");
    ASSERT_EQ(0, mkdir(blocker.c_str(), 0755));
    {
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

    // An existing file: loaded, and never damaged by the failed saves.
    rmdir(blocker.c_str());
    CCUserDefault::sharedUserDefault()->setStringForKey("name", "kept");
    CCUserDefault::purgeSharedUserDefault();
    const std::string before = fileText();
    ASSERT_NE(std::string::npos, before.find("kept"));
    ASSERT_EQ(0, mkdir(blocker.c_str(), 0755));
    {
        LogCapture log;
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ASSERT_NE(nullptr, ud);
        EXPECT_EQ("kept", ud->getStringForKey("name", ""));
        ud->setStringForKey("name", "changed");
        CCUserDefault::purgeSharedUserDefault();
        EXPECT_TRUE(log.contains("cannot write"));
    }
    EXPECT_EQ(before, fileText());
    rmdir(blocker.c_str());
}
