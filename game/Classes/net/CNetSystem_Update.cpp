// CNetSystem: update archives, and the pump's download step.

#include <vector>

#include "CCCommon.h"
#include "CNetSystem.h"

NS_CC_BEGIN
// The platform alert (the platform layer defines it; the engine keeps a
// logging fallback until then).
void CCMessageBox(const char* pszMsg, const char* pszTitle);
NS_CC_END

namespace {

void platformAlert(const char* message, const char* title)
{
    engine2d::CCMessageBox(message, title);
}

CNetSystem::AlertFunction s_alertFunction = &platformAlert;

} // namespace

void CNetSystem::setAlertFunction(AlertFunction alert)
{
    s_alertFunction = alert ? alert : &platformAlert;
}

void CNetSystem::asyncUpdate(std::string url, std::string zipPath)
{
    m_updateJob.start(url, zipPath);
}

int CNetSystem::getUpdateProgress()
{
    return m_updateJob.getProgress();
}

bool CNetSystem::uncompress(std::string zipPath, const char* dir)
{
    return m_updateJob.uncompress(zipPath, dir ? dir : "");
}

void CNetSystem::updateDownloads()
{
    // Alerts of the update job are raised here, on the main thread.
    std::vector<std::pair<std::string, std::string> > alerts = m_updateJob.takeAlerts();
    for (size_t i = 0; i < alerts.size(); ++i)
    {
        s_alertFunction(alerts[i].first.c_str(), alerts[i].second.c_str());
    }
    TDownTask task;
    // A task's handler may end the game: the rest wait, unseen.
    while (!isGameOver() && m_downTasks.takeFinished(&task))
    {
        deliver(task);
    }
}
