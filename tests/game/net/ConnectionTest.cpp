#include "FaultCaseRun.h"
#include "NetTestSupport.h"
#include "SilentServer.h"
#include "SourceFiles.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <event2/event.h>
#include <event2/event_struct.h>

#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "CPacketConnection.h"
#include "CSession.h"
#include "WorldPacket.h"

namespace {

typedef LoopbackPacketPeer::Frame Frame;

class ConnectionTest : public NetTest
{
protected:
    bool hasEvent(const std::string& s)
    {
        for (const std::string& e : m_bridge.strs())
            if (e == s) return true;
        return false;
    }
    bool connected(CSession* s)
    {
        return s->getConnection() && s->getConnection()->isConnected();
    }
};

TEST_F(ConnectionTest, SessionReachesItsHandlerDuringConnectAndPacketsGoBothWays)
{
    m_peer->setEcho(true);
    CPacketConnection* c = new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(c);
    EXPECT_EQ(0, c->connect("127.0.0.1", m_peer->port()));

    // The handler ran inside connect, before any event.
    ASSERT_EQ((std::vector<std::string>{"session"}), m_bridge.strs());
    EXPECT_EQ(100, m_bridge.events[0].handler);
    CSession* s = m_bridge.events[0].session;
    ASSERT_EQ(c, s->getConnection());
    EXPECT_EQ(s, c->getSession());
    EXPECT_FALSE(c->isConnected());
    s->registerScriptPacketHandler(101);
    s->registerScriptEventHandler(102);

    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    EXPECT_TRUE(hasEvent("connect:1"));

    WorldPacket out = makePacket(0x0102, "abcdef");
    s->sendPacket(&out);
    WorldPacket empty = makePacket(0x00AB, "");
    s->sendPacket(&empty);
    ASSERT_TRUE(m_peer->waitForReceived(2));
    EXPECT_EQ((std::vector<Frame>{Frame{0x0102, "abcdef"}, Frame{0x00AB, ""}}), m_peer->received());

    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 2; }));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "packet:258:abcdef", "packet:171:"}),
              m_bridge.strs());
    EXPECT_EQ(101, m_bridge.events[2].handler);
    EXPECT_EQ(102, m_bridge.events[1].handler);
}

TEST_F(ConnectionTest, AServerThatSpeaksFirstLosesNothing)
{
    std::vector<Frame> greeting;
    for (int i = 0; i < 5; ++i) greeting.push_back(Frame{(uint16_t)(10 + i), "hello" + std::to_string(i)});
    m_peer->setGreeting(greeting);
    CSession* s = NULL;
    connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 5; }));
    std::vector<std::string> packets;
    for (const NetEvent& e : m_bridge.events)
        if (e.kind == NetEvent::kPacket) packets.push_back(e.str());
    EXPECT_EQ((std::vector<std::string>{"packet:10:hello0", "packet:11:hello1", "packet:12:hello2",
                                        "packet:13:hello3", "packet:14:hello4"}),
              packets);
}

TEST_F(ConnectionTest, AtMost29PacketsPerSessionPerFrameInArrivalOrder)
{
    std::vector<Frame> burst;
    std::string raw;
    for (int i = 0; i < 40; ++i)
    {
        burst.push_back(Frame{(uint16_t)i, std::to_string(i)});
        raw += LoopbackPacketPeer::encode(burst.back());
    }
    CSession* s = NULL;
    connectToPeer(&s);
    ASSERT_TRUE(m_peer->waitForConnections(1));
    m_peer->sendRaw(raw);   // one write: the 40 arrive together
    ASSERT_TRUE(pumpUntil([&] { return s->queuedPacketCount() + m_bridge.count(NetEvent::kPacket) == 40; }));
    // Whatever arrived is queued before this frame's delivery; a frame
    // delivers at most 29.
    size_t before = m_bridge.count(NetEvent::kPacket);
    size_t queued = s->queuedPacketCount();
    pump();
    size_t delivered = m_bridge.count(NetEvent::kPacket) - before;
    EXPECT_EQ(std::min<size_t>(29, queued), delivered);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 40; }));
    int expected = 0;
    for (const NetEvent& e : m_bridge.events)
    {
        if (e.kind != NetEvent::kPacket) continue;
        EXPECT_EQ(expected, e.opcode);
        ++expected;
    }
}

TEST_F(ConnectionTest, PacketsQueuedDuringDeliveryComeInTheSameFrameWithinTheCap)
{
    CSession* s = NULL;
    connectToPeer(&s);
    // Packets wait for the session's open event: counted from after it.
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == 1; }));
    for (int i = 0; i < 20; ++i) s->queuePacket(new WorldPacket((uint16_t)i));
    m_bridge.hook = [&](const NetEvent& e) {
        // The network thread framing more while the scripts run.
        if (e.kind == NetEvent::kPacket && e.opcode == 5)
            for (int i = 0; i < 10; ++i) s->queuePacket(new WorldPacket((uint16_t)(100 + i)));
    };
    pump();
    std::vector<int> frame1;
    for (const NetEvent& e : m_bridge.events)
        if (e.kind == NetEvent::kPacket) frame1.push_back(e.opcode);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    for (int i = 0; i < 9; ++i) expected.push_back(100 + i);
    EXPECT_EQ(expected, frame1);
    EXPECT_EQ(1u, s->queuedPacketCount());
    pump();
    ASSERT_EQ(30u, m_bridge.count(NetEvent::kPacket));
    EXPECT_EQ(109, m_bridge.events.back().opcode);
    EXPECT_EQ(0u, s->queuedPacketCount());
    m_bridge.hook = nullptr;
}

