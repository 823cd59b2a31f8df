// The script-interface fuzzer (tests/lua/fuzz/script_interface.lua) through
// the real host. A fixed seed and a short time budget by default; for longer
// hunts:
//   TARVEX_SCRIPT_FUZZ_SEED=N|random  TARVEX_SCRIPT_FUZZ_SECONDS=S
//   TARVEX_SCRIPT_FUZZ_STEPS=N (a number of steps instead of a time budget)
//   TARVEX_SCRIPT_FUZZ_TRACE=1 (every call on standard error, to replay a crash)
//   TARVEX_SCRIPT_FUZZ_RECORD_TO=file (the calls made, one a line)
//   TARVEX_SCRIPT_FUZZ_STEP_LIMIT_MS=M (a collector step longer fails the run)
// and run this test alone (best in the sanitizer build). A seed run alone in
// a process replays the same calls, those of the script interface and the
// network half's operations, whatever the timing of the network and of the
// loader threads (frames run on a clock of their own), so a crash found by a
// seed comes back with the same seed and step count. (Runs after another in
// one process start from the engine's caches and scenes as that one left
// them, and may part.) The calls the network's delivery handlers make do not
// replay: how many deliveries come, and when, follows the network's timing
// (tests/lua/fuzz/network.lua says more).
//
// The network half of the interface runs against servers this test starts on
// 127.0.0.1 (an HTTP server with ranges, slow, cut and failing replies, and a
// framed-packet peer that echoes, floods and closes); the script reaches them
// through the globals and helpers FuzzNetwork installs, and writes only below
// the test's writable folder, which is also its working directory while it
// runs (relative paths, such as CFileSystem:mkdirs takes, resolve there).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BindingTestHost.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCScheduler.h"
#include "CCFileUtils.h"
#include "CCTexture2D.h"
#include "CCManualClock.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CFileSystem.h"
#include "CHttpTransfer.h"
#include "CNetSystem.h"
#include "ImageFixtures.h"
#include "LoopbackHttpServer.h"
#include "LoopbackPacketPeer.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "WebView.h"
#include "WebView_iOS.h"
#include "ZipBuilder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TARVEX_FUZZ_LEAKS_IGNORED 1
#endif

using namespace engine2d;

namespace {

// The fuzzer's script is careless on purpose: it takes copies and new
// objects it never releases, and drops retained ones. Those leaks are the
// script's; what is allocated while it runs is kept out of the leak report.
struct LeakCheckPause
{
#ifdef TARVEX_FUZZ_LEAKS_IGNORED
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}
#endif
};

// --- the network the script talks to

// The collector's clock, moved on by the script (fuzznet.advance) so that
// closed connections and their sessions go within a run.
double s_collectorNow = 1000.0;
double collectorNow() { return s_collectorNow; }

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint16_t closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, (sockaddr*)&addr, sizeof(addr)) != 0 || getsockname(fd, (sockaddr*)&addr, &len) != 0) {
        addr.sin_port = htons(1);
    }
    if (fd >= 0) close(fd);
    return ntohs(addr.sin_port);
}

std::string bytesOf(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 131 + seed) & 0xff);
    return s;
}

LoopbackPacketPeer* s_peer = NULL;

// fuzznet.pump(): one frame of the network pump. It does not wait for the
// network thread: what arrives in between is taken by a later frame. A
// handler that the pump calls gets no pump of its own (the main loop runs
// it once per frame, and a script cannot run it).
bool s_inPump = false;

int net_pump(lua_State* L)
{
    (void)L;
    if (s_inPump) {
        return 0;
    }
    s_inPump = true;
    CNetSystem::pump();
    s_inPump = false;
    return 0;
}

int net_advance(lua_State* L)
{
    s_collectorNow += luaL_checknumber(L, 1);
    return 0;
}

int net_now(lua_State* L)
{
    lua_pushnumber(L, wallSeconds());
    return 1;
}

// fuzznet.endGame(): what the client does when the game ends, while
// transfers and connections may run: every network thread stopped and
// joined, connections and sessions freed. The run then goes on, as later
// tests of the process do, and the services start again on their next use.
int net_endGame(lua_State* L)
{
    (void)L;
    if (s_inPump) {
        return 0;
    }
    CNetSystem::shutdown();
    return 0;
}

