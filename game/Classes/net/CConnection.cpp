#include "CConnection.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include "CCHeapAccount.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CLimits.h"
#include "CNetActivity.h"
#include "CNetScriptBridge.h"
#include "CNetSystem.h"
#include "CSession.h"

namespace {

double s_connectTimeout = CConnection::kDefaultConnectTimeout;

// The longest bound the connect's timer is armed with (about 31 years): a
// longer one (infinity included) would not convert to a time value, and
// wrapped to one already past it would fail the connect at once.
const double kLongestConnectTimer = 1e9;

// Bytes written to every connection's output and not yet taken by its
// socket, all connections together: added as outPacket writes them, taken
// off as the network thread sends them (the output's callback) and when a
// socket is freed with bytes still in it.
std::atomic<uint64_t> s_unsentTotal(0);

} // namespace

uint64_t CConnection::unsentTotal()
{
    return s_unsentTotal.load();
}

void CConnection::countUnsent(size_t bytes)
{
    s_unsentTotal += bytes;
}

void CConnection::outputDrained(evbuffer* buffer, const evbuffer_cb_info* info, void* ctx)
{
    (void)buffer;
    (void)ctx;
    if (info->n_deleted > 0)
    {
        s_unsentTotal -= info->n_deleted;
        // The output's blocks went back to the heap with them.
        engine2d::HeapAccount::noteFreed(info->n_deleted);
    }
}

void CConnection::setConnectTimeout(double seconds)
{
    s_connectTimeout = seconds > 0 ? seconds : kDefaultConnectTimeout;
}

double CConnection::connectTimeout()
{
    return s_connectTimeout;
}

CConnection::CConnection()
    : m_pBufferEvent(NULL)
    , m_bConnected(false)
    , m_bDeleted(false)
    , m_nConnType(0)
    , m_uPort(0)
    , m_dConnectTimeout(0)
    , m_bConnectStarted(false)
    , m_bClosedLocally(false)
    , m_bOpenSeen(false)
    , m_bGaveUp(false)
    , m_bClosedBeforeOpen(false)
    , m_bPeerClosed(false)
    , m_bLingering(false)
    , m_uMaxUnsent(0)
    , m_bSendRefused(false)
    , m_pUnsentEntry(NULL)
    , m_pConnectTimer(NULL)
    , m_bSocketDone(false)
{
    event_base* base = CConnectionManager::getInstance()->getEventBase();
    if (base)
    {
        m_pBufferEvent = bufferevent_socket_new(base, -1,
            BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS);
    }
    if (m_pBufferEvent)
    {
        bufferevent_setcb(m_pBufferEvent, &CConnection::readCallback, NULL, &CConnection::eventCallback, this);
        bufferevent_enable(m_pBufferEvent, EV_READ);
    }
    else
    {
        printf("CConnection: cannot create a socket\n");
    }
}

CConnection::~CConnection()
{
    // Freeing the socket first stops its callbacks (they run under the
    // socket's lock, which bufferevent_free takes and then clears them), so
    // the network thread cannot reach this object any more.
    m_bConnected = false;
    freeSocket();
    {
        std::lock_guard<CMutex> lock(m_eventMutex);
        m_events.clear();
    }
    // Whoever still points here must forget it: a collector that was handed
    // this object, a manager holding it, sessions made by scripts for it,
    // script handles.
    if (CConnectionManager* manager = CConnectionManager::peekInstance())
    {
        manager->removeConnection(this);
    }
    if (CConnectionGarbageCollector* collector = CConnectionGarbageCollector::peekInstance())
    {
        collector->forgetConnection(this);
    }
    CSession::connectionGone(this);
    CNetScriptBridge::get()->objectDestroyed(this);
}

