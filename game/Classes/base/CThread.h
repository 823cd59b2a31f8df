#ifndef GAME_BASE_CTHREAD_H
#define GAME_BASE_CTHREAD_H

#include <pthread.h>

#include "CRunnable.h"

// One worker thread running a CRunnable (or, without one, the thread's own
// run(), which a subclass may override).
//
// The thread is joinable: join() waits for it, and the destructor joins it when
// nobody has. So the owner must make the task return (a stop flag, a posted
// semaphore) before it destroys the CThread or the objects the task uses.
// A subclass that overrides run() must call join() in its own destructor,
// because its run() is gone once ~CThread is reached.
class CThread : public CRunnable
{
public:
    // Stores the task (not owned; may be NULL). Nothing starts yet.
    explicit CThread(CRunnable* runnable = NULL);
    virtual ~CThread();

    // Starts the thread. Returns false, with a log line, when the platform
    // cannot create it or when this object already has a thread that has not
    // been joined.
    bool start();

    // Waits until the thread has returned. Does nothing when no thread runs.
    // Must not be called from the thread itself.
    void join();

    // True between a successful start() and the join().
    bool isStarted() const { return m_bStarted; }

    // Runs when there is no runnable: does nothing.
    virtual void run();

private:
    CThread(const CThread&);
    CThread& operator=(const CThread&);

    static void* _threadFunc(void* self);
    void _run();

    pthread_t m_hThread;
    CRunnable* m_pRunnable;
    bool m_bStarted;
};

#endif
