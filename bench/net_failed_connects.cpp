// A game retrying a server that is down, every frame: what 100,000 failed
// connects leave behind (memory) and cost (frame time), the client's whole
// path: a script's session handler that gives each session an event handler
// (a closure), the connects, the network pump.
//
// Two ways to fail, each run on its own:
//   refused    127.0.0.1 on a port nobody listens on: connect gives 0, the
//              failure (event 1, false) comes a frame or two later;
//   noaddress  connect(""), what a host name that did not resolve gives:
//              -1 at once, the session hears nothing.
// Each frame the script makes CONNECTS_PER_FRAME connections, connects them
// and runs the network pump (no frame pacing). Every 10,000 connects the
// program prints the process's resident memory, the interpreter's (what the
// script's garbage holds until its collector runs), and the median and 90th
// percentile of the frames' wall-clock time over that stretch, and, as the
// anchor, the same figures for a frame of plain non-blocking sockets
// connected to the same place and closed once they fail (what the system
// itself costs for so many connects). Flat memory and flat frame times are
// the result wanted; the ratio to the anchor is the client's own cost.
//
// Usage: bench_net_failed_connects [connects=100000] [per-frame=60] >/dev/null
// The figures go to standard error; the client's own lines (two or three for
// each connect) to standard output. Run on two cores at most (taskset -c 0,1
// ...): the network thread is one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "BenchTiming.h"
#include "CCLuaEngine.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"

using namespace engine2d;

namespace {

typedef std::chrono::steady_clock Clock;

const char kScript[] = R"LUA(
failed, sessions = 0, 0
CNetSystem:getInstance():registerScriptSessionHandler(function(session)
    sessions = sessions + 1
    session:registerScriptEventHandler(function(code, ok)
        if code == 1 and not ok then failed = failed + 1 end
    end)
end)
function connectMany(n, host, port)
    local manager = CConnectionManager:getInstance()
    for _ = 1, n do
        local connection = CPacketConnection:new()
        manager:addConnection(connection)
        connection:connect(host, port)
    end
end
)LUA";

// A port on 127.0.0.1 bound by a socket that never listens: connects to it
// are refused, and no other program can take it meanwhile.
uint16_t refusingPort(int* holder)
{
    *holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(*holder, (sockaddr*)&addr, sizeof(addr)) != 0) abort();
    socklen_t len = sizeof(addr);
    getsockname(*holder, (sockaddr*)&addr, &len);
    return ntohs(addr.sin_port);
}

long residentKB()
{
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[(size_t)((v.size() - 1) * p)];
}

lua_State* state()
{
    return CCLuaEngine::defaultEngine()->getLuaState();
}

double global(const char* name)
{
    lua_getglobal(state(), name);
    const double v = lua_tonumber(state(), -1);
    lua_pop(state(), 1);
    return v;
}

// The client's frame: the script's connects, then the pump.
double clientFrame(int n, const char* host, uint16_t port)
{
    const auto t0 = Clock::now();
    lua_State* L = state();
    lua_getglobal(L, "connectMany");
    lua_pushnumber(L, n);
    lua_pushstring(L, host);
    lua_pushnumber(L, port);
    if (lua_pcall(L, 3, 0, 0) != 0) {
        std::fprintf(stderr, "script error: %s\n", lua_tostring(L, -1));
        exit(1);
    }
    CNetSystem::pump();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The anchor's frame: n plain non-blocking connects (none for no address:
// the address does not parse), and the sockets whose connect has failed
// closed, as a hand-written client would.
double plainFrame(int n, bool address, uint16_t port, std::vector<int>& open)
{
    const auto t0 = Clock::now();
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!address) {
        for (int i = 0; i < n; ++i) {
            if (inet_pton(AF_INET, "", &addr.sin_addr) == 1) open.push_back(-1);
        }
    } else {
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        for (int i = 0; i < n; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            if (connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0 || errno == EINPROGRESS) {
                open.push_back(fd);
            } else {
                close(fd);
            }
        }
        std::vector<pollfd> fds;
        for (int fd : open) fds.push_back(pollfd{fd, POLLOUT, 0});
        if (!fds.empty()) poll(fds.data(), fds.size(), 0);
        std::vector<int> still;
        for (const pollfd& p : fds) {
            if (p.revents) {
                close(p.fd);
            } else {
                still.push_back(p.fd);
            }
        }
        open.swap(still);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void run(const char* name, bool address, uint16_t port, long total, int perFrame)
{
    std::fprintf(stderr, "\n%s: %ld connects, %d a frame\n", name, total, perFrame);
    std::fprintf(stderr, "%10s %10s %10s %10s %10s %10s %12s %12s %8s\n", "connects", "RSS MB", "Lua MB", "kept",
                 "frame ms", "p90 ms", "plain ms", "plain p90", "ratio");
    const char* host = address ? "127.0.0.1" : "";
    std::vector<int> open;
    std::vector<double> client, plain;
    const long window = 10000;
    long done = 0;
    while (done < total) {
        client.push_back(clientFrame(perFrame, host, port));
        plain.push_back(plainFrame(perFrame, address, port, open));
        done += perFrame;
        if (done % window < (long)perFrame || done >= total) {
            const double frameMs = percentile(client, 0.5);
            const double plainMs = percentile(plain, 0.5);
            const size_t kept = CNetSystem::getInstance()->sessionCount() +
                                CConnectionManager::getInstance()->connectionCount() +
                                CConnectionGarbageCollector::getInstance()->queuedCount();
            std::fprintf(stderr, "%10ld %10.1f %10.1f %10zu %10.3f %10.3f %12.3f %12.3f %8.2f\n", done,
                         residentKB() / 1024.0, lua_gc(state(), LUA_GCCOUNT, 0) / 1024.0, kept, frameMs,
                         percentile(client, 0.9), plainMs, percentile(plain, 0.9), plainMs > 0 ? frameMs / plainMs : 0.0);
            std::fflush(stderr);
            client.clear();
            plain.clear();
        }
    }
    // The last failures arrive.
    for (int i = 0; i < 200 && global("failed") + (address ? 0 : total) < global("sessions"); ++i) {
        const uint64_t seen = CNetActivity::count();
        CNetSystem::pump();
        CNetActivity::waitPast(seen, 5);
    }
    CNetSystem::pump();
    CNetSystem::pump();
    for (int fd : open) close(fd);
    lua_gc(state(), LUA_GCCOLLECT, 0);
    std::fprintf(stderr, "after the last failure: RSS %.1f MB, %zu sessions, %zu connections held, %.0f sessions made, "
                "%.0f failures reported\n",
                residentKB() / 1024.0, CNetSystem::getInstance()->sessionCount(),
                CConnectionManager::getInstance()->connectionCount() +
                    CConnectionGarbageCollector::getInstance()->queuedCount(),
                global("sessions"), global("failed"));
}

} // namespace

int main(int argc, char** argv)
{
    const long total = argc > 1 ? atol(argv[1]) : 100000;
    const int perFrame = argc > 2 ? atoi(argv[2]) : 60;
    CCScriptEngineManager::sharedManager()->setScriptEngine(CCLuaEngine::defaultEngine());
    if (CCLuaEngine::defaultEngine()->executeString(kScript) != 0) {
        std::fprintf(stderr, "the script did not load\n");
        return 1;
    }
    int holder = -1;
    const uint16_t port = refusingPort(&holder);
    run("refused (event 1, false)", true, port, total, perFrame);
    run("no address (-1 at once)", false, port, total, perFrame);
    close(holder);
    CNetSystem::shutdown();
    return 0;
}
