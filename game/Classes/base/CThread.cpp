#include "CThread.h"

#include <cstdio>
#include <cstring>

CThread::CThread(CRunnable* runnable)
    : m_hThread()
    , m_pRunnable(runnable)
    , m_bStarted(false)
{
}

CThread::~CThread()
{
    join();
}

bool CThread::start()
{
    if (m_bStarted)
    {
        printf("CThread::start: the thread is already started\n");
        return false;
    }
    int err = pthread_create(&m_hThread, NULL, &CThread::_threadFunc, this);
    if (err != 0)
    {
        printf("CThread::start: cannot create a thread: %s\n", strerror(err));
        return false;
    }
    m_bStarted = true;
    return true;
}

void CThread::join()
{
    if (!m_bStarted)
    {
        return;
    }
    pthread_join(m_hThread, NULL);
    m_bStarted = false;
}

void CThread::run()
{
}

void* CThread::_threadFunc(void* self)
{
    static_cast<CThread*>(self)->_run();
    return NULL;
}

// Worker threads never touch engine objects (they hand results to the main
// thread through locked queues), so no autorelease pool is set up here.
void CThread::_run()
{
    if (m_pRunnable)
    {
        m_pRunnable->run();
    }
    else
    {
        run();
    }
}