int net_peerClose(lua_State* L)
{
    (void)L;
    s_peer->closeClients();
    return 0;
}

// fuzznet.peerFlood(n, opcode, bodyBytes): n frames to every client at once.
int net_peerFlood(lua_State* L)
{
    int n = (int)luaL_checkinteger(L, 1);
    uint16_t opcode = (uint16_t)luaL_optinteger(L, 2, 7);
    size_t size = (size_t)luaL_optinteger(L, 3, 8);
    std::string raw;
    for (int i = 0; i < n && i < 2000; ++i) {
        raw += LoopbackPacketPeer::encode(LoopbackPacketPeer::Frame{opcode, bytesOf(size % 65534, (unsigned)i)});
    }
    s_peer->sendRaw(raw);
    return 0;
}

// fuzznet.peerRaw(lengthField, opcode, bodyBytes): a frame whose length
// field says what the script wants (a bad one included).
int net_peerRaw(lua_State* L)
{
    s_peer->sendRaw(LoopbackPacketPeer::encodeWithLength((uint16_t)luaL_checkinteger(L, 1),
                                                         (uint16_t)luaL_optinteger(L, 2, 1),
                                                         bytesOf((size_t)luaL_optinteger(L, 3, 0) % 65536, 3)));
    return 0;
}

int net_peerStall(lua_State* L)
{
    s_peer->setStalled(lua_toboolean(L, 1) != 0);
    return 0;
}

class FuzzNetwork
{
public:
    explicit FuzzNetwork(const std::string& writable)
        : m_writable(writable)
    {
        setenv("no_proxy", "127.0.0.1", 1);
        CConnectionGarbageCollector::setClock(&collectorNow);
        // Blocking requests of the script end soon: the frame waits for them.
        CHttpTransfer::setRequestTimeoutMs(250);
        if (CNetSystem* net = CNetSystem::peekInstance()) {
            net->setWritablePath(writable);   // made by an earlier test of this process
        }
        m_peer.setEcho(true);
        s_peer = &m_peer;

        LoopbackHttpServer::Response small;
        small.body = bytesOf(700, 1);
        m_server.route("/small", small);
        LoopbackHttpServer::Response big;
        big.body = bytesOf(300000, 2);
        m_server.route("/big", big);
        LoopbackHttpServer::Response slow = small;
        slow.delayMs = 60;
        m_server.route("/slow", slow);
        LoopbackHttpServer::Response cut = big;
        cut.cutAfterBytes = 50000;   // each attempt brings the next 50000 bytes
        m_server.route("/cut", cut);
        LoopbackHttpServer::Response whole = small;
        whole.acceptRanges = false;
        m_server.route("/norange", whole);
        LoopbackHttpServer::Response unsized = small;
        unsized.sendLength = false;
        m_server.route("/nolength", unsized);
        LoopbackHttpServer::Response failing;
        failing.status = 500;
        failing.body = "broken";
        m_server.route("/error", failing);
        LoopbackHttpServer::Response moved;
        moved.status = 302;
        moved.headers["Location"] = "/small";
        m_server.route("/moved", moved);
        LoopbackHttpServer::Response zip;
        zip.body = ZipBuilder().folder("d/").file("d/a.lua", "return 1").file("v.txt", bytesOf(3000, 4)).bytes();
        m_server.route("/update.zip", zip);
        LoopbackHttpServer::Response badZip = small;
        m_server.route("/bad.zip", badZip);
        LoopbackHttpServer::Response image;
        PngFixture png;
        png.width = 2;
        png.height = 2;
        png.rows.assign(2 * 2 * 3, 200);
        image.body = makePng(png);
        m_server.route("/img.png", image);
        // The game's file system decides real paths, as in the client, so
        // that a script path handler can name download-first files.
        engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(CFileSystem::getInstance());
    }

    ~FuzzNetwork()
    {
        CFileSystem::getInstance()->unregisterScriptPathHandler();
        engine2d::CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
        s_peer = NULL;
        CHttpTransfer::setRequestTimeoutMs(0);
        CConnectionGarbageCollector::setClock(NULL);
    }

