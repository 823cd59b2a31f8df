// The network classes driven from Lua through the bindings and the real Lua
// host, against a loopback packet peer. Each scenario is a script in
// tests/lua/net/; the test gives it a table `net` to step frames:
//   net.port                the peer's port (it echoes every frame)
//   net.closedPort()        a port where nothing listens
//   net.step()              one frame of the network pump, then a wait for
//                           the network thread (at most 20 ms, never a sleep
//                           of fixed length)
//   net.advance(seconds)    moves the collector's clock on
//   net.peerClose()         the peer closes every client connection
//   net.peerReceived()      frames the peer has received so far
//   net.sessions()          sessions the network system holds
//   net.managed()           connections the connection manager holds
//   net.peerSend(op, body)  the peer sends one frame to every client

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"
#include "NetTestSupport.h"

namespace {

LoopbackPacketPeer* s_peer = NULL;

int net_closedPort(lua_State* L)
{
    lua_pushnumber(L, NetTest::closedPort());
    return 1;
}

int net_advance(lua_State* L)
{
    ManualNetClock::advanceBy(luaL_checknumber(L, 1));
    return 0;
}

int net_peerClose(lua_State* L)
{
    (void)L;
    s_peer->closeClients();
    return 0;
}

int net_peerReceived(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)s_peer->received().size());
    return 1;
}

int net_sessions(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)CNetSystem::getInstance()->sessionCount());
    return 1;
}

int net_managed(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)CConnectionManager::getInstance()->connectionCount());
    return 1;
}

int net_peerSend(lua_State* L)
{
    size_t n = 0;
    const char* body = luaL_checklstring(L, 2, &n);
    s_peer->send(LoopbackPacketPeer::Frame{(uint16_t)luaL_checkinteger(L, 1), std::string(body, n)});
    return 0;
}

class LuaNetScript : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        m_clock.reset(new ManualNetClock(5000.0));
        m_peer.reset(new LoopbackPacketPeer());
        m_peer->setEcho(true);
        s_peer = m_peer.get();
        m_runner.reset(new LuaTestRunner());
        lua_State* L = m_runner->state();
        static const luaL_Reg fns[] = {{"closedPort", net_closedPort}, {"step", luaNetStep},
                                       {"advance", net_advance}, {"peerClose", net_peerClose},
                                       {"peerReceived", net_peerReceived}, {"sessions", net_sessions},
                                       {"peerSend", net_peerSend}, {"managed", net_managed},
                                       {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pushnumber(L, m_peer->port());
        lua_setfield(L, -2, "port");
        lua_pop(L, 1);
    }

    void TearDown() override
    {
        m_runner.reset();
        s_peer = NULL;
        m_peer.reset();
        m_clock.reset();
    }

    std::unique_ptr<ManualNetClock> m_clock;
    std::unique_ptr<LoopbackPacketPeer> m_peer;
    std::unique_ptr<LuaTestRunner> m_runner;
};

TEST_P(LuaNetScript, RunsWithoutErrors)
{
    Watchdog watchdog(240);
    // tests/lua/net beside tests/fixtures; read here, run as a chunk.
    std::string fixtures = TARVEX_TEST_FIXTURES;
    std::string path = fixtures.substr(0, fixtures.rfind('/')) + "/lua/net/" + GetParam();
    std::ifstream in(path.c_str(), std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream code;
    code << in.rdbuf();
    int result = m_runner->run(code.str(), std::string("@") + GetParam());
    std::string log;
    for (const std::string& line : m_runner->log().lines()) log += line + "\n";
    EXPECT_EQ(0, result) << m_runner->errorText() << log;
    EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaNetScript,
                         ::testing::Values("session.lua", "failures.lua", "reconnect.lua"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
