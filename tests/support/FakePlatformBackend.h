#ifndef TARVEX_TEST_FAKE_PLATFORM_BACKEND_H
#define TARVEX_TEST_FAKE_PLATFORM_BACKEND_H

#include <string>
#include <utility>
#include <vector>

#include "CCPlatformBackend.h"

// A platform backend without a window system: it records alerts, opened URLs
// and text-input switches, answers device queries from its fields, and lets a
// test raise quit. Installed as the shared backend while it lives.
class FakePlatformBackend : public engine2d::CCPlatformBackend
{
public:
    FakePlatformBackend();
    ~FakePlatformBackend() override;

    bool openWindow(const char*, int width, int height) override;
    void closeWindow() override { windowOpen = false; }
    bool isWindowOpen() const override { return windowOpen; }
    bool isHeadless() const override { return true; }
    int getDrawableWidth() const override { return width; }
    int getDrawableHeight() const override { return height; }
    void swapBuffers() override { ++swaps; }

    void pumpEvents() override { ++pumps; }
    bool isQuitRequested() const override { return quitRequested; }

    void setTextInputActive(bool bActive) override { textInput = bActive; }
    bool isTextInputActive() const override { return textInput; }

    void showAlert(const char* pszTitle, const char* pszMessage) override;
    bool openUrl(const char* pszUrl) override;

    std::string getPreferredLanguage() override { return language; }
    std::string getMachineID() override { return machineID; }
    std::string getDNSServers() override { ++dnsQueries; return dnsServers; }
    double getFreeMemoryMB() override { return freeMemoryMB; }

    bool windowOpen = false;
    int width = 0;
    int height = 0;
    int swaps = 0;
    int pumps = 0;
    bool quitRequested = false;
    bool textInput = false;
    std::string language = "en_US";
    std::string machineID = "0A1B2C3D4E5F";
    std::string dnsServers;
    int dnsQueries = 0;
    double freeMemoryMB = 512.0;
    // (title, message) of every alert shown, in order.
    std::vector<std::pair<std::string, std::string> > alerts;
    std::vector<std::string> openedUrls;
};

#endif