    // Globals FUZZ_URL, FUZZ_PORT, FUZZ_CLOSED_PORT, FUZZ_TMP and the table
    // fuzznet of helpers.
    void install(lua_State* L)
    {
        static const luaL_Reg fns[] = {{"pump", net_pump},           {"advance", net_advance},
                                       {"now", net_now},             {"peerClose", net_peerClose},
                                       {"endGame", net_endGame},
                                       {"peerFlood", net_peerFlood}, {"peerRaw", net_peerRaw},
                                       {"peerStall", net_peerStall}, {NULL, NULL}};
        luaL_register(L, "fuzznet", fns);
        lua_pop(L, 1);
        lua_pushstring(L, m_server.url("").c_str());
        lua_setglobal(L, "FUZZ_URL");
        lua_pushnumber(L, m_peer.port());
        lua_setglobal(L, "FUZZ_PORT");
        lua_pushnumber(L, closedPort());
        lua_setglobal(L, "FUZZ_CLOSED_PORT");
        lua_pushstring(L, m_writable.c_str());
        lua_setglobal(L, "FUZZ_TMP");
    }

    // After the script: every task run and delivered to the still living
    // host, and what the peer's close and the collector can end ended, so
    // little of this run reaches a later test of the process. (Connections
    // the script made and never connected, and sessions on them, are its
    // own leaks and stay.)
    void settle(lua_State* L)
    {
        CNetSystem* net = CNetSystem::getInstance();
        // After the network's end, tasks and archives still queued wait for
        // the next start of their workers, as in the client.
        net->setDownFileRun();
        if (!net->getUpdateJob().waitUntilIdle(0)) {
            net->asyncUpdate(m_server.url("/missing"), m_writable + "/settle.zip");
        }
        // Handlers may queue tasks again while they are delivered; they
        // stop doing so after a bounded number of rounds.
        bool idle = false;
        for (int round = 0; round < 100 && !idle; ++round) {
            ASSERT_TRUE(net->getDownTaskQueue().waitUntilIdle(120000)) << "download tasks still running";
            ASSERT_TRUE(net->getUpdateJob().waitUntilIdle(120000)) << "the update job still runs";
            net_pump(L);
            idle = net->getDownTaskQueue().waitUntilIdle(0);
        }
        EXPECT_TRUE(idle) << "handlers kept queueing download tasks";
        m_peer.setStalled(false);
        m_peer.closeClients();
        net->unregisterScriptSessionHandler();
        for (int i = 0; i < 8; ++i) {
            net_pump(L);
            s_collectorNow += 16;
        }
    }

private:
    std::string m_writable;
    LoopbackHttpServer m_server;
    LoopbackPacketPeer m_peer;
};

// Frames run on a clock that moves by what the script says (one frame
// interval per frame), so timers fire at the same frames in every run.
CCManualClock* s_frameClock = NULL;

int clock_advance(lua_State* L)
{
    s_frameClock->advance(luaL_checknumber(L, 1));
    return 0;
}

// fuzzclock.wallMs(): milliseconds of real time (a monotonic clock), to time
// the collector's steps; never part of what a seed replays.
int clock_wallMs(lua_State* L)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lua_pushnumber(L, std::chrono::duration<double, std::milli>(now).count());
    return 1;
}

// The director counts a frame's delta from the time of day (the wall time
// at process start plus the clock) in whole microseconds: the clock starts
// where that time is a whole second, and frames step by 1/64 s (exact in
// binary and in microseconds), so every frame's delta is the same in every
// run, whenever the process started. (From an arbitrary start, deltas of
// 1/60 s come out one microsecond apart in some runs, and an action of two
// frames' length ends a frame later.)
double wholeSecondStart()
{
    const double wall = CCClock::wallTimeAtStart();
    return std::ceil(wall + CCClock::now()) + 1.0 - wall;
}

struct FrameClock
{
    explicit FrameClock(lua_State* L)
        : clock(wholeSecondStart())
    {
        CCClock::setSource(&clock);
        s_frameClock = &clock;
        static const luaL_Reg fns[] = {{"advance", clock_advance}, {"wallMs", clock_wallMs}, {NULL, NULL}};
        luaL_register(L, "fuzzclock", fns);
        lua_pop(L, 1);
    }
    ~FrameClock()
    {
        s_frameClock = NULL;
        CCClock::setSource(NULL);
    }
    CCManualClock clock;
};

