#ifndef GAME_NET_CNETSYSTEM_H
#define GAME_NET_CNETSYSTEM_H

#include <list>
#include <set>
#include <string>

#include "CDownTaskQueue.h"
#include "CMutex.h"
#include "CRunnable.h"
#include "CUpdateJob.h"

class CSession;

// The game's network service, a singleton living for the whole run.
//
// Session half (CNetSystem_Session.cpp): the list of sessions just added,
// the set of active sessions and the scripts' session handler; the per-frame
// network pump (CNetSystem.cpp). Main thread only, apart from the new-session
// list, which has a mutex.
//
// HTTP and download half: blocking GET, POST and file downloads for the
// scripts (they run on the calling thread, the frame when scripts call
// them), download tasks served by one worker thread and handed back to the
// main thread by updateDownloads(), and the update-archive job on a thread
// of its own. Every thread started here is joined by the destructor.
class CNetSystem : public CRunnable
{
public:
    // Hands a finished, successful image task to the texture cache, which
    // loads the file and later calls and releases the handler.
    typedef void (*ImageTaskLoader)(const char* path, int handler);
    // Shows an alert on the main thread.
    typedef void (*AlertFunction)(const char* message, const char* title);

    // Creates the singleton and runs init() on the first call.
    static CNetSystem* getInstance();
    // The singleton when it exists, else NULL (never creates it).
    static CNetSystem* peekInstance();

    CNetSystem();
    ~CNetSystem();

    // Stores the writable directory and sets up libcurl; false (with libcurl
    // torn down again) when that fails.
    bool init();
    // Does nothing: the download worker and the update job have thread entry
    // points of their own.
    void run() override;

    // --- the end of the process
    // Stops every thread the game's networking started, each abandoning its
    // transfer at once, and waits for them: the download-task worker and the
    // update job (a partial download stays for a later resume, a downloaded
    // archive whose unpacking was interrupted stays whole) and the network
    // thread; then deletes every connection (with its socket) and every
    // session still held. Returns within about a second whatever the servers
    // do. Main thread, outside the network pump; safe when nothing was ever
    // started and when called twice. Nothing is closed for good: the worker
    // starts again with setDownFileRun(), the update job with asyncUpdate(),
    // the network thread with the next CConnectionManager::getInstance()
    // (the next pump or connection), and tasks still pending wait for them.
    static void shutdown();

    // --- the network pump
    // One frame of networking, in this order: the connection manager replays
    // socket events (connect results and disconnects reach the sessions),
    // the network system updates its sessions and delivers finished download
    // tasks, the collector deletes connections whose grace period is over.
    // Main thread; the main-loop hook calls it every tick. The manager and
    // its network thread are made by the first connection, not here; once
    // made, the pump makes the loop again when it could not be made (no
    // descriptor left) and starts the thread again when it was stopped.
    // Does nothing once the game is over (see setGameOver).
    static void pump();
    // The game's end has begun ("__G__APPLICATION_WILL_GAME_OVER" is being
    // called): from then on no network handler runs (session, connect,
    // disconnect, packet or download-task handler: the pump stops) and no
    // connect starts, until setGameOver(false) (a new game in the same
    // process, as tests make).
    static void setGameOver(bool over);
    static bool isGameOver();
    // The pump's second step: updateSessions(), then updateDownloads().
    void update();

    // --- sessions
    void registerScriptSessionHandler(int handler);
    void unregisterScriptSessionHandler();
    int getSessionHandler() const { return m_nSessionHandler; }
    // Holds a non-null session from now on (it is deleted once it reports
    // that it has finished) and passes it to the session handler at once,
    // null included.
    void addSession(CSession* session);
    // Calls the session handler with the session.
    void bindScriptSession(CSession* session);
    // Does nothing.
    void onSessionClose(CSession* session);
    // Stops holding a session that is being destroyed elsewhere.
    void forgetSession(CSession* session);
    // True while the session is held (just added or active).
    bool holdsSession(CSession* session);
    size_t sessionCount();
    // Moves the new sessions into the active set, updates each and deletes
    // the finished ones.
    void updateSessions();
    // Blocking IPv4 lookup on the calling thread: the first address as dotted
    // text, or "" when the lookup fails. The text lives in one buffer that the
    // next call overwrites.
    const char* gethostbyname(const char* name);
    // The server address text; nothing sets it, so it is "".
    const std::string& getServerIP() const { return m_strServerIP; }

    // --- HTTP and downloads (blocking)
    // The body of a 2xx answer, or "" on any failure.
    std::string httpGet(std::string url);
    // The same with fields sent as the form-encoded POST body.
    std::string httpPost(std::string url, std::string fields);
    // 0 when the file at path is complete, -1 on failure.
    int downloadFile(std::string url, std::string path, bool resume);
    // The remote length the last resumed download probed (0 before any).
    int getDownloadFileLength();

    // --- download tasks
    void addDownTask(int type, const char* url, const char* path, int handler);
    // The scripts' form: spec is "url|path"; queues a script task. Without
    // "|" nothing is queued and the handler is released uncalled.
    void addDownTask(const char* spec, int handler);
    // Starts the download worker; tasks wait until it runs. Later calls do
    // nothing: one worker serves all tasks.
    void setDownFileRun();
    // True when no task is waiting (a task being downloaded does not count).
    bool isDownTaskFree();

    // --- update archives
    // Queues the download of url to zipPath (inside the writable directory)
    // and its unpacking into zipPath without its extension; returns at once.
    void asyncUpdate(std::string url, std::string zipPath);
    // 0..100 (weights 96 download, 4 unpacking); 100 is read once, then 0;
    // -1 after a failed job until the next one starts. A job's end that is
    // still unread when the next job starts is read first, once.
    int getUpdateProgress();
    // Unpacks zipPath below writable path + dir.
    bool uncompress(std::string zipPath, const char* dir);

    // --- the network pump's download step (main thread, once per frame):
    // shows the update job's alerts and delivers every finished task.
    void updateDownloads();

    // --- set-up
    const std::string& getWritablePath() const { return m_strWritablePath; }
    void setWritablePath(const std::string& path);
    // Where finished image tasks go (the texture cache unless replaced; NULL
    // restores it).
    static void setImageTaskLoader(ImageTaskLoader loader);
    static void setAlertFunction(AlertFunction alert);

    // For tests: the task queue and the update job, to wait on them.
    CDownTaskQueue& getDownTaskQueue() { return m_downTasks; }
    CUpdateJob& getUpdateJob() { return m_updateJob; }

private:
    CNetSystem(const CNetSystem&);
    CNetSystem& operator=(const CNetSystem&);

    // shutdown()'s halves: tell both workers to stop, then wait for both;
    // delete the sessions held.
    void requestWorkersStop();
    void joinWorkers();
    void deleteSessions();

    void setDownloadFileLength(long long length);
    void deliver(const TDownTask& task);

    std::list<CSession*> m_newSessions;
    CMutex m_newSessionMutex;
    std::set<CSession*> m_sessions;
    int m_nSessionHandler;
    std::string m_strServerIP;

    CMutex m_progressMutex;
    int m_nDownloadFileLength;
    std::string m_strWritablePath;
    bool m_bCurlReady;
    CDownTaskQueue m_downTasks;
    CUpdateJob m_updateJob;
};

#endif
