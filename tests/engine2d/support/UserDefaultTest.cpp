/*
 * Checks that settings written through CCUserDefault come back unchanged from memory, from the XML
 * file after flush(), and after a restart. The tests share one singleton and one UserDefault.xml
 * in the directory s_dir points to, so a test that needs a special starting file writes it before
 * its first sharedUserDefault() call. restart() returns the store to use from then on, and the
 * tests replace their pointer with it. Near the end, WalkingStore does the same job with plain
 * libxml2 calls, and a seeded random test runs both side by side, comparing the answers and the
 * bytes of the file.
 */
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

namespace user_default_test {

// The test bodies dereference this pointer without a check, so the fixture has to set it before a
// body runs.
TempDir* UserDefault::s_dir = nullptr;

} // namespace user_default_test

// No setter or flush() runs here, so the file must come from the first sharedUserDefault() call
// alone. The self-closed root tag is how libxml2 writes an element with no children, which shows
// that no key was put in.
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
    // Values are kept as text whatever setter stored them, so a number can be read as a string
    // too.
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
        // The first pass stores true, -7, 0.5 and 2.25, the second false, -8, 1.5 and 3.25. The
        // values differ so that a replacement that left the first value in place would show after
        // the reload.
        ud->setIntegerForKey("int", -7 - pass);
        ud->setFloatForKey("float", 0.5f + pass);
        ud->setDoubleForKey("double", 2.25 + pass);
    }
    ud = restart();
    // The default is the opposite of the stored value; falling back to it would fail the check.
    // The numeric checks pass 0 as the default for the same reason.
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
    // With six decimals 1e-7 would print as 0.000000, and 1.0 / 3 would lose digits.
    // 9007199254740994 is 2^53 + 2, where doubles are already two apart, and 5e-324 is the
    // smallest positive double. 0.5 is the case where six decimals are exact.
    const double doubles[] = {1e-7, 123.456789012, 0.1, 1.0 / 3, -2.5e-300, 9007199254740994.0, 0.5, 5e-324};
    const float floats[] = {1e-7f, 123.456789012f, 0.1f, 1.0f / 3, 0.5f, 3.4e38f};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    for (size_t i = 0; i < sizeof(doubles) / sizeof(doubles[0]); ++i) {
        ud->setDoubleForKey(("d" + std::to_string(i)).c_str(), doubles[i]);
    }
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i) {
        ud->setFloatForKey(("f" + std::to_string(i)).c_str(), floats[i]);
    }
    // Stored as a string, so the double getter has to parse six-decimal text that setDoubleForKey
    // did not produce.
    ud->setStringForKey("old", "123.456789");
    ud = restart();
    for (size_t i = 0; i < sizeof(doubles) / sizeof(doubles[0]); ++i) {
        EXPECT_EQ(doubles[i], ud->getDoubleForKey(("d" + std::to_string(i)).c_str(), 0)) << i;
    }
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i) {
        EXPECT_EQ(floats[i], ud->getFloatForKey(("f" + std::to_string(i)).c_str(), 0)) << i;
    }
    // d6 holds 0.5, which six decimals carry exactly, so that form stays. d0 holds 1e-7, which
    // would read back as 0 from six decimals, so its text has an exponent instead.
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
    // Text that already looks like markup must come back as it was typed: "a&amp;b" must not turn
    // into "a&b", nor "&#65;" into "A". The padded value checks that blanks at the ends are kept.
    const std::string values[] = {"&", "a&amp;b", "a&amp;b & c<d", "<", ">", "\"'", "&#65;",
                                  "\xe4\xb8\xad\xe6\x96\x87", "]]>", "  padded  "};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    // The 10 here and in the loop after the restart is the length of values; a value added to the
    // array needs both raised, or it goes unchecked.
    for (int i = 0; i < 10; ++i) {
        const std::string key = "k" + std::to_string(i);
        ud->setStringForKey(key.c_str(), "first");
        // Replacing the text of an element and creating a new element can escape differently, so
        // the same value takes both routes under two keys.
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
    // "_x-31" is the name under which the key "1" would be stored, since 31 is the hex of '1'. A
    // key that starts with "_x-" therefore has to be encoded as well, or two keys could share one
    // element. The empty key and "_x-" are such a pair: the first is stored as "_x-", the second
    // as "_x-5f782d".
    const char* keys[] = {"1st key", "a b", "<x>", "a&b", "a:b", "", "_x-31", "_x-", "name\"q",
                          "\xe5\x90\x8d", "plain"};
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    int i = 0;
    for (const char* key : keys) {
        // Each key gets its own number, from 1 to 11. If two keys landed in the same element, the
        // earlier one would read back the number of the later one.
        ud->setIntegerForKey(key, ++i);
    }
    ud = restart();
    i = 0;
    for (const char* key : keys) {
        EXPECT_EQ(++i, ud->getIntegerForKey(key, -1)) << key;
    }
    // The file stays well-formed XML, and plain names are stored as they are.
    const std::string text = fileText();
    // Without XML_PARSE_RECOVER the parser returns NULL for text that is not well-formed, so a
    // non-null document is the proof. xmlFreeDoc accepts NULL, so a failed check needs no extra
    // branch.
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
    // The element of "a" must stay ahead of "b"; removing it and appending a new one would put it
    // behind.
    EXPECT_LT(a, text.find("<b>2</b>"));
    EXPECT_EQ(std::string::npos, text.find("<a>1</a>"));
    // The first and the last match being the same position means there is a single <a> element.
    EXPECT_EQ(text.find("<a>"), text.rfind("<a>"));
}

