#include "CConnectionGarbageCollector.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

#include "CCClock.h"
#include "CConnection.h"

namespace {

CConnectionGarbageCollector* s_pInstance = NULL;

// The engine's clock: monotonic, so a change of the wall clock neither delays
// nor hastens the deletion, and replaceable by tests as a whole.
double monotonicSeconds()
{
    return engine2d::CCClock::now();
}

CConnectionGarbageCollector::Clock s_clock = &monotonicSeconds;

} // namespace

CConnectionGarbageCollector* CConnectionGarbageCollector::getInstance()
{
    if (!s_pInstance)
    {
        s_pInstance = new CConnectionGarbageCollector();
    }
    return s_pInstance;
}

CConnectionGarbageCollector* CConnectionGarbageCollector::peekInstance()
{
    return s_pInstance;
}

void CConnectionGarbageCollector::setClock(Clock clock)
{
    s_clock = clock ? clock : &monotonicSeconds;
}

int CConnectionGarbageCollector::currentSecond()
{
    return (int)std::floor(s_clock());
}

void CConnectionGarbageCollector::queueConnection(CConnection* connection, int grace)
{
    if (!connection)
    {
        return;
    }
    const int deadline = currentSecond() + (grace > 0 ? grace : 0);
    std::lock_guard<CMutex> lock(m_mutex);
    std::pair<std::map<CConnection*, int>::iterator, bool> entry =
        m_deadlines.insert(std::make_pair(connection, deadline));
    if (!entry.second && deadline < entry.first->second)
    {
        entry.first->second = deadline;
    }
}

void CConnectionGarbageCollector::update()
{
    // Sockets kept for their output after the server's close are freed as
    // soon as it has gone, not with their connection at its deadline.
    std::vector<CConnection*> held;
    {
        std::lock_guard<CMutex> lock(m_mutex);
        for (std::map<CConnection*, int>::iterator it = m_deadlines.begin(); it != m_deadlines.end(); ++it)
        {
            held.push_back(it->first);
        }
    }
    for (size_t i = 0; i < held.size(); ++i)
    {
        held[i]->releaseFinishedSocket();
    }
    deleteDue(currentSecond());
}

void CConnectionGarbageCollector::deleteAll()
{
    deleteDue(INT_MAX);
}

void CConnectionGarbageCollector::deleteDue(int now)
{
    // Delete outside the lock: a connection's destructor tells the network
    // system and the script bridge, and comes back here to forget itself.
    std::vector<CConnection*> expired;
    {
        std::lock_guard<CMutex> lock(m_mutex);
        for (std::map<CConnection*, int>::iterator it = m_deadlines.begin(); it != m_deadlines.end();)
        {
            if (it->second <= now)
            {
                expired.push_back(it->first);
                m_deadlines.erase(it++);
            }
            else
            {
                ++it;
            }
        }
    }
    for (size_t i = 0; i < expired.size(); ++i)
    {
        delete expired[i];
    }
}

void CConnectionGarbageCollector::forgetConnection(CConnection* connection)
{
    std::lock_guard<CMutex> lock(m_mutex);
    m_deadlines.erase(connection);
}

bool CConnectionGarbageCollector::isQueued(CConnection* connection)
{
    std::lock_guard<CMutex> lock(m_mutex);
    return m_deadlines.count(connection) != 0;
}

size_t CConnectionGarbageCollector::queuedCount()
{
    std::lock_guard<CMutex> lock(m_mutex);
    return m_deadlines.size();
}
