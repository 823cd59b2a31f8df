/*
 * Gives the networking tests a recording bridge, a clock set by hand, a time limit and a fixture
 * that steps frames. What the network system reports to scripts arrives at the bridge's call
 * methods, which turn it into events that a test reads back as a list, as strings or by count. The
 * fixture installs bridge and clock in process-wide slots, so set-up and tear-down must run as a
 * pair. In between, a test opens a connection to the loopback peer and pumps until a condition
 * holds, since events from the network thread come through as frames are pumped.
 */
#include "NetTestSupport.h"

#include "SilentServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CConnection.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "CPacketConnection.h"
#include "CSession.h"
#include "WorldPacket.h"

WorldPacket makePacket(uint16_t opcode, const std::string& body)
{
    WorldPacket p(opcode);
    p.append(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return p;
}

// A short text form for comparing whole sequences: opcode 0x0102 with body "ping" gives
// "packet:258:ping", the opcode in decimal. Handler ids and session pointers are left out.
std::string NetEvent::str() const
{
    switch (kind)
    {
    case kSession:
        return "session";
    case kConnect:
        return ok ? "connect:1" : "connect:0";
    case kDisconnect:
        return "disconnect";
    case kPacket:
        return "packet:" + std::to_string(opcode) + ":" + body;
    }
    return "?";
}

void RecordingNetBridge::callSessionHandler(int handler, CSession* session)
{
    // Stored first, so the hook already finds the event in the list. The hook gets the local e,
    // which stays valid even if the hook sets off more events and the vector reallocates.
    NetEvent e{NetEvent::kSession, handler, session, false, 0, std::string()};
    events.push_back(e);
    if (hook) hook(e);
}

void RecordingNetBridge::callConnectHandler(int handler, bool ok)
{
    NetEvent e{NetEvent::kConnect, handler, NULL, ok, 0, std::string()};
    events.push_back(e);
    if (hook) hook(e);
}

void RecordingNetBridge::callDisconnectHandler(int handler)
{
    NetEvent e{NetEvent::kDisconnect, handler, NULL, false, 0, std::string()};
    events.push_back(e);
    if (hook) hook(e);
}

void RecordingNetBridge::callPacketHandler(int handler, WorldPacket* packet)
{
    // The body is copied with its size, so zero bytes survive and the event does not depend on the
    // packet afterwards.
    NetEvent e{NetEvent::kPacket, handler, NULL, false, packet->GetOpcode(),
               std::string(reinterpret_cast<const char*>(packet->contents()), packet->size())};
    events.push_back(e);
    if (hook) hook(e);
}

void RecordingNetBridge::objectDestroyed(void* object)
{
    destroyed.push_back(object);
}

void RecordingNetBridge::objectAdopted(void* object)
{
    adopted.push_back(object);
}

bool RecordingNetBridge::handOverSession(CSession* session)
{
    (void)session;
    // No script holds anything here: the network system deletes it.
    return false;
}

std::vector<std::string> RecordingNetBridge::strs() const
{
    std::vector<std::string> out;
    for (const NetEvent& e : events) out.push_back(e.str());
    return out;
}

size_t RecordingNetBridge::count(NetEvent::Kind kind) const
{
    size_t n = 0;
    for (const NetEvent& e : events) n += e.kind == kind;
    return n;
}

// Compares addresses only and never follows them, as the objects are gone. An address reused by a
// later object still counts as destroyed.
bool RecordingNetBridge::wasDestroyed(const void* object) const
{
    for (void* p : destroyed)
        if (p == object) return true;
    return false;
}

int CountedConnection::s_alive = 0;
double ManualNetClock::s_now = 0;

ManualNetClock::ManualNetClock(double start)
{
    s_now = start;
    CConnectionGarbageCollector::setClock(&ManualNetClock::now);
}

ManualNetClock::~ManualNetClock()
{
    CConnectionGarbageCollector::setClock(NULL);
}

Watchdog::Watchdog(int seconds)
{
    m_thread = std::thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers a test that finishes before this thread begins to wait, when
        // the notification alone would be missed.
        if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
        {
            fprintf(stderr, "Watchdog: the test did not finish in %d s (deadlock?)\n", seconds);
            abort();
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // The lock must be released before the join: the waiting thread needs the mutex to wake
        // and return.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_cond.notify_all();
    m_thread.join();
}

void NetTest::SetUp()
{
    m_engine.reset(new ScopedScriptEngine());
    // A game that an earlier test of the process ended is not this one's.
    CNetSystem::setGameOver(false);
    CNetScriptBridge::set(&m_bridge);
    m_clock.reset(new ManualNetClock(1000.0));
    m_peer.reset(new LoopbackPacketPeer());
    CNetSystem::getInstance()->registerScriptSessionHandler(100);
}

void NetTest::TearDown()
{
    // Leave nothing for a later test in the same process: close what is
    // still open, then let the grace period pass.
    CNetSystem::getInstance()->unregisterScriptSessionHandler();
    // The test body has returned, so a hook that captured its locals must not run during the
    // pumping below.
    m_bridge.hook = nullptr;
    m_peer.reset();
    pumpUntil([this] {
        // Advanced on every round, so a connection queued late also outlives its grace period. The
        // clock must therefore be reset only after this loop.
        m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
        return CNetSystem::getInstance()->sessionCount() == 0 &&
               CConnectionGarbageCollector::getInstance()->queuedCount() == 0;
    }, 2000);
    m_clock.reset();
    // A test that shortened the connect's time-out and failed before it put
    // it back leaves the default to the next one.
    CConnection::setConnectTimeout(0);
    CNetScriptBridge::set(NULL);
    m_engine.reset();
}

void NetTest::pump()
{
    CNetSystem::pump();
}

bool NetTest::pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        // Read before the pump, so that activity arriving during the pump or the predicate ends
        // the wait below at once.
        uint64_t seen = CNetActivity::count();
        pump();
        if (pred()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Wait for the network thread to hand something over; a short cap
        // also covers conditions that depend on another thread (the peer).
        CNetActivity::waitPast(seen, 20);
    }
}

CPacketConnection* NetTest::connectToPeer(CSession** session, bool registerHandlers, CPacketConnection* connection)
{
    CPacketConnection* c = connection ? connection : new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(c);
    size_t before = m_bridge.events.size();
    c->connect("127.0.0.1", m_peer->port());
    CSession* s = NULL;
    // No frame is pumped here: the session is found only if connect() reports it before returning,
    // otherwise s stays NULL. The connection itself may still be pending, so callers pump until
    // isConnected().
    for (size_t i = before; i < m_bridge.events.size(); ++i)
        if (m_bridge.events[i].kind == NetEvent::kSession) s = m_bridge.events[i].session;
    if (s && registerHandlers)
    {
        s->registerScriptPacketHandler(101);
        s->registerScriptEventHandler(102);
    }
    if (session) *session = s;
    return c;
}

uint16_t NetTest::closedPort()
{
    return refusingPort();
}
