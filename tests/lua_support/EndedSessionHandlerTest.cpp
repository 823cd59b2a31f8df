// What a session the script closed keeps of the script's while its
// connection waits out the grace period: nothing, whichever way the close
// comes (from a packet handler with packets still queued, as the server
// closes too, before the connect completes, a connect that fails) and
// whatever the script does with the session afterwards (handlers set
// again, the session added to the network system again, the game's end
// beginning). Through the real Lua host and bindings on 127.0.0.1, so on
// LuaJIT and on Lua 5.1; the collector's clock stands still until the
// script moves it past the grace period.
//
// Each case's script defines CASE(), which opens its connection (open())
// and drives it to its end, and the hooks the session's handlers call:
// ON_SESSION(s), ON_EVENT(s, code, ok), ON_PACKET(s, opcode). Every call
// is noted in `log` ("session", "e1true", "e1false", "e2", "p<opcode>").
// The harness then counts the script's handlers the engine still holds
// (the session handler aside), with the clock still and past the grace
// period, and the sessions left.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CConnectionGarbageCollector.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "CSession.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"
#include "SilentServer.h"

namespace ended_session_handler {
namespace {

int net_sessions(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)CNetSystem::getInstance()->sessionCount());
    return 1;
}

// The packets a session (a handle) has received and not yet delivered.
int net_queued(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    CSession* session = slot ? static_cast<CSession*>(*slot) : NULL;
    lua_pushnumber(L, session ? (lua_Number)session->queuedPacketCount() : 0);
    return 1;
}

// Waits for the network thread's next news (at most 20 ms), running no frame.
int net_await(lua_State*)
{
    CNetActivity::waitPast(CNetActivity::count(), 20);
    return 0;
}

int net_gameOver(lua_State* L)
{
    CNetSystem::setGameOver(lua_toboolean(L, 1) != 0);
    return 0;
}

// Defaults, then the case's script, then kRun.
const char kPrelude[] = R"(
ON_SESSION = function(s) end
ON_EVENT = function(s, code, ok) end
ON_PACKET = function(s, opcode) end
)";

const char kRun[] = R"(
local manager = CConnectionManager:getInstance()
local system = CNetSystem:getInstance()
log = {}
function note(what) log[#log + 1] = what end
function seen(what)
    for _, w in ipairs(log) do if w == what then return true end end
    return false
end
function frames(n) for _ = 1, n do net.step() end end
function waitFor(pred, what)
    for _ = 1, 3000 do
        if pred() then return end
        net.step()
    end
    error("never came: " .. what, 0)
end
function watch(s)
    s:registerScriptPacketHandler(function(p)
        local opcode = p:GetOpcode()
        note("p" .. opcode)
        ON_PACKET(s, opcode)
    end)
    s:registerScriptEventHandler(function(code, ok)
        note("e" .. code .. (code == 1 and tostring(ok) or ""))
        ON_EVENT(s, code, ok)
    end)
end
-- Runs no frame until the session has received that many packets.
function awaitQueued(count)
    for _ = 1, 3000 do
        if net.queued(SESSION) >= count then return end
        net.await()
    end
    error("never received: " .. count, 0)
end
function open(port)
    CONNECTION = CPacketConnection:new()
    manager:addConnection(CONNECTION)
    return CONNECTION:connect("127.0.0.1", port or PORT)
end
system:registerScriptSessionHandler(function(s)
    SESSION = s
    note("session")
    watch(s)
    ON_SESSION(s)
end)
local base = test.functions()
CASE()
-- What the frames after the end still deliver, then what is held while
-- the closed connections wait.
frames(4)
HELD = test.functions() - base
net.pastGrace()
frames(4)
GONE = test.functions() - base
SESSIONS = net.sessions()
system:unregisterScriptSessionHandler()
CONNECTION = nil
SESSION = nil
collectgarbage("collect")
LOG = table.concat(log, " ")
)";

