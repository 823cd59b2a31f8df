// The quiet edges of a game server: one that shuts only its sending side and
// still reads, one that never reads, a connection that breaks while its last
// packets are still being handed over, and a client with no descriptor left.

#include "FaultCaseRun.h"
#include "HelperRun.h"
#include "NetTestSupport.h"
#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_struct.h>
#include <event2/event.h>

#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetSystem.h"
#include "CPacketFramer.h"
#include "CPacketConnection.h"
#include "CSession.h"
#include "WorldPacket.h"

namespace {

typedef LoopbackPacketPeer::Frame Frame;

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Sets an environment variable for its lifetime.
class ScopedSetting
{
public:
    ScopedSetting(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~ScopedSetting() { unsetenv(m_name); }

private:
    const char* m_name;
};

class SocketProbe;
class RawListener;

class PeerEdgeTest : public NetTest
{
protected:
    void closeWithBytesKept(RawListener& listener, SocketProbe** probe, int* server);
};

// A script that closes its session from a packet handler while a flood
// has filled the queue (so the socket stopped reading) and its last bytes
// are still waiting for a server that does not read: the socket is kept
// only for those bytes. Taking the rest of the queue must not turn its
// reading back on: nobody frames what it would read, and a flooding server
// would have the client hold all of it until the socket goes.
TEST_F(PeerEdgeTest, ASocketClosedWithBytesToSendReadsNoMoreWhenTheFullQueueIsTaken)
{
    const int kCount = 3000;
    std::string raw;
    for (int i = 0; i < kCount; ++i) raw += LoopbackPacketPeer::encode(Frame{(uint16_t)i, "1234567"});
    // Room for more than the system's buffers can take.
    ScopedSetting bound("TARVEX_NET_MAX_UNSENT_BYTES", "67108864");
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    m_peer->setStalled(true);
    m_peer->sendRaw(raw);
    while (s->queuedPacketCount() < CSession::kMaxQueuedPackets)
        ASSERT_TRUE(CNetActivity::waitPast(CNetActivity::count(), 5000)) << s->queuedPacketCount();
    // More than the system's buffers take from a server that does not read:
    // the rest waits in the socket.
    const WorldPacket big = makePacket(9, std::string(60000, 'b'));
    bool closed = false;
    m_bridge.hook = [&](const NetEvent& e) {
        if (e.kind != NetEvent::kPacket || closed) return;
        closed = true;
        for (int i = 0; i < 700; ++i) s->sendPacket(&big);
        s->disconnect();
    };
    ASSERT_TRUE(pumpUntil([&] { return closed && s->queuedPacketCount() == 0; }));
    m_bridge.hook = nullptr;
    EXPECT_TRUE(c->isDeleted());
    // Still held for what it has to send.
    ASSERT_GT(CConnection::unsentTotal(), 0u);
    EXPECT_FALSE(c->isReading());
    pump();
    EXPECT_FALSE(c->isReading());
    EXPECT_EQ(0u, m_bridge.count(NetEvent::kDisconnect));
}

// A server sends five packets and shuts its sending side, still reading:
// the handlers' five replies reach it, the session keeps its connection
// until its close event (which comes after the packets), and the server then
// sees this side's close too. Three times, as the fault showed every time.
TEST_F(PeerEdgeTest, AServerThatShutItsSendingSideGetsTheRepliesItsPacketsAskedFor)
{
    std::vector<Frame> five;
    for (int i = 1; i <= 5; ++i) five.push_back(Frame{7, std::to_string(i)});
    m_peer->setGreeting(five);
    m_peer->setHalfCloseAfterGreeting(true);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_bridge.events.clear();
        CSession* s = NULL;
        CPacketConnection* c = connectToPeer(&s);
        ASSERT_TRUE(s);
        int packetsWithTheirConnection = 0;
        bool connectionAtTheClose = true;
        m_bridge.hook = [&](const NetEvent& e) {
            if (e.kind == NetEvent::kPacket) {
                packetsWithTheirConnection += s->getConnection() == c && c->isConnected();
                WorldPacket reply = makePacket(8, "re:" + e.body);
                s->sendPacket(&reply);
            } else if (e.kind == NetEvent::kDisconnect) {
                connectionAtTheClose = s->getConnection() != NULL;
            }
        };
        ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
        m_bridge.hook = nullptr;
        EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "packet:7:1", "packet:7:2", "packet:7:3",
                                            "packet:7:4", "packet:7:5", "disconnect"}),
                  m_bridge.strs());
        EXPECT_EQ(5, packetsWithTheirConnection);
        EXPECT_FALSE(connectionAtTheClose);
        ASSERT_TRUE(m_peer->waitForReceived(5u * (round + 1)));
        std::vector<Frame> got = m_peer->received();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ((Frame{8, "re:" + std::to_string(i + 1)}), got[round * 5 + i]);
        }
        EXPECT_TRUE(m_peer->waitForClientsClosed());
    }
}

