#ifndef GAME_NET_CNETSYSTEM_H
#define GAME_NET_CNETSYSTEM_H

#include <list>
#include <set>
#include <string>

#include "CMutex.h"
#include "CRunnable.h"

class CSession;

// The game's network service (a singleton for the whole run).
//
// This file holds its session half and the per-frame network pump: the list
// of sessions just added, the set of active sessions, the scripts' session
// handler. The HTTP, download and update half lives in its own source files
// and adds its members here.
//
// Everything here runs on the main thread; only the new-session list has a
// mutex, because sessions may be added from any thread in principle.
class CNetSystem : public CRunnable
{
public:
    static CNetSystem* getInstance();
    // The singleton when it exists, else NULL (never creates it).
    static CNetSystem* peekInstance();

    bool init();
    // The worker body of the download half.
    void run() override;

    // One frame of networking, in this order: the connection manager replays
    // socket events (connect results and disconnects reach the sessions),
    // the network system updates its sessions (packets reach the scripts;
    // finished sessions are deleted), the collector deletes connections whose
    // grace period is over. Main thread; the main-loop hook calls it every
    // tick. Creates the manager and its thread on first use.
    static void pump();

    void registerScriptSessionHandler(int handler);
    void unregisterScriptSessionHandler();
    int getSessionHandler() const { return m_nSessionHandler; }

    // Holds a non-null session from now on (it is deleted once it reports
    // that it has finished) and passes it to the session handler at once,
    // null included.
    void addSession(CSession* session);
    // Calls the session handler with the session.
    void bindScriptSession(CSession* session);
    // Does nothing.
    void onSessionClose(CSession* session);
    // Stops holding a session that is being destroyed elsewhere.
    void forgetSession(CSession* session);
    // True while the session is held (just added or active).
    bool holdsSession(CSession* session);
    size_t sessionCount();

    // Blocking IPv4 lookup on the calling thread: the first address as dotted
    // text, or "" when the lookup fails. The text lives in one buffer that the
    // next call overwrites.
    const char* gethostbyname(const char* name);
    // The server address text; nothing sets it, so it is "".
    const std::string& getServerIP() const { return m_strServerIP; }

    // Once per frame (the pump's second step).
    void update();

private:
    CNetSystem();
    ~CNetSystem();
    CNetSystem(const CNetSystem&);
    CNetSystem& operator=(const CNetSystem&);

    void updateSessions();

    std::list<CSession*> m_newSessions;
    CMutex m_newSessionMutex;
    std::set<CSession*> m_sessions;
    int m_nSessionHandler;
    std::string m_strServerIP;
};

#endif
