// A script that reconnects at every close to a server that keeps closing,
// dropping the old session each time, through the real Lua host and bindings
// (so on LuaJIT and on Lua 5.1), on 127.0.0.1: every connection's descriptor
// is closed by the event that ends it (2, or 1 with false for a connect that
// failed), whatever the moment the server closed and whether bytes were in
// flight, and the process's descriptors stay flat over hundreds of closes.
// The collector's clock stands still, so nothing is left to its grace period.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CConnection.h"
#include "CConnectionGarbageCollector.h"
#include "CNetSystem.h"
#include "LoopbackPacketPeer.h"
#include "LuaTestRunner.h"
#include "NetLuaStep.h"

namespace {

std::set<uint16_t> s_serverPorts;
// Sockets the process held before the test began (by inode): another test of
// the same process may still hold its own, which are not this test's client's.
std::set<ino_t> s_socketsBefore;

// The process's descriptors.
int openDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.') ++n;
        }
        closedir(dir);
    }
    return n - 1;   // the listing's own
}

// The client's sockets: IPv4 stream sockets that do not listen and are not
// a server's end (those have a server's port as their own), whatever state
// their connection is in.
int clientSockets()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir))
    {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own) continue;
        sockaddr_in local;
        socklen_t length = sizeof(local);
        int listening = 0;
        socklen_t flagLength = sizeof(listening);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
            continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening) continue;
        if (s_serverPorts.count(ntohs(local.sin_port))) continue;
        struct stat about;
        if (fstat(fd, &about) == 0 && s_socketsBefore.count(about.st_ino)) continue;
        ++n;
    }
    closedir(dir);
    return n;
}

// Remembers the IPv4 sockets open now, so that clientSockets counts only
// those made after.
void rememberSocketsBefore()
{
    s_socketsBefore.clear();
    s_serverPorts.clear();
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.') continue;
        struct stat about;
        if (fstat(atoi(entry->d_name), &about) == 0 && S_ISSOCK(about.st_mode)) s_socketsBefore.insert(about.st_ino);
    }
    closedir(dir);
}

int net_descriptors(lua_State* L)
{
    lua_pushnumber(L, openDescriptors());
    return 1;
}

int net_clientSockets(lua_State* L)
{
    lua_pushnumber(L, clientSockets());
    return 1;
}

// The script: ROUNDS connections one after the other to the server at PORT,
// the next one started from the end event of the last, the last session
// dropped; SEND sends a packet from the connect event (bytes in flight as the
// server closes). It fails when a client socket is still open at an end
// event, and returns the process's descriptors after the first and the last
// tenth of the rounds.
const char kScript[] = R"(
local manager = CConnectionManager:getInstance()
local ended, started = 0, 0
local current
local early, late, failure
local frames = 0
local function open()
    started = started + 1
    local c = CPacketConnection:new()
    manager:addConnection(c)
    assert(c:connect("127.0.0.1", PORT) == 0, "connect did not start")
end
local function finished()
    ended = ended + 1
    local left = net.clientSockets()
    if left ~= 0 then
        -- Raised by the loop below: an error in a handler stays there.
        failure = failure or ("round %d of %s: %d client socket(s) open at the end event"):format(ended, KIND, left)
        return
    end
    current = nil
    collectgarbage("collect")
    if ended == math.floor(ROUNDS / 10) then early = net.descriptors() end
    if ended == ROUNDS then late = net.descriptors() else open() end
end
CNetSystem:getInstance():registerScriptSessionHandler(function(s)
    current = s
    s:registerScriptPacketHandler(function(p) end)
    s:registerScriptEventHandler(function(code, ok)
        if code == 1 and ok and SEND then
            local p = WorldPacket(9)
            p:WriteString(string.rep("x", 2000))
            s:sendPacket(p)
        end
        if code == 2 or (code == 1 and not ok) then finished() end
    end)
end)
open()
while ended < ROUNDS and not failure do
    net.step()
    frames = frames + 1
    if frames > ROUNDS * 400 then error(("%s: %d of %d rounds ended"):format(KIND, ended, ROUNDS), 0) end
