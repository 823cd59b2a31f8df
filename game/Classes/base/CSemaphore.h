#ifndef GAME_BASE_CSEMAPHORE_H
#define GAME_BASE_CSEMAPHORE_H

#include <semaphore.h>

// A process-private counting semaphore that starts at 0.
class CSemaphore
{
public:
    CSemaphore();
    ~CSemaphore();

    // Blocks until the count is positive, then decrements it.
    void wait();
    // Decrements the count when it is positive; never blocks. True when it did.
    bool tryWait();
    // Increments the count, waking one waiter.
    void post();

private:
    CSemaphore(const CSemaphore&);
    CSemaphore& operator=(const CSemaphore&);

    sem_t m_sem;
};

#endif
