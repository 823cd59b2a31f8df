#include "CPacketConnection.h"

#include <cstdio>
#include <mutex>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include "CLimits.h"
#include "CNetSystem.h"
#include "CSession.h"
#include "WorldPacket.h"

CPacketConnection::CPacketConnection()
    : m_pSession(NULL)
    , m_bProtocolError(false)
    , m_bReadPaused(false)
{
}

CPacketConnection::~CPacketConnection()
{
    // The socket goes first so the network thread stops framing into the
    // session; then the session learns that its connection is gone.
    freeSocket();
    CSession* session = getSession();
    setSession(NULL);
    if (session)
    {
        session->connectionDestroyed(this);
    }
    // No read callback runs any more: the socket is gone.
    for (size_t i = 0; i < m_batch.size(); ++i)
    {
        delete m_batch[i];
    }
    for (size_t i = 0; i < m_spare.size(); ++i)
    {
        delete m_spare[i];
    }
}

int CPacketConnection::connect(std::string host, uint16_t port)
{
    if (m_bConnectStarted || m_bDeleted || CNetSystem::isGameOver())
    {
        return CConnection::connect(host, port);   // refused, with its line
    }
    CSession* session = new CSession(this);
    setSession(session);
    int ret = CConnection::connect(host, port);
    CNetSystem::getInstance()->addSession(session);
    return ret;
}

void CPacketConnection::onConnect()
{
    if (CSession* session = getSession())
    {
        session->onConnect(m_bConnected);
    }
}

void CPacketConnection::onDisconnect()
{
    // The session stays attached: it closes this side and lets go of it once
    // it has told its script (CSession::update).
    if (CSession* session = getSession())
    {
        session->connectionClosed();
    }
}

bool CPacketConnection::reportsPeerCloseItself()
{
    return getSession() != NULL;
}

void CPacketConnection::onClosedLocally()
{
    if (CSession* session = getSession())
    {
        session->closedLocally();
    }
}

void CPacketConnection::onRead()
{
    if (m_bProtocolError)
    {
        return;
    }
    evbuffer* input = bufferevent_get_input(m_pBufferEvent);
    // Held for the whole read: the session cannot change under the framing,
    // and every message of this read reaches the session under one lock of
    // its queue.
    std::lock_guard<CMutex> lock(m_sessionMutex);
    for (;;)
    {
        WorldPacket* packet = NULL;
        CPacketFramer::Result result = m_framer.next(input, &packet, &m_spare);
        if (result == CPacketFramer::kNeedMore)
        {
            break;
        }
        if (result == CPacketFramer::kBadLength)
        {
            // The stream cannot be framed any more: close it as an error, so
            // the session sees its packets so far and then the disconnect.
            printf("NS[error]bad packet length from %s\n", peerName().c_str());
            m_bProtocolError = true;
            bufferevent_disable(m_pBufferEvent, EV_READ);
            if (m_pSession)
            {
                m_pSession->queuePackets(m_batch, m_spare);
            }
            postEvent(kEventError);
            return;
        }
        if (!m_pSession)
        {
            // Nobody to give it to: dropped, and so is every other whole
            // packet read (the packet is framed again from the spares). Left
            // for a later read, they would pile up in the input, a few framed
            // a read, for as long as the server sends.
            m_spare.push_back(packet);
            continue;
        }
        m_batch.push_back(packet);
    }
    if (m_pSession && m_pSession->queuePackets(m_batch, m_spare) >= CSession::kMaxQueuedPackets)
    {
        // The scripts are behind: leave the rest in the socket until the
        // session has taken its queue (resumeReading).
        bufferevent_lock(m_pBufferEvent);
        m_bReadPaused = true;
        bufferevent_disable(m_pBufferEvent, EV_READ);
        bufferevent_unlock(m_pBufferEvent);
    }
}

void CPacketConnection::resumeReading()
{
    if (!m_bReadPaused || !m_pBufferEvent)
    {
        return;
    }
    bufferevent_lock(m_pBufferEvent);
    if (m_bDeleted)
    {
        // Closed from this side: a socket still kept for its unsent bytes
        // reads nothing (nobody would frame it) until it has sent them.
        m_bReadPaused = false;
    }
    else if (m_bReadPaused)
    {
        m_bReadPaused = false;
        bufferevent_enable(m_pBufferEvent, EV_READ);
    }
    bufferevent_unlock(m_pBufferEvent);
}

