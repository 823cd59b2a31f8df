#include "CConnectionManager.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include <event2/event.h>
#include <event2/thread.h>

#include "CCHeapAccount.h"
#include "CConnection.h"
#include "CConnectionGarbageCollector.h"
#include "CNetScriptBridge.h"
#include "CNetSystem.h"
#include "CThread.h"

namespace {

CConnectionManager* s_pInstance = NULL;

// After a failed loop run (it cannot wait), before the next try.
const useconds_t kLoopRetryDelay = 1000;

// awaitFreedSockets' marker: a zero time-out event that fires in one loop
// iteration and adds itself again for the next, until it has fired in two.
// A freed socket is finished by a callback the loop runs in the iteration
// that processes the last of the socket's own callbacks queued when it was
// freed (its deferred callback, queued for the next iteration at the
// latest); a time-out is made active after what was queued for its
// iteration, so the second firing comes after that finishing callback.
struct FreedMarker
{
    event* ev = NULL;
    int hops = 0;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cond;
};
const int kFreedMarkerHops = 2;

// The descriptors a loop makes: its wait set, the pipe of its signal
// handling and the one that wakes it from other threads, with room to
// spare. 0 when they can be had now, else the error number.
int descriptorRoomForALoop()
{
    int fds[2][2] = {{-1, -1}, {-1, -1}};
    int error = 0;
    for (int i = 0; i < 2 && error == 0; ++i)
    {
        if (pipe2(fds[i], O_CLOEXEC) != 0)
        {
            error = errno;
        }
    }
    for (int i = 0; i < 2; ++i)
    {
        for (int j = 0; j < 2; ++j)
        {
            if (fds[i][j] >= 0)
            {
                close(fds[i][j]);
            }
        }
    }
    return error;
}

} // namespace

CConnectionManager::CConnectionManager()
    : m_pThread(NULL)
    , m_pEventBase(NULL)
    , m_pWakeEvent(NULL)
    , m_bStop(false)
    , m_bReportedNoRoom(false)
{
}