int CConnection::connect(std::string host, uint16_t port)
{
    printf("CConnection::connect %s %d\n", host.c_str(), (int)port);
    // A refused connect on a used connection changes nothing: the address of
    // a connection that started stays what it started with.
    if (m_bConnectStarted || m_bDeleted)
    {
        // One object, one connection: a second session or socket on the same
        // object would leave the first one pointing at nothing.
        printf("CConnection::connect: this connection has been used already\n");
        printf("connect ret %d\n", -1);
        return -1;
    }

    if (CNetSystem::isGameOver())
    {
        // The game is ending: nothing it starts now could report back.
        return refuseStart("the game is over");
    }
    sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (!m_pBufferEvent)
    {
        return refuseStart("no socket (the network loop could not be made)");
    }
    if (inet_pton(AF_INET, host.c_str(), &sin.sin_addr) != 1)
    {
        printf("CConnection::connect: not an IPv4 address: %s\n", host.c_str());
        return refuseStart("not an IPv4 address");
    }
    const int ret = startConnect(host, port, sin);
    if (ret != 0)
    {
        // The line saying why is out already.
        return refuseStart(NULL);
    }
    printf("connect ret %d\n", ret);
    return ret;
}

int CConnection::refuseStart(const char* why)
{
    if (why)
    {
        printf("CConnection::connect: %s\n", why);
    }
    printf("connect ret %d\n", -1);
    // Nothing will ever report on it: it goes at the end of the frame (its
    // session, which heard nothing, with it), whatever the script keeps.
    markDeleted(0, false);
    return -1;
}

int CConnection::startConnect(const std::string& host, uint16_t port, const sockaddr_in& address)
{
    const std::string peer = host + ":" + std::to_string((int)port);
    // The socket is made here rather than by the buffered socket, so that a
    // failure is known with its error number (the buffered socket's own
    // connect gives -1 alone when no descriptor is left).
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        const int error = errno;
        printf("NS[error]connect to %s: no socket: %s (errno %d)\n", peer.c_str(), strerror(error), error);
        return -1;
    }
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = r == 0 ? 0 : errno;
    // Interrupted, the connect goes on by itself, as one in progress does.
    const bool refusedAtOnce = error == ECONNREFUSED;
    if (error != 0 && error != EINPROGRESS && error != EINTR && !refusedAtOnce)
    {
        printf("NS[error]connect to %s failed: %s (errno %d)\n", peer.c_str(), strerror(error), error);
        close(fd);
        return -1;
    }
    // Written before the socket starts and never again: the network
    // thread's callbacks, which read the peer's name, all come after the
    // socket is handed over below (under the socket's lock).
    m_strHost = host;
    m_uPort = port;
    m_strPeer = peer;
    m_bConnectStarted = true;
    m_uMaxUnsent = CLimits::netMaxUnsentBytes();
    if (refusedAtOnce)
    {
        // Refused before the call returned (a local port nobody listens on):
        // reported as a refusal that comes later is, on the next frame.
        close(fd);
        printf("NS[error]connect to %s failed: %s (errno %d)\n", peer.c_str(), strerror(error), error);
        postEvent(kEventError);
        return 0;
    }
    // A timer of its own bounds the connect and goes once connected. (Not
    // the socket's write time-out: libevent keeps the time-out a persistent
    // event was last added with and arms it again at each of its firings,
    // also after the socket's time-outs were cleared while the event was
    // not waiting, so an open connection whose server read nothing for that
    // long would be given up as a connect that never completed.)
    m_dConnectTimeout = s_connectTimeout;
    const double bound = s_connectTimeout < kLongestConnectTimer ? s_connectTimeout : kLongestConnectTimer;
    timeval tv;
    tv.tv_sec = (time_t)bound;
    tv.tv_usec = (suseconds_t)((bound - (double)tv.tv_sec) * 1e6);
    m_pConnectTimer = evtimer_new(bufferevent_get_base(m_pBufferEvent), &CConnection::connectTimedOut, this);
    if (!m_pConnectTimer)
    {
        printf("NS[error]connect to %s: the network loop cannot time the connect\n", peer.c_str());
        close(fd);
        return -1;
    }
    // The buffered socket takes the descriptor (closing it when freed) and
    // waits for the connect to complete. Both under the socket's lock, as
    // the buffered socket's own connect does: the network thread must not
    // read the descriptor (a refusal already there reads as an end of
    // stream the second time) before the socket knows it is connecting.
    bufferevent_lock(m_pBufferEvent);
    int started = -1;
    if (bufferevent_setfd(m_pBufferEvent, fd) != 0)
    {
        close(fd);
    }
    else
    {
        // What leaves the output is taken off the total of unsent bytes.
        m_pUnsentEntry = evbuffer_add_cb(bufferevent_get_output(m_pBufferEvent), &CConnection::outputDrained, NULL);
        started = bufferevent_socket_connect(m_pBufferEvent, NULL, 0);
        if (started == 0)
        {
            started = evtimer_add(m_pConnectTimer, &tv);
        }
    }
    const int waitError = errno;
    bufferevent_unlock(m_pBufferEvent);
    if (started != 0)
    {
        printf("NS[error]connect to %s: the network loop cannot wait for the socket: %s (errno %d)\n", peer.c_str(),
               strerror(waitError), waitError);
        return -1;
    }
    return 0;
}