int CPacketConnection::outPacket(uint16_t opcode, size_t length, const void* body)
{
    if (!m_bConnected || !m_pBufferEvent)
    {
        return 3;
    }
    uint8_t header[CPacketFramer::kHeaderSize];
    if (!CPacketFramer::writeHeader(header, opcode, length))
    {
        printf("CPacketConnection::outPacket: body of %zu bytes is too long (opcode %d): "
               "the packet is dropped; a body holds at most %zu bytes\n",
               length, (int)opcode, CPacketFramer::kMaxBodyLength);
        return 4;
    }
    if (length > 0 && !body)
    {
        printf("CPacketConnection::outPacket: no body data (opcode %d)\n", (int)opcode);
        return 4;
    }
    // Header and body go in under one lock of the socket, so the network
    // thread never sends a header without its body.
    const size_t message = sizeof(header) + length;
    const uint64_t maxTotal = CLimits::netMaxUnsentTotalBytes();
    bufferevent_lock(m_pBufferEvent);
    const size_t waiting = evbuffer_get_length(bufferevent_get_output(m_pBufferEvent));
    const uint64_t total = unsentTotal();
    const bool overOwn = waiting + message > m_uMaxUnsent;
    const bool overTotal = !overOwn && total + message > maxTotal;
    const bool overflow = m_bSendRefused || overOwn || overTotal;
    int ok = 0;
    if (!overflow)
    {
        ok = bufferevent_write(m_pBufferEvent, header, sizeof(header)) == 0;
        if (ok && length > 0)
        {
            ok = bufferevent_write(m_pBufferEvent, body, length) == 0;
        }
        // Counted while the lock keeps the network thread from sending any
        // of it (which takes what it sends off the total).
        countUnsent(evbuffer_get_length(bufferevent_get_output(m_pBufferEvent)) - waiting);
    }
    bufferevent_unlock(m_pBufferEvent);
    if (overflow && !m_bSendRefused)
    {
        // A server that does not read would have the client keep whatever
        // the script sends: the connection ends instead, as a broken one
        // does (the session's close event comes after its packets).
        m_bSendRefused = true;
        if (overOwn)
        {
            printf("NS[error]%s has not taken %zu bytes sent to it; a message of %zu more would pass the bound of "
                   "%llu unsent bytes (TARVEX_NET_MAX_UNSENT_BYTES): the connection closes\n",
                   peerName().c_str(), waiting, message, (unsigned long long)m_uMaxUnsent);
        }
        else
        {
            printf("NS[error]%s has not taken %zu bytes sent to it; a message of %zu more would pass the bound of "
                   "%llu unsent bytes of all connections together (TARVEX_NET_MAX_UNSENT_TOTAL_BYTES; %llu held): "
                   "the connection closes\n",
                   peerName().c_str(), waiting, message, (unsigned long long)maxTotal, (unsigned long long)total);
        }
        postEvent(kEventError);
    }
    return ok ? 1 : 4;
}

void CPacketConnection::sendPacket(const WorldPacket* packet)
{
    if (!packet)
    {
        return;
    }
    outPacket(packet->GetOpcode(), packet->size(), packet->size() ? packet->contents() : NULL);
}

CSession* CPacketConnection::getSession()
{
    std::lock_guard<CMutex> lock(m_sessionMutex);
    return m_pSession;
}

void CPacketConnection::detachSession(CSession* session)
{
    {
        std::lock_guard<CMutex> lock(m_sessionMutex);
        if (m_pSession != session)
        {
            return;
        }
        m_pSession = NULL;
    }
    // Reading that stopped for this session's full queue waits for a take
    // that will not come from here any more: it goes on, dropping what it
    // frames, so the server's close is still seen. (Outside the session's
    // mutex: the network thread takes the socket's lock first, then that.)
    resumeReading();
}

void CPacketConnection::setSession(CSession* session)
{
    std::lock_guard<CMutex> lock(m_sessionMutex);
    m_pSession = session;
}
