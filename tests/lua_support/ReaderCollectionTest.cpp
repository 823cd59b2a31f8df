// A script that opens file readers over a large file and drops them, through
// the real Lua host and bindings (so on LuaJIT and on Lua 5.1), with no
// collection of its own: a reader holds the whole file for a handle of a few
// bytes, and the collector is told of those bytes, so the dead readers it
// has not collected yet stay within a small factor of what the script holds
// (one reader) rather than piling up to one file per reader ever opened.

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CReader.h"
#include "LuaTestRunner.h"
#include "TempDir.h"

namespace reader_collection {
namespace {

int files_heldBytes(lua_State* L)
{
    lua_pushnumber(L, (lua_Number)CReader::liveBytes());
    return 1;
}

// Opens COUNT readers over PATH, each dropped at once, and returns the most
// file bytes the readers held at once.
const char kScript[] = R"(
collectgarbage("collect")
local before = files.heldBytes()
local most = 0
for i = 1, COUNT do
    local r = CReader:new_local(PATH)
    assert(r:open(), "the file did not open")
    local held = files.heldBytes() - before
    if held > most then most = held end
end
MOST = most
)";

TEST(ReaderCollection, DeadReadersStayWithinASmallFactorOfWhatTheScriptHolds)
{
    const int kCount = 400;
    const double kFile = 512 * 1024;
    TempDir dir;
    dir.write("level data.bin", std::string((size_t)kFile, 'r'));
    LuaTestRunner runner;
    lua_State* L = runner.state();
    static const luaL_Reg fns[] = {{"heldBytes", files_heldBytes}, {NULL, NULL}};
    luaL_register(L, "files", fns);
    lua_pop(L, 1);
    lua_pushnumber(L, kCount);
    lua_setglobal(L, "COUNT");
    lua_pushstring(L, dir.file("level data.bin").c_str());
    lua_setglobal(L, "PATH");
    ASSERT_EQ(0, runner.run(kScript, "@readers")) << runner.errorText();
    lua_getglobal(L, "MOST");
    const double most = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // The script holds one file at a time; the collector may lag by a few,
    // never by hundreds (200 MB).
    EXPECT_LT(most, 16 * kFile) << "at most " << most / kFile << " files' worth of " << kCount
                                << " readers were held at once";
    EXPECT_GE(most, kFile);
}

} // namespace
} // namespace reader_collection