// fuzztouch.touch(phase, id, x, y): a finger at (x, y) in the scene's
// coordinates (y up) goes down (phase 1), moves (2), lifts (3) or is
// cancelled (4), through the window as the platform reports it, so that
// layers, menus, controls, scroll views and edit boxes get their touches.
// Fingers still down when the run ends are cancelled.
int s_fingersDown[8] = {0};

void sendTouch(int phase, int id, float x, float y)
{
    CCDirector* director = CCDirector::sharedDirector();
    CCEGLView* view = director->getOpenGLView();
    if (!view) {
        return;
    }
    const CCPoint ui = director->convertToUI(CCPoint(x, y));
    float xs[1] = {ui.x * view->getScaleX() + view->getViewPortRect().origin.x};
    float ys[1] = {ui.y * view->getScaleY() + view->getViewPortRect().origin.y};
    int ids[1] = {id};
    switch (phase) {
    case 1: view->handleTouchesBegin(1, ids, xs, ys); break;
    case 2: view->handleTouchesMove(1, ids, xs, ys); break;
    case 3: view->handleTouchesEnd(1, ids, xs, ys); break;
    default: view->handleTouchesCancel(1, ids, xs, ys); break;
    }
}

int touch_send(lua_State* L)
{
    const int phase = (int)luaL_checkinteger(L, 1);
    const int id = (int)luaL_checkinteger(L, 2);
    const float x = (float)luaL_checknumber(L, 3);
    const float y = (float)luaL_checknumber(L, 4);
    luaL_argcheck(L, phase >= 1 && phase <= 4, 1, "phase 1..4");
    luaL_argcheck(L, id >= 0 && id < 8, 2, "finger 0..7");
    s_fingersDown[id] = phase == 1 ? 1 : phase == 2 ? s_fingersDown[id] : 0;
    sendTouch(phase, id, x, y);
    return 0;
}

struct FuzzTouches
{
    explicit FuzzTouches(lua_State* L)
    {
        static const luaL_Reg fns[] = {{"touch", touch_send}, {NULL, NULL}};
        luaL_register(L, "fuzztouch", fns);
        lua_pop(L, 1);
    }
    ~FuzzTouches()
    {
        for (int id = 0; id < 8; ++id) {
            if (s_fingersDown[id]) {
                s_fingersDown[id] = 0;
                sendTouch(4, id, 0, 0);
            }
        }
    }
};

unsigned long fuzzSeed()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_SEED");
    if (!text || !*text) {
        return 1;
    }
    if (strcmp(text, "random") == 0) {
        return (unsigned long)time(NULL) % 1000000007ul;
    }
    return strtoul(text, NULL, 10);
}

// TARVEX_SCRIPT_FUZZ_STEP_LIMIT_MS: a collector step longer than that fails
// the run (for hunts on a quiet machine; the tests set none).
double fuzzStepLimitMs()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_STEP_LIMIT_MS");
    const double limit = text ? strtod(text, NULL) : 0;
    return limit > 0 ? limit : 0;
}

double fuzzSeconds()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_SECONDS");
    const double seconds = text ? strtod(text, NULL) : 0;
    return seconds > 0 ? seconds : 10;
}

long fuzzSteps()
{
    const char* text = getenv("TARVEX_SCRIPT_FUZZ_STEPS");
    return text ? strtol(text, NULL, 10) : 0;
}

// The director and its scheduler live for the whole process: a run starts
// from the state a game starts from, whatever an earlier run (or test) left
// (paused, a time scale, a notification node), so that a seed replays.
void resetDirector()
{
    CCDirector* director = CCDirector::sharedDirector();
    director->resume();
    director->getScheduler()->setTimeScale(1.0f);
    director->setNotificationNode(NULL);
    director->setDisplayStats(false);
}

struct FuzzRun
{
    double calls = 0;
    // The interface half's calls, when recorded.
    std::vector<std::string> trace;
};