// A server that never reads: the socket's buffers fill, then what the
// client holds grows to the bound, and the next message past it ends the
// connection with a line and the session's close event, never more memory.
TEST_F(PeerEdgeTest, AServerThatNeverReadsIsClosedAtTheBoundOnUnsentBytes)
{
    ScopedSetting bound("TARVEX_NET_MAX_UNSENT_BYTES", "200000");
    m_peer->setStalled(true);
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    const std::string body(60000, 'n');
    testing::internal::CaptureStdout();
    int result = 1;
    int sent = 0;
    // The system's socket buffers take some megabytes first (a few dozen at
    // most on any configuration).
    while (result == 1 && sent < 20000) {
        result = c->outPacket(9, body.size(), body.data());
        sent += result == 1;
    }
    EXPECT_EQ(4, c->outPacket(9, body.size(), body.data()));   // refused from then on, without a line
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    const std::string out = testing::internal::GetCapturedStdout();
    // Closed as a broken connection is: its close event, nothing sent after.
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "disconnect"}), m_bridge.strs());
    EXPECT_EQ(3, c->outPacket(9, body.size(), body.data()));
    ASSERT_EQ(4, result) << "the bound was never reached after " << sent << " packets";
    const std::string peer = "127.0.0.1:" + std::to_string(m_peer->port());
    EXPECT_EQ(1u, occurrences(out, "NS[error]" + peer + " has not taken ")) << out;
    EXPECT_NE(std::string::npos,
              out.find(" would pass the bound of 200000 unsent bytes (TARVEX_NET_MAX_UNSENT_BYTES): the connection "
                       "closes\n"))
        << out;
}

// The unsent bytes of all connections together are bounded too: with a
// generous bound per connection, one connection to a server that never reads
// fills its output up to just under the total, and the first message of a
// second one, which would pass the total, is not sent and closes that second
// connection with the line naming the total's setting; the first stays open.
// What the sockets took off the total and what went with them brings it
// back to nothing once both are gone.
TEST_F(PeerEdgeTest, TheConnectionThatWouldPassTheBoundOnAllUnsentBytesCloses)
{
    const uint64_t kTotal = 400000;
    ScopedSetting own("TARVEX_NET_MAX_UNSENT_BYTES", "104857600");
    ScopedSetting total("TARVEX_NET_MAX_UNSENT_TOTAL_BYTES", std::to_string(kTotal).c_str());
    ASSERT_EQ(0u, CConnection::unsentTotal());
    m_peer->setStalled(true);
    CPacketConnection* first = connectToPeer();
    CPacketConnection* second = connectToPeer();
    ASSERT_TRUE(pumpUntil([&] { return first->isConnected() && second->isConnected(); }));
    const std::string body(60000, 'n');
    const uint64_t message = CPacketFramer::kHeaderSize + body.size();
    // The system's socket buffers take some megabytes before anything waits,
    // and the network thread keeps moving bytes into them meanwhile: the
    // first is filled up to just under the total, then the second tries one
    // message; while the first's bytes were still draining it fits (and is
    // sent), until the buffers are full and it is refused.
    int sent = 0;
    int refused = 1;
    std::string out;
    while (refused == 1 && sent < 20000) {
        while (CConnection::unsentTotal() + message <= kTotal && sent < 20000) {
            ASSERT_EQ(1, first->outPacket(9, body.size(), body.data())) << "after " << sent << " packets";
            ++sent;
        }
        testing::internal::CaptureStdout();
        refused = second->outPacket(9, body.size(), body.data());
        out = testing::internal::GetCapturedStdout();
    }
    ASSERT_EQ(4, refused) << "the second was never refused after " << sent << " packets";
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
    EXPECT_TRUE(second->isDeleted());
    EXPECT_FALSE(first->isDeleted());
    EXPECT_TRUE(first->isConnected());
    const std::string peer = "127.0.0.1:" + std::to_string(m_peer->port());
    EXPECT_EQ(1u, occurrences(out, "NS[error]" + peer + " has not taken ")) << out;
    EXPECT_EQ(1u, occurrences(out, " bytes sent to it; a message of " + std::to_string(message) +
                                       " more would pass the bound of " + std::to_string(kTotal) +
                                       " unsent bytes of all connections together (TARVEX_NET_MAX_UNSENT_TOTAL_BYTES; "))
        << out;
    EXPECT_EQ(0u, occurrences(out, "(TARVEX_NET_MAX_UNSENT_BYTES)")) << out;
    first->disconnect();
    m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
    ASSERT_TRUE(pumpUntil([&] { return CConnectionGarbageCollector::getInstance()->queuedCount() == 0; }));
    EXPECT_EQ(0u, CConnection::unsentTotal());
}

