#ifndef TARVEX_TEST_CLIENT_END_COMMON_H
#define TARVEX_TEST_CLIENT_END_COMMON_H

// What the tests that end a running client by a signal share: the bounds,
// the game's prologue and the clients built (LuaJIT, and Lua 5.1 when the
// twin client was built).

#include <chrono>
#include <vector>

namespace client_end {

// "Ended" means within this long of the signal, however loaded the machine:
// the client's own bounds are a few seconds.
const auto kEndBound = std::chrono::seconds(30);
// How long a case may take to reach the point where the signal is sent.
const auto kStartBound = std::chrono::minutes(3);

// The game records what it did in the writable folder; its exit handler
// writes the user defaults and a line.
const char kPrologue[] = R"LUA(
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
function record(line)
    local f = assert(io.open(W .. "record.txt", "a"))
    f:write(line, "\n")
    f:close()
end
function __G__APPLICATION_WILL_GAME_OVER()
    record("game over")
    CCUserDefault:sharedUserDefault():setIntegerForKey("runs", 1)
end
CCDirector:sharedDirector():runWithScene(CCScene:create())
)LUA";

struct Client
{
    const char* name;
    const char* path;
    bool luajit;
};

inline std::vector<Client> clients()
{
    std::vector<Client> all = {{"LuaJIT", TARVEX_CLIENT, true}};
#ifdef TARVEX_CLIENT_LUA51
    all.push_back({"Lua 5.1", TARVEX_CLIENT_LUA51, false});
#endif
    return all;
}

} // namespace client_end

#endif
