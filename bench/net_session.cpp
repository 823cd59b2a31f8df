// Game-server packets through the whole client path, against a hand-written
// libevent client in the same process.
//
// One server thread on 127.0.0.1 serves every client. A client asks it for a
// burst ("blast": opcode 100, body = count, body size) or sends any other
// message, which the server echoes back unchanged. The packets the server
// writes carry an int (1234) and a string, padded to the body size asked for.
//
// Three clients, each on its own connection:
//   game     the client's own path: network thread, session queue, network
//            pump, a Lua packet handler that reads the two fields through the
//            packet's methods;
//   raw      one thread, a plain libevent buffered socket, the same 4-byte
//            framing, the two fields read in C++;
//   raw+Lua  raw, plus a call of a Lua function with the two fields of each
//            packet (the handler's work without the packet object).
// The Lua work per packet is the same in game and raw+Lua: add the int and
// the string's length to a sum, count the packet.
//
// For bodies of 11, 256 and 1006 bytes, in rounds that interleave the three
// clients (the order rotates each round): packets per second over a burst,
// with the pump run back to back (no frame pacing, so the 29-packet cap per
// session and frame is the only brake), and round trips (send one packet,
// wait for its echo to reach the handler). Medians over the rounds and over
// all trips; ratios against raw+Lua and raw. Then the CPU path alone, game
// against raw+Lua, with the frames already in memory (no sockets, no
// threads), which shows the per-packet work without the machine's load on
// the extra threads.
//
// Usage: bench_net_session [rounds=5] [scale=1] [trips=200] [only]
//   scale multiplies the burst sizes (200k, 60k and 20k packets); only
//   ("game", "raw" or "raw+Lua") measures that client alone, for profiling.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "CCLuaEngine.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "CPacketFramer.h"
#include "CSession.h"
#include "WorldPacket.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace {

typedef std::chrono::steady_clock Clock;

const uint16_t kBlastOpcode = 100;
const uint16_t kDataOpcode = 7;
const size_t kSizes[] = {11, 256, 1006};
const long kBurst[] = {200000, 60000, 20000};
const int kSizeCount = 3;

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

void putLE32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xff));
}

uint32_t getLE32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// int 1234, then a string field padding the body to `size` bytes.
std::string dataBody(size_t size)
{
    std::string b;
    putLE32(b, 1234);
    size_t text = size - 6;
    b.push_back((char)(text & 0xff));
    b.push_back((char)(text >> 8));
    b += std::string(text, 'x');
    return b;
}

std::string blastRequest(uint32_t count, uint32_t size)
{
    std::string b;
    putLE32(b, count);
    putLE32(b, size);
    return frame(kBlastOpcode, b);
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

// The one server thread: poll() over the listening socket and every client.
class Server
{
public:
    Server()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, (sockaddr*)&addr, sizeof(addr));
        listen(m_listen, 8);
        socklen_t len = sizeof(addr);
        getsockname(m_listen, (sockaddr*)&addr, &len);
        m_port = ntohs(addr.sin_port);
        if (pipe(m_wake) != 0) abort();
        m_thread = std::thread([this] { serve(); });
    }
    ~Server()
    {
        char c = 0;
        if (write(m_wake[1], &c, 1) != 1) abort();
        m_thread.join();
        for (size_t i = 0; i < m_clients.size(); ++i) close(m_clients[i].fd);
        close(m_listen);
        close(m_wake[0]);
        close(m_wake[1]);
    }
    uint16_t port() const { return m_port; }

