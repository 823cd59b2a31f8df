#include "CNetSystem.h"

#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CHttpTransfer.h"

static CNetSystem* s_pNetSystem = NULL;

CNetSystem* CNetSystem::getInstance()
{
    if (!s_pNetSystem)
    {
        s_pNetSystem = new CNetSystem();
        s_pNetSystem->init();
    }
    return s_pNetSystem;
}

CNetSystem* CNetSystem::peekInstance()
{
    return s_pNetSystem;
}

CNetSystem::CNetSystem()
    : m_nSessionHandler(0)
    , m_nDownloadFileLength(0)
    , m_bCurlReady(false)
{
    m_downTasks.setLengthSink([this](long long length) { setDownloadFileLength(length); });
    m_updateJob.setLengthSink([this](long long length) { setDownloadFileLength(length); });
}

// The threads must be gone before libcurl is torn down.
CNetSystem::~CNetSystem()
{
    m_downTasks.stop();
    m_updateJob.stop();
    if (m_bCurlReady)
    {
        m_bCurlReady = false;
        CHttpTransfer::globalCleanup();
    }
    if (s_pNetSystem == this)
    {
        s_pNetSystem = NULL;
    }
}

void CNetSystem::run()
{
}

void CNetSystem::shutdown()
{
    // Every thread is told first and waited for second, so their transfers
    // are abandoned together and the wait is the longest of them, not the
    // sum.
    CNetSystem* net = peekInstance();
    if (net)
    {
        net->requestWorkersStop();
    }
    if (CConnectionManager* manager = CConnectionManager::peekInstance())
    {
        manager->stop();
    }
    if (net)
    {
        net->joinWorkers();
    }
    // No callback runs any more: the connections and sessions can go.
    CConnectionManager::deleteAllConnections();
    if (net)
    {
        net->deleteSessions();
    }
}

void CNetSystem::requestWorkersStop()
{
    m_downTasks.requestStop();
    m_updateJob.requestStop();
}

void CNetSystem::joinWorkers()
{
    m_downTasks.joinStopped();
    m_updateJob.joinStopped();
}

namespace {

bool s_bGameOver = false;

} // namespace

void CNetSystem::setGameOver(bool over)
{
    s_bGameOver = over;
}

bool CNetSystem::isGameOver()
{
    return s_bGameOver;
}

void CNetSystem::pump()
{
    if (s_bGameOver)
    {
        // What arrives now waits for the end (shutdown), unseen.
        return;
    }
    // The manager, its loop and the network thread are made by the first
    // connection: until then there is nothing to replay, and a game that
    // never connects runs without them.
    if (CConnectionManager::peekInstance())
    {
        CConnectionManager::getInstance()->update();
    }
    CNetSystem::getInstance()->update();
    CConnectionGarbageCollector::getInstance()->update();
}

void CNetSystem::update()
{
    updateSessions();
    // A handler that ended the game ends the frame's handlers with it.
    if (!isGameOver())
    {
        updateDownloads();
    }
}