TEST_F(ConnectionTest, AFloodIsHeldInTheSocketWhileTheQueueIsFullAndArrivesWholeInOrder)
{
    const int kCount = 3000;
    std::string raw;
    for (int i = 0; i < kCount; ++i) raw += LoopbackPacketPeer::encode(Frame{(uint16_t)i, "1234567"});
    CSession* s = NULL;
    connectToPeer(&s);
    ASSERT_TRUE(m_peer->waitForConnections(1));
    m_peer->sendRaw(raw);
    // No frame runs: the network thread queues until the queue is full, then
    // leaves the rest in the socket. One read frames at most 4096 / 11 more.
    while (s->queuedPacketCount() < CSession::kMaxQueuedPackets)
        ASSERT_TRUE(CNetActivity::waitPast(CNetActivity::count(), 5000)) << s->queuedPacketCount();
    while (CNetActivity::waitPast(CNetActivity::count(), 200)) {}
    EXPECT_LE(s->queuedPacketCount(), CSession::kMaxQueuedPackets + 4096 / 11);
    // Frames back to back while packets wait (no wait for the network then).
    auto all = [&] { return m_bridge.count(NetEvent::kPacket) == (size_t)kCount; };
    while (!all())
        ASSERT_TRUE(pumpUntil([&] { return all() || s->queuedPacketCount() > 0; }));
    int expected = 0;
    for (const NetEvent& e : m_bridge.events)
    {
        if (e.kind == NetEvent::kPacket)
        {
            EXPECT_EQ(expected++, e.opcode);
        }
    }
}

TEST_F(ConnectionTest, FortyQueuedPacketsGo29ThenEleven)
{
    CSession* s = NULL;
    connectToPeer(&s);
    // Packets wait for the session's open event: counted from after it.
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == 1; }));
    for (int i = 0; i < 40; ++i)
    {
        WorldPacket* p = new WorldPacket((uint16_t)i);
        s->queuePacket(p);
    }
    pump();
    EXPECT_EQ(29u, m_bridge.count(NetEvent::kPacket));
    pump();
    EXPECT_EQ(40u, m_bridge.count(NetEvent::kPacket));
}

// A failed connect costs nothing after its failure was reported: nothing
// can reach the connection any more, so it is freed at the end of that
// frame (not after the grace period of a closed one), and its session,
// which has said all it will, goes in the next.
TEST_F(ConnectionTest, RefusedConnectReportsFailureAndIsFreedAtTheEndOfThatFrame)
{
    m_clock->set(1000.0);
    CountedConnection* c = new CountedConnection();
    CConnectionManager::getInstance()->addConnection(c);
    EXPECT_EQ(0, c->connect("127.0.0.1", closedPort()));
    CSession* s = m_bridge.events.back().session;
    s->registerScriptEventHandler(102);
    bool aliveDuringTheEvent = false;
    m_bridge.hook = [&](const NetEvent& e) {
        if (e.kind == NetEvent::kConnect) {
            aliveDuringTheEvent = CountedConnection::s_alive == 1 && s->getConnection() == c;
        }
    };

    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == 1; }));
    EXPECT_EQ("connect:0", m_bridge.events.back().str());
    EXPECT_TRUE(aliveDuringTheEvent);
    // The same pump's last step freed it, whatever the clock says.
    EXPECT_EQ(0, CountedConnection::s_alive);
    EXPECT_FALSE(CConnectionManager::getInstance()->hasConnection(c));
    EXPECT_FALSE(CConnectionGarbageCollector::getInstance()->isQueued(c));
    EXPECT_EQ(NULL, s->getConnection());
    pump();   // the session goes in the pump after the connection
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
    EXPECT_EQ((std::vector<std::string>{"session", "connect:0"}), m_bridge.strs());
}

TEST_F(ConnectionTest, ServerClosePacketsBeforeItComeFirstThenTheDisconnect)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    // 35 messages and the close in one go: more than one frame's worth.
    std::string raw;
    for (int i = 0; i < 35; ++i) raw += LoopbackPacketPeer::encode(Frame{(uint16_t)i, "x"});
    m_peer->sendRaw(raw);
    m_peer->closeClients();
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    std::vector<std::string> ev = m_bridge.strs();
    ASSERT_EQ(2u + 35u + 1u, ev.size());
    EXPECT_EQ("connect:1", ev[1]);
    for (int i = 0; i < 35; ++i) EXPECT_EQ("packet:" + std::to_string(i) + ":x", ev[2 + i]);
    EXPECT_EQ("disconnect", ev.back());
    EXPECT_TRUE(c->isDeleted());
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    EXPECT_TRUE(m_bridge.wasDestroyed(s));
}

TEST_F(ConnectionTest, ScriptDisconnectGivesNoEventAndTheSessionEndsWithTheConnection)
{
    CSession* s = NULL;
    CountedConnection* c = new CountedConnection();
    CConnectionManager::getInstance()->addConnection(c);
    c->connect("127.0.0.1", m_peer->port());
    s = m_bridge.events.back().session;
    s->registerScriptEventHandler(102);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    m_clock->set(2000.0);
    s->disconnect();
    EXPECT_TRUE(c->isDeleted());
    EXPECT_FALSE(c->isConnected());
    ASSERT_TRUE(m_peer->waitForClientsClosed());
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1"}), m_bridge.strs());
    EXPECT_TRUE(CNetSystem::getInstance()->holdsSession(s));
    m_clock->set(2015.0);
    pump();
    EXPECT_EQ(0, CountedConnection::s_alive);
    pump();
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1"}), m_bridge.strs());
}