TEST_F(UserDefault, OnlyExactTrueIsTrue)
{
    // Written before the store is first asked for, so that these hand-made values are what it
    // loads.
    s_dir->write("UserDefault.xml",
                 "<?xml version=\"1.0\"?><userDefaultRoot><u>TRUE</u><o>1</o><t>true</t></userDefaultRoot>");
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    // The defaults are the opposite of the expected results: a value that is present but is not
    // "true" must read as false and must not fall back to the default.
    EXPECT_FALSE(ud->getBoolForKey("u", true));
    EXPECT_FALSE(ud->getBoolForKey("o", true));
    EXPECT_TRUE(ud->getBoolForKey("t", false));
}

TEST_F(UserDefault, HugeNumbersKeepTheirWholeText)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setDoubleForKey("big", 1e300);
    ud->setDoubleForKey("max", -DBL_MAX);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
    // direct literal.
    ud->setIntegerForKey("min", -2147483647 - 1);
    ud = restart();
    EXPECT_EQ(1e300, ud->getDoubleForKey("big", 0));
    EXPECT_EQ(-DBL_MAX, ud->getDoubleForKey("max", 0));
    EXPECT_EQ(-2147483647 - 1, ud->getIntegerForKey("min", 0));
    // With six decimals -DBL_MAX takes a sign, 309 digits, a point and 6 decimals, 317 characters
    // in all. A short format buffer would cut it, and the size check would notice.
    EXPECT_GT(ud->getStringForKey("max", "").size(), 300u);
}

TEST_F(UserDefault, DeletedFileIsRecreatedAndRewrittenWhole)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setIntegerForKey("kept", 3);
    // "kept" has not been flushed at this point, so it exists in memory alone. The next
    // sharedUserDefault() call must bring the file back without reloading from it, or the value
    // would be lost.
    remove(s_dir->file("UserDefault.xml").c_str());
    EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
    EXPECT_TRUE(CCUserDefault::isXMLFileExist());
    EXPECT_EQ(3, ud->getIntegerForKey("kept", 0));
    ud->flush();
    EXPECT_NE(std::string::npos, fileText().find("<kept>3</kept>"));
}

// An element without text counts as absent, so a stored empty string cannot be told from a missing
// key. The second round, "x" and then "", checks that emptying an existing key drops its old text.
TEST_F(UserDefault, EmptyTextReadsAsTheDefault)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ud->setStringForKey("e", "");
    EXPECT_EQ("d", ud->getStringForKey("e", "d"));
    ud->setStringForKey("e", "x");
    ud->setStringForKey("e", "");
    EXPECT_EQ("d", ud->getStringForKey("e", "d"));
    // A NULL key has to be ignored without a crash, for strings and for integers.
    ud->setStringForKey(NULL, "ignored");
    ud->setIntegerForKey(NULL, 1);
    EXPECT_EQ("d", restart()->getStringForKey("e", "d"));
}

