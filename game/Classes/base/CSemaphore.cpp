#include "CSemaphore.h"

#include <cerrno>

CSemaphore::CSemaphore()
{
    sem_init(&m_sem, 0, 0);
}

CSemaphore::~CSemaphore()
{
    sem_destroy(&m_sem);
}

void CSemaphore::wait()
{
    // A signal handler may interrupt the wait; that is not a post.
    while (sem_wait(&m_sem) != 0 && errno == EINTR)
    {
    }
}

bool CSemaphore::tryWait()
{
    int ret;
    while ((ret = sem_trywait(&m_sem)) != 0 && errno == EINTR)
    {
    }
    return ret == 0;
}

void CSemaphore::post()
{
    sem_post(&m_sem);
}
