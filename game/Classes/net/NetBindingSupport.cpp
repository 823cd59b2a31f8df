/*
 * Tells script bindings whether native code still holds a connection or session, and refuses the
 * raw send call. The two queries ask singletons through pointers that may be null, and a null one
 * counts as holding nothing.
 */
#include "NetBindingSupport.h"

#include "LuaBindingSupport.h"
#include "tolua++.h"

#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetSystem.h"

bool netConnectionIsHeld(CConnection* connection)
{
    // The manager is asked first; a connection it doesn't have may still be waiting in the
    // collector's queue, so both must answer no before the result is false.
    CConnectionManager* manager = CConnectionManager::peekInstance();
    if (manager && manager->hasConnection(connection))
    {
        return true;
    }
    CConnectionGarbageCollector* collector = CConnectionGarbageCollector::peekInstance();
    return collector && collector->isQueued(connection);
}

bool netSessionIsHeld(CSession* session)
{
    CNetSystem* net = CNetSystem::peekInstance();
    return net && net->holdsSession(session);
}

int lua_net_CPacketConnection_outPacket(lua_State* L)
{
    // Expects self, a number, a size_t object and userdata, with nothing after them. tolua_error
    // raises a Lua error and does not return, so the returns after it only satisfy the compiler.
    tolua_Error err;
    if (!engine2d::bind::isUserType(L, 1, "CPacketConnection", 0, &err) ||
        !tolua_isnumber(L, 2, 0, &err) ||
        !engine2d::bind::isUserType(L, 3, "size_t", 0, &err) ||
        !tolua_isuserdata(L, 4, 0, &err) ||
        !tolua_isnoobj(L, 5, &err))
    {
        tolua_error(L, "#ferror in function 'outPacket'.", &err);
        return 0;
    }
    if (!engine2d::bind::toUserType(L, 1, 0))
    {
        tolua_error(L, "invalid 'self' in function 'outPacket'", NULL);
        return 0;
    }
    tolua_error(L, "error in function 'outPacket': raw memory is not sent from scripts; use CSession:sendPacket",
                NULL);
    return 0;
}
