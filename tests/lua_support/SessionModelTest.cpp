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
//                           accepts), "refuse" (nothing listens)
//   net.step()              one frame of the network pump, then a wait for
//                           the network thread (at most 20 ms, never a sleep
//                           of fixed length)
//   net.advance(seconds)    moves the collector's clock on
//   net.sessions()          sessions the network system holds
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
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"
#include "SilentServer.h"

namespace {

double s_clock = 0;
double modelClock()
{
    return s_clock;
}

struct Servers
{
    LoopbackPacketPeer close, cut, after, echo;
    SilentServer silent;
    uint16_t refuse = refusingPort();
};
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
    else return luaL_error(L, "no server of kind %s", kind.c_str());
    lua_pushnumber(L, port);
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
        s_servers = m_servers.get();

        m_runner.reset(new LuaTestRunner());
        lua_State* L = m_runner->state();
        static const luaL_Reg fns[] = {{"port", net_port}, {"step", luaNetStep}, {"advance", net_advance},
                                       {"sessions", net_sessions}, {"gameOver", net_gameOver},
                                       {"setConnectTimeout", net_setConnectTimeout}, {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
    }

    void TearDown() override
    {
        m_runner.reset();
        CNetSystem::setGameOver(false);
        CConnection::setConnectTimeout(0);
        // What the script left: closed, and the grace period passed.
        CNetSystem::shutdown();
        CConnectionGarbageCollector::setClock(NULL);
        s_servers = NULL;
        m_servers.reset();
    }

    std::unique_ptr<Servers> m_servers;
    std::unique_ptr<LuaTestRunner> m_runner;
};

TEST_F(SessionModel, EventsFollowTheConnectionsTrueOrderWhateverTheServerAndTheScriptDo)
{
    // tests/lua/net beside tests/fixtures; read here, run as a chunk.
    std::string fixtures = TARVEX_TEST_FIXTURES;
    std::string path = fixtures.substr(0, fixtures.rfind('/')) + "/lua/net/session_model.lua";
    std::ifstream in(path.c_str(), std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream code;
    code << in.rdbuf();
    const char* seed = getenv("TARVEX_SESSION_MODEL_SEED");
    lua_pushnumber(m_runner->state(), seed ? atof(seed) : 1);
    lua_setglobal(m_runner->state(), "MODEL_SEED");
    int result = m_runner->run(code.str(), "@session_model.lua");
    EXPECT_EQ(0, result) << m_runner->errorText();
    EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
}

} // namespace