// The bound counts whole messages, header included, and a message that
// brings the bytes waiting to exactly the bound still goes: on a fresh
// connection (nothing waiting yet) a message of the bound's size is sent and
// arrives, one a byte longer is refused and ends the connection.
TEST_F(PeerEdgeTest, AMessageOfExactlyTheBoundIsSentAndOneByteLongerIsNot)
{
    const std::string body(1000, 'b');
    const std::string exact = std::to_string(CPacketFramer::kHeaderSize + body.size());
    const std::string under = std::to_string(CPacketFramer::kHeaderSize + body.size() - 1);
    const struct
    {
        std::string bound;
        bool sent;
    } cases[] = {{exact, true}, {under, false}};
    size_t arrived = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE("bound " + k.bound);
        ScopedSetting bound("TARVEX_NET_MAX_UNSENT_BYTES", k.bound.c_str());
        m_bridge.events.clear();
        CSession* s = NULL;
        CPacketConnection* c = connectToPeer(&s);
        ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
        testing::internal::CaptureStdout();
        const int result = c->outPacket(9, body.size(), body.data());
        if (k.sent) {
            EXPECT_EQ(1, result);
            ++arrived;
            EXPECT_TRUE(m_peer->waitForReceived(arrived));
            c->disconnect();
        } else {
            EXPECT_EQ(4, result);
            EXPECT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kDisconnect) == 1; }));
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(!k.sent, out.find(" would pass the bound of " + k.bound + " unsent bytes") != std::string::npos)
            << out;
        EXPECT_EQ(arrived, m_peer->received().size());
    }
    ASSERT_EQ(1u, arrived);
    EXPECT_EQ((Frame{9, body}), m_peer->received()[0]);
}

// A connection that broke while the packets before it are still being
// handed over: what the handlers send meanwhile cannot go, and each such
// packet is named on the standard output; once the close is reported the
// session drops sends without a word, as the guide says.
TEST_F(PeerEdgeTest, PacketsSentAfterTheConnectionBrokeAreReportedUntilTheCloseIs)
{
    CSession* s = NULL;
    CPacketConnection* c = connectToPeer(&s);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kConnect) == 1; }));
    for (int i = 0; i < 3; ++i) s->queuePacket(new WorldPacket((uint16_t)(20 + i)));
    // A reset, replayed in the same frame as the packets that came before it.
    c->postEvent(CConnection::kEventError);
    m_bridge.hook = [&](const NetEvent& e) {
        if (e.kind == NetEvent::kPacket || e.kind == NetEvent::kDisconnect) {
            WorldPacket reply = makePacket(30, "ok");
            s->sendPacket(&reply);
        }
    };
    testing::internal::CaptureStdout();
    pump();
    const std::string out = testing::internal::GetCapturedStdout();
    m_bridge.hook = nullptr;
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "packet:20:", "packet:21:", "packet:22:",
                                        "disconnect"}),
              m_bridge.strs());
    const std::string line = "CSession::sendPacket: the connection to 127.0.0.1:" + std::to_string(m_peer->port()) +
                             " has closed; a packet (opcode 30, 2 bytes) was not sent\n";
    EXPECT_EQ(3u, occurrences(out, line)) << out;
}

// A connection whose socket the test looks into.
class SocketProbe : public CPacketConnection
{
public:
    // Whether a time-out is armed on the socket's wait to write.
    bool writeTimed()
    {
        bufferevent_lock(m_pBufferEvent);
        const bool timed = event_pending(&m_pBufferEvent->ev_write, EV_TIMEOUT, NULL) != 0;
        bufferevent_unlock(m_pBufferEvent);
        return timed;
    }
    // Bytes read and left in the socket's input.
    size_t unread()
    {
        bufferevent_lock(m_pBufferEvent);
        const size_t bytes = evbuffer_get_length(bufferevent_get_input(m_pBufferEvent));
        bufferevent_unlock(m_pBufferEvent);
        return bytes;
    }
    // Waits (two minutes at most, a loaded machine's worth) until the
    // network thread has filled SESSION's queue and stopped this socket's
    // reading for it; the caller checks that it has.
    void awaitReadingStoppedForFullQueue(CSession* session)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((session->queuedPacketCount() < CSession::kMaxQueuedPackets || isReading()) &&
               std::chrono::steady_clock::now() < deadline) {
            CNetActivity::waitPast(CNetActivity::count(), 20);
        }
    }
    // The system takes no more than about that many bytes of what is sent
    // (its buffer is not grown for a fast peer).
    void limitSendBuffer(int bytes)
    {
        const int fd = (int)bufferevent_getfd(m_pBufferEvent);
        ASSERT_EQ(0, setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)));
    }
    // Bytes the system took from the socket and has not had acknowledged
    // (its send queue), and bytes it received that the socket has not read.
    int systemUnsent() { return queued(SIOCOUTQ); }
    int systemUnread() { return queued(FIONREAD); }

