#ifndef ENGINE2D_PLATFORM_LINUX_SDL_BACKEND_H
#define ENGINE2D_PLATFORM_LINUX_SDL_BACKEND_H

// The Linux platform backend on SDL2: one window with an OpenGL ES 2.0
// context, SDL's event pump and message boxes, and the Linux device services.
// With no display (or SDL_VIDEODRIVER=offscreen) it renders offscreen through
// Mesa and never shows message boxes.

#include <map>
#include <memory>

#include "CCAlertWorker.h"
#include "CCPlatformBackend.h"

struct SDL_Window;

NS_CC_BEGIN

class CCSDLBackend : public CCPlatformBackend
{
public:
    CCSDLBackend();
    ~CCSDLBackend() override;

    bool openWindow(const char* title, int width, int height) override;
    void closeWindow() override;
    bool isWindowOpen() const override { return m_pWindow != NULL; }
    bool isHeadless() const override { return m_bHeadless; }
    int getDrawableWidth() const override;
    int getDrawableHeight() const override;
    void swapBuffers() override;

    void pumpEvents() override;
    bool isQuitRequested() const override { return m_bQuitRequested; }

    void setTextInputActive(bool bActive) override;
    bool isTextInputActive() const override { return m_bTextInput; }

    void showAlert(const char* pszTitle, const char* pszMessage) override;
    bool openUrl(const char* pszUrl) override;

    std::string getPreferredLanguage() override;
    std::string getMachineID() override;
    std::string getDNSServers() override;
    double getFreeMemoryMB() override;

private:
    bool initVideo();
    int fingerSlot(long long fingerId, bool create);
    void touchEvent(int phase, int id, float x, float y);

    bool m_bVideoReady;
    bool m_bHeadless;
    bool m_bQuitRequested;
    bool m_bTextInput;
    bool m_bMouseDown;
    SDL_Window* m_pWindow;
    void* m_pContext;
    // SDL finger ids to the small identities handed on (the mouse is 0).
    std::map<long long, int> m_fingers;
    int m_nNextFinger;

    // Message boxes block until closed, so they are shown on their own
    // thread, which the end of the backend never waits for.
    std::unique_ptr<CCAlertWorker> m_pAlerts;
};

NS_CC_END

#endif