// Whatever a setter stores comes back whole after a relaunch, and so does
// every key written after it; a further write and relaunch keep it too.
TEST_F(UserDefault, LargeValuesAndLongKeysSurviveRelaunches)
{
    // Past the parser's default limit on a text once in hex (10,000,000).
    std::string anyBytes(6 * 1000 * 1000, '\0');
    for (size_t i = 0; i < anyBytes.size(); ++i) {
        // The factor 7 is odd, so i * 7 steps through all 256 byte values in turn, and i / 251
        // slowly shifts the pattern so that it does not simply repeat. The cast keeps the low
        // byte. Byte 0 is zero, so the value cannot be carried as a C string.
        anyBytes[i] = (char)(i * 7 + i / 251);
    }
    struct Case
    {
        const char* what;
        std::string key;
        std::string value;
    };
    // The two largest-size cases take their lengths from the store's own limits, so they follow
    // when a limit changes. The '<' and '&' keys are not XML names; in hex they take two
    // characters per byte, so the element name is about twice as long as the key.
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
        // Removing the file alone would not give a clean start: a live store keeps its document
        // and would carry the keys of the previous case along.
        CCUserDefault::purgeSharedUserDefault();
        remove(s_dir->file("UserDefault.xml").c_str());
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ud->setStringForKey("before", "1");
        ud->setStringForKey(c.key.c_str(), c.value);
        ud->setStringForKey("after", "2");
        for (int launch = 1; launch <= 2; ++launch) {
            // The capture begins before restart(), so that a complaint made while loading is
            // counted. It is made anew for each launch.
            LogCapture log;
            ud = restart();
            EXPECT_EQ(0u, log.count()) << (log.count() ? log.lines()[0] : "");
            const std::string back = ud->getStringForKey(c.key.c_str(), "");
            EXPECT_EQ(c.value.size(), back.size()) << "launch " << launch;
            // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
            EXPECT_TRUE(c.value == back) << "launch " << launch;
            EXPECT_EQ("1", ud->getStringForKey("before", ""));
            EXPECT_EQ("2", ud->getStringForKey("after", ""));
            // A write in each round, so that the large value must also survive being saved again
            // from a document that was itself loaded. After the loop the last number, 2, is read
            // from memory.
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
        // Each byte is tried between two letters and alone, since a blank or control byte may fare
        // differently at the ends of a text. For b = 7 the first value is 61 07 7a in hex, which
        // is checked literally in the file further down.
        values.push_back({"b" + std::to_string(b), std::string("a") + (char)b + "z"});
        values.push_back({"only" + std::to_string(b), std::string(1, (char)b)});
    }
    // "zero" gives its length, 12, because a plain C string would end at the zero byte. "cut",
    // "bad", "overlong", "surrogate" and "beyond" are not valid UTF-8. "fffe" is valid UTF-8 but a
    // character XML forbids. "crlf" is here because an XML parser turns a literal CR LF into a
    // single LF.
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
    // Round 0 reads from the document the setters built, rounds 1 and 2 from a reloaded one.
    // Stopping at the first bad round avoids repeating hundreds of failures.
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
    // The hex mark has to go together with the hex text; were it left on the element, "plain"
    // would be taken for hex on the next read.
    ud->flush();
    EXPECT_NE(std::string::npos, fileText().find("<b7>plain</b7>"));
}

// Keys and values beyond the limits are refused with a log line, whatever
// the setter; what was stored stays.
TEST_F(UserDefault, KeysAndValuesBeyondTheLimitsAreRefused)
{
    EXPECT_FALSE(CCUserDefault::isKeyStorable(NULL));
    // Both limits are inclusive: a key or value of exactly the maximum length is accepted, and one
    // byte more is refused.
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
    // Five setters ran with the overlong key, and each must log exactly one line, so none may
    // refuse silently or log twice.
    EXPECT_EQ(5u, log.count());
    EXPECT_TRUE(log.contains("a key is longer than 65536 bytes; it is not stored"));
    log.clear();
    ud->setStringForKey("k", std::string(CCUserDefault::kMaxValueLength + 1, 'x'));
    EXPECT_TRUE(log.contains("longer than 33554432 bytes (33554433); it is not stored"));
    // A refused value must leave the earlier one in place, not an empty or shortened text. Reading
    // with the overlong key then gives the default.
    EXPECT_EQ("kept", ud->getStringForKey("k", ""));
    EXPECT_EQ("d", ud->getStringForKey(key, "d"));
    ud = restart();
    EXPECT_EQ("kept", ud->getStringForKey("k", ""));
    // "k" and "kept" never form a run of eight k's, so finding one would mean that the refused key
    // reached the file.
    EXPECT_EQ(std::string::npos, fileText().find("kkkkkkkk"));
}