private:
    int queued(unsigned long request)
    {
        bufferevent_lock(m_pBufferEvent);
        int bytes = -1;
        if (ioctl((int)bufferevent_getfd(m_pBufferEvent), request, &bytes) != 0) bytes = -1;
        bufferevent_unlock(m_pBufferEvent);
        return bytes;
    }
};

// A script moves its session off its connection (setConnection) and keeps
// the connection open: nobody is fed from it, so what its server sends is
// framed and dropped, all of it, not one packet a read with the rest kept
// in the client for as long as the connection lives.
TEST_F(PeerEdgeTest, AConnectionLeftWithoutItsSessionDropsAllItReads)
{
    SocketProbe* c = new SocketProbe();
    CSession* s = NULL;
    connectToPeer(&s, true, c);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    s->setConnection(NULL);
    std::string raw;
    for (int i = 0; i < 500; ++i) raw += LoopbackPacketPeer::encode(Frame{7, std::string(100, 'x')});
    m_peer->sendRaw(raw);
    m_peer->closeClients();
    // The end of the stream comes after everything before it was read; its
    // event waits for a frame (none is pumped), the socket with it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (c->pendingEventCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        CNetActivity::waitPast(CNetActivity::count(), 20);
    }
    ASSERT_EQ(1u, c->pendingEventCount());
    EXPECT_EQ(0u, c->unread());
    ASSERT_TRUE(pumpUntil([&] { return c->isDeleted(); }));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1"}), m_bridge.strs());
}

// The same, with the socket's reading stopped by a full queue when the
// session moves off (nobody takes that queue from this connection any
// more): the connection reads again and drops what comes, so the server's
// close is still seen and the connection goes with it.
TEST_F(PeerEdgeTest, AConnectionLeftByASessionWhoseQueueStoppedItsReadingReadsOnToTheServersClose)
{
    const size_t kFull = CSession::kMaxQueuedPackets;
    m_peer->setGreeting(std::vector<Frame>(kFull + 88, Frame{7, "g"}));
    SocketProbe* c = new SocketProbe();
    CSession* s = NULL;
    connectToPeer(&s, true, c);
    ASSERT_TRUE(s);
    c->awaitReadingStoppedForFullQueue(s);
    ASSERT_FALSE(c->isReading());
    CConnectionManager::getInstance()->update();
    ASSERT_TRUE(c->isConnected());
    s->setConnection(NULL);
    const size_t queued = s->queuedPacketCount();
    EXPECT_TRUE(c->isReading()) << "nobody will take the full queue: the socket must read on by itself";
    m_peer->closeClients();
    ASSERT_TRUE(pumpUntil([&] { return c->isDeleted(); }, 20000)) << "the server's close was never seen";
    // The session hands over what it had taken in, and hears nothing more.
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == queued; }));
    pump();
    EXPECT_EQ(queued, m_bridge.count(NetEvent::kPacket));
    EXPECT_EQ(0u, m_bridge.count(NetEvent::kDisconnect));
}

// A server that reads nothing for longer than a connect may take, while the
// client has bytes waiting for it, then reads again: the open connection
// waits for it as long as it likes (no time-out on its writes), and goes on
// as if nothing happened, both ways.
TEST_F(PeerEdgeTest, AnOpenConnectionWaitsForAServerThatStopsReadingLongerThanAConnectMayTake)
{
    CConnection::setConnectTimeout(0.2);
    m_peer->setStalled(true);
    SocketProbe* c = new SocketProbe();
    CSession* s = NULL;
    connectToPeer(&s, true, c);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    c->limitSendBuffer(16384);
    const std::string body(60000, 's');
    const int kSent = 40;
    for (int i = 0; i < kSent; ++i) ASSERT_EQ(1, c->outPacket(9, body.size(), body.data()));
    const uint64_t written = kSent * (CPacketFramer::kHeaderSize + body.size());
    // The socket has written (its wait to write ended once at least), and
    // waits to write the rest.
    ASSERT_TRUE(pumpUntil([&] { return CConnection::unsentTotal() < written; }));
    ASSERT_FALSE(c->writeTimed());
    // The server reads nothing for more than the connect's bound.
    const auto stallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < stallEnd) {
        pump();
        CNetActivity::waitPast(CNetActivity::count(), 20);
    }
    m_peer->setStalled(false);
    m_peer->send(Frame{8, "back"});
    ASSERT_TRUE(m_peer->waitForReceived(kSent)) << "the client stopped sending";
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 1; })) << "the client stopped reading";
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "packet:8:back"}), m_bridge.strs());
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(0u, CConnection::unsentTotal());
}

