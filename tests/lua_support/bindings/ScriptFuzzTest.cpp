// The script-interface fuzzer (tests/lua/fuzz/script_interface.lua) through
// the real host. A fixed seed and a short time budget by default; for longer
// hunts:
//   TARVEX_SCRIPT_FUZZ_SEED=N|random  TARVEX_SCRIPT_FUZZ_SECONDS=S
//   TARVEX_SCRIPT_FUZZ_STEPS=N (a number of steps instead of a time budget)
//   TARVEX_SCRIPT_FUZZ_TRACE=1 (every call on standard error, to replay a crash)
// and run this test alone (best in the sanitizer build). A seed replays the
// same calls of the script interface whatever the timing of the network and
// of the loader threads (frames run on a clock of their own), so a crash
// found by a seed comes back with the same seed and step count.
//
// The network half of the interface runs against servers this test starts on
// 127.0.0.1 (an HTTP server with ranges, slow, cut and failing replies, and a
// framed-packet peer that echoes, floods and closes); the script reaches them
// through the globals and helpers FuzzNetwork installs, and writes only below
// the test's writable folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "BindingTestHost.h"
#include "CCClock.h"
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
#include "TempDir.h"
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

struct FrameClock
{
    explicit FrameClock(lua_State* L)
        : clock(CCClock::now())
    {
        CCClock::setSource(&clock);
        s_frameClock = &clock;
        static const luaL_Reg fns[] = {{"advance", clock_advance}, {NULL, NULL}};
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

struct FuzzRun
{
    double calls = 0;
    // The interface half's calls, when recorded.
    std::vector<std::string> trace;
};

// One run of the fuzzer's script in a host of its own, against servers of
// its own. steps > 0 ends it after that many steps, else after `seconds`.
FuzzRun runFuzzer(unsigned long seed, double seconds, long steps, bool record)
{
    FuzzRun run;
    TempDir writable;
    TempDir root;
    CCFileUtils::setWriteablePath(writable.path().c_str());
    CCFileUtils::setResourceRoot(root.path().c_str());
    {
        LeakCheckPause pause;
        FuzzNetwork network(writable.path());
        BindingTestHost host;
        FrameClock frameClock(host.state());
        network.install(host.state());
        if (steps > 0) {
            fprintf(stderr, "script fuzz: seed %lu, %ld steps\n", seed, steps);
        } else {
            fprintf(stderr, "script fuzz: seed %lu, %.0f s\n", seed, seconds);
        }
        char globals[240];
        snprintf(globals, sizeof(globals), "FUZZ_SEED = %lu FUZZ_SECONDS = %.3f FUZZ_STEPS = %s FUZZ_TRACE = %s "
                 "FUZZ_RECORD = %s", seed, seconds, steps > 0 ? std::to_string(steps).c_str() : "nil",
                 getenv("TARVEX_SCRIPT_FUZZ_TRACE") ? "true" : "false", record ? "true" : "false");
        EXPECT_EQ("", host.run(globals));
        const std::vector<std::string> failures = host.runTestFile("fuzz/script_interface.lua");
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
        fprintf(stderr, "script fuzz: %.0f calls\n", run.calls);
        network.settle(L);
    }
    CCFileUtils::setWriteablePath(NULL);
    CCFileUtils::setResourceRoot(NULL);
    // The script may have changed the process-wide default texture format;
    // later tests of this process start from the default again.
    CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_Default);
    return run;
}

TEST(ScriptInterfaceFuzz, RandomCallSequencesNeverCrashOrHang)
{
    const unsigned long seed = fuzzSeed();
    const FuzzRun run = runFuzzer(seed, fuzzSeconds(), fuzzSteps(), false);
    EXPECT_GT(run.calls, 0) << "seed " << seed;
}

// A seed makes the same calls of the script interface twice, however the
// network and the loader threads are timed in each run (the network half's
// handlers run when its replies arrive, which differs between the runs).
TEST(ScriptInterfaceFuzz, ASeedReplaysTheSameInterfaceCalls)
{
    const long steps = 1500;
    for (unsigned long seed : {3ul, 2543210681ul}) {
        const FuzzRun first = runFuzzer(seed, 0, steps, true);
        const FuzzRun second = runFuzzer(seed, 0, steps, true);
        EXPECT_EQ(steps, (long)first.calls);
        EXPECT_EQ(steps, (long)second.calls);
        ASSERT_GT(first.trace.size(), (size_t)steps) << "seed " << seed;
        size_t same = 0;
        while (same < first.trace.size() && same < second.trace.size() && first.trace[same] == second.trace[same]) {
            ++same;
        }
        EXPECT_EQ(first.trace.size(), second.trace.size()) << "seed " << seed;
        if (same < first.trace.size() || same < second.trace.size()) {
            ADD_FAILURE() << "seed " << seed << ": the runs part at call " << same + 1 << ":\n  "
                          << (same < first.trace.size() ? first.trace[same] : "(end)") << "\n  "
                          << (same < second.trace.size() ? second.trace[same] : "(end)");
        }
    }
}

} // namespace
