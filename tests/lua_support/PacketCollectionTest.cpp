// A script that makes and drops packets with large bodies, through the real
// Lua host and bindings (so on LuaJIT and on Lua 5.1), with no collection of
// its own: the collector is told of the bodies the engine made for the
// handles it sees, so the dead packets it has not collected yet stay within a
// small factor of what the script holds (one packet) rather than piling up
// until the handles alone fill the heap.

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "ByteBuffer.h"
#include "LuaTestRunner.h"

namespace {

int net_bodyBytes(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)ByteBuffer::liveBytes());
    return 1;
}

// Makes COUNT packets of a 60,000-byte body each (4,000: 240 MB in all),
// each dropped at once, and returns the most body bytes alive at any time
// and how many bytes were alive before.
const char kScript[] = R"(
collectgarbage("collect")
local before = net.bodyBytes()
local body = string.rep("x", 60000)
local most = 0
for i = 1, COUNT do
    local p = WorldPacket:new_local(1)
    p:WriteString(body)
    local alive = net.bodyBytes() - before
    if alive > most then most = alive end
end
MOST, BEFORE = most, before
)";

TEST(PacketCollection, DeadPacketBodiesStayWithinASmallFactorOfWhatTheScriptHolds)
{
    const int kCount = 4000;
    const double kBody = 60000;
    LuaTestRunner runner;
    lua_State* L = runner.state();
    static const luaL_Reg fns[] = {{"bodyBytes", net_bodyBytes}, {NULL, NULL}};
    luaL_register(L, "net", fns);
    lua_pop(L, 1);
    lua_pushnumber(L, kCount);
    lua_setglobal(L, "COUNT");
    ASSERT_EQ(0, runner.run(kScript, "@packets")) << runner.errorText();
    lua_getglobal(L, "MOST");
    const double most = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // The script holds one body at a time; the collector may lag by some
    // dozens (a cycle's worth), never by thousands (240 MB).
    EXPECT_LT(most, 64 * kBody) << "at most " << most / kBody << " bodies of " << kCount << " were alive at once";
    EXPECT_GE(most, kBody);
}

} // namespace