end
CNetSystem:getInstance():unregisterScriptSessionHandler()
if failure then error(failure, 0) end
return early, late
)";

struct Case
{
    const char* kind;
    bool send;
};

class ConnectionDescriptors : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        rememberSocketsBefore();
        CNetSystem::setGameOver(false);
        stillNetClockSeconds() = 1000;
        CConnectionGarbageCollector::setClock(&stillNetClock);
        const std::string kind = GetParam().kind;
        if (kind == "close")
        {
            m_server.setCloseAfterGreeting(true);
        }
        else if (kind == "reset")
        {
            m_server.setResetAtAccept(true);
        }
        else if (kind == "cut")
        {
            // Two packets and half a third, then the close.
            std::string bytes;
            for (int i = 0; i < 3; ++i)
                bytes += LoopbackPacketPeer::encode(LoopbackPacketPeer::Frame{7, std::string(100, 'a')});
            m_server.setGreetingRaw(bytes.substr(0, bytes.size() - 50));
            m_server.setCloseAfterGreeting(true);
        }
        else if (kind == "halfclose")
        {
            m_server.setGreeting({LoopbackPacketPeer::Frame{7, "bye"}});
            m_server.setHalfCloseAfterGreeting(true);
        }
        s_serverPorts = {m_server.port()};
        m_runner.reset(new LuaTestRunner());
        lua_State* L = m_runner->state();
        static const luaL_Reg fns[] = {{"step", luaNetStep}, {"descriptors", net_descriptors},
                                       {"clientSockets", net_clientSockets}, {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
        lua_pushnumber(L, m_server.port());
        lua_setglobal(L, "PORT");
        lua_pushstring(L, GetParam().kind);
        lua_setglobal(L, "KIND");
        lua_pushboolean(L, GetParam().send);
        lua_setglobal(L, "SEND");
    }

    void TearDown() override
    {
        m_runner.reset();
        CNetSystem::shutdown();
        CConnectionGarbageCollector::setClock(NULL);
        s_serverPorts.clear();
    }

    LoopbackPacketPeer m_server;
    std::unique_ptr<LuaTestRunner> m_runner;
};

TEST_P(ConnectionDescriptors, EachIsClosedByTheEventThatEndsItsConnection)
{
    const int kRounds = 300;
    lua_pushnumber(m_runner->state(), kRounds);
    lua_setglobal(m_runner->state(), "ROUNDS");
    ASSERT_EQ(0, m_runner->run(kScript, "@descriptors")) << m_runner->errorText();
    EXPECT_TRUE(m_runner->errors().empty()) << m_runner->errorText();
    // Every socket went with its end event, and what it had not sent with it.
    EXPECT_EQ(0u, CConnection::unsentTotal());
}

TEST_P(ConnectionDescriptors, TheProcesssDescriptorsStayFlatOverHundredsOfCloses)
{
    const int kRounds = 300;
    lua_State* L = m_runner->state();
    lua_pushnumber(L, kRounds);
    lua_setglobal(L, "ROUNDS");
    // The script's two results, read through a wrapper that stores them.
    const std::string code = std::string("local function body()\n") + kScript + "\nend\nEARLY, LATE = body()\n";
    ASSERT_EQ(0, m_runner->run(code, "@descriptors")) << m_runner->errorText();
    // The server closes its ends on its own thread: wait for it, then count.
    ASSERT_TRUE(m_server.waitForClientsClosed());
    lua_getglobal(L, "EARLY");
    const int early = (int)lua_tonumber(L, -1);
    lua_pop(L, 1);
    const int now = openDescriptors();
    ASSERT_GT(early, 0);
    // Within a few of the count after the first tenth (the server's last
    // ends, a descriptor the interpreter or the loop opened meanwhile).
    EXPECT_LE(now, early + 4) << "descriptors after " << kRounds / 10 << " closes: " << early << ", after "
                              << kRounds << ": " << now;
}