CConnectionManager::~CConnectionManager()
{
    stop();
    if (m_pWakeEvent)
    {
        event_free(m_pWakeEvent);
        m_pWakeEvent = NULL;
    }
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
    else if (!s_pInstance->m_pEventBase)
    {
        // The loop could not be made (no descriptor left): tried again, so
        // the networking comes back once the game has closed some.
        s_pInstance->init();
    }
    else if (!s_pInstance->m_pThread && s_pInstance->m_pEventBase)
    {
        // Stopped for an orderly end that did not come (or a test): the
        // connections made from now on need the loop served again.
        s_pInstance->spawnNetworkThread();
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
    // libevent ends the process (exit status 1, no exit handler) when it
    // cannot make the descriptors of a loop's signal handling: the room is
    // made sure of first, and a loop that cannot be made is a failure like
    // any other (connections then refuse to start, and the next use tries
    // again).
    const int error = descriptorRoomForALoop();
    if (error != 0)
    {
        if (!m_bReportedNoRoom)
        {
            printf("Could not initialize event base! No descriptor left for the network loop: %s (errno %d)\n",
                   strerror(error), error);
            m_bReportedNoRoom = true;
        }
        return false;
    }
    m_pEventBase = event_base_new();
    if (!m_pEventBase)
    {
        printf("Could not initialize event base!\n");
        return false;
    }
    m_bReportedNoRoom = false;
    m_pWakeEvent = event_new(m_pEventBase, -1, 0, &CConnectionManager::wakeCallback, this);
    if (!m_pWakeEvent)
    {
        printf("Could not initialize event base!\n");
        event_base_free(m_pEventBase);
        m_pEventBase = NULL;
        return false;
    }
    return spawnNetworkThread();
}

void CConnectionManager::stop()
{
    if (!m_pThread)
    {
        return;
    }
    m_bStop = true;
    // The loop was made notifiable by the pthread locking switched on in
    // init(), so activating the event from this thread wakes it at once.
    event_active(m_pWakeEvent, EV_READ, 0);
    delete m_pThread;   // joins
    m_pThread = NULL;
    m_bStop = false;
}

void CConnectionManager::deleteAllConnections()
{
    // The collected ones first: deleting one also takes it out of the
    // manager's set, so nothing is deleted twice.
    if (CConnectionGarbageCollector* collector = CConnectionGarbageCollector::peekInstance())
    {
        collector->deleteAll();
    }
    if (!s_pInstance)
    {
        return;
    }
    std::vector<CConnection*> held;
    {
        std::lock_guard<CMutex> lock(s_pInstance->m_mutex);
        held.assign(s_pInstance->m_connections.begin(), s_pInstance->m_connections.end());
    }
    // A destructor takes the manager's mutex to leave the set.
    for (size_t i = 0; i < held.size(); ++i)
    {
        delete held[i];
    }
    s_pInstance->finishFreedSockets();
}

void CConnectionManager::finishFreedSockets()
{
    // A freed socket's memory goes back in a callback of the loop; with the
    // network thread stopped, this thread runs the loop for it. The wake
    // event of stop() may still be pending and break a pass early, hence
    // the few passes.
    if (m_pThread || !m_pEventBase)
    {
        return;
    }
    for (int pass = 0; pass < 4 && event_base_get_num_events(m_pEventBase, EVENT_BASE_COUNT_ACTIVE) > 0; ++pass)
    {
        event_base_loop(m_pEventBase, EVLOOP_NONBLOCK);
    }
}

void CConnectionManager::awaitFreedSockets()
{
    if (!m_pEventBase)
    {
        return;
    }
    if (!m_pThread)
    {
        // Nobody runs the loop: this thread finishes the sockets itself.
        finishFreedSockets();
        return;
    }
    FreedMarker marker;
    marker.ev = evtimer_new(m_pEventBase, &CConnectionManager::freedMarkerCallback, &marker);
    const timeval now = {0, 0};
    if (!marker.ev || evtimer_add(marker.ev, &now) != 0)
    {
        if (marker.ev)
        {
            event_free(marker.ev);
        }
        return;
    }
    {
        std::unique_lock<std::mutex> lock(marker.mutex);
        marker.cond.wait(lock, [&] { return marker.done; });
    }
    // Waits out the marker's callback should it still be returning.
    event_free(marker.ev);
}

void CConnectionManager::freedMarkerCallback(int fd, short what, void* arg)
{
    (void)fd;
    (void)what;
    FreedMarker* marker = static_cast<FreedMarker*>(arg);
    if (++marker->hops < kFreedMarkerHops)
    {
        const timeval now = {0, 0};
        if (evtimer_add(marker->ev, &now) == 0)
        {
            return;
        }
    }
    std::lock_guard<std::mutex> lock(marker->mutex);
    marker->done = true;
    marker->cond.notify_all();
}

void CConnectionManager::wakeCallback(int fd, short what, void* self)
{
    (void)fd;
    (void)what;
    CConnectionManager* manager = static_cast<CConnectionManager*>(self);
    event_base_loopbreak(manager->m_pEventBase);
}

bool CConnectionManager::spawnNetworkThread()
{
    m_pThread = new CThread(this);
    return m_pThread->start();
}

void CConnectionManager::run()
{
    // Named, so that a debugger, a profiler or a test's fault injection can
    // tell the network thread from the others.
    pthread_setname_np(pthread_self(), "tarvex-net");
    // The packets framed here are the engine's, lent to scripts for a call.
    engine2d::HeapAccount::ignoreMadeOnThisThread();
    // The loop waits for sockets and keeps waiting when none is open; writes
    // made on the main thread add the socket's write event, which wakes it,
    // so output leaves at once. Only the wake event ends a run.
    while (!m_bStop)
    {
        if (event_base_loop(m_pEventBase, EVLOOP_NO_EXIT_ON_EMPTY) < 0)
        {
            usleep(kLoopRetryDelay);
        }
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
        if (CNetSystem::isGameOver())
        {
            // A handler ended the game: the other connections' events wait,
            // unseen.
            break;
        }
        if (!hasConnection(connection) || connection->isDeleted())
        {
            continue;
        }
        connection->update();
    }
}
