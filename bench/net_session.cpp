// Game-server packets through the whole client path: a server on 127.0.0.1
// writes framed packets, the network thread frames them onto the session's
// queue, the network pump hands them to a Lua packet handler that reads two
// fields (an int and a string).
//
// Prints:
//   - packets per second, the pump run back to back (no frame pacing, so
//     the per-frame cap of 29 packets per session is the only brake);
//   - round-trip latency of one packet (script sends, server echoes, script
//     handler sees it), with the pump run back to back, as median and 99th
//     percentile;
//   - the same round trip with the pump paced at 60 frames a second, as the
//     number of frames from the send to the handler call.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "CNetActivity.h"
#include "CNetSystem.h"

using namespace engine2d;

namespace {

typedef std::chrono::steady_clock Clock;

std::string frame(uint16_t opcode, const std::string& body)
{
    std::string out;
    size_t len = body.size() + 2;
    out.push_back((char)(len >> 8));
    out.push_back((char)(len & 0xff));
    out.push_back((char)(opcode & 0xff));
    out.push_back((char)(opcode >> 8));
    return out + body;
}

// A body as the handler reads it: int 1234, then the string "bench".
std::string body()
{
    std::string b("\xd2\x04\x00\x00", 4);
    b += std::string("\x05\x00", 2) + "bench";
    return b;
}

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// One client at a time: blasts `count` packets, or echoes what it reads.
class Server
{
public:
    Server()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, (sockaddr*)&addr, sizeof(addr));
        listen(m_fd, 4);
        socklen_t len = sizeof(addr);
        getsockname(m_fd, (sockaddr*)&addr, &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Server() { close(m_fd); }
    uint16_t port() const { return m_port; }

    std::thread blast(long count)
    {
        return std::thread([this, count] {
            int c = accept(m_fd, NULL, NULL);
            std::string one = frame(7, body()), chunk;
            for (int i = 0; i < 512; ++i) chunk += one;
            for (long sent = 0; sent < count; sent += 512)
                if (!writeAll(c, chunk.data(), chunk.size())) break;
            char b;
            while (read(c, &b, 1) > 0) {}   // until the client closes
            close(c);
        });
    }

    std::thread echo()
    {
        return std::thread([this] {
            int c = accept(m_fd, NULL, NULL);
            char buf[4096];
            ssize_t n;
            while ((n = read(c, buf, sizeof(buf))) > 0)
                if (!writeAll(c, buf, (size_t)n)) break;
            close(c);
        });
    }

private:
    int m_fd;
    uint16_t m_port;
};

lua_State* L()
{
    return CCLuaEngine::defaultEngine()->getLuaState();
}

double global(const char* name)
{
    lua_getglobal(L(), name);
    double v = lua_tonumber(L(), -1);
    lua_pop(L(), 1);
    return v;
}

void run(const std::string& code)
{
    if (CCLuaEngine::defaultEngine()->executeString(code.c_str()) != 0)
    {
        fprintf(stderr, "script failed: %s\n", code.c_str());
    }
}

const char* kSetup =
    "received = 0; sum = 0\n"
    "CNetSystem:getInstance():registerScriptSessionHandler(function(s)\n"
    "  session = s\n"
    "  s:registerScriptEventHandler(function(code, ok) if code == 1 then connected = ok end end)\n"
    "  s:registerScriptPacketHandler(function(p)\n"
    "    local n = p:ReadInt(); local text = p:ReadString()\n"
    "    sum = sum + n + #text; received = received + 1\n"
    "  end)\n"
    "end)\n";

void connectTo(uint16_t port)
{
    run("connected = nil; conn = CPacketConnection:new(); CConnectionManager:getInstance():addConnection(conn);"
        "conn:connect('127.0.0.1', " + std::to_string(port) + ")");
    for (;;)
    {
        lua_getglobal(L(), "connected");
        bool set = !lua_isnil(L(), -1);
        lua_pop(L(), 1);
        if (set) break;
        uint64_t seen = CNetActivity::count();
        CNetSystem::pump();
        CNetActivity::waitPast(seen, 5);
    }
}

void throughput()
{
    const long kCount = 300000;
    Server server;
    std::thread t = server.blast(kCount);
    connectTo(server.port());
    Clock::time_point start = Clock::now();
    long frames = 0;
    while (global("received") < kCount)
    {
        CNetSystem::pump();
        ++frames;
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    printf("throughput: %ld packets (14-byte body) in %.3f s = %.0f packets/s, %ld pumps\n", kCount, secs,
           kCount / secs, frames);
    run("session:disconnect()");
    t.join();
}

void latency()
{
    Server server;
    std::thread t = server.echo();
    connectTo(server.port());
    run("packet = WorldPacket(7); packet:WriteInt(1234); packet:WriteString('bench')");

    std::vector<double> ms;
    for (int i = 0; i < 300; ++i)
    {
        double target = global("received") + 1;
        Clock::time_point start = Clock::now();
        run("session:sendPacket(packet)");
        while (global("received") < target) CNetSystem::pump();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    printf("round trip, pump back to back: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu trips)\n",
           ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), ms.size());

    // Paced at 60 frames a second: frames from the send to the handler call.
    const auto frameTime = std::chrono::microseconds(16667);
    std::vector<int> framesTaken;
    for (int i = 0; i < 60; ++i)
    {
        double target = global("received") + 1;
        Clock::time_point next = Clock::now();
        run("session:sendPacket(packet)");
        int frames = 0;
        do
        {
            next += frameTime;
            std::this_thread::sleep_until(next);
            CNetSystem::pump();
            ++frames;
        } while (global("received") < target);
        framesTaken.push_back(frames);
    }
    std::sort(framesTaken.begin(), framesTaken.end());
    int one = (int)std::count(framesTaken.begin(), framesTaken.end(), 1);
    printf("round trip at 60 fps: reply seen in the next frame %d of %zu times; median %d, max %d frames\n", one,
           framesTaken.size(), framesTaken[framesTaken.size() / 2], framesTaken.back());
    run("session:disconnect()");
    t.join();
}

} // namespace

int main()
{
    CCScriptEngineManager::sharedManager()->setScriptEngine(CCLuaEngine::defaultEngine());
    // The network's own stdout lines (connect, events) are few; they stay.
    run(kSetup);
    throughput();
    latency();
    return 0;
}
