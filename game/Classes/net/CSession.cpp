#include "CSession.h"

#include <mutex>
#include <set>

#include "CCScriptSupport.h"
#include "CNetActivity.h"
#include "CNetScriptBridge.h"
#include "CNetSystem.h"
#include "CPacketConnection.h"
#include "WorldPacket.h"

using engine2d::CCScriptEngineManager;
using engine2d::CCScriptEngineProtocol;

namespace {

// Every session alive, so a connection that goes away can be forgotten by
// every session that points at it (also those made by scripts).
std::set<CSession*>& liveSessions()
{
    static std::set<CSession*> s_sessions;
    return s_sessions;
}

} // namespace

CSession::CSession(CConnection* connection)
    : m_pConnection(connection)
    , m_nPacketHandler(0)
    , m_nEventHandler(0)
    , m_bDisconnectPending(false)
{
    liveSessions().insert(this);
}

void CSession::connectionGone(CConnection* connection)
{
    std::set<CSession*>& sessions = liveSessions();
    for (std::set<CSession*>::iterator it = sessions.begin(); it != sessions.end(); ++it)
    {
        (*it)->connectionDestroyed(connection);
    }
}

CSession::~CSession()
{
    liveSessions().erase(this);
    if (CNetSystem* net = CNetSystem::peekInstance())
    {
        net->onSessionClose(this);
        net->forgetSession(this);
    }
    // No more packets may arrive once the queue is about to go.
    detachFromConnection();
    unregisterScriptPacketHandler();
    unregisterScriptEventHandler();
    {
        std::lock_guard<CMutex> lock(m_queueMutex);
        for (std::list<WorldPacket*>::iterator it = m_packets.begin(); it != m_packets.end(); ++it)
        {
            delete *it;
        }
        m_packets.clear();
    }
    if (m_pConnection && m_pConnection->isConnected())
    {
        m_pConnection->disconnect();
    }
    m_pConnection = NULL;
    CNetScriptBridge::get()->objectDestroyed(this);
}

void CSession::releaseHandler(int& handler)
{
    if (handler != 0)
    {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine)
        {
            engine->removeScriptHandler(handler);
        }
        handler = 0;
    }
}

void CSession::registerScriptPacketHandler(int handler)
{
    releaseHandler(m_nPacketHandler);
    m_nPacketHandler = handler;
}

void CSession::registerScriptEventHandler(int handler)
{
    releaseHandler(m_nEventHandler);
    m_nEventHandler = handler;
}

void CSession::unregisterScriptPacketHandler()
{
    releaseHandler(m_nPacketHandler);
}

void CSession::unregisterScriptEventHandler()
{
    releaseHandler(m_nEventHandler);
}

void CSession::setConnection(CConnection* connection)
{
    if (connection != m_pConnection)
    {
        detachFromConnection();
    }
    m_pConnection = connection;
}

void CSession::detachFromConnection()
{
    if (CPacketConnection* packetConnection = dynamic_cast<CPacketConnection*>(m_pConnection))
    {
        packetConnection->detachSession(this);
    }
}

void CSession::sendPacket(const WorldPacket* packet)
{
    if (!m_pConnection || !m_pConnection->isConnected())
    {
        return;
    }
    if (CPacketConnection* packetConnection = dynamic_cast<CPacketConnection*>(m_pConnection))
    {
        packetConnection->sendPacket(packet);
    }
}

void CSession::disconnect()
{
    if (m_pConnection && m_pConnection->isConnected())
    {
        m_pConnection->disconnect();
    }
}

void CSession::queuePacket(WorldPacket* packet)
{
    if (!packet)
    {
        return;
    }
    {
        std::lock_guard<CMutex> lock(m_queueMutex);
        m_packets.push_back(packet);
    }
    CNetActivity::notify();
}

size_t CSession::queuedPacketCount()
{
    std::lock_guard<CMutex> lock(m_queueMutex);
    return m_packets.size();
}

void CSession::onConnect(bool ok)
{
    if (m_nEventHandler != 0)
    {
        CNetScriptBridge::get()->callConnectHandler(m_nEventHandler, ok);
    }
}

void CSession::onDisconnect()
{
    if (m_nEventHandler != 0)
    {
        CNetScriptBridge::get()->callDisconnectHandler(m_nEventHandler);
    }
}

void CSession::connectionClosed()
{
    m_pConnection = NULL;
    m_bDisconnectPending = true;
}

void CSession::connectionDestroyed(CConnection* connection)
{
    if (m_pConnection == connection)
    {
        m_pConnection = NULL;
    }
}

WorldPacket* CSession::takePacket()
{
    std::lock_guard<CMutex> lock(m_queueMutex);
    if (m_packets.empty())
    {
        return NULL;
    }
    WorldPacket* packet = m_packets.front();
    m_packets.pop_front();
    return packet;
}

int CSession::update()
{
    for (int i = 0; i < kMaxPacketsPerUpdate; ++i)
    {
        WorldPacket* packet = takePacket();
        if (!packet)
        {
            break;
        }
        if (m_nPacketHandler != 0)
        {
            CNetScriptBridge::get()->callPacketHandler(m_nPacketHandler, packet);
        }
        delete packet;
    }
    if (m_bDisconnectPending && queuedPacketCount() == 0)
    {
        m_bDisconnectPending = false;
        onDisconnect();
    }
    if (m_pConnection || m_bDisconnectPending || queuedPacketCount() != 0)
    {
        return kUpdateAlive;
    }
    return kUpdateFinished;
}