private:
    struct Client
    {
        int fd;
        std::string in;
    };

    void serve()
    {
        std::vector<char> buf(65536);
        for (;;)
        {
            std::vector<pollfd> fds;
            fds.push_back(pollfd{m_wake[0], POLLIN, 0});
            fds.push_back(pollfd{m_listen, POLLIN, 0});
            for (size_t i = 0; i < m_clients.size(); ++i) fds.push_back(pollfd{m_clients[i].fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN)
            {
                int c = accept(m_listen, NULL, NULL);
                if (c >= 0)
                {
                    int one = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    m_clients.push_back(Client{c, std::string()});
                }
            }
            for (size_t i = 0; i < m_clients.size(); ++i)
            {
                if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Client& client = m_clients[i];
                ssize_t n = read(client.fd, buf.data(), buf.size());
                if (n <= 0)
                {
                    close(client.fd);
                    m_clients.erase(m_clients.begin() + (long)i);
                    break;   // the poll set no longer matches; poll again
                }
                client.in.append(buf.data(), (size_t)n);
                handle(client);
            }
        }
    }

    void handle(Client& client)
    {
        size_t pos = 0;
        std::string out;
        while (client.in.size() - pos >= 4)
        {
            const unsigned char* p = (const unsigned char*)client.in.data() + pos;
            size_t body = (size_t)((p[0] << 8) | p[1]) - 2;
            if (client.in.size() - pos < 4 + body) break;
            uint16_t opcode = (uint16_t)(p[2] | (p[3] << 8));
            if (opcode == kBlastOpcode && body >= 8)
            {
                blast(client.fd, getLE32(p + 4), getLE32(p + 8));
            }
            else
            {
                out.append((const char*)p, 4 + body);
            }
            pos += 4 + body;
        }
        client.in.erase(0, pos);
        if (!out.empty()) writeAll(client.fd, out.data(), out.size());
    }

    static void blast(int fd, uint32_t count, uint32_t size)
    {
        std::string one = frame(kDataOpcode, dataBody(size)), chunk;
        const uint32_t perChunk = std::max<uint32_t>(1, (uint32_t)(65536 / one.size()));
        for (uint32_t i = 0; i < perChunk; ++i) chunk += one;
        for (uint32_t sent = 0; sent < count; sent += perChunk)
        {
            uint32_t now = std::min(perChunk, count - sent);
            if (!writeAll(fd, chunk.data(), now * one.size())) return;
        }
    }

    int m_listen;
    int m_wake[2];
    uint16_t m_port;
    std::vector<Client> m_clients;
    std::thread m_thread;
};

lua_State* L()
{
    return CCLuaEngine::defaultEngine()->getLuaState();
}

void run(const std::string& code)
{
    if (CCLuaEngine::defaultEngine()->executeString(code.c_str()) != 0)
    {
        fprintf(stderr, "script failed: %s\n", code.c_str());
        exit(1);
    }
}

double global(const char* name)
{
    lua_getglobal(L(), name);
    double v = lua_tonumber(L(), -1);
    lua_pop(L(), 1);
    return v;
}

// Calls a global Lua function with number arguments.
void call(const char* name, double a = 0, double b = 0)
{
    lua_getglobal(L(), name);
    lua_pushnumber(L(), a);
    lua_pushnumber(L(), b);
    if (lua_pcall(L(), 2, 0, 0) != 0)
    {
        fprintf(stderr, "%s failed: %s\n", name, lua_tostring(L(), -1));
        exit(1);
    }
}

const char* kSetup =
    "received = 0; sum = 0\n"
    "function gamePacketHandler(p)\n"
    "  local n = p:ReadInt(); local text = p:ReadString()\n"
    "  sum = sum + n + #text; received = received + 1\n"
    "end\n"
    "CNetSystem:getInstance():registerScriptSessionHandler(function(s)\n"
    "  session = s\n"
    "  s:registerScriptEventHandler(function(code, ok) if code == 1 then connected = ok end end)\n"
    "  s:registerScriptPacketHandler(gamePacketHandler)\n"
    "end)\n"
    "function rawHandler(n, text)\n"
    "  sum = sum + n + #text; received = received + 1\n"
    "end\n"
    "function gameBlast(count, size)\n"
    "  local p = WorldPacket(100); p:WriteUInt(count); p:WriteUInt(size); session:sendPacket(p)\n"
    "end\n"
    "echoPackets = {}\n"
    "function makeEcho(size)\n"
    "  local p = WorldPacket(7); p:WriteInt(1234); p:WriteString(string.rep('x', size - 6))\n"
    "  echoPackets[size] = p\n"
    "end\n"
    "function gameEcho(size) session:sendPacket(echoPackets[size]) end\n";

class Client
{
public:
    virtual ~Client() {}
    virtual const char* name() const = 0;
    // Asks for `count` packets of `size` bytes and waits until all arrived.
    virtual void burst(long count, size_t size) = 0;
    // Sends one packet of `size` bytes and waits for its echo.
    virtual void roundTrip(size_t size) = 0;
};

class GameClient : public Client
{
public:
    explicit GameClient(uint16_t port)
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
        for (int i = 0; i < kSizeCount; ++i) call("makeEcho", (double)kSizes[i]);
    }
    ~GameClient() { run("session:disconnect()"); }
    const char* name() const override { return "game"; }
    void burst(long count, size_t size) override
    {
        double target = global("received") + (double)count;
        call("gameBlast", (double)count, (double)size);
        while (global("received") < target) CNetSystem::pump();
    }
    void roundTrip(size_t size) override
    {
        double target = global("received") + 1;
        call("gameEcho", (double)size);
        while (global("received") < target) CNetSystem::pump();
    }
};

