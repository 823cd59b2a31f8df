#ifndef ENGINE2D_PLATFORM_LINUX_APPLICATION_H
#define ENGINE2D_PLATFORM_LINUX_APPLICATION_H

#include <string>

#include "CCApplicationProtocol.h"

NS_CC_BEGIN

// The process-wide application. The game derives from it, overrides the
// lifecycle and the store-channel and device hooks; the hooks do nothing here.
// Exactly one instance exists at a time (built at the top of main, after the
// options are read; tests may build and destroy several in turn).
class CC_DLL CCApplication : public CCApplicationProtocol
{
public:
    CCApplication();
    virtual ~CCApplication();

    static CCApplication* sharedApplication();
    // The application when one exists, else NULL (never asserts).
    static CCApplication* peekSharedApplication() { return sm_pSharedApplication; }

    // applicationDidFinishLaunching, then, when it succeeds, starts the frame
    // driver (CCDirectorCaller). Returns 0.
    virtual int run();

    virtual void setAnimationInterval(double interval) override;
    virtual ccLanguageType getCurrentLanguage() override;
    // A desktop reports the phone idiom.
    virtual TargetPlatform getTargetPlatform() override;

    // Store-channel and device hooks.
    virtual void registerTarvexLoginHandler(int nHandler);
    virtual void tarvexLoginRet(const char* s1, const char* s2, const char* s3, const char* s4);
    virtual void tarvexLogin();
    virtual void tarvexAccountCenter();
    virtual void tarvexPay(const char* s1, const char* s2, const char* s3, const char* s4,
                           const char* s5, float price);
    virtual const char* getSDKInfo();
    virtual void setLocalNotification(int seconds, const char* text, bool sound);
    virtual void applicationWillGameOver();
    // The process is about to end (the director's purge is done, the exit
    // handlers come next): stop and join every thread the application
    // started. Nothing here.
    virtual void applicationWillExit();
    virtual void onSDKLogout();
    virtual void registerSDKPayHandler(int nHandler);
    virtual void sdkPayRet(const char* s1, const char* s2, const char* s3);
    virtual void userCoinCenter();
    virtual void setAccessToken(const char* s1, const char* s2, const char* s3);
    virtual void closeLogo();
    virtual double getAvailMemory();
    virtual void onDealClose(const char* text);
    virtual void exitGame();
    virtual void onUserRegister();
    virtual void gameLogout();
    virtual void switchLoginView();

    int getLoginHandler() const { return m_nLoginHandler; }
    int getPayHandler() const { return m_nPayHandler; }

    // Device identifier: twelve upper-case hexadecimal digits of a network
    // interface's hardware address; NULL when it cannot be read.
    static const char* getMachineID();
    // The device's IPv4 name servers joined by ","; cached once non-empty.
    static std::string getDNSServers();
    // Opens an http or https URL with the desktop's handler; anything else is
    // refused with a log line.
    static void openUrl(const char* pszUrl);
    static std::string getApplicationName();
    // The host's free memory in whole megabytes, 2147483647.0 when it cannot
    // be read (for the game's getAvailMemory).
    static double getFreeMemoryMB();

    // The language code of a locale name: "zh-Hans", "zh_CN.UTF-8" give
    // Chinese, unknown or empty names English.
    static ccLanguageType languageFromLocale(const char* pszLocale);

protected:
    int m_nLoginHandler;
    int m_nPayHandler;
    static CCApplication* sm_pSharedApplication;
    static std::string sm_dnsServer;
};

NS_CC_END

#endif