TEST_F(ConnectionTest, BadLengthFromTheServerClosesTheConnection)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    m_peer->sendRaw(LoopbackPacketPeer::encode(Frame{1, "ok"}) +
                    LoopbackPacketPeer::encodeWithLength(1, 2, "") +
                    LoopbackPacketPeer::encode(Frame{3, "never"}));
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "packet:1:ok", "disconnect"}), m_bridge.strs());
    EXPECT_TRUE(c->isDeleted());
    EXPECT_TRUE(m_peer->waitForClientsClosed());
}

TEST_F(ConnectionTest, OversizedBodyIsRefusedAndTheStreamStaysIntact)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    std::string big(65534, 'b');
    EXPECT_EQ(4, c->outPacket(5, big.size(), big.data()));
    // The line says what became of the packet and what the limit is, as the
    // scripting guide quotes it.
    std::string quoted(65541, 'q');
    testing::internal::CaptureStdout();
    EXPECT_EQ(4, c->outPacket(1, quoted.size(), quoted.data()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "CPacketConnection::outPacket: body of 65541 bytes is too long (opcode 1): "
                             "the packet is dropped; a body holds at most 65533 bytes";
    EXPECT_NE(std::string::npos, out.find(line + "\n")) << out;
    std::string guide = sourceFile("doc/scripting.md");
    for (char& ch : guide) {
        if (ch == '\n') ch = ' ';
    }
    EXPECT_NE(std::string::npos, guide.find("`" + line + "`"));
    WorldPacket p = makePacket(6, big);
    s->sendPacket(&p);   // dropped the same way
    std::string max(65533, 'm');
    EXPECT_EQ(1, c->outPacket(7, max.size(), max.data()));
    EXPECT_EQ(1, c->outPacket(8, 2, "ok"));
    ASSERT_TRUE(m_peer->waitForReceived(2));
    EXPECT_EQ((std::vector<Frame>{Frame{7, max}, Frame{8, "ok"}}), m_peer->received());
}

TEST_F(ConnectionTest, SendingAfterTheServerClosedEndsInTheDisconnectNotTheProcess)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    m_peer->closeClients();
    ASSERT_TRUE(m_peer->waitForClientsClosed());
    // The script has not seen the close yet and keeps sending big packets:
    // the first write draws a reset, the next ones fail on the socket. The
    // close and the failed write come as two events, or, when the network
    // thread sees both at once, as one that carries both.
    std::string body(60000, 'p');
    int sends = 0;
    while (c->pendingEventCount() < 2 && sends < 200)
    {
        uint64_t seen = CNetActivity::count();
        EXPECT_EQ(1, c->outPacket(9, body.size(), body.data()));
        ++sends;
        CNetActivity::waitPast(seen, 20);
    }
    EXPECT_GE(c->pendingEventCount(), 1u) << "the close was not reported";
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "disconnect"}), m_bridge.strs());
    EXPECT_TRUE(c->isDeleted());
    EXPECT_EQ(3, c->outPacket(9, 2, "no"));
}

TEST_F(ConnectionTest, ASecondErrorOnAClosedConnectionIsNotAFailedConnect)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    // A reset, then a write refused on the dead socket, both queued before
    // the frame that replays them.
    c->postEvent(CConnection::kEventError);
    c->postEvent(CConnection::kEventError);
    pump();
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "disconnect"}), m_bridge.strs());
    EXPECT_TRUE(c->isDeleted());
}

TEST_F(ConnectionTest, NothingIsSentBeforeTheConnectCompletes)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    WorldPacket early = makePacket(1, "early");
    s->sendPacket(&early);
    EXPECT_EQ(3, c->outPacket(1, 5, "early"));
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    WorldPacket late = makePacket(2, "late");
    s->sendPacket(&late);
    ASSERT_TRUE(m_peer->waitForReceived(1));
    EXPECT_EQ((std::vector<Frame>{Frame{2, "late"}}), m_peer->received());
}

TEST_F(ConnectionTest, AConnectionOutsideTheManagerDeliversPacketsButNoEvents)
{
    m_peer->setGreeting({Frame{1, "hi"}});
    CPacketConnection* c = new CPacketConnection();
    c->connect("127.0.0.1", m_peer->port());
    CSession* s = m_bridge.events.back().session;
    s->registerScriptPacketHandler(101);
    s->registerScriptEventHandler(102);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 1; }));
    for (int i = 0; i < 3; ++i) pump();
    EXPECT_EQ((std::vector<std::string>{"session", "packet:1:hi"}), m_bridge.strs());
    EXPECT_FALSE(c->isConnected());   // the connect event is never replayed
    EXPECT_LT(0u, c->pendingEventCount());
    delete c;   // not managed, not marked: its owner deletes it
    pump();
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
}

TEST_F(ConnectionTest, ManagerSetHoldsAConnectionOnce)
{
    CConnection* c = new CConnection();
    CConnectionManager* m = CConnectionManager::getInstance();
    m->addConnection(c);
    m->addConnection(c);
    m->removeConnection(c);
    EXPECT_FALSE(m->hasConnection(c));
    m->addConnection(c);
    delete c;   // a destroyed connection leaves the set
    EXPECT_FALSE(m->hasConnection(c));
}

TEST_F(ConnectionTest, APlainConnectionMakesNoSession)
{
    CConnection* c = new CConnection();
    CConnectionManager::getInstance()->addConnection(c);
    EXPECT_EQ(0, c->connect("127.0.0.1", m_peer->port()));
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    EXPECT_TRUE(m_bridge.events.empty());
    EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
    c->disconnect();
}

