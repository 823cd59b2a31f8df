#include "CDownTaskQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "CCFileWrite.h"
#include "CHttpTransfer.h"
#include "CResumeRecord.h"
#include "SiblingPath.h"

CDownTaskQueue::CDownTaskQueue()
    : m_pWorker(NULL)
    , m_bStop(false)
    , m_nUnfinished(0)
{
}

CDownTaskQueue::~CDownTaskQueue()
{
    stop();
}

void CDownTaskQueue::stop()
{
    requestStop();
    joinStopped();
    m_bStop = true;
}

void CDownTaskQueue::requestStop()
{
    m_bStop = true;
    // Wakes a worker that waits for tasks; one in a transfer sees the flag in
    // its progress callback.
    m_semaphore.post();
}

void CDownTaskQueue::joinStopped()
{
    if (m_pWorker)
    {
        m_pWorker->join();
        delete m_pWorker;
        m_pWorker = NULL;
    }
    m_bStop = false;
}

void CDownTaskQueue::add(const TDownTask& task)
{
    {
        std::lock_guard<std::mutex> lock(m_idleMutex);
        ++m_nUnfinished;
    }
    m_pendingMutex.lock();
    m_pending.push_back(task);
    m_pendingMutex.unlock();
    m_semaphore.post();
}

bool CDownTaskQueue::isFree()
{
    m_pendingMutex.lock();
    bool empty = m_pending.empty();
    m_pendingMutex.unlock();
    return empty;
}

bool CDownTaskQueue::startWorker()
{
    if (m_pWorker)
    {
        return true;
    }
    if (m_bStop)
    {
        return false;
    }
    CThread* worker = new CThread(this);
    if (!worker->start())
    {
        delete worker;
        return false;
    }
    m_pWorker = worker;
    return true;
}

bool CDownTaskQueue::takeFinished(TDownTask* task)
{
    std::lock_guard<CMutex> lock(m_finishedMutex);
    if (m_finished.empty())
    {
        return false;
    }
    *task = m_finished.front();
    m_finished.pop_front();
    return true;
}

bool CDownTaskQueue::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_idleMutex);
    return m_idleCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_nUnfinished == 0; });
}

namespace {

// Whether the task's file is there already. Only "no such file" lets the
// download go on: any other fault of the stat (*fault, with a line) says
// nothing of what is there, and the task fails rather than fetch over it.
bool present(const std::string& path, bool* fault)
{
    struct stat st;
    *fault = false;
    if (engine2d::ccStatPath(path.c_str(), &st) == 0)
    {
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR)
    {
        printf("downFileRun: cannot look at [%s]: %s; nothing downloaded\n", path.c_str(), strerror(errno));
        *fault = true;
    }
    return false;
}

} // namespace

int CDownTaskQueue::runTask(const TDownTask& task, const std::atomic<bool>* abort,
                            const std::function<void(long long)>& lengthSink)
{
    bool fault = false;
    std::string path = task.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty())
    {
        // The partial file would be ".tdf" in the process's current folder.
        printf("downFileRun: no local path for [%s]; nothing downloaded\n", task.url.c_str());
        return -1;
    }
    if (present(path, &fault))
    {
        return 0;
    }
    if (fault)
    {
        return -1;
    }
    // The partial file keeps its own name, so an interrupted attempt is
    // resumed by the next task and never taken for the finished file. A
    // name the folder takes never fails for want of room for ".tdf".
    std::string partial = siblingPath(path, ".tdf");
    // The file and its partial are one launch's at a time, from the check
    // below to the rename: another launch fetching the same file fails
    // rather than take the partial from under this one.
    CDestinationLock lock;
    if (!lock.take(path))
    {
        return -1;
    }
    if (present(path, &fault))
    {
        return 0;
    }
    if (fault)
    {
        return -1;
    }
    CHttpTransfer::Download state;
    state.abort = abort;
    state.onTotal = lengthSink;
    if (CHttpTransfer::download(task.url, partial, true, state) != 0)
    {
        return -1;
    }
    if (engine2d::ccRenamePath(partial.c_str(), path.c_str()) != 0)
    {
        printf("downFileRun: cannot move [%s] to [%s]: %s\n", partial.c_str(), path.c_str(),
               strerror(errno));
        return -1;
    }
    // The finished file is never resumed: its side file has done its work.
    CResumeRecord::forget(partial);
    return 0;
}

void CDownTaskQueue::run()
{
    while (true)
    {
        m_semaphore.wait();
        while (!m_bStop)
        {
            TDownTask task;
            {
                std::lock_guard<CMutex> lock(m_pendingMutex);
                if (m_pending.empty())
                {
                    break;
                }
                task = m_pending.front();
                m_pending.pop_front();
            }
            task.result = runTask(task, &m_bStop, m_lengthSink);
            {
                std::lock_guard<CMutex> lock(m_finishedMutex);
                m_finished.push_back(task);
            }
            {
                std::lock_guard<std::mutex> lock(m_idleMutex);
                --m_nUnfinished;
            }
            m_idleCond.notify_all();
        }
        if (m_bStop)
        {
            return;
        }
    }
}