// A session whose full queue stopped its socket's reading is closed with
// bytes still waiting for a server that does not read; the server then
// sends a packet and the end of its stream. Handing over the packets that
// had arrived must not start the socket reading: read, that packet was
// framed at the server's close and reached the script after its own close.
TEST_F(PeerEdgeTest, ASocketKeptForItsBytesAfterTheScriptClosedItReadsNothingWhenItsFullQueueIsTaken)
{
    const size_t kFull = CSession::kMaxQueuedPackets;
    const size_t kGreeting = kFull + 88;
    m_peer->setGreeting(std::vector<Frame>(kGreeting, Frame{7, "g"}));
    m_peer->setStalled(true);
    SocketProbe* c = new SocketProbe();
    CSession* s = NULL;
    connectToPeer(&s, true, c);
    ASSERT_TRUE(s);
    // The network thread frames the greeting and stops reading at the full
    // queue; no frame is pumped meanwhile, so nothing is handed over.
    c->awaitReadingStoppedForFullQueue(s);
    ASSERT_GE(s->queuedPacketCount(), kFull);
    ASSERT_FALSE(c->isReading());
    // The open is replayed; the packets wait for the sessions' update.
    CConnectionManager::getInstance()->update();
    ASSERT_TRUE(c->isConnected());
    // More than the system's buffers take waits in the client.
    c->limitSendBuffer(16384);
    const std::string body(60000, 's');
    for (int sent = 0; sent < 40; ++sent) {
        ASSERT_EQ(1, c->outPacket(9, body.size(), body.data()));
    }
    s->disconnect();
    ASSERT_GT(CConnection::unsentTotal(), 0u);
    ASSERT_FALSE(c->isReading());
    // What the server sends after the close, then the end of its stream.
    m_peer->send(Frame{8, "late"});
    m_peer->halfCloseClients();
    pump();
    EXPECT_FALSE(c->isReading()) << "the socket reads again once the session took its full queue";
    // The packets that had arrived are handed over; then nothing can reach
    // the handlers, which go.
    ASSERT_TRUE(pumpUntil([&] { return s->queuedPacketCount() == 0 && s->getPacketHandler() == 0; }));
    m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
    ASSERT_TRUE(pumpUntil([&] { return CConnectionGarbageCollector::getInstance()->queuedCount() == 0; }));
    const std::vector<std::string> events = m_bridge.strs();
    EXPECT_GE(m_bridge.count(NetEvent::kPacket), kFull);
    EXPECT_LE(m_bridge.count(NetEvent::kPacket), kGreeting);
    EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "packet:8:late"));
    EXPECT_EQ(0u, m_bridge.count(NetEvent::kDisconnect));
    EXPECT_EQ(0u, CConnection::unsentTotal());
}

