#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "SourceFiles.h"

using namespace engine2d;

// Every example of doc/scripting.md runs as the main.lua of a game in the
// test process, with the touches its text describes, and prints what the
// page says it prints: the guide cannot drift from the client.

namespace {

struct GuideExample
{
    std::string heading;
    std::string lua;
    std::string printed; // the first text block after the example
    std::string log;     // the log block after it, when there is one
};

// The body of the first block fenced with "```<kind>" between from and to;
// npos-safe: empty when there is none.
std::string fencedBlock(const std::string& text, size_t from, size_t to, const std::string& kind, size_t* after)
{
    const std::string fence = "```" + kind + "\n";
    size_t begin = text.find(fence, from);
    if (begin == std::string::npos || begin >= to) {
        return std::string();
    }
    begin += fence.size();
    const size_t end = text.find("```", begin);
    if (end == std::string::npos || end > to) {
        return std::string();
    }
    if (after) {
        *after = end + 3;
    }
    return text.substr(begin, end - begin);
}

// The sections of the guide that hold an example: each "## " section up to
// its first "### ", and each "### " part of a section (named "Section /
// Part"), each with the first example in it.
std::vector<GuideExample> guideExamples()
{
    const std::string md = sourceFile("doc/scripting.md");
    std::vector<GuideExample> examples;
    std::string section;
    size_t at = md.find("\n##");
    while (at != std::string::npos) {
        const size_t titleEnd = md.find('\n', at + 1);
        size_t next = md.find("\n##", at + 1);
        const size_t end = next == std::string::npos ? md.size() : next;
        GuideExample example;
        if (md.compare(at, 5, "\n### ") == 0) {
            example.heading = section + " / " + md.substr(at + 5, titleEnd - (at + 5));
        } else {
            section = md.substr(at + 4, titleEnd - (at + 4));
            example.heading = section;
        }
        size_t after = titleEnd;
        example.lua = fencedBlock(md, titleEnd, end, "lua", &after);
        example.printed = fencedBlock(md, after, end, "text", &after);
        example.log = fencedBlock(md, after, end, "log", NULL);
        if (!example.lua.empty()) {
            examples.push_back(example);
        }
        at = next;
    }
    return examples;
}

const char* const kSections[] = {
    "Nodes: enter and exit", "Touches", "Menus", "Casts", "Who owns what", "Fields, peers and classes",
    "Errors", "Paths", "User defaults",
    "What may surprise you / Arguments and results",
    "What may surprise you / Constructors",
    "What may surprise you / Node lifetime and holders",
    "What may surprise you / Particles",
    "What may surprise you / Tile maps",
    "What may surprise you / Labels",
    "What may surprise you / Render textures",
    "What may surprise you / Streaks and progress bars",
    "What may surprise you / Rich text and table views",
    "What may surprise you / Audio",
    "What may surprise you / Paths, notifications, timers and packets",
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ScriptingGuideTest : public AppFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    // What the example's print calls wrote, one line each, the folders of
    // the game in the guide's notation.
    std::string printed()
    {
        std::string text = runner.eval("table.concat(guide_printed, '\\n')") + "\n";
        text = replaceAll(text, bundle.path() + "/", "<root>/");
        return replaceAll(text, writable.path() + "/", "<writable>/");
    }

    // The engine's log as the client writes it, with the folder in front of
    // "sdata/" shortened as the guide does.
    std::string log()
    {
        std::string text;
        for (const std::string& line : runner.log().lines()) {
            text += "Engine2d: " + line + "\n";
        }
        return std::regex_replace(text, std::regex("[^\\s<\"]*sdata/"), ".../sdata/");
    }

    // The touches and checks that each example's text describes.
    void interact(const std::string& section)
    {
        if (section == "Touches") {
            tap(200, 120);
            touchDownAndUp({CCPoint(500, 100), CCPoint(700, 300)});
        } else if (section == "Menus") {
            const std::string menu = "CCDirector:sharedDirector():getRunningScene():getChildren():objectAtIndex(0)";
            const std::string items = "tolua.cast(" + menu + ", 'CCNode'):getChildren()";
            ASSERT_EQ("Play", eval("tolua.cast(tolua.cast(" + items + ":objectAtIndex(0), 'CCMenuItemFont')"
                                   ":getLabel(), 'CCLabelTTF'):getString()"));
            tapNode(items + ":objectAtIndex(0)");
            tapNode(items + ":objectAtIndex(1)");
        }
    }

    void checkFiles(const std::string& section)
    {
        if (section == "Paths") {
            EXPECT_EQ("saved\n", writable.read("notes.txt"));
        } else if (section == "User defaults") {
            const std::string xml = writable.read("UserDefault.xml");
            EXPECT_NE(std::string::npos, xml.find("<launches>1</launches>")) << xml;
            EXPECT_NE(std::string::npos, xml.find("<player>Ada</player>")) << xml;
        }
    }
};

} // namespace

TEST_P(ScriptingGuideTest, ExamplePrintsWhatThePageSays)
{
    const std::string section = GetParam();
    GuideExample example;
    for (const GuideExample& e : guideExamples()) {
        if (e.heading == section) {
            example = e;
        }
    }
    ASSERT_FALSE(example.lua.empty()) << "no example under \"## " << section << "\" in doc/scripting.md";
    ASSERT_FALSE(example.printed.empty()) << "no output shown for \"" << section << "\"";

    run("guide_printed = {}\n"
        "function print(...)\n"
        "    local parts = {}\n"
        "    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
        "    guide_printed[#guide_printed + 1] = table.concat(parts, '\\t')\n"
        "end\n");
    launch(example.lua.c_str());
    ticks(2);
    interact(section);
    ticks(5);

    EXPECT_EQ(example.printed, printed());
    if (example.log.empty()) {
        EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    } else {
        // The example's own __G__TRACKBACK__ takes the runner's place, so
        // its errors are counted in the log.
        const std::string written = log();
        EXPECT_NE(std::string::npos, written.find(example.log)) << "the log:\n" << written;
        size_t reported = 0;
        for (size_t at = written.find("LUA ERROR:"); at != std::string::npos; at = written.find("LUA ERROR:", at + 1)) {
            ++reported;
        }
        EXPECT_EQ(1u, reported) << written;
    }
    checkFiles(section);
}

INSTANTIATE_TEST_SUITE_P(Guide, ScriptingGuideTest, ::testing::ValuesIn(kSections),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) {
                                 if (isalnum((unsigned char)*c)) {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

// Every example of the guide has its test above, and the README's first game
// points to the guide.
TEST(ScriptingGuide, EveryExampleIsTestedAndTheReadmeLinksTheGuide)
{
    std::vector<std::string> headings;
    for (const GuideExample& e : guideExamples()) {
        headings.push_back(e.heading);
    }
    EXPECT_EQ(std::vector<std::string>(std::begin(kSections), std::end(kSections)), headings);
    EXPECT_NE(std::string::npos, sourceFile("README.md").find("(doc/scripting.md)"));
}
