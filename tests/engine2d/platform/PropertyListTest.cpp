/*
 * Writes small property lists into a temporary resource root and reads them back through the
 * dictionary and array factories. Scalars are expected to come back as strings, so the tests
 * compare text, while nested containers are checked by cast, count and retain count. The faulty
 * inputs pin down that a caller gets a container, empty if need be, and not a null pointer. The
 * fixture resets the shared file utilities and the autorelease pool around each test, because both
 * outlive a single test.
 */
#include <gtest/gtest.h>

#include <string>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "CCGeometry.h"
#include "CCString.h"
#include "LogCapture.h"
#include "RecordingFileSystem.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// Wraps the body in the XML header, document type and plist element, so a test spells out only the
// part it is about. The body must supply the root container itself.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A null pointer or an object of another class gives a marker text, since dynamic_cast yields null
// for both. A wrong entry therefore fails the comparison with a readable message and does not
// crash the test. The returned characters belong to the string object.
const char* text(CCObject* o)
{
    CCString* s = dynamic_cast<CCString*>(o);
    return s ? s->getCString() : "<not a string>";
}

class PropertyList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The purge comes before the new root is set, so the test does not start with file
        // utilities left from an earlier one.
        CCFileUtils::purgeFileUtils();
        CCFileUtils::setResourceRoot(root.path().c_str());
    }
    void TearDown() override
    {
        CCFileUtils::purgeFileUtils();
        CCFileUtils::setResourceRoot(NULL);
        // Releases the containers the factories left to the pool. The temporary folder still
        // exists here, as fixture members are destroyed only after TearDown.
        CCPoolManager::purgePoolManager();
    }
    TempDir root;
};

} // namespace

