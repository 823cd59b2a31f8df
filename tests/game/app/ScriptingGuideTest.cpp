#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppFixture.h"
#include "CCEGLView.h"
#include "CConnection.h"
#include "LoopbackHttpServer.h"
#include "SelfProcess.h"
#include "SourceFiles.h"
#include "TestFonts.h"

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
    "Errors", "Paths", "User defaults", "A game server", "HTTP and downloads", "An update's files",
    "The UI layer / Edit boxes",
    "The UI layer / Controls",
    "The UI layer / Rich text",
    "The UI layer / Scroll views",
    "The UI layer / Table views",
    "The UI layer / Cameras and flips",
    "Maps",
    "A tile-map strategy game / Touches between the map, buttons and menus",
    "A tile-map strategy game / TMX objects and the walking grid",
    "A tile-map strategy game / Dynamic blocks at run time",
    "A tile-map strategy game / Sound effects at once",
    "A tile-map strategy game / The statistics overlay",
    "What may surprise you / Arguments and results",
    "What may surprise you / Constructors",
    "What may surprise you / Node lifetime and holders",
    "What may surprise you / Keys",
    "What may surprise you / Scheduled functions",
    "What may surprise you / Particles",
    "What may surprise you / Tile maps",
    "What may surprise you / Labels",
    "What may surprise you / Render textures",
    "What may surprise you / Streaks and progress bars",
    "What may surprise you / Rich text and table views",
    "What may surprise you / Audio",
    "What may surprise you / Paths, notifications, timers and packets",
};

