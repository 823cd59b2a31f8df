#ifndef ENGINE2D_PLATFORM_BACKEND_H
#define ENGINE2D_PLATFORM_BACKEND_H

// The one boundary between the engine and the operating system's window,
// input and desktop services. The Linux implementation (SDL2) lives in
// platform/linux; nothing else in the engine includes SDL. Tests may install
// a fake.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCPlatformEventListener;

class CC_DLL CCPlatformBackend
{
public:
    CCPlatformBackend() : m_pListener(NULL) {}
    virtual ~CCPlatformBackend() {}

    // The installed backend; the Linux one is created on first use.
    static CCPlatformBackend* shared();
    // Installs a backend (not owned); NULL restores the Linux one.
    static void setShared(CCPlatformBackend* pBackend);
    // The Linux backend, whatever is installed.
    static CCPlatformBackend* defaultBackend();
    // Whether the caller runs on the main thread (the thread that started the
    // process).
    static bool isMainThread();

    // Window and GL context: one window with an OpenGL ES 2.0 context (RGBA8,
    // 16-bit depth, no multisampling), current on the main thread.
    virtual bool openWindow(const char* title, int width, int height) = 0;
    virtual void closeWindow() = 0;
    virtual bool isWindowOpen() const = 0;
    // True when no display is used (offscreen rendering).
    virtual bool isHeadless() const = 0;
    virtual int getDrawableWidth() const = 0;
    virtual int getDrawableHeight() const = 0;
    virtual void swapBuffers() = 0;

    // Event pump: reports pending events to the listener.
    virtual void pumpEvents() = 0;
    virtual bool isQuitRequested() const = 0;

    // Text input (the desktop's stand-in for the on-screen keyboard).
    virtual void setTextInputActive(bool bActive) = 0;
    virtual bool isTextInputActive() const = 0;

    // Shows an alert without waiting for the user. Main thread only; other
    // threads go through postAlert.
    virtual void showAlert(const char* pszTitle, const char* pszMessage) = 0;
    // Opens an http or https URL with the desktop's handler; false when it
    // could not be started.
    virtual bool openUrl(const char* pszUrl) = 0;

    // Device queries.
    // The first preferred language as a locale name ("zh_CN", "en-US", "ko").
    virtual std::string getPreferredLanguage() = 0;
    // The device identifier, empty when it cannot be read.
    virtual std::string getMachineID() = 0;
    // Configured IPv4 name servers in order, joined by ",".
    virtual std::string getDNSServers() = 0;
    // Free memory in megabytes, 2147483647.0 when it cannot be read.
    virtual double getFreeMemoryMB() = 0;

    // Not owned; may be NULL.
    void setEventListener(CCPlatformEventListener* pListener) { m_pListener = pListener; }
    CCPlatformEventListener* getEventListener() const { return m_pListener; }

    // From any thread: on the main thread shows the alert at once, elsewhere
    // queues it for the main thread's next processEvents.
    void postAlert(const char* pszTitle, const char* pszMessage);
    // Main thread: shows queued alerts, then pumps events.
    void processEvents();
    // From any thread: the backend's next pump of events takes it as the
    // user's request to quit (as closing the window).
    static void postQuitRequest();

protected:
    // Whether a quit was posted since the last call, which clears it.
    static bool takePostedQuit();

    CCPlatformEventListener* m_pListener;

private:
    std::mutex m_alertMutex;
    std::vector<std::pair<std::string, std::string> > m_postedAlerts;
};

// Creates the Linux backend (defined in platform/linux).
CCPlatformBackend* ccCreateDefaultPlatformBackend();

NS_CC_END

#endif