// A connect refused at once on a fresh connection lets it go: the session
// made for it (handed to the session handler all the same) hears nothing,
// and both are freed by the client without the script's help. A second
// connect on a used connection changes nothing.
TEST_F(ConnectionTest, ConnectRefusesBadAddressesAndASecondUse)
{
    CountedConnection* bad = new CountedConnection();
    CConnectionManager::getInstance()->addConnection(bad);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, bad->connect("not an address", 80));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("CConnection::connect: not an IPv4 address: not an address\n")) << out;
    EXPECT_NE(std::string::npos, out.find("connect ret -1\n")) << out;
    EXPECT_EQ(1u, m_bridge.count(NetEvent::kSession));   // the session is made all the same
    CSession* badSession = m_bridge.events.back().session;
    badSession->registerScriptEventHandler(202);
    EXPECT_TRUE(bad->isDeleted());

    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    EXPECT_EQ(-1, c->connect("127.0.0.1", m_peer->port()));
    EXPECT_EQ(2u, m_bridge.count(NetEvent::kSession));   // no second session
    EXPECT_EQ(s, c->getSession());
    EXPECT_FALSE(c->isDeleted());

    pump();
    EXPECT_EQ(0, CountedConnection::s_alive);
    pump();
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(badSession));
    EXPECT_TRUE(CNetSystem::getInstance()->holdsSession(s));
    for (const NetEvent& e : m_bridge.events) {
        EXPECT_NE(202, e.handler) << "the refused connection's session heard " << e.str();
    }
    c->disconnect();
}

// A connect that does not start changes nothing: the address stays the one
// the connection started with (or none), whatever the refused call named.
TEST_F(ConnectionTest, ARefusedConnectKeepsTheStoredAddress)
{
    const std::string longer = "127.000.000.001.and-a-name-far-longer-than-the-first-one";
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    const std::string peer = "127.0.0.1:" + std::to_string(m_peer->port());
    for (bool connected : {false, true, true}) {
        SCOPED_TRACE(connected ? "connected" : "connecting");
        if (connected) {
            ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
        }
        EXPECT_EQ(-1, c->connect(longer, 9));
        EXPECT_EQ(-1, c->connect("127.0.0.2", (uint16_t)(m_peer->port() + 1)));
        EXPECT_EQ("127.0.0.1", c->getHost());
        EXPECT_EQ(m_peer->port(), c->getPort());
        EXPECT_EQ(peer, c->peerName());
    }

    // Refused before it started (a bad address): nothing stored, and the
    // connection is let go, so a later connect on it is refused too.
    CConnection* plain = new CConnection();
    EXPECT_EQ(-1, plain->connect("not an address", 80));
    EXPECT_EQ("", plain->getHost());
    EXPECT_EQ(0, plain->getPort());
    EXPECT_EQ("", plain->peerName());
    EXPECT_TRUE(plain->isDeleted());
    EXPECT_EQ(-1, plain->connect("127.0.0.1", closedPort()));
    EXPECT_EQ("", plain->getHost());
    EXPECT_EQ(0, plain->getPort());

    CConnection* unused = new CConnection();
    unused->deleteMark();
    EXPECT_EQ(-1, unused->connect("127.0.0.1", 9));
    EXPECT_EQ("", unused->getHost());
    EXPECT_EQ(0, unused->getPort());
}

// The network thread names the peer when it logs a bad frame length while
// the main thread's refused connect names another, longer host: nothing the
// network thread reads is written (the thread-checking build reported the
// race every time here).
TEST_F(ConnectionTest, ARefusedConnectDuringABadLengthTouchesNothingTheNetworkThreadReads)
{
    const std::string longer = "127.000.000.001.and-a-name-far-longer-than-the-first-one";
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    m_peer->sendRaw(LoopbackPacketPeer::encodeWithLength(0, 2, ""));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(-1, c->connect(longer + std::to_string(i), 9));
    }
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    EXPECT_TRUE(c->isDeleted());
    EXPECT_EQ("127.0.0.1", c->getHost());
    EXPECT_EQ("127.0.0.1:" + std::to_string(m_peer->port()), c->peerName());
}

TEST_F(ConnectionTest, HandlersThatReconnectOrCloseOthersNeitherDeadlockNorCrash)
{
    Watchdog watchdog(240);
    // b talks to a second server, which stays up.
    LoopbackPacketPeer other;
    CSession* a = NULL;
    CPacketConnection* ca = connectToPeer(&a);
    CPacketConnection* cb = new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(cb);
    cb->connect("127.0.0.1", other.port());
    CSession* b = m_bridge.events.back().session;
    b->registerScriptEventHandler(102);
    ASSERT_TRUE(pumpUntil([&] { return ca->isConnected() && cb->isConnected(); }));

    CPacketConnection* reconnected = NULL;
    int disconnects = 0;
    m_bridge.hook = [&](const NetEvent& e) {
        if (e.kind != NetEvent::kDisconnect) return;
        ++disconnects;
        if (reconnected) return;
        // What a script does on a drop: close the other one and reconnect.
        CConnectionManager::getInstance()->removeConnection(ca);
        b->disconnect();
        reconnected = new CPacketConnection();
        CConnectionManager::getInstance()->addConnection(reconnected);
        reconnected->connect("127.0.0.1", m_peer->port());
    };
    m_peer->closeClients();
    ASSERT_TRUE(pumpUntil([&] { return reconnected && reconnected->isConnected(); }));
    EXPECT_TRUE(cb->isDeleted());
    EXPECT_EQ(1, disconnects);   // b was closed by the handler: no event for it
}