// The working directory of the process, `dir` while this lives: what the
// fuzzer's calls write at relative paths (CFileSystem:mkdirs takes paths
// relative to the process's folder) goes below its own folder, and away
// with it.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::string& dir)
    {
        char* here = getcwd(NULL, 0);
        if (here) {
            m_saved = here;
            free(here);
        }
        m_entered = chdir(dir.c_str()) == 0;
        EXPECT_TRUE(m_entered) << dir << ": " << strerror(errno);
    }

    ~WorkingDirectory()
    {
        if (m_entered && !m_saved.empty() && chdir(m_saved.c_str()) != 0) {
            ADD_FAILURE() << "cannot go back to " << m_saved << ": " << strerror(errno);
        }
    }

    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string m_saved;
    bool m_entered = false;
};

// One run of the fuzzer's script in a host of its own, against servers of
// its own, in its writable folder. steps > 0 ends it after that many steps,
// else after `seconds`. `prelude` (Lua) runs in the host first.
FuzzRun runFuzzer(unsigned long seed, double seconds, long steps, bool record, const char* prelude = NULL)
{
    FuzzRun run;
    TempDir writable;
    TempDir root;
    WorkingDirectory inWritable(writable.path());
    CCFileUtils::setWriteablePath(writable.path().c_str());
    CCFileUtils::setResourceRoot(root.path().c_str());
    {
        LeakCheckPause pause;
        FuzzNetwork network(writable.path());
        BindingTestHost host;
        FrameClock frameClock(host.state());
        FuzzTouches touches(host.state());
        network.install(host.state());
        resetDirector();
        if (steps > 0) {
            fprintf(stderr, "script fuzz: seed %lu, %ld steps\n", seed, steps);
        } else {
            fprintf(stderr, "script fuzz: seed %lu, %.0f s\n", seed, seconds);
        }
        char globals[300];
        const double stepLimit = fuzzStepLimitMs();
        snprintf(globals, sizeof(globals), "FUZZ_SEED = %lu FUZZ_SECONDS = %.3f FUZZ_STEPS = %s FUZZ_TRACE = %s "
                 "FUZZ_RECORD = %s FUZZ_STEP_LIMIT_MS = %s", seed, seconds,
                 steps > 0 ? std::to_string(steps).c_str() : "nil",
                 getenv("TARVEX_SCRIPT_FUZZ_TRACE") ? "true" : "false", record ? "true" : "false",
                 stepLimit > 0 ? std::to_string(stepLimit).c_str() : "nil");
        EXPECT_EQ("", host.run(globals));
        if (prelude) {
            EXPECT_EQ("", host.run(prelude));
        }
        const auto started = std::chrono::steady_clock::now();
        const std::vector<std::string> failures = host.runTestFile("fuzz/script_interface.lua");
        const double ranSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (const std::string& f : failures) {
            ADD_FAILURE() << "seed " << seed << ": " << f;
        }
        lua_State* L = host.state();
        lua_getglobal(L, "FUZZ_CALLS");
        run.calls = lua_tonumber(L, -1);
        lua_pop(L, 1);
        lua_getglobal(L, "FUZZ_TRACE_LINES");
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            run.trace.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_getglobal(L, "FUZZ_LONGEST_STEP_MS");
        const double longestStep = lua_tonumber(L, -1);
        lua_pop(L, 1);
        // What a step of the fuzzer (one call) takes on average, beside the
        // collector's longest step: a call that holds the game shows here.
        fprintf(stderr, "script fuzz: %.0f calls in %.1f s, %.1f us a call; longest collector step %.2f ms\n",
                run.calls, ranSeconds, run.calls > 0 ? ranSeconds * 1e6 / run.calls : 0.0, longestStep);
        network.settle(L);
        resetDirector();
    }
    CCFileUtils::setWriteablePath(NULL);
    CCFileUtils::setResourceRoot(NULL);
    // The script may have changed the process-wide default texture format;
    // later tests of this process start from the default again.
    CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_Default);
    // Nor does a web page it showed stay over the next test's game: the
    // holder is the process's.
    if (extension::WebView_iOS* holder = extension::WebView::sharedHolder()) {
        holder->removeWebView();
    }
    return run;
}