void CConnection::onConnect()
{
}

void CConnection::onDisconnect()
{
}

void CConnection::onRead()
{
}

void CConnection::disconnect()
{
    // Asked for by this side (a script): its close is not reported back.
    m_bClosedLocally = true;
    const bool replayed = !m_bDeleted && CConnectionManager::peekInstance() &&
                          CConnectionManager::peekInstance()->hasConnection(this);
    const bool wasConnected = m_bConnected;
    closeSocket(true);
    // Read once the socket is closed (no read callback runs after that): an
    // open queued and not replayed is dropped with the connection's events.
    if (replayed && !wasConnected && m_bOpenSeen)
    {
        m_bClosedBeforeOpen = true;
    }
    onClosedLocally();
}

void CConnection::closeAfterPeer()
{
    closeSocket(true);
}

void CConnection::closeSocket(bool flush)
{
    if (m_bConnected)
    {
        m_bConnected = false;
        if (!flush || !lingerForOutput())
        {
            freeSocket();
        }
        postEvent(kEventEOF);
    }
    if (!m_bDeleted)
    {
        markDeleted(CConnectionGarbageCollector::kGracePeriod, flush);
    }
}

void CConnection::deleteMark()
{
    markDeleted(CConnectionGarbageCollector::kGracePeriod, true);
}

void CConnection::markDeleted(int grace, bool flush)
{
    if (m_bDeleted)
    {
        // Closed by its script already (from the failure's own handler,
        // say): a connect that failed still goes with the frame.
        if (grace == 0 && !m_bLingering)
        {
            CConnectionGarbageCollector::getInstance()->queueConnection(this, 0);
        }
        return;
    }
    m_bDeleted = true;
    if (m_bConnected)
    {
        closeSocket(flush);
    }
    else if (!m_bLingering)
    {
        freeSocket();
    }
    CConnectionGarbageCollector::getInstance()->queueConnection(this, grace);
}