// The setters never make a file the reader would refuse: keys are stored
// until the document holds as many elements as a file may (the root counts),
// a further new key is refused with a log line while a kept key still
// changes, and the file written reads back whole.
TEST_F(UserDefault, NewKeysStopAtTheElementBoundAndTheFileStillReads)
{
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    // Starts at 1 because the root takes one place: kMaxElements - 1 keys and the root make
    // exactly kMaxElements.
    for (size_t i = 1; i < CCUserDefault::kMaxElements; ++i) {
        ud->setIntegerForKey(("k" + std::to_string(i)).c_str(), (int)i);
    }
    LogCapture log;
    ud->setIntegerForKey("one-too-many", 1);
    EXPECT_TRUE(log.contains("a new key is not stored"));
    EXPECT_EQ(0, ud->getIntegerForKey("one-too-many", 0));
    // Changing a kept key adds no element, so it must still work at the bound.
    ud->setIntegerForKey("k1", 7);
    ud = restart();
    EXPECT_FALSE(CCUserDefault::lastReadReport().refused);
    // The report describes the load that restart() has just done, and its element count includes
    // the root.
    EXPECT_EQ(CCUserDefault::kMaxElements, CCUserDefault::lastReadReport().elements);
    EXPECT_EQ(7, ud->getIntegerForKey("k1", 0));
    EXPECT_EQ((int)CCUserDefault::kMaxElements - 1,
              ud->getIntegerForKey(("k" + std::to_string(CCUserDefault::kMaxElements - 1)).c_str(), 0));
    EXPECT_FALSE(s_dir->exists("UserDefault.xml.bad-1"));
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
        // Blank text, comments and CDATA stay in the tree, since no option asks to drop or merge
        // them; text() can then reproduce a hand-edited file. Recovery mode keeps what it can of a
        // damaged file.
        m_doc = xmlReadFile(path.c_str(), "utf-8",
                            XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        // Reached when the file cannot be read or has no root element; the store then starts from
        // an empty document.
        if (root() == NULL) {
            xmlFreeDoc(m_doc);
            m_doc = xmlNewDoc(BAD_CAST "1.0");
            xmlDocSetRootElement(m_doc, xmlNewNode(NULL, BAD_CAST "userDefaultRoot"));
        }
    }
    // The dump is unformatted, with no indentation added, so it can be compared byte for byte with
    // the file. libxml2 allocates the buffer, which is why it is copied and then released with
    // xmlFree.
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
    // The default is used when the key is missing or empty, not when its text is no number:
    // "12abc" gives 12 and "x" gives 0.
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

    // Turns a key into an element name. A valid name without a colon is used as it is; other keys
    // become "_x-" and two hex digits per byte, so "1st key" becomes "_x-317374206b6579". Keys
    // that begin with "_x-" are encoded too, which keeps plain and encoded names apart.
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
    // Returns the first matching element, so with repeated keys the first one is both read and
    // changed, and the later ones stay as they are.
    xmlNodePtr find(const char* key) const
    {
        const std::string name = elementName(key);
        for (xmlNodePtr n = root() ? root()->children : NULL; n != NULL; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && strcmp((const char*)n->name, name.c_str()) == 0) return n;
        }
        return NULL;
    }
    // Returns false, leaving value untouched, for a missing key and for an element without
    // children; the getters then use the default.
    bool read(const char* key, std::string& value) const
    {
        xmlNodePtr n = find(key);
        if (n == NULL || n->children == NULL) return false;
        // Joins the text of nested nodes as well: <n><i>5</i>6</n> reads as "56", and CDATA counts
        // as ordinary text.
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
            // Clears the old content first and then adds the value as raw text. Passing the value
            // to xmlNodeSetContent itself would resolve entities, so "a&amp;b" would be stored as
            // "a&b". The element keeps its place and its attributes.
            xmlNodeSetContent(n, NULL);
            if (!value.empty()) xmlNodeAddContentLen(n, BAD_CAST value.data(), (int)value.size());
            return;
        }
        n = xmlNewNode(NULL, BAD_CAST elementName(key).c_str());
        if (!value.empty()) xmlAddChild(n, xmlNewTextLen(BAD_CAST value.data(), (int)value.size()));
        // A new key goes after the last child of the root, which in a hand-edited file is the line
        // break before the closing tag.
        xmlAddChild(root(), n);
    }
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)))
    {
        va_list ap;
        va_start(ap, fmt);
        char buf[512];
        int n = vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the text would have needed, or a negative number on error,
        // so the result is clamped to 0 to 511 before it is used as a size.
        return std::string(buf, (size_t)std::max(0, std::min(n, (int)sizeof(buf) - 1)));
    }
    // Finds a text that reads back as the same number. It tries six decimals first, then %g with
    // growing precision, from 15 digits for a double and 6 for a float. 1e-7 gives "0.000000",
    // which reads as 0, then "1e-07", which matches. 1.0 / 3 fails with 15 digits and matches with
    // 16. 17 digits are enough for a double, so the loop ends there; not-a-number leaves at once,
    // as it never equals itself.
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
    // Mixes names stored as they are with ones that need hex, and has "1st key" with and without a
    // trailing blank, which must remain two keys.
    const char* const keys[] = {"level", "dup", "a", "b", "n", "mixed", "1st key", "a b", "<x>", "a&b", "a:b", "",
                                "_x-31", "_x-", "\xe5\x90\x8d", "name\"q", "attr", "k0", "k1", "k2", "k3", "k4",
                                "k5", "k6", "k7", "k8", "k9", "1st key "};
    // Some of these are no numbers or booleans at all, so a typed getter often meets text that
    // another type's setter would not write. "3e400" is beyond the range of a double.
    const char* const strings[] = {"", "x", "true", "TRUE", "12abc", " -7", "0.5", "a&amp;b", "<b>bold</b>",
                                   "line\nbreak", "\xe5\x90\x8d", "]]>", "3e400", "nan"};
    const double doubles[] = {0, 0.5, -1.25, 1e-7, 123.456789012, 1e300, -1e-300, 0.1, 1.0 / 3};
    const int nKeys = sizeof(keys) / sizeof(keys[0]);
    // "dup" and "level" appear twice to check that the first one counts. The two hex-named
    // elements are both the key "1st key", so the same rule is tested for an encoded name.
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
        // Even seeds start from the hand-edited file, odd ones from no file.
        if (seed % 2 == 0) s_dir->write("UserDefault.xml", handEdited);
        CCUserDefault* ud = CCUserDefault::sharedUserDefault();
        ASSERT_NE(nullptr, ud);
        WalkingStore ref;
        // Loaded after the store has opened or created the file, so both sides start from the same
        // text.
        ref.load(path);

        for (int step = 0; step < 300; step++) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const char* key = keys[rng() % nKeys];
            const double d = doubles[rng() % (sizeof(doubles) / sizeof(doubles[0]))] * (rng() % 2 ? 1 : -1);
            // Covers negative numbers too. The value serves as the integer to store or as the
            // default, and its lowest bit as the boolean.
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
                // ref.text() is taken from memory and never written to disk, so the file holds
                // what the store alone wrote.
                EXPECT_EQ(ref.text(), fileText());
                break;
            case 12:
                // A reload reads back what the store wrote.
                ud = restart();
                EXPECT_EQ(ref.text(), fileText());
                // The reference is parsed again from the same file, so that both sides go on from
                // a loaded document and not from one built by setters.
                ref.load(path);
                break;
            case 13:
                // A deleted file comes back empty; the document stays.
                if (rng() % 4 == 0) {
                    remove(path.c_str());
                    // The call recreates the file but must keep the document. A flush or restart
                    // drawn later must then write the whole document, even if no setter ran in
                    // between, or the text comparison fails.
                    EXPECT_EQ(ud, CCUserDefault::sharedUserDefault());
                }
                break;
            }
            // After a mismatch the two documents may differ for good, so later steps would add
            // failures without meaning. The traces name the seed and step to look at.
            if (HasFailure()) return;
        }
        // Every key, every type, at the end.
        for (const char* key : keys) {
            // Reads keys that the random steps may never have touched, so a wrong element left
            // unnoticed during the run still shows here.
            EXPECT_EQ(ref.getString(key, "-"), ud->getStringForKey(key, "-")) << key;
            EXPECT_EQ(ref.getInteger(key, -1), ud->getIntegerForKey(key, -1)) << key;
            EXPECT_TRUE(sameNumber(ref.getDouble(key, -1), ud->getDoubleForKey(key, -1))) << key;
        }
        ud->flush();
        EXPECT_EQ(ref.text(), fileText());
        if (HasFailure()) return;
    }
}

// A value set reads back as it was set, also in a file whose document type
// gives the value elements a default encoding attribute.
TEST_F(UserDefault, ADefaultAttributeOfTheDocumentTypeDoesNotChangeAValueSet)
{
    // The document type gives k an encoding of "hex" although the element itself has no such
    // attribute, and libxml2's usual attribute lookup reports such defaults as if they were
    // written there.
    s_dir->write("UserDefault.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE userDefaultRoot [<!ATTLIST k encoding CDATA \"hex\">]>"
                 "<userDefaultRoot><k note=\"x\">old</k></userDefaultRoot>");
    CCUserDefault* ud = CCUserDefault::sharedUserDefault();
    ASSERT_NE(nullptr, ud);
    // "ab" is good plain text and also valid hex. Taken for hex it would come back as the single
    // byte 0xab, so a mistaken decoding cannot go unnoticed.
    ud->setStringForKey("k", "ab");
    EXPECT_EQ("ab", ud->getStringForKey("k", "?"));
    ud = restart();
    EXPECT_EQ("ab", ud->getStringForKey("k", "?"));
}
