// The session events a script sees, checked against a model of the
// session's states (tests/lua/net/session_model.lua), with servers of every
// kind on 127.0.0.1 and random script calls between frames, through the real
// Lua host and bindings (so on LuaJIT and on Lua 5.1). The script gets a
// table `net`:
//   net.port(kind)          a server's port: "close" (closes at accept),
//                           "cut" (two packets and half a third, then
//                           closes), "after" (five packets, then closes),
//                           "echo" (stays open, echoes), "silent" (a
//                           listening socket whose queue is full: it never
//                           accepts), "refuse" (nothing listens),
//                           "halfclose" (five packets, then shuts its
//                           sending side and reads on), "noread" (accepts
//                           and never reads), "reset" (resets at accept);
//                           "noaddress" gives a port, the script connects
//                           to "" there
//   net.received(kind)      frames the server of that kind has received
//   net.step()              one frame of the network pump, then a wait for
//                           the network thread (at most 20 ms, never a sleep
//                           of fixed length)
//   net.advance(seconds)    moves the collector's clock on
//   net.sessions()          sessions the network system holds
//   net.connections()       connections the manager or the collector holds
//   net.gameOver(flag)      the game's end begins (true) or a new game starts
//   net.setConnectTimeout(s)
// The seed is TARVEX_SESSION_MODEL_SEED when set (a number), else 1; a
// failure names it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CConnection.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"
#include "HelperRun.h"
#include "SilentServer.h"

#ifdef TARVEX_FIU_PRELOAD
#include <fiu-control.h>
#include <fiu.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#endif

namespace {

double s_clock = 0;
double modelClock()
{
    return s_clock;
}

struct Servers
{
    LoopbackPacketPeer close, cut, after, echo, halfclose, noread, reset;
    SilentServer silent;
    uint16_t refuse = refusingPort();
};

// What a server that never reads may make the client hold in the model:
// small, so that a connection passes it within a few frames of sends (the
// system's socket buffers take some megabytes first).
const char kUnsentBound[] = "262144";
Servers* s_servers = NULL;

std::string frame(uint16_t opcode, int n)
{
    std::string body(4, '\0');
    for (int i = 0; i < 4; ++i) body[i] = (char)((n >> (8 * i)) & 0xff);
    return LoopbackPacketPeer::encode(LoopbackPacketPeer::Frame{opcode, body});
}

int net_port(lua_State* L)
{
    const std::string kind = luaL_checkstring(L, 1);
    int port = -1;
    if (kind == "close") port = s_servers->close.port();
    else if (kind == "cut") port = s_servers->cut.port();
    else if (kind == "after") port = s_servers->after.port();
    else if (kind == "echo") port = s_servers->echo.port();
    else if (kind == "silent") port = s_servers->silent.port();
    else if (kind == "refuse") port = s_servers->refuse;
    else if (kind == "halfclose") port = s_servers->halfclose.port();
    else if (kind == "noread") port = s_servers->noread.port();
    else if (kind == "reset") port = s_servers->reset.port();
    else if (kind == "noaddress") port = s_servers->echo.port();
    else return luaL_error(L, "no server of kind %s", kind.c_str());
    lua_pushnumber(L, port);
    return 1;
}

int net_received(lua_State* L)
{
    const std::string kind = luaL_checkstring(L, 1);
    if (kind != "halfclose") return luaL_error(L, "no count for kind %s", kind.c_str());
    lua_pushnumber(L, (lua_Number)s_servers->halfclose.received().size());
    return 1;
}

int net_connections(lua_State* L)
{
    size_t held = CConnectionManager::getInstance()->connectionCount() +
                  CConnectionGarbageCollector::getInstance()->queuedCount();
    lua_pushnumber(L, (lua_Number)held);
    return 1;
}

int net_advance(lua_State* L)
{
    s_clock += luaL_checknumber(L, 1);
    return 0;
}

int net_sessions(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)CNetSystem::getInstance()->sessionCount());
    return 1;
}

int net_gameOver(lua_State* L)
{
    CNetSystem::setGameOver(lua_toboolean(L, 1) != 0);
    return 0;
}

int net_setConnectTimeout(lua_State* L)
{
    CConnection::setConnectTimeout(luaL_checknumber(L, 1));
    return 0;
}

class SessionModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CNetSystem::setGameOver(false);
        s_clock = 1000;
        CConnectionGarbageCollector::setClock(&modelClock);
        m_servers.reset(new Servers());
        ASSERT_TRUE(m_servers->silent.ready()) << "the silent server's queue could not be filled";
        // Closes at accept.
        m_servers->close.setCloseAfterGreeting(true);
        // Two whole packets and the first half of a third, then the close.
        m_servers->cut.setGreetingRaw(frame(7, 1) + frame(7, 2) + frame(7, 3).substr(0, 5));
        m_servers->cut.setCloseAfterGreeting(true);
        std::string five;
        for (int i = 1; i <= 5; ++i) five += frame(7, i);
        m_servers->after.setGreetingRaw(five);
        m_servers->after.setCloseAfterGreeting(true);
        m_servers->echo.setEcho(true);
        m_servers->halfclose.setGreetingRaw(five);
        m_servers->halfclose.setHalfCloseAfterGreeting(true);
        m_servers->noread.setStalled(true);
        m_servers->reset.setResetAtAccept(true);
        s_servers = m_servers.get();
        setenv("TARVEX_NET_MAX_UNSENT_BYTES", kUnsentBound, 1);

        m_runner = makeRunner();
    }

    // A Lua host with the table `net`.
    static std::unique_ptr<LuaTestRunner> makeRunner()
    {
        std::unique_ptr<LuaTestRunner> runner(new LuaTestRunner());
        lua_State* L = runner->state();
        static const luaL_Reg fns[] = {{"port", net_port}, {"step", luaNetStep}, {"advance", net_advance},
                                       {"sessions", net_sessions}, {"gameOver", net_gameOver},
                                       {"setConnectTimeout", net_setConnectTimeout}, {"received", net_received},
                                       {"connections", net_connections}, {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
        return runner;
    }

    // tests/lua/net beside tests/fixtures.
    static std::string modelScript()
    {
        std::string fixtures = TARVEX_TEST_FIXTURES;
        std::string path = fixtures.substr(0, fixtures.rfind('/')) + "/lua/net/session_model.lua";
        std::ifstream in(path.c_str(), std::ios::binary);
        std::stringstream code;
        code << in.rdbuf();
        return code.str();
    }

    void TearDown() override
    {
        m_runner.reset();
        CNetSystem::setGameOver(false);
        CConnection::setConnectTimeout(0);
        // What the script left: closed, and the grace period passed.
        CNetSystem::shutdown();
        CConnectionGarbageCollector::setClock(NULL);
        unsetenv("TARVEX_NET_MAX_UNSENT_BYTES");
        s_servers = NULL;
        m_servers.reset();
    }

    std::unique_ptr<Servers> m_servers;
    std::unique_ptr<LuaTestRunner> m_runner;
};

TEST_F(SessionModel, EventsFollowTheConnectionsTrueOrderWhateverTheServerAndTheScriptDo)
{
    const std::string code = modelScript();
    ASSERT_FALSE(code.empty());
    const char* seed = getenv("TARVEX_SESSION_MODEL_SEED");
    lua_pushnumber(m_runner->state(), seed ? atof(seed) : 1);
    lua_setglobal(m_runner->state(), "MODEL_SEED");
    int result = m_runner->run(code, "@session_model.lua");
    EXPECT_EQ(0, result) << m_runner->errorText();
    EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
}

#ifdef TARVEX_FIU_PRELOAD
// Failed socket calls of the client: each call of each kind, in turn, made
// to fail by libfiu's preloaded POSIX wrappers (driven through its control
// API in a run of this binary with the wrappers preloaded), while the model
// runs connections of every kind that tells something to their ends. The
// model's order holds and nothing is kept, whatever call fails; the line of
// a failed connect names the error. The client's sockets are read and
// written by libevent with readv and writev (its buffers are lists of
// chunks), which libfiu files under posix/io/rw: those are failed on the
// network thread alone (it is named); send and recv are libfiu's points for
// the other calls and are counted too (the client makes none).
namespace fault {

const char kHelperVariable[] = "TARVEX_SOCKET_FAULT_HELPER";

struct Point
{
    const char* name;
    int error;
    // What the client prints when this call fails (where it says more than
    // the socket's error event).
    const char* line;
};

const Point kPoints[] = {
    {"posix/io/net/socket", EMFILE, "no socket: Too many open files (errno 24)"},
    {"posix/io/net/connect", ENETUNREACH, "failed: Network is unreachable (errno 101)"},
    {"posix/io/net/connect", ECONNREFUSED, "failed: Connection refused (errno 111)"},
    {"posix/io/net/send", EPIPE, NULL},
    {"posix/io/net/recv", ECONNRESET, NULL},
    {"posix/io/rw/readv", ECONNRESET, "got connection error"},
    {"posix/io/rw/writev", EPIPE, "got connection error"},
};
const int kPointCount = sizeof(kPoints) / sizeof(kPoints[0]);
// The calls swept per point: every one a run makes, up to this many.
const long kMostCallsSwept = 24;

std::atomic<int> s_point(-1);
std::atomic<long> s_calls(0);
std::atomic<long> s_failAt(0);
pthread_t s_mainThread;

// The client's own calls: the main thread's (connects) and the network
// thread's; the servers' threads are left alone.
bool clientThread()
{
    if (pthread_equal(pthread_self(), s_mainThread)) return true;
    char name[16] = "";
    return pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 && strcmp(name, "tarvex-net") == 0;
}

int failNth(const char* name, int* failnum, void** failinfo, unsigned int* flags)
{
    (void)failnum;
    (void)flags;
    const int p = s_point.load();
    if (p < 0 || strcmp(name, kPoints[p].name) != 0 || !clientThread()) return 0;
    if (++s_calls != s_failAt.load()) return 0;
    *failinfo = (void*)(intptr_t)kPoints[p].error;
    return 1;
}

} // namespace fault

TEST_F(SessionModel, HelperFailsEachSocketCallInTurn)
{
    if (!getenv(fault::kHelperVariable)) {
        GTEST_SKIP() << "run by SessionModelFaults.EverySocketCallOfTheClientFailedInTurn";
    }
    ASSERT_EQ(0, fiu_init(0));
    fault::s_mainThread = pthread_self();
    // Each point once (libfiu keeps a copy of the name of each enabling),
    // and disabled again at the end.
    std::set<std::string> names;
    for (const fault::Point& p : fault::kPoints) names.insert(p.name);
    for (const std::string& name : names) {
        ASSERT_EQ(0, fiu_enable_external(name.c_str(), 1, NULL, 0, fault::failNth));
    }
    const std::string code = modelScript();
    ASSERT_FALSE(code.empty());
    // One run with the point's calls counted and the failAt-th failed (0:
    // none); the model's verdict is the test's.
    auto run = [&](int point, long failAt) {
        // One host at a time: the old one goes first.
        m_runner.reset();
        m_runner = makeRunner();
        lua_State* L = m_runner->state();
        lua_pushstring(L, fault::kPoints[point].name);
        lua_setglobal(L, "FAULT");
        fault::s_calls = 0;
        fault::s_failAt = failAt;
        testing::internal::CaptureStdout();
        fault::s_point = point;
        const int result = m_runner->run(code, "@session_model.lua");
        fault::s_point = -1;
        const std::string out = testing::internal::GetCapturedStdout();
        const long calls = fault::s_calls.load();
        SCOPED_TRACE(std::string(fault::kPoints[point].name) + " (" + strerror(fault::kPoints[point].error) +
                     "), call " + std::to_string(failAt) + " of " + std::to_string(calls));
        EXPECT_EQ(0, result) << m_runner->errorText() << "\nthe client's lines:\n" << out;
        EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
        if (failAt > 0 && failAt <= calls && fault::kPoints[point].line) {
            EXPECT_NE(std::string::npos, out.find(fault::kPoints[point].line)) << out;
        }
        std::printf("%s (%s) call %ld of %ld: %s\n", fault::kPoints[point].name, strerror(fault::kPoints[point].error),
                    failAt, calls, m_runner->eval("FAULT_OUTCOME").c_str());
        return calls;
    };
    long swept = 0;
    for (int p = 0; p < fault::kPointCount; ++p) {
        const long calls = run(p, 0);
        std::printf("%s: %ld calls of the client in a run\n", fault::kPoints[p].name, calls);
        for (long n = 1; n <= calls && n <= fault::kMostCallsSwept && !HasFailure(); ++n, ++swept) {
            run(p, n);
        }
    }
    std::printf("failed socket calls swept: %ld\n", swept);
    for (const std::string& name : names) fiu_disable(name.c_str());
}

TEST(SessionModelFaults, EverySocketCallOfTheClientFailedInTurn)
{
    const std::string out = runHelperTest(
        "SessionModel.HelperFailsEachSocketCallInTurn",
        {std::string(fault::kHelperVariable) + "=1", std::string("LD_PRELOAD=") + TARVEX_FIU_PRELOAD},
        "failed socket calls swept: ");
    const size_t summary = out.find("failed socket calls swept: ");
    ASSERT_NE(std::string::npos, summary) << out;
    std::printf("%s\n", out.substr(summary, out.find('\n', summary) - summary).c_str());
    // Each kind of call was made (and so failed in turn), but send and recv,
    // which the client does not use.
    for (const char* point : {"posix/io/net/socket", "posix/io/net/connect", "posix/io/rw/readv",
                              "posix/io/rw/writev"}) {
        EXPECT_EQ(std::string::npos, out.find(std::string(point) + ": 0 calls")) << point << "\n" << out;
    }
}
#endif

} // namespace