struct Case
{
    const char* name;
    int greeting;        // packets the server sends at accept (opcodes 1, 2, ...)
    bool serverCloses;   // after them
    const char* script;  // defines CASE and the hooks
    const char* log;     // what the handlers saw, in order
};

#define PACKETS_1_TO_10(d) " p" #d "1 p" #d "2 p" #d "3 p" #d "4 p" #d "5 p" #d "6 p" #d "7 p" #d "8 p" #d "9"
#define PACKETS_1_TO_40                                                                                            \
    " p1 p2 p3 p4 p5 p6 p7 p8 p9" " p10" PACKETS_1_TO_10(1) " p20" PACKETS_1_TO_10(2) " p30" PACKETS_1_TO_10(3) " p40"
#define PACKETS_1_TO_60                                                                                            \
    " p1 p2 p3 p4 p5 p6 p7 p8 p9" " p10" PACKETS_1_TO_10(1) " p20" PACKETS_1_TO_10(2) " p30" PACKETS_1_TO_10(3)     \
        " p40" PACKETS_1_TO_10(4) " p50" PACKETS_1_TO_10(5) " p60"

const Case kCases[] = {
    {"ClosedInThePacketHandlerWithPacketsQueued", 60, false, R"(
-- All 60 have come before the first is delivered: more than a frame's
-- worth is still queued when the handler closes the session.
ON_PACKET = function(s, opcode) if opcode == 1 then s:disconnect() end end
function CASE()
    open()
    awaitQueued(60)
    waitFor(function() return seen("p60") end, "the last packet")
end
)", "session e1true" PACKETS_1_TO_60},
    {"ClosedInThePacketHandlerAsTheServerCloses", 5, true, R"(
ON_PACKET = function(s, opcode) if opcode == 3 then s:disconnect() end end
function CASE()
    open()
    awaitQueued(5)
    waitFor(function() return seen("p5") end, "the last packet")
end
)", "session e1true p1 p2 p3 p4 p5"},
    {"HandlersSetAgainAfterTheClose", 0, false, R"(
ON_EVENT = function(s, code, ok)
    s:disconnect()
    s:registerScriptPacketHandler(function() note("late packet") end)
    s:registerScriptEventHandler(function() note("late event") end)
end
function CASE()
    open()
    waitFor(function() return seen("e1true") end, "the connect")
end
)", "session e1true"},
    {"AddedAgainAfterTheClose", 0, false, R"(
ON_EVENT = function(s, code, ok)
    s:disconnect()
    ON_EVENT = function() note("late event") end
    CNetSystem:getInstance():addSession(s)
end
function CASE()
    open()
    waitFor(function() return seen("e1true") end, "the connect")
end
)", "session e1true session"},
    {"ConnectionClosedBeforeItsConnectCompletes", 0, false, R"(
ON_SESSION = function(s) CONNECTION:disconnect() end
function CASE()
    open()
    frames(4)
end
)", "session"},
    {"ConnectionClosedWithItsOpenAndPacketsNotYetReported", 5, false, R"(
-- The network thread has the open and the packets; no frame has run.
function CASE()
    open()
    awaitQueued(5)
    CONNECTION:disconnect()
    frames(4)
end
)", "session"},
    {"SessionClosedBeforeItsConnectCompletesHearsTheConnect", 0, false, R"(
-- Before the connect completes the session's close leaves the connect
-- going: its handlers are still wanted.
ON_SESSION = function(s) s:disconnect() end
ON_EVENT = function(s, code, ok) s:disconnect() end
function CASE()
    open()
    waitFor(function() return seen("e1true") end, "the connect")
end
)", "session e1true"},
    {"ConnectRefused", 0, false, R"(
function CASE()
    open(REFUSED_PORT)
    waitFor(function() return seen("e1false") end, "the failure")
end
)", "session e1false"},
    {"GameEndsAfterTheClose", 0, false, R"(
-- The end begins in the handler that closed: nothing runs in its frames,
-- and a new game (a test's) takes what is left.
ON_EVENT = function(s, code, ok)
    s:disconnect()
    s:registerScriptEventHandler(function() note("late event") end)
    net.gameOver(true)
end
function CASE()
    open()
    waitFor(function() return seen("e1true") end, "the connect")
    frames(4)
    net.gameOver(false)
end
)", "session e1true"},
    {"ClosedInTheConnectHandlerWithPacketsQueued", 40, false, R"(
-- The greeting has come with the open: the packets that had arrived are
-- still handed over (two frames' worth), then nothing.
ON_EVENT = function(s, code, ok) s:disconnect() end
function CASE()
    open()
    awaitQueued(40)
    waitFor(function() return seen("p40") end, "the last packet")
end
)", "session e1true" PACKETS_1_TO_40},
    {"KeptAfterTheServersCloseAndAddedAgain", 0, true, R"(
-- The session outlives its connection in the script's hands and is added
-- again: it has nothing to report, and what is set on it goes.
ON_EVENT = function(s, code, ok)
    if code == 2 then
        KEPT = s
        ON_EVENT = function() note("late event") end
    end
end
function CASE()
    open()
    waitFor(function() return seen("e2") end, "the close")
    frames(2)
    KEPT:disconnect()
    CNetSystem:getInstance():addSession(KEPT)
    KEPT:registerScriptPacketHandler(function() note("late packet") end)
    frames(2)
    KEPT:registerScriptEventHandler(function() note("later event") end)
    KEPT = nil
end
)", "session e1true e2 session"},
    {"ClosedByTheServer", 0, true, R"(
function CASE()
    open()
    waitFor(function() return seen("e2") end, "the close")
end
)", "session e1true e2"},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class EndedSessionHandlers : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        CNetSystem::setGameOver(false);
        stillNetClockSeconds() = 1000;
        CConnectionGarbageCollector::setClock(&stillNetClock);
        const Case& c = GetParam();
        if (c.greeting > 0)
        {
            std::vector<LoopbackPacketPeer::Frame> frames;
            for (int i = 1; i <= c.greeting; ++i) frames.push_back({(uint16_t)i, std::string(16, 'g')});
            m_server.setGreeting(frames);
        }
        m_server.setCloseAfterGreeting(c.serverCloses);
        m_runner.reset(new LuaTestRunner());
        lua_State* L = m_runner->state();
        static const luaL_Reg fns[] = {{"step", luaNetStep},
                                       {"pastGrace", luaNetPastGrace},
                                       {"sessions", net_sessions},
                                       {"gameOver", net_gameOver},
                                       {"queued", net_queued},
                                       {"await", net_await},
                                       {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
        lua_pushnumber(L, m_server.port());
        lua_setglobal(L, "PORT");
        lua_pushnumber(L, refusingPort());
        lua_setglobal(L, "REFUSED_PORT");
    }

    void TearDown() override
    {
        m_runner.reset();
        CNetSystem::setGameOver(false);
        CNetSystem::shutdown();
        CConnectionGarbageCollector::setClock(NULL);
    }

    LoopbackPacketPeer m_server;
    std::unique_ptr<LuaTestRunner> m_runner;
};

TEST_P(EndedSessionHandlers, NothingOfTheScriptsIsHeldOnceNothingCanCallItAndNothingCallsItAfter)
{
    const Case& c = GetParam();
    ASSERT_EQ(0, m_runner->run(std::string(kPrelude) + c.script + kRun, "@case")) << m_runner->errorText();
    EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
    const std::string log = m_runner->eval("LOG");
    // Every packet that had come before the close, in order, and nothing
    // after the close (no event 2, no handler set after it).
    EXPECT_EQ(c.log, log);
    EXPECT_EQ(0, m_runner->number("HELD")) << "handlers held while the closed connection waits; " << log;
    EXPECT_EQ(0, m_runner->number("GONE")) << log;
    EXPECT_EQ(0, m_runner->number("SESSIONS")) << log;
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedSessionHandlers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ended_session_handler
