#ifndef GAME_NET_CCONNECTIONGARBAGECOLLECTOR_H
#define GAME_NET_CCONNECTIONGARBAGECOLLECTOR_H

#include <map>

#include "CMutex.h"

class CConnection;

// Deletes closed connections after a grace period, as the last step of the
// network pump. A connection marked deleted is recorded with the deadline
// "current whole second + 15" and deleted at the first update whose whole
// second has reached it (so 14 to 15 s after marking). Main thread only,
// apart from the mutex-guarded map.
class CConnectionGarbageCollector
{
public:
    static const int kGracePeriod = 15;

    // Seconds on some fixed scale; only differences matter.
    typedef double (*Clock)();

    static CConnectionGarbageCollector* getInstance();
    static CConnectionGarbageCollector* peekInstance();

    // Records the connection with the deadline "current whole second +
    // grace"; one already recorded keeps the earlier of its deadlines. A
    // grace of 0 deletes it at the next update (a connection whose connect
    // failed: its socket is freed, so no callback of the network thread can
    // reach it).
    void queueConnection(CConnection* connection, int grace = kGracePeriod);
    // Deletes the recorded connections whose deadline has come.
    void update();
    // Deletes every recorded connection now, deadline or not (the end of
    // the process).
    void deleteAll();

    // Forgets a connection without deleting it (it is being destroyed
    // elsewhere).
    void forgetConnection(CConnection* connection);
    bool isQueued(CConnection* connection);
    size_t queuedCount();

    // The clock the deadlines are read from: the process's monotonic clock
    // unless replaced (tests step time with their own). NULL restores it.
    static void setClock(Clock clock);
    static int currentSecond();

private:
    CConnectionGarbageCollector() {}
    CConnectionGarbageCollector(const CConnectionGarbageCollector&);
    // Deletes the recorded connections whose deadline is at or before now.
    void deleteDue(int now);
    CConnectionGarbageCollector& operator=(const CConnectionGarbageCollector&);

    std::map<CConnection*, int> m_deadlines;
    CMutex m_mutex;
};

#endif
