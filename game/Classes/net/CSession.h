#ifndef GAME_NET_CSESSION_H
#define GAME_NET_CSESSION_H

#include <atomic>
#include <vector>

#include "CMutex.h"

class CConnection;
class WorldPacket;

// The script-facing end of a packet connection: queues the packets that the
// network thread frames, hands them to the script's packet handler on the
// main thread (at most kMaxPacketsPerUpdate per frame, in arrival order),
// reports connect results and disconnects to its event handler, and sends the
// script's packets.
//
// A closed connection's last packets come before its disconnect: once the
// server's close has been replayed the session keeps delivering what was
// queued, then reports the disconnect, and only then tells the network
// system (through update's result) that it may be deleted. The connection
// stays the session's until that report: a server that shut only its sending
// side still gets what the packet handlers send meanwhile, and this side is
// closed (after those bytes have left) just before the report.
//
// Threads: the network thread only appends to the queue (queuePacket,
// queuePackets, under the queue mutex); everything else is main thread only.
// The main thread takes the whole queue at once when it has delivered what it
// took before, so the mutex is taken about once per update, not once per
// packet.
// Delivered packets are not freed but handed back to the network thread for
// the next messages (a bounded number of them).
class CSession
{
public:
    static const int kMaxPacketsPerUpdate = 29;
    // Packets waiting past which the connection stops reading until the
    // main thread has taken them (the server is held back by the socket's
    // flow control rather than queued without bound).
    static const size_t kMaxQueuedPackets = 512;

    // update() results.
    enum
    {
        kUpdateAlive = 0,
        kUpdateFinished = 2
    };

    explicit CSession(CConnection* connection);
    virtual ~CSession();

    // Release the handler held in that field, then store the new id.
    void registerScriptPacketHandler(int handler);
    void registerScriptEventHandler(int handler);
    void unregisterScriptPacketHandler();
    void unregisterScriptEventHandler();
    int getPacketHandler() const { return m_nPacketHandler; }
    int getEventHandler() const { return m_nEventHandler; }

    // Plain set and get. A packet connection that feeds this session stops
    // feeding it when the session is given another connection.
    void setConnection(CConnection* connection);
    CConnection* getConnection() const { return m_pConnection; }

    // Sends through the connection while it is connected; otherwise the
    // packet is not sent: silently before the connect completes and once
    // the close was reported (or asked for here), with a line while a
    // connection that broke still has its close to report. The packet stays
    // the caller's.
    void sendPacket(const WorldPacket* packet);
    // Closes the connection when it is connected (no disconnect event
    // follows: this side asked for it, also when the server's close had
    // come and was still to be reported).
    void disconnect();

    // Network thread: appends under the queue mutex; the session owns the
    // packet from now on.
    void queuePacket(WorldPacket* packet);
    // Network thread: appends every packet of batch (which is left empty)
    // under one lock of the queue mutex, and moves the packets that the main
    // thread has finished with onto spare, for the framer to fill again.
    // Returns the number of packets then waiting in the queue.
    size_t queuePackets(std::vector<WorldPacket*>& batch, std::vector<WorldPacket*>& spare);
    // Packets received and not yet delivered.
    size_t queuedPacketCount();

    // The event handler gets (1, ok) / (2).
    virtual void onConnect(bool ok);
    virtual void onDisconnect();

    // The packet connection feeding this session has closed (the server's
    // end of stream, or an error): the session reports the disconnect after
    // the packets already queued, and then closes and lets go of the
    // connection.
    void connectionClosed();
    // The connection was closed from this side (its disconnect()): no
    // disconnect event is reported, the packets that had arrived still are.
    void closedLocally();
    // The connection object is being destroyed: the session loses it without
    // an event.
    void connectionDestroyed(CConnection* connection);
    // connectionDestroyed on every session alive that points at the
    // connection (found through an index, not by walking them all).
    static void connectionGone(CConnection* connection);

    // The network system is done with this session (it answered
    // kUpdateFinished): both handlers are released, and a handler registered
    // from now on is released at once, since nothing will call it. The
    // session then only answers a script that kept it: no connection, sends
    // dropped, disconnect doing nothing. Adding it to the network system
    // again (CNetSystem::addSession) makes it a live session once more.
    void finish();
    void unfinish() { m_bFinished = false; }
    bool isFinished() const { return m_bFinished; }

    // Main thread, once per frame: delivers up to kMaxPacketsPerUpdate queued
    // packets, then a pending disconnect when the queue is empty. Returns
    // kUpdateFinished once the session has no connection, nothing queued and
    // nothing left to report; kUpdateAlive otherwise.
    int update();

private:
    CSession(const CSession&);
    CSession& operator=(const CSession&);

    // Moves the queue into m_taken (which must be delivered already) and
    // hands the finished packets back; false when nothing was queued.
    bool takeQueue();
    // Deletes every packet queued and not yet delivered.
    void discardQueue();
    // A delivered packet goes back to the pool, or is deleted when the pool
    // is full or the packet holds an unusually large buffer.
    void recycle(WorldPacket* packet);
    void releaseHandler(int& handler);
    // Stops a packet connection that points here from queueing any more.
    void detachFromConnection();
    // Every change of m_pConnection: keeps the index of sessions by
    // connection (see connectionGone) in step.
    void pointAt(CConnection* connection);

    CConnection* m_pConnection;
    int m_nPacketHandler;
    int m_nEventHandler;
    // Under the queue mutex: packets framed and not yet taken, oldest first;
    // finished packets waiting for the network thread to reuse them.
    std::vector<WorldPacket*> m_packets;
    std::vector<WorldPacket*> m_spare;
    CMutex m_queueMutex;
    // Whether m_packets may hold packets; written under the queue mutex,
    // read without it by the main thread so an empty queue costs no lock.
    std::atomic<bool> m_bQueued;
    // Main thread only: the packets taken from the queue, delivered from
    // m_nextTaken on; packets delivered since the last take.
    std::vector<WorldPacket*> m_taken;
    size_t m_nextTaken;
    std::vector<WorldPacket*> m_finished;
    bool m_bDisconnectPending;
    bool m_bFinished;
};

#endif