// The script ends each session itself from its connect event, right after
// sending, and connects again: no event follows its close. Once what it sent
// has left and the server has closed its end too, nothing is left to wait
// for: the socket goes then, not with the collector's grace period (whose
// clock stands still here).
const char kDisconnectScript[] = R"(
local manager = CConnectionManager:getInstance()
local opened = 0
local function open()
    opened = opened + 1
    local c = CPacketConnection:new()
    manager:addConnection(c)
    assert(c:connect("127.0.0.1", PORT) == 0, "connect did not start")
end
CNetSystem:getInstance():registerScriptSessionHandler(function(s)
    s:registerScriptPacketHandler(function(p) end)
    s:registerScriptEventHandler(function(code, ok)
        if code == 1 and ok then
            local p = WorldPacket(9)
            p:WriteString(string.rep("x", 60000))
            s:sendPacket(p)
            s:disconnect()
            if opened < ROUNDS then open() end
        end
    end)
end)
open()
local frames = 0
while frames < ROUNDS * 20 and (opened < ROUNDS or net.clientSockets() > 0) do
    net.step()
    frames = frames + 1
end
CNetSystem:getInstance():unregisterScriptSessionHandler()
return opened, net.clientSockets()
)";

// The server as it is, and one that answers (its echo reaches a socket that
// no longer reports anything: read and dropped, not left to turn the close
// into a reset that could cut off what was sent).
class ConnectionDescriptorsClosedByScript : public ::testing::TestWithParam<bool>
{
};

TEST_P(ConnectionDescriptorsClosedByScript, ASocketGoesOnceItsBytesLeftAndTheServerClosed)
{
    const int kRounds = 100;
    CNetSystem::setGameOver(false);
    stillNetClockSeconds() = 1000;
    CConnectionGarbageCollector::setClock(&stillNetClock);
    rememberSocketsBefore();
    {
        LoopbackPacketPeer server;
        server.setEcho(GetParam());
        s_serverPorts = {server.port()};
        LuaTestRunner runner;
        lua_State* L = runner.state();
        static const luaL_Reg fns[] = {{"step", luaNetStep}, {"clientSockets", net_clientSockets}, {NULL, NULL}};
        luaL_register(L, "net", fns);
        lua_pop(L, 1);
        lua_pushnumber(L, server.port());
        lua_setglobal(L, "PORT");
        lua_pushnumber(L, kRounds);
        lua_setglobal(L, "ROUNDS");
        const std::string code = std::string("local function body()\n") + kDisconnectScript +
                                 "\nend\nOPENED, LEFT = body()\n";
        ASSERT_EQ(0, runner.run(code, "@disconnects")) << runner.errorText();
        lua_getglobal(L, "OPENED");
        EXPECT_EQ(kRounds, (int)lua_tonumber(L, -1));
        lua_getglobal(L, "LEFT");
        EXPECT_EQ(0, (int)lua_tonumber(L, -1)) << "client sockets still open";
        lua_pop(L, 2);
        // Each socket went once all it held had been sent.
        EXPECT_EQ(0u, CConnection::unsentTotal());
        // Every packet reached the server whole.
        ASSERT_TRUE(server.waitForReceived(kRounds));
        const std::vector<LoopbackPacketPeer::Frame> got = server.received();
        EXPECT_EQ((size_t)kRounds, got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(9, got[i].opcode) << "packet " << i;
            // The string as the packet writes it: its length, then the text.
            ASSERT_EQ(60002u, got[i].body.size()) << "packet " << i;
            EXPECT_EQ(std::string(60000, 'x'), got[i].body.substr(2)) << "packet " << i;
        }
    }
    CNetSystem::shutdown();
    CConnectionGarbageCollector::setClock(NULL);
    s_serverPorts.clear();
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectionDescriptorsClosedByScript, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Echoing" : "Reading");
                         });

const Case kCases[] = {
    {"close", false}, {"close", true}, {"reset", false}, {"reset", true},
    {"cut", false},   {"cut", true},   {"halfclose", false}, {"halfclose", true},
};

INSTANTIATE_TEST_SUITE_P(Servers, ConnectionDescriptors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.kind) + (info.param.send ? "Sending" : "Silent");
                         });

} // namespace