TEST(ScriptInterfaceFuzz, RandomCallSequencesNeverCrashOrHang)
{
    const unsigned long seed = fuzzSeed();
    // TARVEX_SCRIPT_FUZZ_RECORD_TO=file: the sequence of calls is also
    // written there, one call a line (for the replay test below).
    const char* recordTo = getenv("TARVEX_SCRIPT_FUZZ_RECORD_TO");
    const FuzzRun run = runFuzzer(seed, fuzzSeconds(), fuzzSteps(), recordTo != NULL);
    EXPECT_GT(run.calls, 0) << "seed " << seed;
    if (recordTo) {
        FILE* f = fopen(recordTo, "w");
        ASSERT_TRUE(f != NULL) << recordTo;
        for (const std::string& line : run.trace) {
            fprintf(f, "%s\n", line.c_str());
        }
        fclose(f);
    }
}

// What the run writes at relative paths goes below its writable folder:
// the folder the process was in before gains nothing (the fuzzer's own
// calls, and a prelude that writes at the relative paths its strings hold),
// and the process is back in it afterwards.
TEST(ScriptInterfaceFuzz, WritesStayBelowItsFolder)
{
    TempDir outside;
    WorkingDirectory inOutside(outside.path());
    const char* prelude =
        "local fs = CFileSystem:getInstance()\n"
        "assert(fs:mkdirs('', '-5/sdata/none.plist'))\n"
        "assert(fs:mkdirs('-5', 'sdata/none.plist'))\n"
        "assert(io.open(FUZZ_TMP .. '/-5/sdata/none.plist/probe', 'w')):close()\n"
        "assert(io.open('x.png', 'w')):close()\n"
        "assert(io.open(FUZZ_TMP .. '/x.png', 'r')):close()\n";
    const FuzzRun run = runFuzzer(1, 0, 40, false, prelude);
    EXPECT_GT(run.calls, 0);
    char* here = getcwd(NULL, 0);
    char* expected = realpath(outside.path().c_str(), NULL);
    ASSERT_TRUE(here != NULL && expected != NULL);
    EXPECT_EQ(std::string(expected), std::string(here));
    free(here);
    free(expected);
    std::vector<std::string> left;
    if (DIR* d = opendir(outside.path().c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                left.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    EXPECT_EQ(std::vector<std::string>(), left);
}

// The fuzzer run alone in a process of its own (as a seed is run to find
// or replay a crash): the calls it made, or a failure with the end of what
// the process wrote.
std::vector<std::string> runFuzzerProcess(unsigned long seed, long steps, const TempDir& dir, const std::string& name)
{
    const std::string record = dir.file(name + ".calls");
    const std::string output = dir.file(name + ".out");
    // This run's own fuzzing variables go; the child's are given.
    std::string error;
    const int status = runThisTestBinary("ScriptInterfaceFuzz.RandomCallSequencesNeverCrashOrHang",
                                         {"TARVEX_SCRIPT_FUZZ_SEED=" + std::to_string(seed),
                                          "TARVEX_SCRIPT_FUZZ_STEPS=" + std::to_string(steps),
                                          "TARVEX_SCRIPT_FUZZ_RECORD_TO=" + record},
                                         "TARVEX_SCRIPT_FUZZ_", output, &error);
    std::vector<std::string> calls;
    if (status == -1) {
        ADD_FAILURE() << error;
        return calls;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string out = dir.read(name + ".out");
        ADD_FAILURE() << "seed " << seed << ": the run failed (status " << status << "); it ended with:\n"
                      << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
        return calls;
    }
    std::string text = dir.read(name + ".calls");
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        calls.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return calls;
}

// A seed makes the same calls twice, those of the interface half and the
// network half's operations, each time in a process of its own, however the
// network and the loader threads are timed in each run (the network half's
// handlers run when its replies arrive, which differs between the runs;
// their calls are not part of the sequence). Each of these seeds once
// parted within its first 1,200 steps, when the network half's lists filled
// at times the network set.
TEST(ScriptInterfaceFuzz, ASeedReplaysTheSameCalls)
{
    const long steps = 1200;
    TempDir dir;
    for (unsigned long seed : {3ul, 2543210681ul, 760543202ul}) {
        const std::vector<std::string> first = runFuzzerProcess(seed, steps, dir, "first");
        const std::vector<std::string> second = runFuzzerProcess(seed, steps, dir, "second");
        ASSERT_GT(first.size(), (size_t)steps) << "seed " << seed;
        size_t same = 0;
        while (same < first.size() && same < second.size() && first[same] == second[same]) {
            ++same;
        }
        EXPECT_EQ(first.size(), second.size()) << "seed " << seed;
        if (same < first.size() || same < second.size()) {
            ADD_FAILURE() << "seed " << seed << ": the runs part at call " << same + 1 << ":\n  "
                          << (same < first.size() ? first[same] : "(end)") << "\n  "
                          << (same < second.size() ? second[same] : "(end)");
        }
    }
}

// What a run calls: a call of a method is traced as "Class:method ...", a
// handler that the engine called as "handler <depth> ..." up to
// "handler end <depth>".
struct CallMix
{
    size_t methodCalls = 0;
    size_t plainValueCalls = 0;   // on points, sizes, rects and bare objects
    size_t handlers = 0;
    int deepest = 0;
    size_t reshapingInHandlers = 0;   // calls that change a node tree or a widget
};

CallMix mixOf(const std::vector<std::string>& trace)
{
    static const char* const kPlain[] = {"CCPoint:", "CCSize:", "CCRect:", "CCObject:"};
    static const char* const kReshaping[] = {":removeFromParentAndCleanup ", ":removeFromParent ",
                                             ":removeAllChildrenWithCleanup ", ":removeAllChildren ",
                                             ":removeChild ", ":removeChildByTag ", ":addChild ",
                                             ":cleanup ", ":onExit ", ":onEnter ", ":switchTo ",
                                             ":switchToAndReleaseMe ", ":setSelectedIndex ",
                                             ":reorderChild ", ":addLayer ", ":addSubItem "};
    CallMix mix;
    int depth = 0;
    for (const std::string& line : trace) {
        if (line.compare(0, 12, "handler end ") == 0) {
            depth = atoi(line.c_str() + 12) - 1;
            continue;
        }
        if (line.compare(0, 8, "handler ") == 0) {
            depth = atoi(line.c_str() + 8);
            mix.deepest = std::max(mix.deepest, depth);
            ++mix.handlers;
            continue;
        }
        const size_t colon = line.find(':');
        const size_t space = line.find(' ');
        if (colon == std::string::npos || space == std::string::npos || colon > space || line[0] == ' ') {
            continue;
        }
        ++mix.methodCalls;
        for (const char* plain : kPlain) {
            if (line.compare(0, strlen(plain), plain) == 0) {
                ++mix.plainValueCalls;
            }
        }
        if (depth > 0) {
            for (const char* member : kReshaping) {
                if (line.find(member) == colon) {
                    ++mix.reshapingInHandlers;
                }
            }
        }
    }
    return mix;
}

// The calls go mostly to objects that hold state, not to the value classes
// that most results are; and handlers the engine calls change what runs
// them (nodes leaving, children removed, menus switched from inside their
// own events, taps and touches), nested a few deep and never deeper than
// the bound.
TEST(ScriptInterfaceFuzz, CallsReachStatefulObjectsAndHandlersChangeWhatRunsThem)
{
    for (unsigned long seed : {11ul}) {
        const FuzzRun run = runFuzzer(seed, 0, 1500, true);
        const CallMix mix = mixOf(run.trace);
        fprintf(stderr, "script fuzz: %zu method calls, %zu on plain values, %zu handlers (%d deep), %zu "
                "reshaping calls in handlers\n", mix.methodCalls, mix.plainValueCalls, mix.handlers, mix.deepest,
                mix.reshapingInHandlers);
        ASSERT_GT(mix.methodCalls, 200u) << "seed " << seed;
        EXPECT_LT(mix.plainValueCalls * 10, mix.methodCalls)
            << "seed " << seed << ": " << mix.plainValueCalls << " of " << mix.methodCalls
            << " method calls go to points, sizes, rects and bare objects";
        EXPECT_GT(mix.handlers, 100u) << "seed " << seed;
        EXPECT_GT(mix.reshapingInHandlers, 20u) << "seed " << seed;
        EXPECT_GE(mix.deepest, 2) << "seed " << seed;
        EXPECT_LE(mix.deepest, 3) << "seed " << seed;
    }
}

} // namespace