// A single-thread libevent client with the same framing.
class RawClient : public Client
{
public:
    RawClient(uint16_t port, bool withLua)
        : m_withLua(withLua), m_received(0), m_sum(0)
    {
        m_base = event_base_new();
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) abort();
        evutil_make_socket_nonblocking(fd);
        m_bev = bufferevent_socket_new(m_base, fd, BEV_OPT_CLOSE_ON_FREE);
        bufferevent_setcb(m_bev, &RawClient::readCallback, NULL, NULL, this);
        bufferevent_enable(m_bev, EV_READ | EV_WRITE);
        lua_getglobal(L(), "rawHandler");
        m_handlerRef = luaL_ref(L(), LUA_REGISTRYINDEX);
        for (int i = 0; i < kSizeCount; ++i) m_echo[i] = frame(kDataOpcode, dataBody(kSizes[i]));
    }
    ~RawClient()
    {
        bufferevent_free(m_bev);
        event_base_free(m_base);
        luaL_unref(L(), LUA_REGISTRYINDEX, m_handlerRef);
    }
    const char* name() const override { return m_withLua ? "raw+Lua" : "raw"; }
    void burst(long count, size_t size) override
    {
        long target = m_received + count;
        std::string request = blastRequest((uint32_t)count, (uint32_t)size);
        bufferevent_write(m_bev, request.data(), request.size());
        while (m_received < target) event_base_loop(m_base, EVLOOP_ONCE);
    }
    void roundTrip(size_t size) override
    {
        long target = m_received + 1;
        const std::string& echo = m_echo[std::find(kSizes, kSizes + kSizeCount, size) - kSizes];
        bufferevent_write(m_bev, echo.data(), echo.size());
        while (m_received < target) event_base_loop(m_base, EVLOOP_ONCE);
    }
    long long sum() const { return m_sum; }

    // Frames and handles every whole message in input.
    void frameAll(evbuffer* input)
    {
        RawClient* self = this;
        for (;;)
        {
            size_t have = evbuffer_get_length(input);
            if (have < 4) return;
            unsigned char header[4];
            evbuffer_copyout(input, header, 4);
            size_t body = (size_t)((header[0] << 8) | header[1]) - 2;
            if (have < 4 + body) return;
            const unsigned char* p = evbuffer_pullup(input, (ev_ssize_t)(4 + body)) + 4;
            int32_t n = 0;
            const char* text = "";
            size_t textLength = 0;
            if (body >= 6)
            {
                n = (int32_t)getLE32(p);
                size_t field = (size_t)(p[4] | (p[5] << 8));
                if (field <= body - 6)
                {
                    text = (const char*)p + 6;
                    textLength = field;
                }
            }
            if (self->m_withLua)
            {
                lua_State* state = L();
                lua_rawgeti(state, LUA_REGISTRYINDEX, self->m_handlerRef);
                lua_pushinteger(state, n);
                lua_pushlstring(state, text, textLength);
                if (lua_pcall(state, 2, 0, 0) != 0) lua_pop(state, 1);
            }
            else
            {
                self->m_sum += n + (long long)textLength;
            }
            ++self->m_received;
            evbuffer_drain(input, 4 + body);
        }
    }

private:
    static void readCallback(bufferevent* bev, void* ctx)
    {
        static_cast<RawClient*>(ctx)->frameAll(bufferevent_get_input(bev));
    }

    bool m_withLua;
    long m_received;
    long long m_sum;
    event_base* m_base;
    bufferevent* m_bev;
    int m_handlerRef;
    std::string m_echo[kSizeCount];
};

// The CPU path alone, frames already in memory: no sockets, no threads.
evbuffer* framesInMemory(size_t size, long count)
{
    std::string one = frame(kDataOpcode, dataBody(size));
    evbuffer* input = evbuffer_new();
    for (long i = 0; i < count; ++i) evbuffer_add(input, one.data(), one.size());
    return input;
}

// The game's: the framer fills pooled packets a read's worth (4 KB, what
// libevent reads at once) at a time and hands them to a session, whose
// updates deliver them to the Lua handler.
double cpuGame(size_t size, long count)
{
    evbuffer* input = framesInMemory(size, count);
    CSession session(NULL);
    lua_getglobal(L(), "gamePacketHandler");
    session.registerScriptPacketHandler(toluafix_ref_function(L(), -1, 0));
    lua_pop(L(), 1);
    CPacketFramer framer;
    std::vector<WorldPacket*> batch, spare;
    Clock::time_point start = Clock::now();
    for (;;)
    {
        size_t before = evbuffer_get_length(input);
        WorldPacket* packet = NULL;
        while (before - evbuffer_get_length(input) < 4096 &&
               framer.next(input, &packet, &spare) == CPacketFramer::kPacket)
            batch.push_back(packet);
        if (batch.empty()) break;
        session.queuePackets(batch, spare);
        while (session.queuedPacketCount() > 0) session.update();
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; i < spare.size(); ++i) delete spare[i];
    evbuffer_free(input);
    return count / secs;
}

