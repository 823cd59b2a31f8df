/*
 * Installs itself as the shared backend on construction and answers calls by updating plain
 * fields.
 */
#include "FakePlatformBackend.h"

FakePlatformBackend::FakePlatformBackend()
{
    engine2d::CCPlatformBackend::setShared(this);
}

FakePlatformBackend::~FakePlatformBackend()
{
    // A backend installed after this one stays in place.
    if (engine2d::CCPlatformBackend::shared() == this) {
        engine2d::CCPlatformBackend::setShared(nullptr);
    }
}

bool FakePlatformBackend::openWindow(const char*, int w, int h)
{
    windowOpen = true;
    width = w;
    height = h;
    return true;
}

void FakePlatformBackend::showAlert(const char* pszTitle, const char* pszMessage)
{
    // Null becomes an empty string, since std::string cannot be built from a null pointer.
    alerts.emplace_back(pszTitle ? pszTitle : "", pszMessage ? pszMessage : "");
}

bool FakePlatformBackend::openUrl(const char* pszUrl)
{
    openedUrls.push_back(pszUrl ? pszUrl : "");
    return true;
}