TEST_F(ConnectionTest, ConnectHandlerMayCloseItsOwnConnection)
{
    Watchdog watchdog(240);
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    m_bridge.hook = [&](const NetEvent& e) {
        if (e.kind == NetEvent::kConnect) s->disconnect();
    };
    ASSERT_TRUE(pumpUntil([&] { return c->isDeleted(); }));
    for (int i = 0; i < 3; ++i) pump();
    EXPECT_EQ(0u, m_bridge.count(NetEvent::kDisconnect));
}

TEST_F(ConnectionTest, SessionHandlersAreReleasedWhenReplacedAndWhenTheSessionGoes)
{
    CSession* s = new CSession(NULL);
    s->registerScriptPacketHandler(11);
    s->registerScriptPacketHandler(12);   // releases 11
    s->registerScriptEventHandler(13);
    s->unregisterScriptEventHandler();    // releases 13
    s->registerScriptEventHandler(14);
    EXPECT_EQ(12, s->getPacketHandler());
    std::vector<long long> released;
    for (const ScriptCall& call : (*m_engine)->callsOf("removeScriptHandler")) released.push_back(call.ints.at(0));
    EXPECT_EQ((std::vector<long long>{11, 13}), released);

    // A session without a connection finishes at its first update.
    CNetSystem::getInstance()->addSession(s);
    EXPECT_TRUE(CNetSystem::getInstance()->holdsSession(s));
    pump();
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    released.clear();
    for (const ScriptCall& call : (*m_engine)->callsOf("removeScriptHandler")) released.push_back(call.ints.at(0));
    EXPECT_EQ((std::vector<long long>{11, 13, 12, 14}), released);
    EXPECT_TRUE(m_bridge.wasDestroyed(s));
}

TEST_F(ConnectionTest, AddingANullSessionCallsTheHandlerWithNil)
{
    CNetSystem::getInstance()->addSession(NULL);
    ASSERT_EQ(1u, m_bridge.events.size());
    EXPECT_EQ(NULL, m_bridge.events[0].session);
    EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
}

TEST_F(ConnectionTest, ASessionMovedOffItsConnectionIsNoLongerFed)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    s->setConnection(NULL);
    EXPECT_EQ(NULL, c->getSession());
    pump();   // the session finishes and is deleted
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    m_peer->send(Frame{1, "to nobody"});
    // The connection frames and drops it; nothing reaches a freed session.
    ASSERT_TRUE(pumpUntil([&] { return c->pendingEventCount() == 0; }));
    c->disconnect();
}

// A script may hand the network system a session it holds already, once
// the session is active and again before the next frame: the end of the
// game still deletes each session once.
TEST_F(ConnectionTest, EndingTheNetworkDeletesASessionAddedTwiceOnce)
{
    CSession* s = NULL;
    connectToPeer(&s);
    pump();   // s is active now
    CNetSystem::getInstance()->addSession(s);
    CNetSystem::getInstance()->addSession(s);
    CNetSystem::shutdown();
    EXPECT_FALSE(CNetSystem::getInstance()->holdsSession(s));
    EXPECT_EQ(1, (int)std::count(m_bridge.destroyed.begin(), m_bridge.destroyed.end(), (void*)s));
}

// A socket on a manager's loop, the other end of the pair in the test's hand:
// the network thread waits on it and signals every byte it reads.
struct LoopSocket
{
    int fds[2] = {-1, -1};
    event ev;
    std::mutex mutex;
    std::condition_variable cond;
    int reads = 0;

    explicit LoopSocket(event_base* base)
    {
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        evutil_make_socket_nonblocking(fds[0]);
        event_assign(&ev, base, fds[0], EV_READ | EV_PERSIST, &LoopSocket::onReadable, this);
        event_add(&ev, NULL);
    }
    ~LoopSocket()
    {
        close(fds[0]);
        close(fds[1]);
    }
    static void onReadable(evutil_socket_t fd, short, void* self)
    {
        LoopSocket* s = static_cast<LoopSocket*>(self);
        char buf[64];
        while (read(fd, buf, sizeof(buf)) > 0) {}
        std::lock_guard<std::mutex> lock(s->mutex);
        ++s->reads;
        s->cond.notify_all();
    }
    // Writes a byte from this thread and waits until the loop has read it.
    bool poke()
    {
        std::unique_lock<std::mutex> lock(mutex);
        int before = reads;
        if (write(fds[1], "x", 1) != 1) return false;
        return cond.wait_for(lock, std::chrono::seconds(60), [&] { return reads > before; });
    }
};

// The network thread waits in the loop rather than polling; stopping the
// manager and destroying it must still wake and join it at once, with
// sockets open on the loop (a hang here is caught by the watchdog).
TEST(ConnectionManagerThread, StopAndDestructionJoinTheThreadWithSocketsOpen)
{
    Watchdog watchdog(240);
    {
        CConnectionManager* manager = new CConnectionManager();
        ASSERT_TRUE(manager->init());
        LoopSocket socket(manager->getEventBase());
        ASSERT_TRUE(socket.poke());
        ASSERT_TRUE(socket.poke()) << "the thread keeps serving the loop";
        manager->stop();
        manager->stop();   // a second stop does nothing
        EXPECT_EQ(2, socket.reads);
        event_del(&socket.ev);
        delete manager;
    }
    {
        // Destroyed while the thread waits on the open socket.
        CConnectionManager* manager = new CConnectionManager();
        ASSERT_TRUE(manager->init());
        LoopSocket socket(manager->getEventBase());
        ASSERT_TRUE(socket.poke());
        delete manager;
        // The loop is gone; its event must not be touched any more.
    }
    {
        // Stopped before the thread has had a chance to enter the loop.
        CConnectionManager* manager = new CConnectionManager();
        ASSERT_TRUE(manager->init());
        delete manager;
    }
}

