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
