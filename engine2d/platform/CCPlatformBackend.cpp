/*
 * Picks the platform backend in use and carries alerts and quit requests from other threads to the
 * main one. Alerts wait in a queue under a mutex until processEvents shows them; a quit request is
 * one atomic flag, so several posts before a take count as one.
 */
#include "CCPlatformBackend.h"

#include <atomic>
#include <memory>
#include <thread>

NS_CC_BEGIN

namespace {
// Static initialisation runs on the thread that starts the process.
const std::thread::id s_mainThread = std::this_thread::get_id();
CCPlatformBackend* s_pInstalled = NULL;
std::atomic<bool> s_bQuitPosted(false);

} // namespace

CCPlatformBackend* CCPlatformBackend::defaultBackend()
{
    static std::unique_ptr<CCPlatformBackend> s_default(ccCreateDefaultPlatformBackend());
    return s_default.get();
}

CCPlatformBackend* CCPlatformBackend::shared()
{
    return s_pInstalled ? s_pInstalled : defaultBackend();
}

void CCPlatformBackend::setShared(CCPlatformBackend* pBackend)
{
    s_pInstalled = pBackend;
}

bool CCPlatformBackend::isMainThread()
{
    return std::this_thread::get_id() == s_mainThread;
}

void CCPlatformBackend::postAlert(const char* pszTitle, const char* pszMessage)
{
    if (isMainThread()) {
        showAlert(pszTitle, pszMessage);
        return;
    }
    std::lock_guard<std::mutex> lock(m_alertMutex);
    m_postedAlerts.push_back(std::make_pair(std::string(pszTitle ? pszTitle : ""),
                                            std::string(pszMessage ? pszMessage : "")));
}

void CCPlatformBackend::postQuitRequest()
{
    s_bQuitPosted = true;
}

bool CCPlatformBackend::takePostedQuit()
{
    // Reads and clears in one step, so a request posted at the same moment is either taken now or
    // kept for the next call.
    return s_bQuitPosted.exchange(false);
}

void CCPlatformBackend::processEvents()
{
    std::vector<std::pair<std::string, std::string> > alerts;
    {
        // The lock covers only the swap: showAlert runs without it, so other threads can go on
        // posting, and what they add waits for the next call.
        std::lock_guard<std::mutex> lock(m_alertMutex);
        alerts.swap(m_postedAlerts);
    }
    for (size_t i = 0; i < alerts.size(); ++i) {
        showAlert(alerts[i].first.c_str(), alerts[i].second.c_str());
    }
    pumpEvents();
}

NS_CC_END
