#include "CSession.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "CCScriptSupport.h"
#include "CConnectionManager.h"
#include "CNetActivity.h"
#include "CNetScriptBridge.h"
#include "CNetSystem.h"
#include "CPacketConnection.h"
#include "WorldPacket.h"

using engine2d::CCScriptEngineManager;
using engine2d::CCScriptEngineProtocol;

namespace {

// Every session that has a connection, by its connection, so that a
// connection that goes away is forgotten by every session that points at
// it (also those made by scripts) at the cost of those sessions alone,
// however many others are alive (a game retrying a server that is down
// makes thousands, and kept handles keep them).
typedef std::unordered_multimap<CConnection*, CSession*> SessionIndex;

SessionIndex& sessionsByConnection()
{
    static SessionIndex s_sessions;
    return s_sessions;
}

// Delivered packets kept per session for reuse; a burst larger than this
// allocates for the rest, and what is left over is freed.
const size_t kMaxSparePackets = 2048;
// A packet whose buffer grew past this is freed rather than kept.
const size_t kMaxSpareCapacity = 4096;

void deleteAll(std::vector<WorldPacket*>& packets, size_t from = 0)
{
    for (size_t i = from; i < packets.size(); ++i)
    {
        delete packets[i];
    }
    packets.clear();
}

} // namespace

CSession::CSession(CConnection* connection)
    : m_pConnection(NULL)
    , m_nPacketHandler(0)
    , m_nEventHandler(0)
    , m_bQueued(false)
    , m_nextTaken(0)
    , m_bDisconnectPending(false)
    , m_bFinished(false)
{
    pointAt(connection);
}

void CSession::pointAt(CConnection* connection)
{
    if (connection == m_pConnection)
    {
        return;
    }
    SessionIndex& index = sessionsByConnection();
    if (m_pConnection)
    {
        std::pair<SessionIndex::iterator, SessionIndex::iterator> range = index.equal_range(m_pConnection);
        for (SessionIndex::iterator it = range.first; it != range.second; ++it)
        {
            if (it->second == this)
            {
                index.erase(it);
                break;
            }
        }
    }
    m_pConnection = connection;
    if (connection)
    {
        index.insert(std::make_pair(connection, this));
    }
}

void CSession::connectionGone(CConnection* connection)
{
    if (!connection)
    {
        return;
    }
    // Copied first: each session leaves the index as it forgets.
    std::vector<CSession*> pointing;
    std::pair<SessionIndex::iterator, SessionIndex::iterator> range = sessionsByConnection().equal_range(connection);
    for (SessionIndex::iterator it = range.first; it != range.second; ++it)
    {
        pointing.push_back(it->second);
    }
    for (size_t i = 0; i < pointing.size(); ++i)
    {
        pointing[i]->connectionDestroyed(connection);
    }
}

CSession::~CSession()
{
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
        deleteAll(m_packets);
        deleteAll(m_spare);
    }
    deleteAll(m_taken, m_nextTaken);
    deleteAll(m_finished);
    if (m_pConnection && m_pConnection->isConnected())
    {
        m_pConnection->disconnect();
    }
    pointAt(NULL);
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
    if (m_bFinished)
    {
        // Never called: held, it would only keep what it refers to (this
        // session's handle, often) from being collected.
        releaseHandler(m_nPacketHandler);
    }
}

void CSession::registerScriptEventHandler(int handler)
{
    releaseHandler(m_nEventHandler);
    m_nEventHandler = handler;
    if (m_bFinished)
    {
        releaseHandler(m_nEventHandler);
    }
}

void CSession::finish()
{
    m_bFinished = true;
    unregisterScriptPacketHandler();
    unregisterScriptEventHandler();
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
    pointAt(connection);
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
    if (!m_pConnection)
    {
        return;
    }
    if (!m_pConnection->isConnected())
    {
        if (m_bDisconnectPending && packet)
        {
            // The script has not heard of the close yet and thinks it sends.
            printf("CSession::sendPacket: the connection to %s has closed; a packet (opcode %d, %zu bytes) was not "
                   "sent\n",
                   m_pConnection->peerName().c_str(), (int)packet->GetOpcode(), (size_t)packet->size());
        }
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
    closedLocally();
}

void CSession::closedLocally()
{
    // The server's close came first but is not reported yet: this side asked
    // to close all the same, and no event follows a close asked for (the
    // packets that had arrived still do).
    m_bDisconnectPending = false;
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
        m_bQueued = true;
    }
    CNetActivity::notify();
}

size_t CSession::queuePackets(std::vector<WorldPacket*>& batch, std::vector<WorldPacket*>& spare)
{
    size_t waiting;
    {
        std::lock_guard<CMutex> lock(m_queueMutex);
        if (batch.empty())
        {
            return m_packets.size();
        }
        if (m_packets.empty())
        {
            m_packets.swap(batch);
        }
        else
        {
            m_packets.insert(m_packets.end(), batch.begin(), batch.end());
        }
        if (spare.empty())
        {
            spare.swap(m_spare);
        }
        waiting = m_packets.size();
        m_bQueued = true;
    }
    batch.clear();
    CNetActivity::notify();
    return waiting;
}

