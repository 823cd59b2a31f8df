#ifndef GAME_NET_CDOWNTASKQUEUE_H
#define GAME_NET_CDOWNTASKQUEUE_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

#include "CMutex.h"
#include "CRunnable.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "TDownTask.h"

// The download tasks and their one worker thread. Tasks are queued from the
// main thread, run in order by the worker (download to path + ".tdf" with
// resume, then rename to path) and handed back through the finished list,
// which the main thread drains once per frame.
//
// Locks: the pending mutex and the finished mutex each guard one list and are
// held only for a list operation, never across a transfer, never together.
class CDownTaskQueue : public CRunnable
{
public:
    CDownTaskQueue();
    // Stops the worker (a transfer in progress is aborted) and joins it.
    ~CDownTaskQueue();
    // The same, for an owner that must see the worker gone earlier. Tasks
    // still pending stay unrun; a later startWorker() starts nothing.
    void stop();

    // The two halves of an interruption that may be lifted again: tell the
    // worker to stop (the transfer in progress is abandoned, its partial
    // file kept for a later resume; no further task is taken), then wait for
    // it. Afterwards startWorker() starts a new worker, which takes the tasks
    // still pending. Several owners can be told first and waited for second,
    // so their transfers end together.
    void requestStop();
    void joinStopped();

    // Appends the task to the pending list and wakes the worker.
    void add(const TDownTask& task);
    // True when no task is pending; a task the worker has taken does not count.
    bool isFree();

    // Starts the worker unless one runs already: a second worker could take
    // two tasks for the same file and mix their bytes. True when a worker runs.
    bool startWorker();
    bool isWorkerRunning() const { return m_pWorker != NULL; }

    // Removes the oldest finished task into *task; false when there is none.
    bool takeFinished(TDownTask* task);

    // Waits until every task added so far has finished, at most timeoutMs.
    // True when they have.
    bool waitUntilIdle(int timeoutMs);

    // Called (on the worker) with each resumed download's probed length.
    void setLengthSink(const std::function<void(long long)>& sink) { m_lengthSink = sink; }

    // One task's work: 0 at once when a file is at the path; otherwise the
    // download to path + ".tdf" and the rename to path, 0 when both succeed.
    // An empty path fails at once, with a line, and fetches nothing.
    static int runTask(const TDownTask& task, const std::atomic<bool>* abort,
                       const std::function<void(long long)>& lengthSink);

    // The worker's loop.
    void run() override;

private:
    CDownTaskQueue(const CDownTaskQueue&);
    CDownTaskQueue& operator=(const CDownTaskQueue&);

    CMutex m_pendingMutex;
    std::list<TDownTask> m_pending;
    CMutex m_finishedMutex;
    std::list<TDownTask> m_finished;
    CSemaphore m_semaphore;
    CThread* m_pWorker;
    std::atomic<bool> m_bStop;
    std::function<void(long long)> m_lengthSink;

    // Tasks added and not yet finished, for waitUntilIdle.
    std::mutex m_idleMutex;
    std::condition_variable m_idleCond;
    int m_nUnfinished;
};

#endif
