#ifndef GAME_NET_CNETSCRIPTBRIDGE_H
#define GAME_NET_CNETSCRIPTBRIDGE_H

class CSession;
class WorldPacket;

// How the network classes reach the scripts. Sessions and the network system
// call the Lua host directly rather than through the engine's script-engine
// interface; this is that direct road, kept behind one narrow interface so
// the C++ tests can watch it. The installed bridge is the Lua one unless a
// test installs another. Main thread only.
//
// Handler ids are released through the engine's script engine
// (removeScriptHandler), not through the bridge.
class CNetScriptBridge
{
public:
    virtual ~CNetScriptBridge() {}

    // The session handler: one argument, the session (nil for null).
    virtual void callSessionHandler(int handler, CSession* session) = 0;
    // The event handler: (1, ok) for a connect result.
    virtual void callConnectHandler(int handler, bool ok) = 0;
    // The event handler: (2) for a closed connection.
    virtual void callDisconnectHandler(int handler) = 0;
    // The packet handler: one argument, the packet. The caller deletes the
    // packet after the call, so a handle the script kept must fail cleanly
    // from then on: the bridge sees to that before it returns.
    virtual void callPacketHandler(int handler, WorldPacket* packet) = 0;

    // An object that scripts may hold a handle to is going away (a session, a
    // connection, a delivered packet): later calls through such a handle must
    // fail cleanly instead of reaching freed memory.
    virtual void objectDestroyed(void* object) = 0;
    // The object now belongs to native code (the connection manager, the
    // network system): the interpreter must no longer delete it when its
    // handle is collected.
    virtual void objectAdopted(void* object) = 0;

    // The network system is done with a session (it has closed and said so).
    // While the scripts still hold a handle to it, the interpreter takes the
    // session: it is deleted when the handle is collected (or deleted from
    // the script), and true is answered. Otherwise false: nobody can reach
    // it, and the caller deletes it.
    virtual bool handOverSession(CSession* session) = 0;

    // The installed bridge; the Lua host's bridge when none was installed.
    static CNetScriptBridge* get();
    // Installs a bridge (not owned); NULL restores the Lua one.
    static void set(CNetScriptBridge* bridge);
};

#endif