TEST(NetSystem, HostLookup)
{
    CNetSystem* net = CNetSystem::getInstance();
    EXPECT_STREQ("127.0.0.1", net->gethostbyname("localhost"));
    EXPECT_STREQ("10.1.2.3", net->gethostbyname("10.1.2.3"));
    EXPECT_STREQ("", net->gethostbyname(""));
    EXPECT_STREQ("", net->gethostbyname(NULL));
    EXPECT_EQ("", net->getServerIP());
}

} // namespace

// A server that accepts and closes before sending a byte: the connection was
// made, so its open comes before its close, every time (the socket reports
// both at once when the close is quick).
TEST_F(ConnectionTest, AServerThatClosesAtAcceptGivesTheOpenBeforeTheClose)
{
    m_peer->setCloseAfterGreeting(true);
    for (int i = 0; i < 100; ++i)
    {
        m_bridge.events.clear();
        CSession* s = NULL;
        CPacketConnection* c = connectToPeer(&s);
        (void)c;
        ASSERT_TRUE(s);
        ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1 ||
                                           (m_bridge.count(NetEvent::kConnect) == 1 && !m_bridge.events.back().ok); }));
        EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "disconnect"}), m_bridge.strs()) << "round " << i;
        if (HasFailure()) break;
    }
}

// A connect that is refused, and one that nobody answers (a server whose
// accept queue is full), each end in a failed connect, with the lines the
// README explains: the socket's flags, the error number, the time-out.
TEST_F(ConnectionTest, RefusedAndUnansweredConnectsFailWithTheirLines)
{
    SilentServer silent;
    ASSERT_TRUE(silent.ready());
    CConnection::setConnectTimeout(0.2);
    struct Case {
        uint16_t port;
        const char* lines[2];
    };
    const Case cases[] = {
        {closedPort(), {"onEvent 32\n", "NS[error]got connection error 32[111]\n"}},
        {silent.port(), {"onEvent 66\n", " gave up after 0.2 s\n"}},
    };
    for (const Case& c : cases)
    {
        m_bridge.events.clear();
        testing::internal::CaptureStdout();
        CPacketConnection* conn = new CPacketConnection();
        CConnectionManager::getInstance()->addConnection(conn);
        EXPECT_EQ(0, conn->connect("127.0.0.1", c.port));
        m_bridge.events.back().session->registerScriptEventHandler(102);
        const bool ended = pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == 1; });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended) << c.port;
        EXPECT_EQ((std::vector<std::string>{"session", "connect:0"}), m_bridge.strs());
        for (const char* line : c.lines) EXPECT_NE(std::string::npos, out.find(line)) << out;
        // Let go by the client with that frame (compared, not touched).
        EXPECT_FALSE(CConnectionManager::getInstance()->hasConnection(conn));
        EXPECT_FALSE(CConnectionGarbageCollector::getInstance()->isQueued(conn));
    }
    EXPECT_EQ(CConnection::kDefaultConnectTimeout, 10.0);
    CConnection::setConnectTimeout(0);
    EXPECT_EQ(CConnection::kDefaultConnectTimeout, CConnection::connectTimeout());
}

// A bound longer than a time value holds (a tool asking for no bound at
// all) waits as the longest one does: it does not wrap to a time already
// past, failing every connect on the loop's next turn.
TEST_F(ConnectionTest, AConnectBoundPastWhatATimeHoldsDoesNotFailTheConnectAtOnce)
{
    SilentServer silent;
    ASSERT_TRUE(silent.ready());
    for (double bound : {1e300, (double)INFINITY}) {
        CConnection::setConnectTimeout(bound);
        CPacketConnection* conn = new CPacketConnection();
        CConnectionManager::getInstance()->addConnection(conn);
        ASSERT_EQ(0, conn->connect("127.0.0.1", silent.port())) << bound;
        // Two turns of the loop: a time-out already past fires in the first.
        CConnectionManager::getInstance()->awaitFreedSockets();
        EXPECT_EQ(0u, conn->pendingEventCount()) << bound;
        conn->disconnect();
    }
    pump();
    EXPECT_EQ((std::vector<std::string>{"session", "session"}), m_bridge.strs());
}

