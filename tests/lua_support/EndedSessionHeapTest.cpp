// Sessions ended one after the other to a server on 127.0.0.1, through the
// real Lua host and bindings (so on LuaJIT and on Lua 5.1), each dropped by
// the script at its end event, whose handlers refer to the session's handle
// as a game's do. Two things are measured in the Lua heap after full
// collections:
// - a session the script ended waits, with its connection, for the
//   connection's grace period: in that time it holds nothing of the
//   script's (its handlers can no longer be called);
// - with the clock moving, what the sessions leave once they are gone does
//   not grow with their number. The heap is collected every 100 sessions:
//   the handle tables are weak, and between cycles of the collector they
//   fill with dead entries and keep the room they grew to, a high-water
//   mark that depends on when the cycles fall, not on what leaks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CConnectionGarbageCollector.h"
#include "CNetSystem.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"

namespace ended_session_heap {
namespace {

// ROUNDS sessions, the next started from the end event of the last; HOW says
// who ends each: "disconnect" (the script, at the connect event) or "server".
// MODE "held": the clock stands still; returns the heap with the ended
// sessions waiting for their grace period, and the heap once it is over.
// MODE "gone": the clock passes the grace period and the heap is collected
// every 100 sessions; returns the heap after EARLY and after ROUNDS sessions.
const char kScript[] = R"(
local manager = CConnectionManager:getInstance()
local ended = 0
local results = {}
local frames = 0
local function open()
    local c = CPacketConnection:new()
    manager:addConnection(c)
    assert(c:connect("127.0.0.1", PORT) == 0, "connect did not start")
end
local function heap()
    for i = 1, 4 do net.step() end
    collectgarbage("collect")
    collectgarbage("collect")
    return collectgarbage("count")
end
local pending = false
CNetSystem:getInstance():registerScriptSessionHandler(function(s)
    s:registerScriptPacketHandler(function(p) end)
    s:registerScriptEventHandler(function(code, ok)
        -- A close asked for by the script has no event after it.
        local asked = code == 1 and ok and HOW == "disconnect"
        if asked then s:disconnect() end
        if asked or code == 2 or (code == 1 and not ok) then
            ended = ended + 1
            pending = true
        end
    end)
end)
open()
while ended < ROUNDS do
    net.step()
    if pending then
        pending = false
        if MODE == "gone" and ended % 100 == 0 then
            net.pastGrace()
            collectgarbage("collect")
        end
        if ended == EARLY then results[1] = heap() end
        if ended < ROUNDS then open() end
    end
    frames = frames + 1
    if frames > ROUNDS * 400 then error(("%s: %d of %d sessions ended"):format(HOW, ended, ROUNDS), 0) end
end
if MODE == "held" then
    results[1] = heap()
    net.pastGrace()
    results[2] = heap()
else
    results[2] = heap()
end
CNetSystem:getInstance():unregisterScriptSessionHandler()
return results[1], results[2]
)";

struct Case
{
    const char* how;   // who ends each session
    bool closeAtOnce;  // the server closes each connection it accepts
};

class EndedSessionHeap : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        CNetSystem::setGameOver(false);
        stillNetClockSeconds() = 1000;
        CConnectionGarbageCollector::setClock(&stillNetClock);
        if (GetParam().closeAtOnce) m_server.setCloseAfterGreeting(true);
        m_runner.reset(new LuaTestRunner());
        lua_State* L = m_runner->state();
        static const luaL_Reg fns[] = {{"step", luaNetStep}, {"pastGrace", luaNetPastGrace}, {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
        lua_pushnumber(L, m_server.port());
        lua_setglobal(L, "PORT");
        lua_pushstring(L, GetParam().how);
        lua_setglobal(L, "HOW");
    }

    void TearDown() override
    {
        m_runner.reset();
        CNetSystem::shutdown();
        CConnectionGarbageCollector::setClock(NULL);
    }

    LoopbackPacketPeer m_server;
    std::unique_ptr<LuaTestRunner> m_runner;

    // Runs the script; false when it failed (the failure is recorded).
    bool run(const char* mode, int early, int rounds, double* first, double* second)
    {
        lua_State* L = m_runner->state();
        lua_pushstring(L, mode);
        lua_setglobal(L, "MODE");
        lua_pushnumber(L, early);
        lua_setglobal(L, "EARLY");
        lua_pushnumber(L, rounds);
        lua_setglobal(L, "ROUNDS");
        const std::string code = std::string("local function body()\n") + kScript +
                                 "\nend\nFIRST_KB, SECOND_KB = body()\n";
        EXPECT_EQ(0, m_runner->run(code, "@sessions")) << m_runner->errorText();
        EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
        lua_getglobal(L, "FIRST_KB");
        *first = lua_tonumber(L, -1);
        lua_getglobal(L, "SECOND_KB");
        *second = lua_tonumber(L, -1);
        lua_pop(L, 2);
        return *first > 0 && *second > 0 && !HasFailure();
    }
};

TEST_P(EndedSessionHeap, WhileTheirConnectionsWaitOutTheGracePeriodTheyHoldNothingOfTheScripts)
{
    const int kRounds = 1000;
    double held = 0, after = 0;
    ASSERT_TRUE(run("held", 0, kRounds, &held, &after));
    // Each session's handlers, its handle and what they refer to come to
    // 150 to 180 bytes of this script's heap: held by all of them, 150 KB
    // and more.
    EXPECT_LE(held - after, 16.0) << GetParam().how << ": Lua heap with " << kRounds
                                  << " sessions waiting for their grace period " << held << " KB, after it "
                                  << after << " KB";
}

TEST_P(EndedSessionHeap, OnceGoneTheyLeaveNothingWhateverTheirNumber)
{
    const int kEarly = 2400;
    const int kRounds = 9600;
    double early = 0, late = 0;
    ASSERT_TRUE(run("gone", kEarly, kRounds, &early, &late));
    // 7,200 more sessions: what each leaves, were it 2 bytes, would show as
    // 14 KB.
    EXPECT_LE(late - early, 8.0) << GetParam().how << ": Lua heap after " << kEarly << " sessions " << early
                                 << " KB, after " << kRounds << " " << late << " KB";
}

const Case kCases[] = {
    {"disconnect", false},
    {"server", true},
};

INSTANTIATE_TEST_SUITE_P(Ends, EndedSessionHeap, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.how == std::string("server") ? "ByTheServer"
                                                                                         : "ByTheScript");
                         });

} // namespace
} // namespace ended_session_heap
