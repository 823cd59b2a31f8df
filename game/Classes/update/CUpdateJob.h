#ifndef GAME_UPDATE_CUPDATEJOB_H
#define GAME_UPDATE_CUPDATEJOB_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CMutex.h"
#include "CRunnable.h"
#include "CSemaphore.h"
#include "CThread.h"

// The update job: downloads an update archive (with resume) into the
// writable directory and unpacks it beside itself, on a thread of its own,
// while the scripts poll a percentage.
//
// Jobs run one after another: a job asked for while one runs waits in a
// queue (the caller, the main thread, never blocks). The percentage weighs the
// download 96 and the unpacking 4; it reads 100 once when a job is done (and
// 0 afterwards) and -1 from a failure until the next job starts. A job's end
// is never lost to the job after it: when a job starts before the scripts
// have read how the one before ended (its 100, or its -1 at least once), that
// end is kept and read first, once, in the order the jobs ended. A job whose
// download fails or whose archive cannot be applied also raises the alert
// "network error!" (not one abandoned because the game ends).
class CUpdateJob : public CRunnable
{
public:
    typedef std::function<void(int done, int count)> EntryObserver;

    CUpdateJob();
    // Stops the thread (a transfer or unpack in progress is aborted) and joins it.
    ~CUpdateJob();
    // The same, for an owner that must see the thread gone earlier; jobs
    // queued later are refused (they fail).
    void stop();

    // The two halves of an interruption that may be lifted again: tell the
    // thread to stop (the download or unpack in progress is abandoned; the
    // partial or complete archive stays for the next job), then wait for it.
    // Afterwards start() starts a new thread, which runs the jobs still
    // queued.
    void requestStop();
    void joinStopped();

    // The folder the archives must lie in ("/" at the end). Any thread, at
    // any time (scripts may initialise the network again while a job runs);
    // a job reads it once when it starts and again to unpack.
    void setWritablePath(const std::string& path);
    std::string getWritablePath() const;
    // Called (on the job's thread) with each resumed download's probed length.
    void setLengthSink(const std::function<void(long long)>& sink) { m_lengthSink = sink; }

    // Queues a job and starts the thread when it does not run yet.
    void start(const std::string& url, const std::string& zipPath);

    // The percentage as described above; reading 100 resets it to 0, reading
    // a kept end drops it.
    int getProgress();

    // Unpacks zipPath into writable path + dir, reporting the unpack
    // fraction. The archive stays where it is. *unreadable (when given)
    // tells a failure of a read of the archive, not of its content.
    bool uncompress(const std::string& zipPath, const std::string& dir, bool* unreadable = nullptr);

    // Alerts raised by the job, for the main thread to show (oldest first):
    // pairs of message and title.
    std::vector<std::pair<std::string, std::string> > takeAlerts();

    // Waits until every queued job has ended, at most timeoutMs; true when
    // they have.
    bool waitUntilIdle(int timeoutMs);

    // Called on the job's thread after each unpacked entry, once the
    // fraction is updated (for tests: the percentage between entries).
    void setEntryObserver(const EntryObserver& observer) { m_entryObserver = observer; }

    void run() override;

private:
    CUpdateJob(const CUpdateJob&);
    CUpdateJob& operator=(const CUpdateJob&);

    void runJob(const std::string& url, const std::string& zipPath);
    // Removes the archive and its side file.
    static void removeArchive(const std::string& zipPath);
    // A job begins: keeps the end of the one before when it is unread, and
    // sets the percentage to 0.
    void beginProgress();
    void setDownloadFraction(double fraction);
    void setUnpackFraction(double fraction);
    void fail();
    void postAlert(const char* message, const char* title);

    mutable std::mutex m_pathMutex;
    std::string m_strWritablePath;
    std::function<void(long long)> m_lengthSink;
    EntryObserver m_entryObserver;

    // Jobs not yet started, and how many are queued or running.
    std::mutex m_queueMutex;
    std::condition_variable m_idleCond;
    std::deque<std::pair<std::string, std::string> > m_jobs;
    int m_nUnfinished;
    CSemaphore m_semaphore;
    CThread* m_pThread;
    std::atomic<bool> m_bStop;

    // Guards the two fractions, the failed flags and the kept ends.
    CMutex m_progressMutex;
    double m_dDownloadFraction;
    double m_dUnpackFraction;
    bool m_bFailed;
    // The scripts have read -1 since the last failure.
    bool m_bFailureRead;
    // Ends of earlier jobs not yet read (-1 or 100), oldest first: at most
    // one per job started.
    std::deque<int> m_unreadEnds;

    std::mutex m_alertMutex;
    std::vector<std::pair<std::string, std::string> > m_alerts;
};

#endif