// The connect's timer fires on the network thread while the script closes
// its connection on this one, at any point of the connect: closed at once,
// after a frame, after the loop's turn, with a bound that has passed before
// the close or is about to. Nothing is reported for a connection closed
// here, nothing is touched after it went (the sanitizer builds see it), and
// every descriptor comes back.
TEST_F(ConnectionTest, ConnectsClosedByTheScriptAsTheirBoundRunsOutLeaveNothingBehind)
{
    SilentServer silent;
    ASSERT_TRUE(silent.ready());
    Watchdog watchdog(600);
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    struct Case {
        double bound;
        int closeAfter;   // 0 at once, 1 a frame, 2 the loop's two turns
    };
    const Case cases[] = {{1e-6, 0}, {1e-6, 1}, {1e-6, 2}, {0.001, 0}, {0.001, 2}};
    for (const Case& c : cases)
    {
        CConnection::setConnectTimeout(c.bound);
        for (int i = 0; i < 100; ++i)
        {
            CPacketConnection* conn = new CPacketConnection();
            CConnectionManager::getInstance()->addConnection(conn);
            ASSERT_EQ(0, conn->connect("127.0.0.1", silent.port()));
            m_bridge.events.back().session->registerScriptEventHandler(102);
            if (c.closeAfter == 1) pump();
            if (c.closeAfter == 2) CConnectionManager::getInstance()->awaitFreedSockets();
            if (CConnectionManager::getInstance()->hasConnection(conn)) conn->disconnect();
        }
        pump();
    }
    m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
    ASSERT_TRUE(pumpUntil([&] { return CConnectionGarbageCollector::getInstance()->queuedCount() == 0; }));
    // Only a connect failed before the close (the frame between) reports,
    // once.
    size_t failures = 0;
    for (const NetEvent& e : m_bridge.events)
    {
        if (e.kind != NetEvent::kSession)
        {
            EXPECT_EQ("connect:0", e.str());
            ++failures;
        }
    }
    EXPECT_LE(failures, 100u);
    EXPECT_EQ(descriptors, descriptorCount());
}

// Hundreds of connects run out of their bound together: each reports its
// failure once, and all their descriptors and timers go with that frame.
TEST_F(ConnectionTest, HundredsOfConnectsTimingOutTogetherEachFailOnce)
{
    SilentServer silent;
    ASSERT_TRUE(silent.ready());
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    CConnection::setConnectTimeout(0.05);
    const size_t kConnects = 300;
    for (size_t i = 0; i < kConnects; ++i)
    {
        CPacketConnection* conn = new CPacketConnection();
        CConnectionManager::getInstance()->addConnection(conn);
        ASSERT_EQ(0, conn->connect("127.0.0.1", silent.port()));
        m_bridge.events.back().session->registerScriptEventHandler(102);
    }
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == kConnects; }));
    pump();
    EXPECT_EQ(kConnects, m_bridge.count(NetEvent::kConnect));
    for (const NetEvent& e : m_bridge.events)
    {
        if (e.kind == NetEvent::kConnect)
        {
            EXPECT_FALSE(e.ok);
        }
    }
    EXPECT_EQ(0u, CConnectionManager::getInstance()->connectionCount());
    EXPECT_EQ(0u, CConnectionGarbageCollector::getInstance()->queuedCount());
    EXPECT_EQ(descriptors, descriptorCount());
}

// A handler that ends the game (a packet that says "game over", a lost
// connection the game cannot go on without) ends the network's events there:
// nothing more reaches a handler in that frame, of this session or of
// another, though all of it had arrived.
TEST_F(ConnectionTest, NoEventFollowsAHandlerThatEndsTheGame)
{
    m_peer->setGreeting({Frame{7, "a"}, Frame{7, "b"}});
    m_peer->setCloseAfterGreeting(true);
    struct Case {
        const char* endsAt;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"connect:1", {"session", "session", "connect:1"}},
        {"packet:7:a", {"session", "session", "connect:1", "connect:1", "packet:7:a"}},
        {"disconnect",
         {"session", "session", "connect:1", "connect:1", "packet:7:a", "packet:7:b", "disconnect"}},
    };
    for (const Case& c : cases)
    {
        m_bridge.events.clear();
        CSession* s[2] = {NULL, NULL};
        CPacketConnection* conn[2] = {connectToPeer(&s[0]), connectToPeer(&s[1])};
        ASSERT_TRUE(s[0] && s[1]);
        // Everything the servers sent is queued before the frame that hands
        // it over: each connection's open and close, each session's packets.
        Watchdog watchdog(120);
        for (int i = 0; i < 2; ++i)
        {
            for (;;)
            {
                const uint64_t seen = CNetActivity::count();
                if (conn[i]->pendingEventCount() == 2 && s[i]->queuedPacketCount() == 2) break;
                CNetActivity::waitPast(seen, 20);
            }
        }
        m_bridge.hook = [&](const NetEvent& e) {
            if (e.str() == c.endsAt) CNetSystem::setGameOver(true);
        };
        pump();
        pump();
        EXPECT_EQ(c.seen, m_bridge.strs()) << c.endsAt;
        // A new game takes what is left.
        m_bridge.hook = nullptr;
        CNetSystem::setGameOver(false);
        ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 2; }));
        if (HasFailure()) break;
    }
}

// A connect given up at its time-out stays failed: a server that answers
// the client's next try of the handshake just then (before the failure has
// reached the session) opens nothing, neither with bytes nor with a close.
TEST_F(ConnectionTest, AConnectGivenUpStaysFailedWhenTheServerAnswersJustThen)
{
    SilentServer silent;
    ASSERT_TRUE(silent.ready());
    CConnection::setConnectTimeout(0.05);
    CPacketConnection* conn = new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(conn);
    ASSERT_EQ(0, conn->connect("127.0.0.1", silent.port()));
    CSession* s = m_bridge.events.back().session;
    s->registerScriptPacketHandler(101);
    s->registerScriptEventHandler(102);
    {
        Watchdog watchdog(120);
        for (;;)
        {
            const uint64_t seen = CNetActivity::count();
            if (conn->pendingEventCount() > 0) break;
            CNetActivity::waitPast(seen, 20);
        }
    }
    // The time-out is queued, not yet replayed: the server answers now.
    const int fd = silent.acceptNext(30000);
    ASSERT_GE(fd, 0) << "the client's handshake was not tried again";
    const std::string bytes = LoopbackPacketPeer::encode(Frame{7, "late"});
    ASSERT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
    close(fd);
    // What the socket would make of that comes within moments; a late open
    // would be queued behind the time-out, with the packet after it.
    for (int i = 0; i < 100; ++i)
    {
        const uint64_t seen = CNetActivity::count();
        if (s->queuedPacketCount() != 0) break;
        CNetActivity::waitPast(seen, 20);
    }
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) > 0; }));
    for (int i = 0; i < 5; ++i) pump();
    EXPECT_EQ((std::vector<std::string>{"session", "connect:0"}), m_bridge.strs());
    // Let go by the client with the frame of its failure (compared, not
    // touched).
    EXPECT_FALSE(CConnectionManager::getInstance()->hasConnection(conn));
    EXPECT_FALSE(CConnectionGarbageCollector::getInstance()->isQueued(conn));
    CConnection::setConnectTimeout(0);
}