// A listening socket on 127.0.0.1 whose accepted ends the test drives by
// hand (a server that reads or not, never closes, resets).
class RawListener
{
public:
    RawListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_fd, 4) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~RawListener()
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool ready() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    int acceptNext() { return accept4(m_fd, NULL, NULL, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Connects a probe to LISTENER (its session's handlers set), accepts the
// server's end into *server, sends 20 packets of 60,000 bytes through a
// small send buffer, more than the system takes while the server reads
// nothing, and has the script close the session: the socket is kept for its
// unsent bytes. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
const size_t kKeptPacketBytes = 60000;
const int kKeptPackets = 20;

void PeerEdgeTest::closeWithBytesKept(RawListener& listener, SocketProbe** probe, int* server)
{
    SocketProbe* c = new SocketProbe();
    *probe = c;
    CConnectionManager::getInstance()->addConnection(c);
    ASSERT_EQ(0, c->connect("127.0.0.1", listener.port()));
    CSession* s = m_bridge.events.back().session;
    s->registerScriptPacketHandler(101);
    s->registerScriptEventHandler(102);
    *server = listener.acceptNext();
    ASSERT_GE(*server, 0);
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    c->limitSendBuffer(16384);
    const std::string body(kKeptPacketBytes, 's');
    for (int i = 0; i < kKeptPackets; ++i) ASSERT_EQ(1, c->outPacket(9, body.size(), body.data()));
    s->disconnect();
    ASSERT_GT(CConnection::unsentTotal(), 0u) << "nothing kept the socket";
}

// A session whose full queue stopped its socket's reading (what the server
// sent after waits unread in the system) is closed by the script right after
// sending, to a server that is slow to read: the socket had handed all of
// it to the system, which still holds part of it. Closing the descriptor
// with bytes unread answers with a reset, and the system drops what it
// still held: the script's last packets would never arrive. They do.
TEST_F(PeerEdgeTest, BytesTheSystemStillHoldsLeaveAfterTheScriptClosesASocketWithBytesUnread)
{
    const size_t kFull = CSession::kMaxQueuedPackets;
    // Several reads' worth more than the queue takes: the rest stays unread.
    m_peer->setGreeting(std::vector<Frame>(kFull + 1500, Frame{7, std::string(60, 'g')}));
    m_peer->setStalled(true);
    SocketProbe* c = new SocketProbe();
    CSession* s = NULL;
    connectToPeer(&s, true, c);
    ASSERT_TRUE(s);
    c->awaitReadingStoppedForFullQueue(s);
    ASSERT_FALSE(c->isReading());
    CConnectionManager::getInstance()->update();
    ASSERT_TRUE(c->isConnected());
    // Packets one at a time, each taken whole by the system, until the
    // system holds a good part of them for the server that does not read.
    const std::string body(1000, 's');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int sent = 0;
    while (c->systemUnsent() < 100000 && sent < 20000) {
        ASSERT_EQ(1, c->outPacket(9, body.size(), body.data()));
        ++sent;
        while (CConnection::unsentTotal() > 0 && std::chrono::steady_clock::now() < deadline) {
            CNetActivity::waitPast(CNetActivity::count(), 1);
        }
        ASSERT_EQ(0u, CConnection::unsentTotal()) << "the system took no more after " << sent << " packets";
    }
    ASSERT_GE(c->systemUnsent(), 100000);
    ASSERT_GT(c->systemUnread(), 0);
    s->disconnect();
    m_peer->setStalled(false);
    ASSERT_TRUE(m_peer->waitForClientsClosed());
    EXPECT_EQ((size_t)sent, m_peer->received().size()) << "packets lost to the close";
    // The socket goes with the server's close, not with the grace period.
    EXPECT_TRUE(pumpUntil([&] { return CConnection::unsentTotal() == 0 && !c->isReading(); }));
    EXPECT_EQ(0u, m_bridge.count(NetEvent::kDisconnect));
}

// A socket the script closed, kept for its bytes, has sent them and shut its
// sending side; the server reads it all, sees the close, never closes its
// own end and keeps sending. What comes is dropped as it comes (nothing piles
// up in the client), nothing reaches the script, and the socket goes with the
// grace period.
TEST_F(PeerEdgeTest, ASocketKeptAfterTheScriptsCloseForAServerThatSendsOnAndNeverClosesGoesWithTheGracePeriod)
{
    RawListener listener;
    ASSERT_TRUE(listener.ready());
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    SocketProbe* c = NULL;
    int server = -1;
    ASSERT_NO_FATAL_FAILURE(closeWithBytesKept(listener, &c, &server));
    // The server reads everything, then the client's close.
    size_t received = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(server, buffer, sizeof(buffer), 0);
        ASSERT_GE(n, 0) << strerror(errno);
        if (n == 0) break;
        received += (size_t)n;
    }
    EXPECT_EQ(kKeptPackets * (CPacketFramer::kHeaderSize + kKeptPacketBytes), received);
    ASSERT_TRUE(pumpUntil([&] { return CConnection::unsentTotal() == 0 && c->isReading(); }));
    const std::string flood = LoopbackPacketPeer::encode(Frame{7, std::string(60000, 'f')});
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ((ssize_t)flood.size(), send(server, flood.data(), flood.size(), MSG_NOSIGNAL)) << round;
        pump();
        ASSERT_LT(c->unread(), 4u * flood.size()) << "round " << round;
    }
    EXPECT_TRUE(c->isReading());
    m_clock->advance(CConnectionGarbageCollector::kGracePeriod + 1);
    ASSERT_TRUE(pumpUntil([&] { return CConnectionGarbageCollector::getInstance()->queuedCount() == 0; }));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1"}), m_bridge.strs());
    // The client's socket is gone: only the server's two are left.
    EXPECT_EQ(descriptors + 1, descriptorCount());
    close(server);
}

// The game ends while sockets the script closed are kept: one still holding
// bytes for a server that does not read, one that has sent everything and
// reads and drops what a server that never closes sends. The end frees both
// at once: no descriptor, no unsent byte, nothing touched after (the
// sanitizer builds see it).
TEST_F(PeerEdgeTest, TheGamesEndFreesSocketsKeptAfterTheScriptsCloseWhateverTheyWaitFor)
{
    Watchdog watchdog(240);
    RawListener listener;
    ASSERT_TRUE(listener.ready());
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    int servers[2] = {-1, -1};
    SocketProbe* kept[2] = {NULL, NULL};
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(closeWithBytesKept(listener, &kept[i], &servers[i]));
    // The second server reads all it was sent and the close, and sends on.
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(servers[1], buffer, sizeof(buffer), 0);
        ASSERT_GE(n, 0) << strerror(errno);
        if (n == 0) break;
    }
    ASSERT_TRUE(pumpUntil([&] { return kept[1]->isReading(); }));
    const std::string flood = LoopbackPacketPeer::encode(Frame{7, std::string(60000, 'f')});
    ASSERT_EQ((ssize_t)flood.size(), send(servers[1], flood.data(), flood.size(), MSG_NOSIGNAL));
    ASSERT_GT(CConnection::unsentTotal(), 0u) << "the first socket holds nothing";
    EXPECT_FALSE(kept[0]->isReading());

    CNetSystem::shutdown();

    EXPECT_EQ(0u, CConnection::unsentTotal());
    EXPECT_EQ(0u, CConnectionGarbageCollector::getInstance()->queuedCount());
    EXPECT_TRUE(m_bridge.wasDestroyed(kept[0]));
    EXPECT_TRUE(m_bridge.wasDestroyed(kept[1]));
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1", "session", "connect:1"}), m_bridge.strs());
    // Only the servers' two ends are left.
    EXPECT_EQ(descriptors + 2, descriptorCount());
    close(servers[0]);
    close(servers[1]);
}