TEST_F(PropertyList, NestedDictionaryArrayNumbersAndBooleans)
{
    root.write("sheet.plist", plist(R"(<dict>
  <key>frames</key>
  <dict>
    <key>a.png</key>
    <dict><key>frame</key><string>{{1,2},{30,40}}</string></dict>
  </dict>
  <key>sizes</key>
  <array><integer>1</integer><integer>-20</integer><real>0.5</real><real>2.0</real><real>1e3</real><real>0.0001</real><real>1e20</real></array>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2020-01-01T00:00:00Z</date>
  <key>blob</key><data>AAEC</data>
  <key>text</key><string>a &amp; b</string>
  <key>empty</key><string></string>
</dict>)"));
    CCDictionary* d = CCDictionary::createWithContentsOfFile("sheet.plist");
    ASSERT_NE(nullptr, d);
    // Eight keys are written and two are dropped, which leaves six.
    EXPECT_EQ(6u, d->count());   // the date and the data are skipped

    CCDictionary* frames = dynamic_cast<CCDictionary*>(d->objectForKey("frames"));
    ASSERT_NE(nullptr, frames);
    CCDictionary* a = dynamic_cast<CCDictionary*>(frames->objectForKey("a.png"));
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(CCRectFromString(text(a->objectForKey("frame"))).equals(CCRect(1, 2, 30, 40)));

    CCArray* sizes = dynamic_cast<CCArray*>(d->objectForKey("sizes"));
    ASSERT_NE(nullptr, sizes);
    // Numbers are kept as text in a normalised short form, not as written in the file: 2.0 becomes
    // "2", 1e3 becomes "1000" and 1e20 becomes "1e+20".
    const char* expected[] = {"1", "-20", "0.5", "2", "1000", "0.0001", "1e+20"};
    ASSERT_EQ(7u, sizes->count());
    for (unsigned int i = 0; i < 7; ++i) {
        EXPECT_STREQ(expected[i], text(sizes->objectAtIndex(i)));
    }
    EXPECT_STREQ("1", text(d->objectForKey("on")));
    EXPECT_STREQ("0", text(d->objectForKey("off")));
    EXPECT_STREQ("a & b", text(d->objectForKey("text")));
    EXPECT_STREQ("", text(d->objectForKey("empty")));
    EXPECT_EQ(nullptr, d->objectForKey("when"));

    // Nested containers are held by their parent only.
    EXPECT_EQ(1u, frames->retainCount());
    EXPECT_EQ(1u, sizes->retainCount());
}

TEST_F(PropertyList, ArrayRoot)
{
    root.write("list.plist", plist("<array><string>x</string><dict><key>k</key><integer>7</integer></dict>"
                                   "<array/><false/></array>"));
    CCArray* arr = CCArray::createWithContentsOfFile("list.plist");
    ASSERT_NE(nullptr, arr);
    ASSERT_EQ(4u, arr->count());
    EXPECT_STREQ("x", text(arr->objectAtIndex(0)));
    CCDictionary* d = dynamic_cast<CCDictionary*>(arr->objectAtIndex(1));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(7, d->valueForKey("k")->intValue());
    EXPECT_NE(nullptr, dynamic_cast<CCArray*>(arr->objectAtIndex(2)));
    EXPECT_STREQ("0", text(arr->objectAtIndex(3)));

    // The other reader gets an empty dictionary from an array root.
    CCDictionary* wrongKind = CCDictionary::createWithContentsOfFile("list.plist");
    // The file is well formed, so only the kind of its root element makes the result empty.
    EXPECT_EQ(0u, wrongKind->count());
}

TEST_F(PropertyList, ThreadSafeFormsAreOwnedByTheCaller)
{
    root.write("d.plist", plist("<dict><key>a</key><string>b</string></dict>"));
    CCDictionary* d = CCDictionary::createWithContentsOfFileThreadSafe("d.plist");
    // The single reference belongs to the caller, which is why this test calls release itself,
    // while the other tests leave their containers to the pool.
    EXPECT_EQ(1u, d->retainCount());
    EXPECT_EQ(1u, d->count());
    d->release();
    CCArray* a = CCArray::createWithContentsOfFileThreadSafe("missing.plist");
    EXPECT_EQ(0u, a->count());
    a->release();
}

TEST_F(PropertyList, MissingOrMalformedFilesGiveEmptyContainersWithoutAlert)
{
    root.write("broken.plist", "<plist><dict><key>a</key>");
    // The next files are well-formed XML that breaks the property list's own rules: a value
    // without a key, a key without a value, an element of no known kind, and an integer with
    // trailing letters.
    root.write("keyless.plist", plist("<dict><string>no key</string></dict>"));
    root.write("dangling.plist", plist("<dict><key>a</key></dict>"));
    root.write("unknown.plist", plist("<dict><key>a</key><blob/></dict>"));
    root.write("badnumber.plist", plist("<dict><key>a</key><integer>12abc</integer></dict>"));
    root.write("empty.plist", "");
    LogCapture log;
    const char* files[] = {"missing.plist", "broken.plist", "keyless.plist", "dangling.plist",
                           "unknown.plist", "badnumber.plist", "empty.plist"};
    for (const char* f : files) {
        CCDictionary* d = CCDictionary::createWithContentsOfFile(f);
        ASSERT_NE(nullptr, d) << f;
        // One bad entry empties the whole result; a partly filled dictionary is not accepted.
        EXPECT_EQ(0u, d->count()) << f;
    }
    EXPECT_FALSE(log.contains("Notification"));
}

TEST_F(PropertyList, BadEntriesFromFilesNeverStopTheProgram)
{
    // An empty key and a negative rectangle are data faults, not assertions.
    root.write("bad.plist", plist("<dict><key></key><string>x</string>"
                                  "<key>frame</key><string>{{0,0},{-5,5}}</string></dict>"));
    LogCapture log;
    CCDictionary* d = CCDictionary::createWithContentsOfFile("bad.plist");
    // Unlike a malformed file, an empty key costs only its own entry, so the frame entry survives.
    EXPECT_EQ(1u, d->count());
    EXPECT_TRUE(CCRectFromString(text(d->objectForKey("frame"))).equals(CCRectZero));
    // Counted after CCRectFromString has run, so that what it logs about the negative width is
    // included.
    EXPECT_EQ(2u, log.count());
}

TEST_F(PropertyList, PathGoesThroughResourceLookupAndTheHook)
{
    root.write("real/d.plist", plist("<dict><key>from</key><string>hook</string></dict>"));
    root.write("d.plist", plist("<dict><key>from</key><string>bundle</string></dict>"));
    RecordingFileSystem fs;
    // The map is keyed by the full path under the root, because the hook is asked after the
    // resource lookup has resolved the bare name.
    fs.m_map[root.file("d.plist")] = root.file("real/d.plist");
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(&fs);
    CCDictionary* d = CCDictionary::createWithContentsOfFile("d.plist");
    EXPECT_STREQ("hook", text(d->objectForKey("from")));
    // Exactly one question, with the resolved path: a second lookup or a bare "d.plist" would fail
    // here.
    EXPECT_EQ(std::vector<std::string>{root.file("d.plist")}, fs.m_asked);
}
