#ifndef GAME_NET_CCONNECTION_H
#define GAME_NET_CCONNECTION_H

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "CMutex.h"

struct bufferevent;
struct event;
struct evbuffer;
struct evbuffer_cb_entry;
struct evbuffer_cb_info;
struct sockaddr_in;

// One TCP connection to the game server on the connection manager's loop.
//
// Socket events arrive on the network thread and are queued; the main thread
// replays them once per frame (update, called by the connection manager for
// the connections it holds). States: created -> connecting (connect) ->
// connected (the connect event replayed) -> closed (end of stream, error or
// disconnect) -> marked deleted (deleteMark: socket freed, handed to the
// collector, which deletes the object 15 s later). A failed connect goes from
// connecting straight to marked deleted. An object is good for one connection.
//
// Threads: the network thread runs the socket callbacks, which touch only the
// socket (m_pBufferEvent, read inside the callbacks, which hold the socket's
// lock; freeSocket waits them out and stops them before it clears the
// field), the deleted flag (atomic), the event queue (under the event
// mutex), the peer's name (fixed before the socket starts) and what the
// subclass frames there; everything else is main thread only.
class CConnection
{
public:
    // Event flags of the buffered socket (libevent's values); other bits are
    // carried along and ignored.
    enum
    {
        kEventWriting = 0x02,
        kEventEOF = 0x10,
        kEventError = 0x20,
        kEventTimeout = 0x40,
        kEventConnected = 0x80
    };

    // How long a connect may take before it is given up as failed: a server
    // that never accepts (its queue full, packets dropped on the way) is
    // reported like a refused one, at this bound rather than at the
    // kernel's own (minutes).
    static constexpr double kDefaultConnectTimeout = 10.0;
    // Changes the bound for the connects started from now on (seconds, more
    // than 0; anything else restores the default). For tests and tools.
    static void setConnectTimeout(double seconds);
    static double connectTimeout();

    // Creates the buffered socket on the manager's loop (creating the manager
    // and its thread on first use), with reading enabled.
    CConnection();
    // Closes the socket when still open. Only the collector should delete a
    // connection that was handed to it.
    virtual ~CConnection();

    // Starts an asynchronous connect to a dotted IPv4 address (no name
    // lookup). 0 when started, -1 when it could not start. A connect that
    // has not completed within connectTimeout() fails as a refused one does.
    // On a connection used before (a connect started, or marked deleted) -1
    // changes nothing: host and port stay what the first connect stored. On
    // a fresh one, -1 (not an IPv4 address, no descriptor left for the
    // socket, the system refusing the connect at once, the game is over:
    // CNetSystem::isGameOver) comes with a line naming the reason (the
    // error number where the system gave one) and lets the connection go:
    // it is marked deleted and freed at the end of the frame, its session
    // with it, as after a failed connect.
    virtual int connect(std::string host, uint16_t port);
    // Replayed events, main thread; the base does nothing.
    virtual void onConnect();
    virtual void onDisconnect();
    // Network thread: bytes are waiting in the socket's input.
    virtual void onRead();

    // Closes an open connection (its end-of-stream event is queued), then
    // marks it deleted unless it already is. What the script sent and the
    // socket has not taken yet still goes out (see closeSocket).
    void disconnect();
    // Marks the connection deleted once: closes or frees the socket and hands
    // the object to the collector.
    void deleteMark();
    // Main thread: the server's end of the stream was reported, and whoever
    // reported it to the script (the session, after the packets that came
    // before it) closes this side now. Does nothing once closed.
    void closeAfterPeer();
    // The server has closed its sending side (the end of its stream was
    // replayed); this side may still be open for what the script sends.
    bool isPeerClosed() const { return m_bPeerClosed; }

    // Main thread, once per frame: replays the queued socket events.
    void update();
    // Appends one event flag set to the queue (any thread).
    void postEvent(short flags);

    bool isConnected() const { return m_bConnected; }
    bool isDeleted() const { return m_bDeleted.load(); }
    int getConnType() const { return m_nConnType; }
    void setConnType(int type) { m_nConnType = type; }
    // The address the connect started with ("" and 0 before one started).
    const std::string& getHost() const { return m_strHost; }
    uint16_t getPort() const { return m_uPort; }
    // "host:port" of the started connect, for log lines; any thread.
    const std::string& peerName() const { return m_strPeer; }
    // Main thread: the network thread has queued the open (and maybe bytes
    // after it) and the replay has not reached it yet.
    bool isOpenPending() const { return m_bOpenSeen.load() && !m_bConnected && !m_bDeleted.load(); }
    // Main thread: disconnect() closed it while its open was queued and not
    // yet replayed; the open is never reported, nor what came after it.
    bool isClosedBeforeItsOpen() const { return m_bClosedBeforeOpen; }
    // Events waiting for the replay (for tests and diagnostics).
    size_t pendingEventCount();
    // Whether the socket takes what arrives now (for tests and diagnostics):
    // false once it is freed, and while it is kept after this side's close
    // only for its unsent bytes.
    bool isReading();