// A socket the script closed, kept for bytes a server that does not read
// has not taken, is reset by that server: it goes with the next frame (not
// the grace period), with its bytes and a line for them, and reports
// nothing.
TEST_F(PeerEdgeTest, ASocketKeptForItsBytesThatTheServerResetsGoesAtOnce)
{
    RawListener listener;
    ASSERT_TRUE(listener.ready());
    CConnectionManager::getInstance();
    const size_t descriptors = descriptorCount();
    SocketProbe* c = NULL;
    int server = -1;
    ASSERT_NO_FATAL_FAILURE(closeWithBytesKept(listener, &c, &server));
    linger hard = {1, 0};
    ASSERT_EQ(0, setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard)));
    close(server);
    ASSERT_TRUE(pumpUntil([&] { return CConnection::unsentTotal() == 0; }));
    EXPECT_FALSE(c->isReading());
    EXPECT_EQ(descriptors, descriptorCount());
    EXPECT_EQ((std::vector<std::string>{"session", "connect:1"}), m_bridge.strs());
}

// The network thread's view of a connect that fails: an error before the
// connection is open ends its story there. The socket's later news (its
// connect completing after all, which would turn reading on again, and the
// bytes read then) is not reported, so the failed connect's session never
// gets a packet after its event 1 with false. (Driven here on the test's
// thread on a connection that never started.)
class EventProbe : public CPacketConnection
{
public:
    void event(short flags) { onEvent(flags); }
};

TEST_F(PeerEdgeTest, NothingFollowsAnErrorBeforeTheConnectionWasOpen)
{
    EventProbe* probe = new EventProbe();
    probe->event(CConnection::kEventError | 0x01);
    probe->event(CConnection::kEventConnected);
    probe->event(CConnection::kEventEOF | 0x01);
    EXPECT_EQ(1u, probe->pendingEventCount());
    EXPECT_FALSE(probe->isOpenPending());
    probe->deleteMark();
}

// --- no descriptor left -------------------------------------------------

const char kDescriptorHelper[] = "TARVEX_NET_DESCRIPTOR_HELPER";

// Holds every descriptor the process may still open (under a limit set a
// little above the highest one open now), so that the next socket or pipe
// fails with EMFILE; let go of some, or all, on request. The room above the
// highest is what there is to let go of when nothing below it is free (a
// process started with only its three standard descriptors).
class DescriptorFill
{
public:
    static const int kRoom = 64;

    DescriptorFill()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        int highest = 2;
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(dir)) highest = std::max(highest, atoi(e->d_name));
            closedir(dir);
        }
        rlimit low = m_old;
        low.rlim_cur = std::min<rlim_t>((rlim_t)highest + 1 + kRoom, m_old.rlim_max);
        setrlimit(RLIMIT_NOFILE, &low);
        fill();
    }
    size_t held() const { return m_fds.size(); }
    ~DescriptorFill()
    {
        release(m_fds.size());
        setrlimit(RLIMIT_NOFILE, &m_old);
    }
    // Takes every descriptor left.
    void fill()
    {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_fds.push_back(fd);
    }
    void release(size_t n)
    {
        for (; n > 0 && !m_fds.empty(); --n) {
            close(m_fds.back());
            m_fds.pop_back();
        }
    }

private:
    rlimit m_old;
    std::vector<int> m_fds;
};

