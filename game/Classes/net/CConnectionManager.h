#ifndef GAME_NET_CCONNECTIONMANAGER_H
#define GAME_NET_CCONNECTIONMANAGER_H

#include <atomic>
#include <set>
#include <vector>

#include "CMutex.h"
#include "CRunnable.h"

class CConnection;
class CThread;
struct event;
struct event_base;

// Owns the libevent loop on which every game-server connection lives, runs
// the network thread that drives it, and replays the socket events of the
// connections it manages once per frame (the first step of the network pump).
//
// The network thread waits in the loop until a socket is ready, a write from
// the main thread gives it output to send (the loop is woken for it), or the
// manager stops it; it runs until stop() or the manager's destruction. All
// read, write and event callbacks of the connections run there; nothing else
// in this class does.
//
// Lock order: the manager mutex is held only to read or change the set; it is
// never held while a connection replays its events, so script handlers that
// the replay runs may add, remove, connect or close connections.
class CConnectionManager final : public CRunnable
{
public:
    // A manager without loop or thread (scripts can make one; it is never
    // updated). init() gives it both.
    CConnectionManager();
    // Stops and joins the network thread, then frees the loop. Connections
    // still on the loop must be gone by then (the singleton is never
    // destroyed while the process runs).
    ~CConnectionManager();

    // Wakes the network thread out of the loop and joins it, whatever the
    // loop still waits for. The loop stays; nothing runs its callbacks any
    // more until the thread is started again (getInstance() does that for
    // the singleton). Main thread; a second call does nothing.
    void stop();
    // True while the network thread runs.
    bool isRunning() const { return m_pThread != NULL; }

    // Deletes every connection the manager holds and every one waiting in
    // the collector, sockets and sessions' links included, at once. For the
    // end of the process, after stop(): nothing can reach them any more.
    static void deleteAllConnections();

    // The manager whose loop the connections use; created and initialised on
    // first call, its network thread started again when it was stopped.
    static CConnectionManager* getInstance();
    // The singleton when it exists, else NULL (never creates it).
    static CConnectionManager* peekInstance();

    // Switches libevent to POSIX-thread locking, creates the loop and starts
    // the network thread. False, with a line on the standard output, when the
    // loop cannot be created (then no thread runs), no descriptor left for it
    // included (the line names the error; getInstance tries again).
    bool init();
    // The network thread's body.
    void run() override;

    // Insert into / erase from the set of connections whose events are
    // replayed. A connection is held once however often it is added.
    void addConnection(CConnection* connection);
    void removeConnection(CConnection* connection);
    bool hasConnection(CConnection* connection);
    size_t connectionCount();
    // Does nothing.
    void closeAll();

    // Main thread, once per frame: drops the connections marked deleted and
    // replays the others' queued socket events.
    void update();

    // Main thread, after freeing buffered sockets: returns once the loop has
    // finished them (libevent closes a freed socket's descriptor in a
    // callback of its loop, after any callback of that socket that was
    // running or queued), so the descriptors are closed when this returns.
    void awaitFreedSockets();

    event_base* getEventBase() const { return m_pEventBase; }

private:
    CConnectionManager(const CConnectionManager&);
    CConnectionManager& operator=(const CConnectionManager&);

    bool spawnNetworkThread();
    // With the network thread stopped: runs what the loop still owes the
    // sockets freed since (their memory is released in its callbacks).
    void finishFreedSockets();
    // On the network thread: ends the current loop run, so run() sees the
    // stop flag.
    static void wakeCallback(int fd, short what, void* self);
    // On the network thread: one hop of awaitFreedSockets' marker.
    static void freedMarkerCallback(int fd, short what, void* marker);

    std::set<CConnection*> m_connections;
    CMutex m_mutex;
    CThread* m_pThread;
    event_base* m_pEventBase;
    // Made active by stop(): an active event is kept until the loop runs it,
    // so a stop that comes before the thread enters the loop is not lost.
    event* m_pWakeEvent;
    std::atomic<bool> m_bStop;
    // The last init() failed for want of descriptors and said so: the
    // tries that follow it say nothing until one succeeds.
    bool m_bReportedNoRoom;
};

#endif
