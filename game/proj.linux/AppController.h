#ifndef TARVEX_APP_CONTROLLER_H
#define TARVEX_APP_CONTROLLER_H

// The application shell on the desktop: it launches the application in the
// window that main opened and turns the platform's lifecycle into the
// application's reactions. The window's events arrive from the GL view:
//
//   focus lost       resign active: the director pauses (the audio is told)
//   focus gained     become active: the director resumes, badge 0, pending
//                    local notifications cancelled (the audio is told)
//   minimised        enter background (the application's reaction)
//   restored         enter foreground (the application's reaction)
//   quit             the director's end: "__G__APPLICATION_WILL_GAME_OVER",
//                    then purge and exit on the next tick (the audio is told)
//
// The desktop has no on-screen keyboard, no memory warnings and no local
// notifications of its own: those entry points are public for tests and for
// the platform layer to call.

#include "CCPlatformEventListener.h"
#include "RootViewController.h"

class AppController : public engine2d::CCPlatformEventListener
{
public:
    AppController();
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The launch, in order: the GL view's events come here, the root view
    // controller observes the store kit, the kit is configured (id and key
    // from StoreKitConfig::fromEnvironment) and its user interface made,
    // badge 0, pending local notifications cancelled, status bar hidden, idle
    // timer off, then the shared application runs (start-up and, when that
    // succeeds, the frame driver).
    void didFinishLaunching();

    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    void applicationDidReceiveMemoryWarning();
    void didReceiveLocalNotification();
    void keyboardWillChangeFrame();
    void keyboardDidChangeFrame();

    // Window events.
    void onFocusLost() override { applicationWillResignActive(); }
    void onFocusGained() override { applicationDidBecomeActive(); }
    void onMinimized() override { applicationDidEnterBackground(); }
    void onRestored() override { applicationWillEnterForeground(); }
    // Quitting ends the game as popping its last scene would.
    void onQuitRequested() override;

    bool isStatusBarHidden() const { return m_bStatusBarHidden; }
    bool isIdleTimerDisabled() const { return m_bIdleTimerDisabled; }
    RootViewController* viewController() { return &m_viewController; }

private:
    RootViewController m_viewController;
    bool m_bStatusBarHidden;
    bool m_bIdleTimerDisabled;
};

#endif