// Run by the test below in a process of its own (nothing of the network has
// been made there yet), skipped otherwise.
TEST(NetDescriptors, HelperRunsOutOfDescriptors)
{
    if (!getenv(kDescriptorHelper)) {
        GTEST_SKIP() << "run by NetDescriptors.NoDescriptorLeftIsAFailedConnectNeverTheEndOfTheProcess";
    }
    ASSERT_EQ(NULL, CConnectionManager::peekInstance());
    ScopedScriptEngine engine;
    RecordingNetBridge bridge;
    CNetScriptBridge::set(&bridge);
    ManualNetClock clock(1000.0);
    LoopbackPacketPeer peer;
    CNetSystem::getInstance()->registerScriptSessionHandler(100);
    const std::string port = std::to_string(peer.port());
    // Captured before the descriptors run out (the capture is a file), read
    // once they are back.
    testing::internal::CaptureStdout();
    bool loopMissing = false;
    bool loopMade = false;
    {
        DescriptorFill fill;
        ASSERT_GE(fill.held(), (size_t)DescriptorFill::kRoom);
        // Two stay free, fewer than a loop makes: the sanitizers' checks of
        // a type they meet for the first time make a pipe, and would fail
        // without it (the types are met here, so the stage below, with none
        // free, meets none it has not checked).
        fill.release(2);

        // No room for the network loop: libevent would end the process from
        // the loop's signal set-up. The loop is not made, each use tries
        // again, and connects fail at once with the reason.
        CPacketConnection* first = new CPacketConnection();
        EXPECT_EQ(-1, first->connect("127.0.0.1", peer.port()));
        CNetSystem::pump();
        CNetSystem::pump();
        EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
        loopMissing = CConnectionManager::peekInstance() && !CConnectionManager::peekInstance()->getEventBase();

        // Room for the loop, and none for a socket: each of 100 connects
        // fails at once with its line, and nothing is kept.
        fill.release(8);
        CNetSystem::pump();
        loopMade = CConnectionManager::peekInstance()->getEventBase() != NULL;
        // A connect the network thread reports on (nobody listens), whose
        // connection and session then go: the thread has run, and what the
        // connects below do has been done once, before the last descriptors
        // go (a sanitizer build's check of a class it meets for the first
        // time makes a pipe).
        CPacketConnection* refused = new CPacketConnection();
        CConnectionManager::getInstance()->addConnection(refused);
        EXPECT_EQ(0, refused->connect("127.0.0.1", refusingPort()));
        bridge.events.back().session->registerScriptEventHandler(102);
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             (bridge.count(NetEvent::kConnect) == 0 || CNetSystem::getInstance()->sessionCount() != 0) &&
             std::chrono::steady_clock::now() < deadline;) {
            const uint64_t seen = CNetActivity::count();
            CNetSystem::pump();
            CNetActivity::waitPast(seen, 20);
        }
        fill.fill();
        for (int i = 0; i < 100; ++i) {
            CPacketConnection* c = new CPacketConnection();
            CConnectionManager::getInstance()->addConnection(c);
            EXPECT_EQ(-1, c->connect("127.0.0.1", peer.port()));
        }
        CNetSystem::pump();
        CNetSystem::pump();
        EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
        EXPECT_EQ(0u, CConnectionManager::getInstance()->connectionCount());
        EXPECT_EQ(0u, CConnectionGarbageCollector::getInstance()->queuedCount());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loopMissing);
    EXPECT_TRUE(loopMade);
    EXPECT_EQ(1u, occurrences(out, "Could not initialize event base! No descriptor left for the network loop: "
                                   "Too many open files (errno 24)\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("CConnection::connect: no socket (the network loop could not be made)\n"))
        << out;
    EXPECT_EQ(100u, occurrences(out, "NS[error]connect to 127.0.0.1:" + port +
                                         ": no socket: Too many open files (errno 24)\n"))
        << out;
    // One session each, and none heard anything but the refused one's
    // failure.
    EXPECT_EQ(102u, bridge.count(NetEvent::kSession));
    EXPECT_EQ(103u, bridge.events.size());
    EXPECT_EQ(1u, bridge.count(NetEvent::kConnect));
    // Descriptors back: the next connect works.
    CPacketConnection* c = new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(c);
    ASSERT_EQ(0, c->connect("127.0.0.1", peer.port()));
    bridge.events.back().session->registerScriptEventHandler(102);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (bridge.count(NetEvent::kConnect) < 2 && std::chrono::steady_clock::now() < deadline) {
        const uint64_t seen = CNetActivity::count();
        CNetSystem::pump();
        CNetActivity::waitPast(seen, 20);
    }
    EXPECT_EQ("connect:1", bridge.events.back().str());
    c->disconnect();
    CNetSystem::getInstance()->unregisterScriptSessionHandler();
    CNetSystem::shutdown();
    CNetScriptBridge::set(NULL);
    std::printf("descriptors: the helper ran out and came back\n");
}

TEST(NetDescriptors, NoDescriptorLeftIsAFailedConnectNeverTheEndOfTheProcess)
{
    runHelperTest("NetDescriptors.HelperRunsOutOfDescriptors", {std::string(kDescriptorHelper) + "=1"},
                  "descriptors: the helper ran out and came back");
}

} // namespace
