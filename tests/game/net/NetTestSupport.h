#ifndef TARVEX_TEST_NET_SUPPORT_H
#define TARVEX_TEST_NET_SUPPORT_H

// Shared pieces of the network tests: a script bridge that records what the
// sessions would hand the scripts, a manual clock for the collector's grace
// period, a watchdog, and a fixture that steps the network pump frame by
// frame against a loopback packet peer.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CNetScriptBridge.h"
#include "CPacketConnection.h"
#include "LoopbackPacketPeer.h"
#include "RecordingScriptEngine.h"
#include "WorldPacket.h"

class CConnection;
class CSession;

// A packet of that opcode whose body is those bytes.
WorldPacket makePacket(uint16_t opcode, const std::string& body);

// What a session handed to "the script", in order.
struct NetEvent
{
    enum Kind { kSession, kConnect, kDisconnect, kPacket };
    Kind kind;
    int handler;
    CSession* session;   // kSession
    bool ok;             // kConnect
    uint16_t opcode;     // kPacket
    std::string body;    // kPacket

    // "session", "connect:1", "connect:0", "disconnect", "packet:<opcode>:<body>"
    std::string str() const;
};

class RecordingNetBridge : public CNetScriptBridge
{
public:
    void callSessionHandler(int handler, CSession* session) override;
    void callConnectHandler(int handler, bool ok) override;
    void callDisconnectHandler(int handler) override;
    void callPacketHandler(int handler, WorldPacket* packet) override;
    void objectDestroyed(void* object) override;
    void objectAdopted(void* object) override;
    bool handOverSession(CSession* session) override;

    std::vector<NetEvent> events;
    std::vector<void*> destroyed;
    std::vector<void*> adopted;
    // Runs after each event is recorded: the test acting as a script handler.
    std::function<void(const NetEvent&)> hook;

    std::vector<std::string> strs() const;
    size_t count(NetEvent::Kind kind) const;
    bool wasDestroyed(const void* object) const;
};

// Counts its instances, so a test sees when one is deleted.
class CountedConnection : public CPacketConnection
{
public:
    CountedConnection() { ++s_alive; }
    ~CountedConnection() override { --s_alive; }
    static int s_alive;
};

// The collector's clock, stepped by the test.
class ManualNetClock
{
public:
    explicit ManualNetClock(double start);
    ~ManualNetClock();
    void advance(double seconds) { s_now += seconds; }
    static void advanceBy(double seconds) { s_now += seconds; }
    void set(double seconds) { s_now = seconds; }
    static double now() { return s_now; }

private:
    static double s_now;
};

// Aborts the process when it is not disarmed in time, so a deadlock fails the
// test instead of hanging the run.
class Watchdog
{
public:
    explicit Watchdog(int seconds);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    std::thread m_thread;
};

class NetTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // One frame of networking.
    void pump();
    // Pumps frames until pred holds, waiting for the network thread between
    // frames (never a fixed sleep); false after timeoutMs.
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 120000);
    // A packet connection in the manager, connecting to the peer; the session
    // the session handler received for it goes to *session. The handlers of
    // the session are set (ids 101 packet, 102 event) unless told otherwise.
    // The connection is the one given, or a new CPacketConnection.
    CPacketConnection* connectToPeer(CSession** session = NULL, bool registerHandlers = true,
                                     CPacketConnection* connection = NULL);
public:
    // A port on 127.0.0.1 where nothing listens.
    static uint16_t closedPort();

protected:

    std::unique_ptr<ScopedScriptEngine> m_engine;
    RecordingNetBridge m_bridge;
    std::unique_ptr<ManualNetClock> m_clock;
    std::unique_ptr<LoopbackPacketPeer> m_peer;
};

#endif
