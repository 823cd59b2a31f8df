#ifndef GAME_NET_CLUANETSCRIPTBRIDGE_H
#define GAME_NET_CLUANETSCRIPTBRIDGE_H

#include "CNetScriptBridge.h"

struct lua_State;

// The network classes' road to the Lua host (CCLuaEngine::defaultEngine):
// pushes the session, the connect result, the disconnect or the packet and
// calls the handler through executeFunctionByHandler, which leaves the stack
// as it found it.
//
// Sessions, connections and packets are plain tolua++ handles. When such an
// object goes, its handle is emptied (the address in the userdata becomes
// NULL and the handle leaves the type's handle table), so a later call
// through it raises the bindings' invalid-self error; the interpreter's
// collector entry goes too, so it never deletes the address again.
class CLuaNetScriptBridge : public CNetScriptBridge
{
public:
    void callSessionHandler(int handler, CSession* session) override;
    void callConnectHandler(int handler, bool ok) override;
    void callDisconnectHandler(int handler) override;
    void callPacketHandler(int handler, WorldPacket* packet) override;
    void objectDestroyed(void* object) override;
    void objectAdopted(void* object) override;
    bool handOverSession(CSession* session) override;

    // The three below allocate (and so may step the collector, whose
    // finalizers may raise): call them inside the host's protected call.
    // Pushes a plain handle of a registered type, or nil when the object is
    // null or the type has no metatable (no bindings loaded): always exactly
    // one value.
    static void pushHandle(lua_State* L, void* object, const char* type);
    // Empties the handle of the object under the type's handle table, and
    // drops the collector entry of the address. Leaves the stack as it was.
    static void invalidateHandle(lua_State* L, void* object, const char* type);
    static void forgetCollector(lua_State* L, void* object);
};

#endif