bool CConnection::lingerForOutput()
{
    if (!m_pBufferEvent)
    {
        return false;
    }
    bufferevent_lock(m_pBufferEvent);
    evbuffer* output = bufferevent_get_output(m_pBufferEvent);
    if (m_bPeerClosed)
    {
        // The server's end of the stream has been read, so nothing is left
        // to read and closing the descriptor loses nothing: what waits is
        // handed to the system now, as far as its buffer takes it, and the
        // socket goes at once when all of it was taken (the system sends it
        // after the close) or the socket refuses it (the rest is dropped,
        // with a line). Only what the system cannot take yet keeps it.
        const evutil_socket_t fd = bufferevent_getfd(m_pBufferEvent);
        while (fd >= 0 && evbuffer_get_length(output) > 0)
        {
            errno = 0;
            const int wrote = evbuffer_write(output, fd);
            if (wrote > 0 || errno == EINTR)
            {
                continue;
            }
            if (wrote < 0 && errno != 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            {
                bufferevent_unlock(m_pBufferEvent);
                return false;
            }
            // The system's buffer is full, or the output is the network
            // thread's to write just now (libevent refuses with no error):
            // the socket is kept until it has gone.
            break;
        }
    }
    const bool waiting = evbuffer_get_length(output) > 0;
    if (waiting)
    {
        // Nothing is read any more; the write callback (run when the output
        // has gone) shuts the sending side, so the server sees the close as
        // soon as it has everything.
        m_bLingering = true;
        m_bReleaseWhenDrained = m_bPeerClosed;
        bufferevent_disable(m_pBufferEvent, EV_READ);
        bufferevent_setcb(m_pBufferEvent, NULL, &CConnection::drainedCallback, &CConnection::eventCallback, this);
    }
    const bool held = !waiting && !m_bPeerClosed && systemHoldsBytes(bufferevent_getfd(m_pBufferEvent));
    if (held)
    {
        // All of it was handed to the system, which has not delivered it
        // yet, or bytes from the server wait unread (its reading stopped for
        // a full queue, say): a close now would answer with a reset, and the
        // system would drop what it still holds. The sending side is shut
        // instead (the system sends the rest, then the close), and the
        // socket reads and drops until the server closes, as once its output
        // has gone.
        m_bLingering = true;
        m_bReleaseWhenDrained = false;
        drainedCallback(m_pBufferEvent, this);
    }
    bufferevent_unlock(m_pBufferEvent);
    return waiting || held;
}

bool CConnection::systemHoldsBytes(int fd)
{
    if (fd < 0)
    {
        return false;
    }
    int unread = 0;
    int unsent = 0;
    return (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) || (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0);
}

void CConnection::freeSocket()
{
    if (m_pBufferEvent)
    {
        // The connect's timer first: taken from the callbacks under the
        // socket's lock, then freed outside it (which waits out a firing
        // running now; that one takes the lock).
        bufferevent_lock(m_pBufferEvent);
        event* timer = m_pConnectTimer;
        m_pConnectTimer = NULL;
        bufferevent_unlock(m_pBufferEvent);
        if (timer)
        {
            event_free(timer);
        }
        size_t unsent = 0;
        if (m_bConnectStarted)
        {
            bufferevent_lock(m_pBufferEvent);
            evbuffer* output = bufferevent_get_output(m_pBufferEvent);
            unsent = evbuffer_get_length(output);
            if (m_pUnsentEntry)
            {
                // Counted until now by the output's callback; what is left
                // goes with the socket.
                evbuffer_remove_cb_entry(output, m_pUnsentEntry);
                m_pUnsentEntry = NULL;
                s_unsentTotal -= unsent;
            }
            engine2d::HeapAccount::noteFreed(unsent);
            bufferevent_unlock(m_pBufferEvent);
        }
        bufferevent_free(m_pBufferEvent);
        m_pBufferEvent = NULL;
        if (m_bConnectStarted)
        {
            // The descriptor is closed by the loop, after the socket's
            // callbacks: waited for, so that it is gone when this returns
            // (before the close is reported, say), not some time later.
            if (CConnectionManager* manager = CConnectionManager::peekInstance())
            {
                manager->awaitFreedSockets();
            }
        }
        if (unsent > 0)
        {
            // What the script sent and the server never took.
            printf("NS[error]%zu bytes to %s were not sent: the connection closed first\n", unsent,
                   m_strPeer.c_str());
        }
    }
}

void CConnection::postEvent(short flags)
{
    {
        std::lock_guard<CMutex> lock(m_eventMutex);
        m_events.push_back(flags);
    }
    CNetActivity::notify();
}

size_t CConnection::pendingEventCount()
{
    std::lock_guard<CMutex> lock(m_eventMutex);
    return m_events.size();
}

bool CConnection::isReading()
{
    if (!m_pBufferEvent)
    {
        return false;
    }
    bufferevent_lock(m_pBufferEvent);
    const bool reading = (bufferevent_get_enabled(m_pBufferEvent) & EV_READ) != 0;
    bufferevent_unlock(m_pBufferEvent);
    return reading;
}

void CConnection::update()
{
    // Stops when a handler ends the game: no event may follow its end.
    while (!CNetSystem::isGameOver())
    {
        short flags;
        {
            std::lock_guard<CMutex> lock(m_eventMutex);
            if (m_events.empty())
            {
                break;
            }
            flags = m_events.front();
            m_events.pop_front();
        }
        if ((flags & kEventError) || ((flags & kEventTimeout) && !m_bConnected))
        {
            if (!m_bConnected && !m_bDeleted && !m_bPeerClosed)
            {
                // A failed connect reaches the session as such (a connect
                // that timed out too). It ends the connection's story: what
                // is still queued behind it (the socket's news after the
                // connect was given up) reports nothing. Nothing can reach
                // it any more, so it goes at the end of this frame. Its
                // descriptor is closed before the failure is reported.
                freeSocket();
                onConnect();
                markDeleted(0, false);
                std::lock_guard<CMutex> lock(m_eventMutex);
                m_events.clear();
                break;
            }
            // On an open connection this closes it (what was not sent is
            // dropped, with a line) and queues the end-of-stream event that
            // this loop replays next. An error that follows one which
            // already closed the connection (a reset, then a write refused on
            // the dead socket) reports nothing more.
            markDeleted(CConnectionGarbageCollector::kGracePeriod, false);
            continue;
        }
        if (flags & kEventConnected)
        {
            m_bConnected = true;
            onConnect();
        }
        if (flags & kEventEOF)
        {
            if (m_bClosedLocally)
            {
                // Asked for here: not reported.
                deleteMark();
                continue;
            }
            if (m_bPeerClosed)
            {
                // Reported already (reading started again after the end).
                continue;
            }
            m_bPeerClosed = true;
            if (m_bDeleted || !reportsPeerCloseItself())
            {
                deleteMark();
            }
            // Otherwise this side stays open (a server that shut only its
            // sending side still reads) until the subclass has reported the
            // close and closes it.
            onDisconnect();
        }
    }
}

void CConnection::onEvent(short flags)
{
    printf("onEvent %d\n", (int)flags);
    if (m_bGaveUp)
    {
        // The connect was given up: the socket's later news (the server
        // answering the handshake's next try) is not this connection's.
        return;
    }
    if (flags & kEventError)
    {
        const int error = errno;
        printf("NS[error]got connection error %d[%d]\n", (int)flags, error);
        if (!m_bOpenSeen)
        {
            printf("NS[error]connect to %s failed: %s (errno %d)\n", m_strPeer.c_str(), strerror(error), error);
            // The connect failed: what the socket says after (its connect
            // completing late, bytes read once reading is on again) is not
            // this connection's, as after a time-out.
            m_bGaveUp = true;
            stopConnectTimer();
            if (m_pBufferEvent)
            {
                bufferevent_disable(m_pBufferEvent, EV_READ);
            }
        }
        postEvent(flags);
        return;
    }
    if ((flags & kEventTimeout) && !(flags & kEventConnected))
    {
        printf("NS[error]connect to %s gave up after %g s\n", m_strPeer.c_str(), m_dConnectTimeout);
        // Once: the socket keeps trying until the main thread frees it (the
        // replay of this event), and its time-out would fire again meanwhile.
        m_bGaveUp = true;
        stopConnectTimer();
        bufferevent_disable(m_pBufferEvent, EV_READ);
        postEvent(flags);
        return;
    }
    if (flags & kEventConnected)
    {
        if (m_bOpenSeen)
        {
            // Reported already, with the bytes or the close that came first.
            flags &= ~kEventConnected;
            if (flags == 0)
            {
                return;
            }
        }
        else
        {
            noteOpen(false);
            bufferevent_enable(m_pBufferEvent, EV_READ);
        }
    }
    if ((flags & kEventEOF) && !m_bOpenSeen)
    {
        // The socket reads the end of the stream before it reports itself
        // connected when the server closes at once: the close proves the
        // connection was made, and its open is reported first.
        noteOpen(false);
        flags |= kEventConnected;
    }
    if (flags & kEventEOF)
    {
        // Bytes that arrived together with the close are framed first, so
        // they are queued before the close is.
        onRead();
    }
    // One entry even when both bits are set: the replay handles the connect
    // first and then the close.
    postEvent(flags);
}

void CConnection::noteOpen(bool post)
{
    m_bOpenSeen = true;
    // The connect's bound has done its work: an open connection may wait
    // for its server as long as it likes.
    stopConnectTimer();
    if (post)
    {
        postEvent(kEventConnected);
    }
}

void CConnection::stopConnectTimer()
{
    if (m_pConnectTimer)
    {
        event_del(m_pConnectTimer);
    }
}

void CConnection::connectTimedOut(int fd, short what, void* ctx)
{
    (void)fd;
    (void)what;
    CConnection* self = static_cast<CConnection*>(ctx);
    bufferevent_lock(self->m_pBufferEvent);
    // Unless the open or the failure came first (each under this lock).
    if (!self->m_bOpenSeen && !self->m_bGaveUp)
    {
        // Reported as the socket reports a time-out while it writes; it
        // stops trying to write, as the socket would.
        bufferevent_disable(self->m_pBufferEvent, EV_WRITE);
        self->onEvent(kEventTimeout | kEventWriting);
    }
    bufferevent_unlock(self->m_pBufferEvent);
}

void CConnection::readCallback(bufferevent* bev, void* ctx)
{
    (void)bev;
    CConnection* self = static_cast<CConnection*>(ctx);
    if (!self->m_bDeleted && !self->m_bGaveUp)
    {
        if (!self->m_bOpenSeen)
        {
            // Bytes before the socket said it was connected: the open is
            // queued before what they frame.
            self->noteOpen(true);
        }
        self->onRead();
    }
}

void CConnection::drainedCallback(bufferevent* bev, void* ctx)
{
    // Everything left: the server may have the close now.
    bufferevent_disable(bev, EV_WRITE);
    shutdown(bufferevent_getfd(bev), SHUT_WR);
    CConnection* self = static_cast<CConnection*>(ctx);
    if (self->m_bReleaseWhenDrained)
    {
        self->noteSocketDone();
        return;
    }
    // The server has not closed its end yet. Closing the descriptor now,
    // with its bytes unread, would answer them with a reset, which can cut
    // off what was just sent before the server reads it: what it still
    // sends is read and dropped (nobody hears of this connection any more)
    // until its close ends the socket, or the grace period does.
    bufferevent_setcb(bev, &CConnection::discardCallback, NULL, &CConnection::eventCallback, ctx);
    bufferevent_enable(bev, EV_READ);
    discardCallback(bev, ctx);
}

void CConnection::discardCallback(bufferevent* bev, void* ctx)
{
    (void)ctx;
    evbuffer* input = bufferevent_get_input(bev);
    evbuffer_drain(input, evbuffer_get_length(input));
}

void CConnection::noteSocketDone()
{
    m_bSocketDone = true;
    CNetActivity::notify();
}

void CConnection::releaseFinishedSocket()
{
    if (m_bLingering && m_bSocketDone && m_pBufferEvent)
    {
        freeSocket();
    }
}

void CConnection::eventCallback(bufferevent* bev, short flags, void* ctx)
{
    (void)bev;
    CConnection* self = static_cast<CConnection*>(ctx);
    if (self->m_bLingering && (flags & (kEventError | kEventEOF)))
    {
        // A socket kept for its output broke (nothing more can leave), or
        // the server closed its end after it had everything.
        self->noteSocketDone();
    }
    self->onEvent(flags);
}
