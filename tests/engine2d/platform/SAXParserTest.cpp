/*
 * Feeds XML from memory and from files to the parser and compares the callbacks that reach a
 * recording delegate. Elements become one line each in order, while character data is gathered in
 * a separate string. The delegate must be set before parsing and outlive it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCFileUtils.h"
#include "CCSAXParser.h"
#include "TempDir.h"

using namespace engine2d;

namespace {

// Writes the events as one line each.
class Recorder : public CCSAXDelegator
{
public:
    void startElement(void* ctx, const char* name, const char** atts) override
    {
        std::string line = std::string("<") + name;
        // Attributes come as name and value in turn, ended by a null, and the array itself may be
        // null; hence the step of two and the check before indexing.
        for (int i = 0; atts && atts[i]; i += 2) {
            line += std::string(" ") + atts[i] + "=" + atts[i + 1];
        }
        events.push_back(line);
        lastCtx = ctx;
    }
    void endElement(void*, const char* name) override { events.push_back(std::string("</") + name); }
    // The length sets the end of the text, not a terminating zero. Appending matters because a
    // parser may deliver one run in pieces, for instance around an entity.
    void textHandler(void*, const char* s, int len) override { text += std::string(s, len); }

    std::vector<std::string> events;
    std::string text;
    void* lastCtx = nullptr;
};

} // namespace

TEST(SAXParser, ForwardsElementsAttributesAndText)
{
    CCSAXParser parser;
    Recorder rec;
    ASSERT_TRUE(parser.init("UTF-8"));
    parser.setDelegator(&rec);
    std::string xml = "<?xml version=\"1.0\"?><map w=\"3\" h=\"4\"><tile gid=\"1\"/>a &amp; b</map>";
    ASSERT_TRUE(parser.parse(xml.c_str(), (unsigned int)xml.size()));
    EXPECT_EQ((std::vector<std::string>{"<map w=3 h=4", "<tile gid=1", "</tile", "</map"}), rec.events);
    EXPECT_EQ("a & b", rec.text);
    EXPECT_EQ(&parser, rec.lastCtx);
}

TEST(SAXParser, MalformedXmlFails)
{
    CCSAXParser parser;
    Recorder rec;
    parser.setDelegator(&rec);
    // In order: crossed tags, an unclosed element, text without an element, and two roots.
    const std::string bad[] = {"<a><b></a>", "<a>", "no xml", "<a/><b/>"};
    for (const std::string& xml : bad) {
        EXPECT_FALSE(parser.parse(xml.c_str(), (unsigned int)xml.size())) << xml;
    }
    EXPECT_FALSE(parser.parse("", 0));
}

TEST(SAXParser, ExternalEntitiesAreNotLoaded)
{
    TempDir dir;
    dir.write("secret.txt", "SECRET");
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + dir.file("secret.txt")
                      + "\">]><a>&e;</a>";
    CCSAXParser parser;
    Recorder rec;
    parser.setDelegator(&rec);
    // The result is ignored on purpose: refusing the document and dropping the entity are both
    // acceptable, as long as the file's content stays out of the text.
    parser.parse(xml.c_str(), (unsigned int)xml.size());
    EXPECT_EQ(std::string::npos, rec.text.find("SECRET"));
}

TEST(SAXParser, ParsesFiles)
{
    TempDir dir;
    dir.write("a.xml", "<root><x>1</x></root>");
    dir.write("empty.xml", "");
    CCSAXParser parser;
    Recorder rec;
    parser.setDelegator(&rec);
    EXPECT_TRUE(parser.parse(dir.file("a.xml").c_str()));
    // Two starts and two ends; text adds no event.
    EXPECT_EQ(4u, rec.events.size());
    EXPECT_FALSE(parser.parse(dir.file("empty.xml").c_str()));
    // The setting is static and shared with later tests, so it is switched back on after the
    // missing file.
    CCFileUtils::setPopupNotify(false);
    EXPECT_FALSE(parser.parse(dir.file("missing.xml").c_str()));
    CCFileUtils::setPopupNotify(true);
    CCFileUtils::purgeFileUtils();
    CCPoolManager::purgePoolManager();
}