// The guide's Python game server, run as the peer of its Lua example: a
// child process started on port 0 (the system picks a free one), which
// prints the port it listens on.
class GuidePythonPeer
{
public:
    explicit GuidePythonPeer(const std::string& code)
    {
        folder.write("peer.py", code);
        // What a developer's environment may bring into every Python it
        // starts: a module folder (PYTHONPATH) whose sitecustomize prints a
        // line first. The peer runs isolated from it (-I), as from the
        // user's own site folder, so its first line is its port.
        folder.write("site/sitecustomize.py", "print('a line of the machine', flush=True)\n");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (strncmp(*e, "PYTHONPATH=", 11) != 0) env.push_back(*e);
        }
        env.push_back("PYTHONPATH=" + folder.file("site"));
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(NULL);
        // posix_spawnp: no code of this process runs in the child (this
        // process has threads; a child of fork() could only call
        // async-signal-safe functions, which a search of PATH is not).
        std::string script = folder.file("peer.py");
        std::string python = "python3";
        std::string isolated = "-I";
        std::string anyPort = "0";
        char* argv[] = {&python[0], &isolated[0], &script[0], &anyPort[0], NULL};
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid, python.c_str(), &actions, NULL, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[128] = {0};
        if (in && fgets(line, sizeof line, in)) {
            int p = 0;
            if (sscanf(line, "listening on %d", &p) == 1) port = p;
        }
        if (in) fclose(in);
    }
    ~GuidePythonPeer()
    {
        if (pid > 0) {
            if (!ended) kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    // Waits for the peer to end; its exit status (-1 when it did not end
    // by itself).
    int finish()
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        ended = true;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir folder;
    pid_t pid = -1;
    int port = 0;
    bool ended = false;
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
    // "sdata/" shortened and the writable folder named as the guide does.
    std::string log()
    {
        std::string text;
        for (const std::string& line : runner.log().lines()) {
            text += "Engine2d: " + line + "\n";
        }
        text = replaceAll(text, writable.path() + "/", "<writable>/");
        // The game folder may hold spaces, which the pattern below stops at:
        // named first whole, or as Lua shortens a long chunk name ("..." and
        // its tail).
        const std::string game = bundle.path() + "/sdata/";
        text = replaceAll(text, game, ".../sdata/");
        for (size_t cut = 1; cut < game.size(); ++cut) {
            text = replaceAll(text, "..." + game.substr(cut), ".../sdata/");
        }
        text = std::regex_replace(text, std::regex("[^\\s<\"]*sdata/"), ".../sdata/");
        // The clock's own seconds, which no two runs share.
        return std::regex_replace(text, std::regex("(bt|et):[0-9]+,[0-9]+"), "$1:<seconds>,<microseconds>");
    }

    // The servers that the examples of the game services talk to, named to
    // them in the environment as a developer would.
    void prepare(const std::string& section)
    {
        if (section == "A game server") {
            const std::string md = sourceFile("doc/scripting.md");
            const size_t at = md.find("\n## A game server\n");
            ASSERT_NE(std::string::npos, at);
            const std::string python = fencedBlock(md, at, md.find("\n## ", at + 1), "python", NULL);
            ASSERT_FALSE(python.empty()) << "no Python peer under \"## A game server\"";
            peer.reset(new GuidePythonPeer(python));
            ASSERT_NE(0, peer->port) << "the guide's Python peer did not start";
            setenv("GAME_SERVER", ("127.0.0.1:" + std::to_string(peer->port)).c_str(), 1);
        } else if (section == "HTTP and downloads") {
            http.reset(new LoopbackHttpServer());
            LoopbackHttpServer::Response level;
            level.body = "level 2";
            http->route("/level.txt", level);
            LoopbackHttpServer::Response saved;
            saved.body = "saved";
            http->route("/score", saved);
            LoopbackHttpServer::Response missing;
            missing.status = 404;
            missing.body = "not here";
            http->route("/missing", missing);
            // A zip archive that holds level.txt, "level 3", stored.
            static const char kPack[] =
                "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x50\xa8\x02\xb0\x98\x07\x00\x00\x00"
                "\x07\x00\x00\x00\x09\x00\x00\x00level.txtlevel 3"
                "\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x00\x00\x21\x50\xa8\x02\xb0\x98\x07\x00"
                "\x00\x00\x07\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00"
                "\x00\x00level.txt"
                "\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x37\x00\x00\x00\x2e\x00\x00\x00\x00\x00";
            LoopbackHttpServer::Response pack;
            pack.body.assign(kPack, sizeof kPack - 1);
            http->route("/pack.zip", pack);
            setenv("LEVEL_SERVER", ("http://127.0.0.1:" + std::to_string(http->port())).c_str(), 1);
        } else if (section == "The UI layer / Rich text") {
            // The font the example's game ships, copied as the page tells.
            std::ifstream font(TARVEX_DEJAVU_FOLDER "DejaVuSans.ttf", std::ios::binary);
            std::stringstream bytes;
            bytes << font.rdbuf();
            ASSERT_FALSE(bytes.str().empty()) << "no DejaVu Sans in " TARVEX_DEJAVU_FOLDER;
            bundle.write("sdata/fonts/DejaVuSans.ttf", bytes.str());
        } else if (section == "Maps") {
            // The folder the example makes, made here: the example's own
            // call may refuse a folder path longer than it takes.
            bundle.write("data/map/yard/index.dbk", "");
        } else if (section == "A tile-map strategy game / TMX objects and the walking grid") {
            bundle.write("data/map/keep/index.dbk", "");
        } else if (section == "A tile-map strategy game / Dynamic blocks at run time") {
            bundle.write("data/map/field/index.dbk", "");
        }
    }

    // Frames until the example has printed its last line (work on other
    // threads and on the peer's side ends in its own time); a minute at most.
    void ticksUntilPrinted(const std::string& last)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (printed().find(last) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            tick();
        }
    }

    // The touches and checks that each example's text describes.
    void interact(const std::string& section)
    {
        if (section == "A game server") {
            ticksUntilPrinted("event\t2\tnil\n");
            EXPECT_EQ(0, peer->finish()) << "the Python peer failed";
        } else if (section == "HTTP and downloads") {
            ticksUntilPrinted("update\t");
            bool posted = false;
            for (const LoopbackHttpServer::Request& r : http->requests()) {
                if (r.path == "/score") {
                    posted = r.method == "POST" && r.body == "name=Ada&score=42";
                }
            }
            EXPECT_TRUE(posted) << "the score was not posted as the page says";
            EXPECT_EQ("level 2", writable.read("level.txt"));
            EXPECT_EQ("level 2", writable.read("task.txt"));
            EXPECT_FALSE(writable.exists("missing.txt"));
            EXPECT_EQ("level 3", writable.read("pack/level.txt"));
            EXPECT_FALSE(writable.exists("pack.zip"));
        }
        if (section == "The UI layer / Edit boxes") {
            // Typed as the window's keyboard events reach the view.
            tap(400, 240);
            CCEGLView* view = CCEGLView::sharedOpenGLView();
            for (const char* key : {"A", "d", "a", "m"}) {
                view->onTextInput(key);
            }
            view->onKeyDown(kCCPlatformKeyReturn);
        } else if (section == "The UI layer / Controls") {
            tap(400, 300);
            tap(400, 200);
        } else if (section == "The UI layer / Rich text") {
            tapNode("(function() local pieces = CCDirector:sharedDirector():getRunningScene():getChildren()"
                    " local view = tolua.cast(pieces:objectAtIndex(0), 'CRichDisplayer'):getContainer():getChildren()"
                    " for i = 0, view:count() - 1 do local l = tolua.cast(view:objectAtIndex(i), 'CCLabelTTF')"
                    " if l and l:getString() == 'Undo' then return l end end end)()");
        } else if (section == "The UI layer / Scroll views") {
            touches('b', {CCPoint(400, 210)});
            tick();
            touches('m', {CCPoint(400, 225)});
            tick();
            touches('m', {CCPoint(400, 235)});
            touches('e', {CCPoint(400, 235)});
            ticksUntilPrinted("dragged\t");
        } else if (section == "The UI layer / Table views") {
            tap(100, 100);
            // Held: no tap.
            touches('b', {CCPoint(100, 100)});
            tick(0.3);
            touches('e', {CCPoint(100, 100)});
        } else if (section == "The UI layer / Cameras and flips") {
            ticksUntilPrinted("next screen\tenter\n");
        }
        if (section == "A tile-map strategy game / Touches between the map, buttons and menus") {
            tap(400, 300);
            tap(400, 100);
            ticks(2);
            tap(400, 300);
            tap(100, 200);
            touches('b', {CCPoint(100, 440)});
            ticks(2);
            touches('e', {CCPoint(100, 440)});
        }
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

    std::unique_ptr<GuidePythonPeer> peer;
    std::unique_ptr<LoopbackHttpServer> http;

    void TearDown() override
    {
        unsetenv("GAME_SERVER");
        unsetenv("LEVEL_SERVER");
        AppFixture::TearDown();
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
    prepare(section);
    if (HasFatalFailure()) {
        return;
    }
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
        auto errorsIn = [](const std::string& text) {
            size_t n = 0;
            for (size_t at = text.find("LUA ERROR:"); at != std::string::npos; at = text.find("LUA ERROR:", at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(errorsIn(example.log), errorsIn(written)) << written;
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

// The connect's time-out that the guide names is the client's.
TEST(ScriptingGuide, TheConnectTimeOutIsTheOneThePageNames)
{
    const std::string md = sourceFile("doc/scripting.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(md, m, std::regex("no answer within ([0-9]+) s"))) << "the guide names no time-out";
    EXPECT_EQ(CConnection::kDefaultConnectTimeout, std::stod(m[1].str()));
    EXPECT_EQ(CConnection::kDefaultConnectTimeout, CConnection::connectTimeout());
}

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

// A developer's shell often names a proxy for every program (http_proxy,
// HTTPS_PROXY, ALL_PROXY); the tests' servers listen on 127.0.0.1, which no
// proxy reaches. The guide's HTTP example runs again in a process of its own
// whose environment names a proxy where nothing listens.
TEST(ScriptingGuide, TheHttpExampleGoesStraightToTheLoopbackServerWhateverProxyIsSet)
{
    TempDir folder;
    const std::string proxy = "http://127.0.0.1:9";
    std::string error;
    const int status =
        runThisTestBinary("Guide/ScriptingGuideTest.ExamplePrintsWhatThePageSays/HTTPanddownloads",
                          {"http_proxy=" + proxy, "HTTP_PROXY=" + proxy, "https_proxy=" + proxy, "HTTPS_PROXY=" + proxy,
                           "all_proxy=" + proxy, "ALL_PROXY=" + proxy},
                          "no_proxy=", folder.file("run.log"), &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.read("run.log");
}