    // Bytes written to the connections and not yet taken by their sockets,
    // all connections together (TARVEX_NET_MAX_UNSENT_TOTAL_BYTES bounds
    // it); any thread.
    static uint64_t unsentTotal();
    // Main thread: a socket kept after the server's close for what the
    // system could not take at once has sent it all, or broke: it is freed
    // now (the collector asks each frame).
    void releaseFinishedSocket();

protected:
    // Bytes written to the output, counted into the total (outPacket, under
    // the socket's lock).
    static void countUnsent(size_t bytes);
    // The network thread's view of an event: frames what arrived with a
    // close, queues the flags.
    void onEvent(short flags);
    void freeSocket();
    // Network thread: the connection is open (takes the connect's time-out
    // off); queues the open event too when post is set.
    void noteOpen(bool post);
    // Closes an open socket (queuing its end-of-stream event) and marks the
    // connection deleted; disconnect() without the "asked locally" mark.
    // With flush, bytes the socket has not taken yet still leave: the socket
    // stops reading and stays until they have gone (then its sending side
    // is shut, so the server sees the close), or until the collector frees
    // it; without (an error, a server that does not read), it goes at once.
    void closeSocket(bool flush);
    // Marks the connection deleted once, closing it as closeSocket does, and
    // hands it to the collector with that grace period.
    void markDeleted(int grace, bool flush);
    // Main thread: a connect on a fresh connection did not start: a line
    // says why (unless why is NULL: said already), "connect ret -1", and
    // the connection is let go. Returns -1.
    int refuseStart(const char* why);
    // Main thread: opens the socket and starts its connect; 0 when started,
    // else -1 with a line naming the error.
    int startConnect(const std::string& host, uint16_t port, const sockaddr_in& address);
    // Main thread: a subclass that reports the server's close itself, after
    // what arrived before it, and then calls closeAfterPeer(); otherwise the
    // replay closes the connection as it reports the close.
    virtual bool reportsPeerCloseItself() { return false; }
    // Main thread: disconnect() closed the connection (the subclass tells
    // its session that no close event is wanted).
    virtual void onClosedLocally() {}

    bufferevent* m_pBufferEvent;
    bool m_bConnected;
    // Read by the network thread's callbacks, written by the main thread.
    std::atomic<bool> m_bDeleted;
    int m_nConnType;
    // Written once, by the connect that starts the socket, before it starts;
    // read-only from then on, so the network thread may read m_strPeer (its
    // callbacks come after the start, under the socket's lock).
    std::string m_strHost;
    uint16_t m_uPort;
    std::string m_strPeer;
    // The bound the connect started with, for the network thread's line.
    double m_dConnectTimeout;
    std::list<short> m_events;
    CMutex m_eventMutex;
    bool m_bConnectStarted;
    // Set by disconnect(): the end-of-stream event of a close that this side
    // asked for is not reported to the session.
    bool m_bClosedLocally;
    // Network thread only (in the socket's callbacks, under its lock): the
    // open has been queued. The socket may report bytes or the close before
    // it reports the connect; the open is queued then, once, ahead of them.
    std::atomic<bool> m_bOpenSeen;
    // Network thread only: the connect failed (its time-out fired, or the
    // socket reported an error before it was open); the socket reports
    // nothing from then on.
    bool m_bGaveUp;
    // Main thread: see isClosedBeforeItsOpen.
    bool m_bClosedBeforeOpen;
    // Main thread: the server's end of stream was replayed (once reported,
    // a second one, after reading resumed, reports nothing).
    bool m_bPeerClosed;
    // Main thread: the socket was kept after the close for its unsent bytes.
    bool m_bLingering;
    // The bound on bytes waiting for the server to take them, read from the
    // setting when the connect starts; past it the connection closes as an
    // error (m_bSendRefused set, once, with a line).
    uint64_t m_uMaxUnsent;
    bool m_bSendRefused;
    // The output's callback that takes sent bytes off the total; removed
    // (and what is left taken off) when the socket is freed.
    evbuffer_cb_entry* m_pUnsentEntry;
    // Fires when the connect has taken its bound; made by the connect,
    // stopped by the open or the failure (network thread, under the
    // socket's lock), freed with the socket.
    event* m_pConnectTimer;
    // Set under the socket's lock as the socket is kept after the server's
    // close; read by its callbacks: once its output has gone (or it broke),
    // m_bSocketDone tells the main thread to free it. A socket kept while
    // the server's end is still open reads and drops what comes once its
    // output has gone, and is done at the server's close (or a failure).
    bool m_bReleaseWhenDrained = false;
    std::atomic<bool> m_bSocketDone;

private:
    CConnection(const CConnection&);
    CConnection& operator=(const CConnection&);

    // Keeps the socket after the close while bytes wait to leave (in its
    // output, or, with the server's end open, in the system, or bytes from
    // the server wait unread there); false when nothing waits (the caller
    // frees it then).
    bool lingerForOutput();
    // The system holds bytes of the socket: received and not read, or sent
    // and not yet acknowledged.
    static bool systemHoldsBytes(int fd);

    // Network thread: see m_bReleaseWhenDrained.
    void noteSocketDone();
    // Network thread, under the socket's lock: the connect's bound is off.
    void stopConnectTimer();
    static void connectTimedOut(int fd, short what, void* ctx);
    static void outputDrained(evbuffer* buffer, const evbuffer_cb_info* info, void* ctx);
    static void readCallback(bufferevent* bev, void* ctx);
    // Network thread: what a socket kept for its output reads once its
    // output has gone is dropped.
    static void discardCallback(bufferevent* bev, void* ctx);
    static void eventCallback(bufferevent* bev, short flags, void* ctx);
    // Network thread: a socket kept after its close has sent everything.
    static void drainedCallback(bufferevent* bev, void* ctx);
};

#endif