// A connection the script closes itself while its open is on its way (the
// socket connected, the server's first packets arrived, the frame that
// reports them not there yet) reports nothing: no open, and so none of the
// packets that would have followed it.
TEST_F(ConnectionTest, AConnectionClosedBeforeItsOpenWasReportedHandsOverNoPacket)
{
    m_peer->setGreeting({Frame{7, "a"}, Frame{7, "b"}});
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(s);
    {
        Watchdog watchdog(120);
        for (;;)
        {
            const uint64_t seen = CNetActivity::count();
            if (c->pendingEventCount() == 1 && s->queuedPacketCount() == 2) break;
            CNetActivity::waitPast(seen, 20);
        }
    }
    c->disconnect();
    EXPECT_TRUE(c->isDeleted());
    for (int i = 0; i < 3; ++i) pump();
    EXPECT_EQ((std::vector<std::string>{"session"}), m_bridge.strs());
    EXPECT_EQ(0u, s->queuedPacketCount());
}

// Connects to a server that accepts at once and greets, with a bound so
// short that the connect's timer and the open race on the network thread,
// closed by the script at once, after a frame or never: each session hears
// one connect event; one that failed hears nothing after, one that opened
// hears its packets in order and nothing once closed here; every descriptor
// and every unsent byte comes back.
TEST_F(ConnectionTest, ConnectsWhoseBoundRacesTheirOpenReportOneStoryEach)
{
    m_peer->setGreeting({Frame{7, "a"}, Frame{8, "b"}});
    Watchdog watchdog(600);
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    const double bounds[] = {1e-6, 1e-4, 5e-4, 2e-3};
    const int kPerBound = 60;
    int id = 1000;
    std::vector<int> closedHere;
    for (double bound : bounds)
    {
        CConnection::setConnectTimeout(bound);
        for (int i = 0; i < kPerBound; ++i)
        {
            CPacketConnection* conn = new CPacketConnection();
            CConnectionManager::getInstance()->addConnection(conn);
            ASSERT_EQ(0, conn->connect("127.0.0.1", m_peer->port()));
            CSession* s = m_bridge.events.back().session;
            ++id;
            s->registerScriptPacketHandler(id + 100000);
            s->registerScriptEventHandler(id);
            if (i % 3 == 1) pump();
            if (i % 3 != 2)
            {
                if (CConnectionManager::getInstance()->hasConnection(conn) && !conn->isDeleted())
                {
                    conn->disconnect();
                    closedHere.push_back(id);
                }
            }
        }
        pump();
    }
    // Those left open end with the server's close.
    ASSERT_TRUE(pumpUntil([&] { return m_peer->connectionsAccepted() > 0; }));
    for (int i = 0; i < 20; ++i) pump();
    // (Again as the server accepts the last ones.)
    ASSERT_TRUE(pumpUntil([&] {
        m_peer->closeClients();
        return CConnectionManager::getInstance()->connectionCount() == 0;
    }, 30000)) << CConnectionManager::getInstance()->connectionCount() << " left; accepted "
               << m_peer->connectionsAccepted() << ", open at the server " << m_peer->clientsOpen();
    m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
    ASSERT_TRUE(pumpUntil([&] { return CConnectionGarbageCollector::getInstance()->queuedCount() == 0; }));
    // Per session, by its event handler's id.
    std::map<int, std::vector<std::string>> story;
    for (const NetEvent& e : m_bridge.events)
    {
        if (e.kind == NetEvent::kSession) continue;
        const int owner = e.kind == NetEvent::kPacket ? e.handler - 100000 : e.handler;
        story[owner].push_back(e.str());
    }
    for (const auto& entry : story)
    {
        const std::vector<std::string>& s = entry.second;
        ASSERT_FALSE(s.empty());
        EXPECT_TRUE(s[0] == "connect:1" || s[0] == "connect:0") << entry.first << ": " << s[0];
        if (s[0] == "connect:0")
        {
            EXPECT_EQ(1u, s.size()) << entry.first << ": " << s[1];
            continue;
        }
        const bool here = std::find(closedHere.begin(), closedHere.end(), entry.first) != closedHere.end();
        std::vector<std::string> full = {"connect:1", "packet:7:a", "packet:8:b"};
        if (!here)
        {
            full.push_back("disconnect");
            EXPECT_EQ(full, s) << entry.first;
        }
        else
        {
            ASSERT_LE(s.size(), full.size()) << entry.first;
            EXPECT_TRUE(std::equal(s.begin(), s.end(), full.begin())) << entry.first;
        }
    }
    EXPECT_EQ(0u, CConnection::unsentTotal());
    EXPECT_EQ(0u, CConnectionManager::getInstance()->connectionCount());
    EXPECT_EQ(descriptors, descriptorCount());
    CConnection::setConnectTimeout(0);
}
