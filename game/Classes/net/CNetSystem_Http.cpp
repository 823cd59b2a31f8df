// CNetSystem: set-up, HTTP requests and direct downloads.

#include <climits>

#include "CCFileUtils.h"
#include "CHttpTransfer.h"
#include "CNetSystem.h"
#include "CTermination.h"

bool CNetSystem::init()
{
    setWritablePath(engine2d::CCFileUtils::sharedFileUtils()->getWriteablePath());
    // The flag pairs each successful global set-up with one cleanup in the destructor; after a
    // failure it stays false, so another init() call tries again.
    if (!m_bCurlReady)
    {
        m_bCurlReady = CHttpTransfer::globalInit();
    }
    return m_bCurlReady;
}

void CNetSystem::setWritablePath(const std::string& path)
{
    m_strWritablePath = path;
    // Code that appends a relative name relies on the closing slash: "/data/app" becomes
    // "/data/app/", while an empty path stays empty rather than turning into the root.
    if (!m_strWritablePath.empty() && m_strWritablePath[m_strWritablePath.size() - 1] != '/')
    {
        m_strWritablePath += '/';
    }
    m_updateJob.setWritablePath(m_strWritablePath);
}

std::string CNetSystem::httpGet(std::string url)
{
    return CHttpTransfer::get(url, CTermination::abandonFlag());
}

std::string CNetSystem::httpPost(std::string url, std::string fields)
{
    return CHttpTransfer::post(url, fields, CTermination::abandonFlag());
}

int CNetSystem::downloadFile(std::string url, std::string path, bool resume)
{
    CHttpTransfer::Download state;
    state.onTotal = [this](long long length) { setDownloadFileLength(length); };
    // The game's thread waits for it: a termination signal ends it at once.
    state.abort = CTermination::abandonFlag();
    return CHttpTransfer::download(url, path, resume, state);
}

int CNetSystem::getDownloadFileLength()
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    return m_nDownloadFileLength;
}

// The task queue and the update job report here too, through the sinks set in the constructor, so
// the last length reported by any of them wins.
void CNetSystem::setDownloadFileLength(long long length)
{
    std::lock_guard<CMutex> lock(m_progressMutex);
    // Clamped before narrowing: 3000000000 is stored as 2147483647 instead of wrapping negative.
    m_nDownloadFileLength = length > INT_MAX ? INT_MAX : (int)length;
}
