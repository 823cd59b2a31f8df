#include "CUpdateJob.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "CCCommon.h"
#include "CCFileWrite.h"
#include "CHttpTransfer.h"
#include "CResumeRecord.h"
#include "CUpdateArchive.h"

using engine2d::CCLog;

CUpdateJob::CUpdateJob()
    : m_nUnfinished(0)
    , m_pThread(NULL)
    , m_bStop(false)
    , m_dDownloadFraction(0.0)
    , m_dUnpackFraction(0.0)
    , m_bFailed(false)
    , m_bFailureRead(false)
{
}

CUpdateJob::~CUpdateJob()
{
    stop();
}

void CUpdateJob::stop()
{
    requestStop();
    joinStopped();
    m_bStop = true;
}

void CUpdateJob::requestStop()
{
    m_bStop = true;
    m_semaphore.post();
}

void CUpdateJob::joinStopped()
{
    if (m_pThread)
    {
        m_pThread->join();
        delete m_pThread;
        m_pThread = NULL;
    }
    m_bStop = false;
}

void CUpdateJob::setWritablePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_strWritablePath = path;
}

std::string CUpdateJob::getWritablePath() const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_strWritablePath;
}

void CUpdateJob::start(const std::string& url, const std::string& zipPath)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_jobs.push_back(std::make_pair(url, zipPath));
        ++m_nUnfinished;
    }
    if (!m_pThread)
    {
        CThread* thread = m_bStop ? NULL : new CThread(this);
        if (!thread || !thread->start())
        {
            delete thread;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_jobs.clear();
            m_nUnfinished = 0;
            beginProgress();
            fail();
            return;
        }
        m_pThread = thread;
    }
    m_semaphore.post();
}

int CUpdateJob::getProgress()
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    if (!m_unreadEnds.empty())
    {
        int end = m_unreadEnds.front();
        m_unreadEnds.pop_front();
        return end;
    }
    if (m_bFailed)
    {
        m_bFailureRead = true;
        return -1;
    }
    // 96 and 4 rather than 0.96 and 0.04 x 100: exact for the fractions
    // that matter (3 of 4 entries give 99, not 98.99...).
    int percent = (int)(m_dDownloadFraction * 96.0 + m_dUnpackFraction * 4.0);
    if (percent == 100)
    {
        m_dDownloadFraction = 0.0;
        m_dUnpackFraction = 0.0;
    }
    return percent;
}

std::vector<std::pair<std::string, std::string> > CUpdateJob::takeAlerts()
{
    std::lock_guard<std::mutex> lock(m_alertMutex);
    std::vector<std::pair<std::string, std::string> > alerts;
    alerts.swap(m_alerts);
    return alerts;
}

bool CUpdateJob::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    return m_idleCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_nUnfinished == 0; });
}

void CUpdateJob::run()
{
    while (true)
    {
        m_semaphore.wait();
        if (m_bStop)
        {
            return;
        }
        std::pair<std::string, std::string> job;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_jobs.empty())
            {
                continue;
            }
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        runJob(job.first, job.second);
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            --m_nUnfinished;
        }
        m_idleCond.notify_all();
    }
}

void CUpdateJob::runJob(const std::string& url, const std::string& zipPathIn)
{
    // Package URLs of another platform start nothing.
    if (url.size() >= 4 && strcasecmp(url.c_str() + url.size() - 3, "apk") == 0)
    {
        return;
    }
    beginProgress();

    std::string zipPath = zipPathIn;
    std::replace(zipPath.begin(), zipPath.end(), '\\', '/');
    const std::string base = getWritablePath();
    // The target folder is the archive's path without its extension,
    // relative to the writable directory; an archive elsewhere, or one whose
    // folder would climb out of it, is refused.
    std::string dir;
    if (zipPath.size() > base.size() + 4 && zipPath.compare(0, base.size(), base) == 0)
    {
        dir = zipPath.substr(base.size(), zipPath.size() - base.size() - 4);
    }
    if (base.empty() || !CUpdateArchive::checkEntryName(dir, &dir, NULL))
    {
        CCLog("update: the archive %s is not inside the writable directory %s", zipPath.c_str(),
              base.c_str());
        fail();
        return;
    }

    // The archive's own folder is made on the way, like its target folder.
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && !CUpdateArchive::makeFolders(base + dir.substr(0, slash)))
    {
        CCLog("can not create directory %s", dir.substr(0, slash).c_str());
        fail();
        return;
    }

    CHttpTransfer::Download state;
    state.abort = &m_bStop;
    state.onTotal = m_lengthSink;
    state.onFraction = [this](double fraction) { setDownloadFraction(fraction); };
    if (CHttpTransfer::download(url, zipPath, true, state) != 0)
    {
        // A transfer abandoned because the game ends is no network error.
        if (!m_bStop)
        {
            postAlert("network error!", "error");
        }
        fail();
        return;
    }

    bool unreadable = false;
    if (!uncompress(zipPath, dir, &unreadable))
    {
        // A broken archive would be "complete" to the next resumed download
        // and fail the same way for ever: start the next attempt afresh. One
        // whose unpacking was abandoned, or that the disk failed to read, may
        // be whole and stays with its side file, which tells the next job
        // whether it is still the server's.
        if (!m_bStop)
        {
            if (!unreadable)
            {
                removeArchive(zipPath);
            }
            postAlert("network error!", "error");
        }
        fail();
        return;
    }
    removeArchive(zipPath);
}

void CUpdateJob::removeArchive(const std::string& zipPath)
{
    // The archive before its side file: a crash in between leaves a side
    // file without its file, which vouches for nothing.
    if (engine2d::ccRemovePath(zipPath.c_str()) != 0 && errno != ENOENT)
    {
        CCLog("can not remove %s:%s", zipPath.c_str(), strerror(errno));
    }
    CResumeRecord::forget(zipPath);
}

bool CUpdateJob::uncompress(const std::string& zipPath, const std::string& dir, bool* unreadable)
{
    return CUpdateArchive::unpack(zipPath, getWritablePath(), dir,
                                  [this](int done, int count) {
                                      setUnpackFraction(count > 0 ? double(done) / count : 1.0);
                                      if (m_entryObserver)
                                      {
                                          m_entryObserver(done, count);
                                      }
                                  },
                                  &m_bStop, unreadable);
}

void CUpdateJob::beginProgress()
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    // The end of the job before, when the scripts have not read it yet, is
    // kept for them.
    if (m_bFailed && !m_bFailureRead)
    {
        m_unreadEnds.push_back(-1);
    }
    else if (!m_bFailed && m_dDownloadFraction >= 1.0 && m_dUnpackFraction >= 1.0)
    {
        m_unreadEnds.push_back(100);
    }
    m_dDownloadFraction = 0.0;
    m_dUnpackFraction = 0.0;
    m_bFailed = false;
}

void CUpdateJob::setDownloadFraction(double fraction)
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    m_dDownloadFraction = fraction;
}

void CUpdateJob::setUnpackFraction(double fraction)
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    m_dUnpackFraction = fraction;
}

void CUpdateJob::fail()
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    m_bFailed = true;
    m_bFailureRead = false;
}

void CUpdateJob::postAlert(const char* message, const char* title)
{
    std::lock_guard<std::mutex> lock(m_alertMutex);
    m_alerts.push_back(std::make_pair(std::string(message), std::string(title)));
}
