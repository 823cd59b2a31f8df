#include "CConnectionManager.h"

#include <cstdio>
#include <csignal>
#include <mutex>
#include <unistd.h>

#include <event2/event.h>
#include <event2/thread.h>

#include "CConnection.h"
#include "CNetScriptBridge.h"
#include "CThread.h"

namespace {

CConnectionManager* s_pInstance = NULL;

// Between two passes of the loop: received data waits at most this long
// before it is framed.
const useconds_t kPassInterval = 5000;

} // namespace

CConnectionManager::CConnectionManager()
    : m_pThread(NULL)
    , m_pEventBase(NULL)
    , m_bStop(false)
{
}

CConnectionManager::~CConnectionManager()
{
    m_bStop = true;
    delete m_pThread;   // joins
    m_pThread = NULL;
    if (m_pEventBase)
    {
        event_base_free(m_pEventBase);
        m_pEventBase = NULL;
    }
    if (s_pInstance == this)
    {
        s_pInstance = NULL;
    }
}

CConnectionManager* CConnectionManager::getInstance()
{
    if (!s_pInstance)
    {
        s_pInstance = new CConnectionManager();
        s_pInstance->init();
    }
    return s_pInstance;
}

CConnectionManager* CConnectionManager::peekInstance()
{
    return s_pInstance;
}

bool CConnectionManager::init()
{
    if (m_pEventBase)
    {
        return true;
    }
    // A write to a socket the peer has closed must come back as that
    // connection's error (and so its disconnect), not as a signal that ends
    // the process. A handler the host installed itself is left alone.
    struct sigaction current;
    if (sigaction(SIGPIPE, NULL, &current) == 0 && current.sa_handler == SIG_DFL)
    {
        signal(SIGPIPE, SIG_IGN);
    }
    // Must come before the loop is created: the loop and every buffered
    // socket on it then carry their own locks, so the main thread may write
    // and free sockets while the network thread runs the loop.
    evthread_use_pthreads();
    m_pEventBase = event_base_new();
    if (!m_pEventBase)
    {
        printf("Could not initialize event base!\n");
        return false;
    }
    return spawnNetworkThread();
}

bool CConnectionManager::spawnNetworkThread()
{
    m_pThread = new CThread(this);
    return m_pThread->start();
}

void CConnectionManager::run()
{
    while (!m_bStop)
    {
        event_base_loop(m_pEventBase, EVLOOP_ONCE | EVLOOP_NONBLOCK);
        usleep(kPassInterval);
    }
}

void CConnectionManager::addConnection(CConnection* connection)
{
    if (!connection)
    {
        return;
    }
    {
        std::lock_guard<CMutex> lock(m_mutex);
        m_connections.insert(connection);
    }
    // Held here from now on: a script's collected handle must not delete it.
    CNetScriptBridge::get()->objectAdopted(connection);
}

void CConnectionManager::removeConnection(CConnection* connection)
{
    std::lock_guard<CMutex> lock(m_mutex);
    m_connections.erase(connection);
}

bool CConnectionManager::hasConnection(CConnection* connection)
{
    std::lock_guard<CMutex> lock(m_mutex);
    return m_connections.count(connection) != 0;
}

size_t CConnectionManager::connectionCount()
{
    std::lock_guard<CMutex> lock(m_mutex);
    return m_connections.size();
}

void CConnectionManager::closeAll()
{
}

void CConnectionManager::update()
{
    // Take the work under the lock, run it outside: a replayed event runs
    // script handlers, which may add or remove connections (a reconnect from
    // a disconnect handler) and so take this mutex again.
    std::vector<CConnection*> work;
    {
        std::lock_guard<CMutex> lock(m_mutex);
        for (std::set<CConnection*>::iterator it = m_connections.begin(); it != m_connections.end();)
        {
            if ((*it)->isDeleted())
            {
                // The collector owns it now; its remaining events are dropped.
                m_connections.erase(it++);
            }
            else
            {
                work.push_back(*it);
                ++it;
            }
        }
    }
    for (size_t i = 0; i < work.size(); ++i)
    {
        // A handler run by an earlier replay may have removed this one (and a
        // removed one may even have been deleted since, so membership is asked
        // first, by address) or closed it (a closed one stays alive until the
        // collector's step, which comes after this one).
        CConnection* connection = work[i];
        if (!hasConnection(connection) || connection->isDeleted())
        {
            continue;
        }
        connection->update();
    }
}
