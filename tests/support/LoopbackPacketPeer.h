#ifndef TARVEX_TEST_LOOPBACK_PACKET_PEER_H
#define TARVEX_TEST_LOOPBACK_PACKET_PEER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A game server stand-in on 127.0.0.1: it accepts connections on a free port
// and speaks the packet framing (big-endian 16-bit length = body + 2, then a
// little-endian 16-bit opcode and the body). It can echo, send scripted
// packets, send raw bytes (a bad length, say), stall, and close. It stops by
// itself when destroyed, or after an idle minute so a broken test never hangs.
class LoopbackPacketPeer
{
public:
    struct Frame {
        uint16_t opcode;
        std::string body;
        bool operator==(const Frame& o) const { return opcode == o.opcode && body == o.body; }
    };

    LoopbackPacketPeer();
    ~LoopbackPacketPeer();
    LoopbackPacketPeer(const LoopbackPacketPeer&) = delete;
    LoopbackPacketPeer& operator=(const LoopbackPacketPeer&) = delete;

    uint16_t port() const { return m_port; }

    // Every complete frame received is sent back unchanged.
    void setEcho(bool echo);
    // Frames sent to each client as soon as it connects (before it speaks).
    void setGreeting(const std::vector<Frame>& frames);
    // Raw bytes sent to each client as it connects, after the greeting
    // frames (a frame cut short, say).
    void setGreetingRaw(const std::string& bytes);
    // Each client is closed as soon as its greeting is sent (with no
    // greeting: at once, as it is accepted).
    void setCloseAfterGreeting(bool close);
    // Each client's sending side is shut as soon as its greeting is sent
    // (the client reads the end of the stream); the peer goes on reading,
    // and echoing when it echoes.
    void setHalfCloseAfterGreeting(bool halfClose);
    // Each client is reset (RST, not a close) as soon as it is accepted.
    void setResetAtAccept(bool reset);
    // Stops reading from clients (their data stays in the socket buffers).
    void setStalled(bool stalled);

    // To every connected client.
    void send(const Frame& frame);
    void sendRaw(const std::string& bytes);
    // Closes every client connection (the listening socket stays).
    void closeClients();
    // Shuts the sending side of every client connection, after what was
    // sent to them before (each reads the end of the stream); reading goes
    // on as it was.
    void halfCloseClients();

    std::vector<Frame> received() const;
    int connectionsAccepted() const;
    int clientsOpen() const;
    // Wait (up to timeoutMs) until the condition holds; false on time-out.
    bool waitForReceived(size_t count, int timeoutMs = 120000) const;
    bool waitForConnections(int count, int timeoutMs = 120000) const;
    bool waitForClientsClosed(int timeoutMs = 120000) const;

    static std::string encode(const Frame& frame);
    // Frame bytes with a length field of our choosing (to send a bad one).
    static std::string encodeWithLength(uint16_t lengthField, uint16_t opcode, const std::string& body);

private:
    struct Client {
        int fd;
        std::string inbox;
    };
    void run();
    void wake();
    void handleReadable(Client& c);
    void writeAll(int fd, const std::string& bytes);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<Client> m_clients;
    std::vector<std::string> m_outgoing;   // raw bytes for every client
    bool m_closeRequested = false;
    bool m_halfCloseRequested = false;
    bool m_echo = false;
    bool m_stalled = false;
    std::vector<Frame> m_greeting;
    std::string m_greetingRaw;
    bool m_closeAfterGreeting = false;
    bool m_halfCloseAfterGreeting = false;
    bool m_resetAtAccept = false;
    std::vector<Frame> m_received;
    int m_accepted = 0;
};

#endif
