#ifndef GAME_NET_CPACKETCONNECTION_H
#define GAME_NET_CPACKETCONNECTION_H

#include <atomic>
#include <vector>

#include "CConnection.h"
#include "CPacketFramer.h"

class CSession;
class WorldPacket;

// A connection that frames game-server messages (see CPacketFramer) and feeds
// them to its session.
//
// The session is made and attached before the socket starts connecting, so a
// server that speaks first loses nothing. The session pointer is read by the
// network thread (under the session mutex) and changed by the main thread.
// Lock order: this connection's session mutex, then the session's queue
// mutex.
class CPacketConnection : public CConnection
{
public:
    CPacketConnection();
    virtual ~CPacketConnection();

    // Attaches a new session, starts the connect, then hands the session to
    // the network system (whose session handler sees it before this returns).
    // Returns the connect's result.
    int connect(std::string host, uint16_t port) override;
    void onConnect() override;
    void onDisconnect() override;
    void onRead() override;

    // Frames and writes one message: 1 when written, 3 when not connected
    // (nothing written), 4 when the socket refused a write, the body is too
    // long for the length field, or the server has not taken what was sent
    // before and the message would pass the bound on unsent bytes
    // (TARVEX_NET_MAX_UNSENT_BYTES): nothing is written then, and in the
    // last case the connection closes as an error (the session's close
    // event follows), with a line.
    int outPacket(uint16_t opcode, size_t length, const void* body);
    // outPacket with the packet's opcode and whole content; null does nothing.
    void sendPacket(const WorldPacket* packet);

    // Main thread: reading starts again when it stopped because the session
    // had CSession::kMaxQueuedPackets waiting (not once it is marked deleted).
    void resumeReading();

    CSession* getSession();
    // Stops feeding the session when it is this one's (reading stopped for
    // its full queue goes on, dropping what it reads).
    void detachSession(CSession* session);

protected:
    // With a session: it reports the server's close after the packets that
    // came before it and then closes this side, so what its handlers send
    // meanwhile still goes out.
    bool reportsPeerCloseItself() override;
    void onClosedLocally() override;

private:
    void setSession(CSession* session);

    CPacketFramer m_framer;
    // Network thread only: the packets framed in one read, handed to the
    // session together; finished packets handed back by the session, filled
    // again by the framer.
    std::vector<WorldPacket*> m_batch;
    std::vector<WorldPacket*> m_spare;
    CSession* m_pSession;
    CMutex m_sessionMutex;
    // Network thread only: set once the stream broke.
    bool m_bProtocolError;
    // Reading stopped for a full session queue; set and cleared under the
    // socket's lock, together with disabling and enabling its reading.
    std::atomic<bool> m_bReadPaused;
};

#endif
