#ifndef GAME_NET_CSESSION_H
#define GAME_NET_CSESSION_H

#include <list>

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
// connection is gone the session keeps delivering what was queued, then
// reports the disconnect, and only then tells the network system (through
// update's result) that it may be deleted.
//
// Threads: the network thread only appends to the queue (queuePacket, under
// the queue mutex); everything else is main thread only.
class CSession
{
public:
    static const int kMaxPacketsPerUpdate = 29;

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
    // packet is silently not sent. The packet stays the caller's.
    void sendPacket(const WorldPacket* packet);
    // Closes the connection when it is connected (no disconnect event
    // follows: this side asked for it).
    void disconnect();

    // Network thread: appends under the queue mutex; the session owns the
    // packet from now on.
    void queuePacket(WorldPacket* packet);
    size_t queuedPacketCount();

    // The event handler gets (1, ok) / (2).
    virtual void onConnect(bool ok);
    virtual void onDisconnect();

    // The packet connection feeding this session has closed: the session
    // loses its connection and reports the disconnect after the packets
    // already queued.
    void connectionClosed();
    // The connection object is being destroyed: the session loses it without
    // an event.
    void connectionDestroyed(CConnection* connection);
    // connectionDestroyed on every session alive.
    static void connectionGone(CConnection* connection);

    // Main thread, once per frame: delivers up to kMaxPacketsPerUpdate queued
    // packets, then a pending disconnect when the queue is empty. Returns
    // kUpdateFinished once the session has no connection, nothing queued and
    // nothing left to report; kUpdateAlive otherwise.
    int update();

private:
    CSession(const CSession&);
    CSession& operator=(const CSession&);

    WorldPacket* takePacket();
    void releaseHandler(int& handler);
    // Stops a packet connection that points here from queueing any more.
    void detachFromConnection();

    CConnection* m_pConnection;
    int m_nPacketHandler;
    int m_nEventHandler;
    std::list<WorldPacket*> m_packets;
    CMutex m_queueMutex;
    bool m_bDisconnectPending;
};

#endif
