/*
 * Plays the server side of a framed packet protocol for tests. One background thread, run(), polls
 * the listener, a wake pipe and the client sockets. While it runs, accepting, reading, sending and
 * closing happen there. The public methods only change or read state under m_mutex; those whose
 * effect must not wait for the next poll time-out also write to the pipe. Each pass ends by
 * notifying m_cond, on which the waitFor methods sleep.
 */
#include "LoopbackPacketPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {
// Counted from the last poll that reported an event, so new connections, client data and calls to
// wake() each start the minute again.
const int kIdleStopMs = 60000;
}

// The listener is bound and listening before the thread starts, so a client may connect as soon as
// the constructor returns; the backlog holds it until run() accepts. Binding to port 0 lets the
// kernel pick a free port, which getsockname reads back.
LoopbackPacketPeer::LoopbackPacketPeer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(m_listenFd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(m_listenFd, 128) != 0) {
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof(addr);
    getsockname(m_listenFd, (sockaddr*)&addr, &len);
    m_port = ntohs(addr.sin_port);
    // Both ends must not block: run() drains the pipe until a read fails, and wake() may meet a
    // full pipe.
    if (pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    m_thread = std::thread(&LoopbackPacketPeer::run, this);
}

// The thread is joined before a descriptor is closed, since run() may still be polling them. After
// the join nothing else touches m_clients, so no lock is taken.
LoopbackPacketPeer::~LoopbackPacketPeer()
{
    m_stop = true;
    wake();
    if (m_thread.joinable()) m_thread.join();
    for (Client& c : m_clients) close(c.fd);
    close(m_listenFd);
    close(m_wakePipe[0]);
    close(m_wakePipe[1]);
}

// Writes lengthField as given, without checking it against the body. For length 5, opcode 0x0102
// and body "abc" the bytes are 00 05 02 01 61 62 63.
std::string LoopbackPacketPeer::encodeWithLength(uint16_t lengthField, uint16_t opcode, const std::string& body)
{
    std::string out;
    out.push_back((char)(lengthField >> 8));
    out.push_back((char)(lengthField & 0xff));
    out.push_back((char)(opcode & 0xff));
    out.push_back((char)(opcode >> 8));
    out += body;
    return out;
}

// The length counts the two opcode bytes but not itself, so the largest body that fits the field
// is 65533 bytes.
std::string LoopbackPacketPeer::encode(const Frame& frame)
{
    return encodeWithLength((uint16_t)(frame.body.size() + 2), frame.opcode, frame.body);
}

void LoopbackPacketPeer::wake()
{
    char b = 1;
    // A write that fails on a full pipe loses nothing: the bytes already there wake the poll.
    ssize_t r = write(m_wakePipe[1], &b, 1);
    (void)r;
}

// Needs no wake: the flag is looked at when the next frame has been parsed.
void LoopbackPacketPeer::setEcho(bool echo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = echo;
}

void LoopbackPacketPeer::setGreeting(const std::vector<Frame>& frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_greeting = frames;
}

void LoopbackPacketPeer::setGreetingRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_greetingRaw = bytes;
}

void LoopbackPacketPeer::setCloseAfterGreeting(bool close)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeAfterGreeting = close;
}

void LoopbackPacketPeer::setHalfCloseAfterGreeting(bool halfClose)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_halfCloseAfterGreeting = halfClose;
}

void LoopbackPacketPeer::setResetAtAccept(bool reset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resetAtAccept = reset;
}

// The wake makes run() rebuild its poll set; a poll already waiting still uses the old choice of
// events.
void LoopbackPacketPeer::setStalled(bool stalled)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stalled = stalled;
    }
    wake();
}

void LoopbackPacketPeer::send(const Frame& frame)
{
    sendRaw(encode(frame));
}

// Only queues the bytes. They go to the clients connected when run() empties the queue, including
// one accepted in that same pass; with no client they are dropped.
void LoopbackPacketPeer::sendRaw(const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outgoing.push_back(bytes);
    }
    wake();
}

// Returns before the sockets are closed; waitForClientsClosed() tells when they are gone.
void LoopbackPacketPeer::closeClients()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closeRequested = true;
    }
    wake();
}

void LoopbackPacketPeer::halfCloseClients()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_halfCloseRequested = true;
    }
    wake();
}

std::vector<LoopbackPacketPeer::Frame> LoopbackPacketPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int LoopbackPacketPeer::connectionsAccepted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

int LoopbackPacketPeer::clientsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (int)m_clients.size();
}

// m_received is never emptied, so count is a total since construction, not the number of new
// frames.
bool LoopbackPacketPeer::waitForReceived(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_received.size() >= count; });
}

