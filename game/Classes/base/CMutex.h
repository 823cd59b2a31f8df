#ifndef GAME_BASE_CMUTEX_H
#define GAME_BASE_CMUTEX_H

#include <pthread.h>

// A plain, non-recursive mutex: a thread that locks it twice deadlocks.
// lock()/unlock() make it usable with std::lock_guard<CMutex>.
class CMutex
{
public:
    CMutex();
    ~CMutex();

    void lock();
    void unlock();

private:
    CMutex(const CMutex&);
    CMutex& operator=(const CMutex&);

    pthread_mutex_t m_mutex;
};

#endif