// raw+Lua's: its framing and Lua call over the same bytes.
double cpuRaw(RawClient& client, size_t size, long count)
{
    evbuffer* input = framesInMemory(size, count);
    Clock::time_point start = Clock::now();
    client.frameAll(input);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    evbuffer_free(input);
    return count / secs;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double scale = argc > 2 ? std::max(0.001, atof(argv[2])) : 1.0;
    const int trips = argc > 3 ? std::max(1, atoi(argv[3])) : 200;
    const std::string only = argc > 4 ? argv[4] : "";

    CCScriptEngineManager::sharedManager()->setScriptEngine(CCLuaEngine::defaultEngine());
    // The network's own stdout lines (connect, events) are few; they stay.
    run(kSetup);

    Server server;
    GameClient game(server.port());
    RawClient raw(server.port(), false);
    RawClient rawLua(server.port(), true);
    Client* clients[3] = {&game, &raw, &rawLua};

    // [size][client] -> packets per second of each round / round trips in ms.
    std::vector<double> rate[kSizeCount][3];
    std::vector<double> trip[kSizeCount][3];
    // [size][game, raw+Lua]: the CPU path alone.
    std::vector<double> cpu[kSizeCount][2];

    // Warm-up: every path once, so no first-use cost lands in a round.
    for (int s = 0; s < kSizeCount; ++s)
        for (int c = 0; c < 3; ++c)
        {
            clients[c]->burst(100, kSizes[s]);
            clients[c]->roundTrip(kSizes[s]);
        }

    for (int r = 0; r < rounds; ++r)
    {
        for (int s = 0; s < kSizeCount; ++s)
        {
            const long count = std::max(100L, (long)(kBurst[s] * scale));
            for (int k = 0; k < 3; ++k)
            {
                const int c = (k + r) % 3;
                if (!only.empty() && only != clients[c]->name()) continue;
                Clock::time_point start = Clock::now();
                clients[c]->burst(count, kSizes[s]);
                double secs = std::chrono::duration<double>(Clock::now() - start).count();
                rate[s][c].push_back(count / secs);
            }
            const long cpuCount = std::max(100L, (long)(kBurst[s] * scale / 4));
            for (int k = 0; k < 2; ++k)
            {
                if ((k + r) % 2 == 0)
                    cpu[s][0].push_back(cpuGame(kSizes[s], cpuCount));
                else
                    cpu[s][1].push_back(cpuRaw(rawLua, kSizes[s], cpuCount));
            }
            for (int k = 0; k < 3; ++k)
            {
                const int c = (k + r) % 3;
                if (!only.empty() && only != clients[c]->name()) continue;
                for (int t = 0; t < trips; ++t)
                {
                    Clock::time_point start = Clock::now();
                    clients[c]->roundTrip(kSizes[s]);
                    trip[s][c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            }
        }
        fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
    }

    printf("\n%d rounds, bursts x%.3g, %d round trips per client, size and round\n", rounds, scale, trips);
    printf("%-6s | %12s %12s %12s | %9s %9s | %9s %9s %9s | %9s\n", "body", "game pk/s", "raw pk/s",
           "raw+Lua pk/s", "game/raw+Lua", "game/raw", "rt game", "rt raw", "rt raw+Lua", "rt game/raw+Lua");
    for (int s = 0; s < kSizeCount; ++s)
    {
        double g = median(rate[s][0]), rw = median(rate[s][1]), rl = median(rate[s][2]);
        double tg = median(trip[s][0]), tr = median(trip[s][1]), tl = median(trip[s][2]);
        printf("%-6zu | %12.0f %12.0f %12.0f | %11.3fx %8.3fx | %7.3fms %7.3fms %7.3fms | %14.2fx\n", kSizes[s], g,
               rw, rl, g / rl, g / rw, tg, tr, tl, tg / tl);
    }
    printf("\nCPU path alone (frames already in memory, one thread)\n");
    printf("%-6s | %12s %12s | %9s\n", "body", "game pk/s", "raw+Lua pk/s", "game/raw+Lua");
    for (int s = 0; s < kSizeCount; ++s)
    {
        double g = median(cpu[s][0]), rl = median(cpu[s][1]);
        printf("%-6zu | %12.0f %12.0f | %11.3fx\n", kSizes[s], g, rl, g / rl);
    }
    printf("(check: raw sum %lld)\n", raw.sum());
    return 0;
}
