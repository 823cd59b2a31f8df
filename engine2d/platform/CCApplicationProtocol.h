#ifndef ENGINE2D_PLATFORM_APPLICATION_PROTOCOL_H
#define ENGINE2D_PLATFORM_APPLICATION_PROTOCOL_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

typedef enum LanguageType {
    kLanguageEnglish = 0,
    kLanguageChinese,
    kLanguageFrench,
    kLanguageItalian,
    kLanguageGerman,
    kLanguageSpanish,
    kLanguageRussian,
    // Has no script constant.
    kLanguageKorean
} ccLanguageType;

enum TargetPlatform {
    kTargetWindows = 0,
    kTargetLinux,
    kTargetMacOS,
    kTargetAndroid,
    kTargetIphone,
    kTargetIpad,
    kTargetBlackBerry
};

// The application's lifecycle and the platform's answers.
class CC_DLL CCApplicationProtocol
{
public:
    virtual ~CCApplicationProtocol() {}

    // Start-up: set the view, the director and the scripts up. True to start
    // the frame loop.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // Called first on every frame tick, also while drawing is stopped.
    virtual bool applicationMainLoop() { return true; }

    virtual void setAnimationInterval(double interval) = 0;
    virtual ccLanguageType getCurrentLanguage() = 0;
    virtual TargetPlatform getTargetPlatform() = 0;
};

NS_CC_END

#endif
