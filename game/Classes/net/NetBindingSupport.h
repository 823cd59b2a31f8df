#ifndef GAME_NET_NETBINDINGSUPPORT_H
#define GAME_NET_NETBINDINGSUPPORT_H

// Hand-written pieces of the network classes' script bindings.

struct lua_State;
class CConnection;
class CSession;

// True while the connection manager holds the connection or the collector
// is about to delete it: a script must not delete it then.
bool netConnectionIsHeld(CConnection* connection);
// True while the network system holds the session.
bool netSessionIsHeld(CSession* session);

// CPacketConnection:outPacket(opcode, length, data). Scripts send packets
// through CSession:sendPacket; sending raw memory from an address and a
// length taken from a script would let a script send any memory of the
// process to the server, so this binding checks its arguments and then
// refuses with a script error.
int lua_net_CPacketConnection_outPacket(lua_State* L);

#endif