bool LoopbackPacketPeer::waitForConnections(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_accepted >= count; });
}

// True at once if no client has connected yet, so wait for the connection first.
bool LoopbackPacketPeer::waitForClientsClosed(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_clients.empty(); });
}

void LoopbackPacketPeer::writeAll(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a departed client into an error instead of a SIGPIPE. A
        // send may take only part of the bytes, hence the loop.
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // the client went away
        }
        off += (size_t)n;
    }
}

// Called with the mutex held.
void LoopbackPacketPeer::handleReadable(Client& c)
{
    char buf[65536];
    ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
    // Zero is the end of the stream, less is an error. The client is only marked with -1 here,
    // because run() is looping over m_clients; it erases marked entries at the end of the pass.
    if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        return;
    }
    c.inbox.append(buf, (size_t)n);
    // A read can hold several frames or a piece of one. Four bytes are the smallest frame: length
    // 2, an opcode and an empty body.
    while (c.inbox.size() >= 4) {
        const unsigned char* p = (const unsigned char*)c.inbox.data();
        const unsigned length = (unsigned)(p[0] << 8 | p[1]);
        if (length < 2) {
            // Not a frame we understand: drop the client.
            close(c.fd);
            c.fd = -1;
            return;
        }
        // Length 5 needs 7 bytes in the inbox; with fewer, the piece stays there until the next
        // read.
        if (c.inbox.size() < 2 + length) break;
        Frame f;
        f.opcode = (uint16_t)(p[2] | p[3] << 8);
        f.body = c.inbox.substr(4, length - 2);
        c.inbox.erase(0, 2 + length);
        m_received.push_back(f);
        if (m_echo) writeAll(c.fd, encode(f));
    }
}

// Takes the mutex to build the poll set and again to act on the result, but not during the poll,
// so callers can change settings meanwhile. Only this thread alters m_clients while it runs, so
// the descriptors in fds stay valid in between.
void LoopbackPacketPeer::run()
{
    auto lastActivity = std::chrono::steady_clock::now();
    while (!m_stop) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fds.push_back({m_listenFd, POLLIN, 0});
            fds.push_back({m_wakePipe[0], POLLIN, 0});
            for (Client& c : m_clients) {
                // Even with no events requested, poll reports POLLHUP and POLLERR, so a stalled
                // client's hang-up can still be noticed.
                fds.push_back({c.fd, (short)(m_stalled ? 0 : POLLIN), 0});
            }
        }
        int r = poll(fds.data(), fds.size(), 200);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) lastActivity = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - lastActivity > std::chrono::milliseconds(kIdleStopMs)) {
            break;
        }

        std::lock_guard<std::mutex> lock(m_mutex);
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(m_wakePipe[0], drain, sizeof(drain)) > 0) {}
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && m_resetAtAccept) {
                ++m_accepted;
                // Linger switched on with a time of 0 makes close() send a reset instead of an
                // orderly end.
                linger hard = {1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
                close(fd);
            } else if (fd >= 0) {
                ++m_accepted;
                for (const Frame& f : m_greeting) writeAll(fd, encode(f));
                if (!m_greetingRaw.empty()) writeAll(fd, m_greetingRaw);
                if (m_halfCloseAfterGreeting) {
                    shutdown(fd, SHUT_WR);
                }
                if (m_closeAfterGreeting) {
                    close(fd);
                } else {
                    m_clients.push_back(Client{fd, std::string()});
                }
            }
        }
        // Entries 0 and 1 are the listener and the pipe. Clients are matched by descriptor, not by
        // index, as m_clients may have grown since fds was built.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                for (Client& c : m_clients) {
                    if (c.fd == fds[i].fd) handleReadable(c);
                }
            }
        }
        // Queued bytes go out before the half-close and close requests below, so a send() followed
        // by closeClients() is written first even when one pass handles both.
        for (const std::string& bytes : m_outgoing) {
            for (Client& c : m_clients) {
                if (c.fd >= 0) writeAll(c.fd, bytes);
            }
        }
        m_outgoing.clear();
        if (m_halfCloseRequested) {
            for (Client& c : m_clients) {
                if (c.fd >= 0) shutdown(c.fd, SHUT_WR);
            }
            m_halfCloseRequested = false;
        }
        if (m_closeRequested) {
            for (Client& c : m_clients) {
                if (c.fd >= 0) close(c.fd);
                c.fd = -1;
            }
            m_closeRequested = false;
        }
        for (size_t i = 0; i < m_clients.size();) {
            if (m_clients[i].fd < 0) {
                m_clients.erase(m_clients.begin() + (long)i);
            } else {
                ++i;
            }
        }
        m_cond.notify_all();
    }
}