void CSession::discardQueue()
{
    {
        std::lock_guard<CMutex> lock(m_queueMutex);
        deleteAll(m_packets);
        m_bQueued = false;
    }
    deleteAll(m_taken, m_nextTaken);
    m_nextTaken = 0;
}

size_t CSession::queuedPacketCount()
{
    std::lock_guard<CMutex> lock(m_queueMutex);
    return m_packets.size() + (m_taken.size() - m_nextTaken);
}

bool CSession::takeQueue()
{
    m_taken.clear();
    m_nextTaken = 0;
    // Nothing arrived: the mutex is left to the network thread.
    if (m_bQueued)
    {
        {
            std::lock_guard<CMutex> lock(m_queueMutex);
            size_t room = m_spare.size() < kMaxSparePackets ? kMaxSparePackets - m_spare.size() : 0;
            if (room > m_finished.size())
            {
                room = m_finished.size();
            }
            m_spare.insert(m_spare.end(), m_finished.end() - (long)room, m_finished.end());
            m_finished.resize(m_finished.size() - room);
            m_taken.swap(m_packets);
            m_bQueued = false;
        }
        // The pool is full: the rest are freed outside the lock.
        deleteAll(m_finished);
    }
    // Asked whether or not anything was taken: the network thread decides to
    // stop reading after it queued, so it may stop just after a take that
    // already emptied the queue; the next take lets it go on.
    if (CPacketConnection* packetConnection = dynamic_cast<CPacketConnection*>(m_pConnection))
    {
        packetConnection->resumeReading();
    }
    return !m_taken.empty();
}

void CSession::recycle(WorldPacket* packet)
{
    if (m_finished.size() < kMaxSparePackets && packet->capacity() <= kMaxSpareCapacity)
    {
        m_finished.push_back(packet);
    }
    else
    {
        delete packet;
    }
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
    m_bDisconnectPending = true;
}

void CSession::connectionDestroyed(CConnection* connection)
{
    if (m_pConnection == connection)
    {
        pointAt(NULL);
    }
}

int CSession::update()
{
    // The whole queue is taken at once and the lock is taken again only when
    // that is delivered, so what arrives while the handlers run still comes
    // in this update, within the cap, as with a lock per packet.
    // Packets of a connection whose open has not been replayed yet wait for
    // it: its connect event comes first (the network thread may queue the
    // open and bytes after it between this frame's replay and this update).
    // A connection the manager does not replay reports no open: its packets
    // go as they come.
    CConnectionManager* manager = CConnectionManager::peekInstance();
    const bool opening = m_pConnection && m_pConnection->isOpenPending() && manager &&
                         manager->hasConnection(m_pConnection);
    if (m_pConnection && m_pConnection->isClosedBeforeItsOpen())
    {
        // The script closed it before its open was reported: what arrived
        // after the open is not reported either.
        discardQueue();
    }
    // A handler that ends the game ends the delivery: nothing follows the
    // game's end (what is left waits, unseen).
    for (int i = 0; i < kMaxPacketsPerUpdate && !opening && !CNetSystem::isGameOver(); ++i)
    {
        if (m_nextTaken == m_taken.size() && !takeQueue())
        {
            break;
        }
        WorldPacket* packet = m_taken[m_nextTaken];
        m_taken[m_nextTaken++] = NULL;
        if (m_nPacketHandler != 0)
        {
            CNetScriptBridge::get()->callPacketHandler(m_nPacketHandler, packet);
        }
        recycle(packet);
    }
    if (m_bDisconnectPending && queuedPacketCount() == 0 && !CNetSystem::isGameOver())
    {
        m_bDisconnectPending = false;
        // The close is reported now: this side closes (what the handlers
        // sent still leaves first) and the session lets go of it.
        if (CConnection* connection = m_pConnection)
        {
            detachFromConnection();
            pointAt(NULL);
            connection->closeAfterPeer();
        }
        onDisconnect();
    }
    if (m_pConnection && m_pConnection->isDeleted() && !m_pConnection->isConnected() && !m_bDisconnectPending &&
        queuedPacketCount() == 0 && !CNetSystem::isGameOver())
    {
        // Closed by the script (or its connect failed, reported already):
        // nothing can reach the handlers any more (the connection reports
        // no event once marked and one object makes one connection), yet the
        // session waits for the connection's grace period. The handlers go
        // now, and with them what they hold of the script's (this session's
        // handle, often).
        unregisterScriptPacketHandler();
        unregisterScriptEventHandler();
    }
    if (m_pConnection || m_bDisconnectPending || queuedPacketCount() != 0)
    {
        return kUpdateAlive;
    }
    return kUpdateFinished;
}
