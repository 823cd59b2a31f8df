/*
 * Keeps the pointer to the one application object and passes its requests on: frame control to
 * CCDirectorCaller, device queries to CCPlatformBackend, login and payment results to the script
 * engine. A script registers a handler id first; the matching Ret method later hands that id and
 * the result strings to the engine. The object must be constructed before sharedApplication is
 * called, while the static device queries need no instance. The other store hooks have empty
 * bodies or fixed answers, for a subclass to override.
 */
#include "CCApplication.h"

#include <cstring>

#include "CCCommon.h"
#include "CCDevice.h"
#include "CCDirectorCaller.h"
#include "CCPlatformBackend.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

CCApplication* CCApplication::sm_pSharedApplication = NULL;
std::string CCApplication::sm_dnsServer;

CCApplication::CCApplication()
    : m_nLoginHandler(0)
    , m_nPayHandler(0)
{
    CCAssert(! sm_pSharedApplication, "");
    sm_pSharedApplication = this;
}

CCApplication::~CCApplication()
{
    CCAssert(this == sm_pSharedApplication, "");
    sm_pSharedApplication = NULL;
}

CCApplication* CCApplication::sharedApplication()
{
    CCAssert(sm_pSharedApplication, "");
    return sm_pSharedApplication;
}

int CCApplication::run()
{
    // Starting the loop only links the frame driver and makes its first tick due; no frame runs in
    // here. run therefore returns at once, and the frames come from CCDirectorCaller::runLoop or
    // pollTick afterwards.
    if (applicationDidFinishLaunching()) {
        CCDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

void CCApplication::setAnimationInterval(double interval)
{
    // This also renews the driver's link, so a tick is due at once even if run has not started the
    // loop yet.
    CCDirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

ccLanguageType CCApplication::languageFromLocale(const char* pszLocale)
{
    if (!pszLocale) {
        return kLanguageEnglish;
    }
    // The language code is the text before the first region, script,
    // encoding or modifier separator.
    std::string code(pszLocale, strcspn(pszLocale, "-_.@"));
    // The comparison is exact and case-sensitive: "de_AT.UTF-8" is cut to "de" and gives German,
    // while "DE", "deu" and the "C" of "C.UTF-8" match no entry and fall through to English.
    static const struct { const char* code; ccLanguageType language; } kCodes[] = {
        {"zh", kLanguageChinese}, {"en", kLanguageEnglish}, {"fr", kLanguageFrench},
        {"it", kLanguageItalian}, {"de", kLanguageGerman},  {"es", kLanguageSpanish},
        {"ru", kLanguageRussian}, {"ko", kLanguageKorean},
    };
    for (size_t i = 0; i < sizeof(kCodes) / sizeof(kCodes[0]); ++i) {
        if (code == kCodes[i].code) {
            return kCodes[i].language;
        }
    }
    return kLanguageEnglish;
}

ccLanguageType CCApplication::getCurrentLanguage()
{
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    return languageFromLocale(CCPlatformBackend::shared()->getPreferredLanguage().c_str());
}

TargetPlatform CCApplication::getTargetPlatform()
{
    return kTargetIphone;
}

namespace {

// A replaced handler id is released, so that registering again does not
// keep every earlier function alive for the rest of the run.
void replaceHandler(int& nSlot, int nHandler)
{
    // Id 0 means no handler, so there is nothing to release. Registering the same id again must
    // not release it either, since the slot goes on using it. With 5 stored, registering 7
    // releases 5, registering 5 changes nothing, and registering 0 releases 5 and empties the
    // slot.
    if (nSlot && nSlot != nHandler) {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine) {
            engine->removeScriptHandler(nSlot);
        }
    }
    nSlot = nHandler;
}

} // namespace

void CCApplication::registerTarvexLoginHandler(int nHandler)
{
    replaceHandler(m_nLoginHandler, nHandler);
}

void CCApplication::tarvexLoginRet(const char* s1, const char* s2, const char* s3, const char* s4)
{
    // The engine is asked even for handler 0; it makes no script call then.
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (engine) {
        engine->executeTarvexLoginEvent(m_nLoginHandler, s1, s2, s3, s4);
    }
}

void CCApplication::tarvexLogin() {}
void CCApplication::tarvexAccountCenter() {}

void CCApplication::tarvexPay(const char* s1, const char* s2, const char* s3, const char* s4,
                              const char* s5, float price)
{
    CC_UNUSED_PARAM(s1); CC_UNUSED_PARAM(s2); CC_UNUSED_PARAM(s3);
    CC_UNUSED_PARAM(s4); CC_UNUSED_PARAM(s5); CC_UNUSED_PARAM(price);
}

const char* CCApplication::getSDKInfo()
{
    return "";
}

void CCApplication::setLocalNotification(int seconds, const char* text, bool sound)
{
    CC_UNUSED_PARAM(seconds); CC_UNUSED_PARAM(text); CC_UNUSED_PARAM(sound);
}

void CCApplication::applicationWillGameOver() {}
void CCApplication::applicationWillExit() {}
void CCApplication::onSDKLogout() {}

void CCApplication::registerSDKPayHandler(int nHandler)
{
    replaceHandler(m_nPayHandler, nHandler);
}

void CCApplication::sdkPayRet(const char* s1, const char* s2, const char* s3)
{
    // Unlike the login result, a payment result without a registered handler stops here and never
    // reaches the engine.
    if (m_nPayHandler == 0) {
        return;
    }
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (engine) {
        engine->executeSDKPayEvent(m_nPayHandler, s1, s2, s3);
    }
}

void CCApplication::userCoinCenter() {}

void CCApplication::setAccessToken(const char* s1, const char* s2, const char* s3)
{
    CC_UNUSED_PARAM(s1); CC_UNUSED_PARAM(s2); CC_UNUSED_PARAM(s3);
}

void CCApplication::closeLogo() {}

double CCApplication::getAvailMemory()
{
    return 0.0;
}

void CCApplication::onDealClose(const char* text)
{
    CC_UNUSED_PARAM(text);
}

void CCApplication::exitGame() {}
void CCApplication::onUserRegister() {}
void CCApplication::gameLogout() {}
void CCApplication::switchLoginView() {}

const char* CCApplication::getMachineID()
{
    // Read once: the pointer handed out stays valid for the rest of the run.
    static std::string s_id;
    // A failed read leaves the string empty, so the next call asks the backend again. Once filled,
    // the string is not assigned again, which is what keeps earlier pointers valid.
    if (s_id.empty()) {
        s_id = CCPlatformBackend::shared()->getMachineID();
    }
    // Callers must be ready for NULL, which stands for an identifier that could not be read.
    return s_id.empty() ? NULL : s_id.c_str();
}

std::string CCApplication::getDNSServers()
{
    // An empty answer is asked again next time; a non-empty one stays.
    if (sm_dnsServer.empty()) {
        sm_dnsServer = CCPlatformBackend::shared()->getDNSServers();
    }
    return sm_dnsServer;
}

void CCApplication::openUrl(const char* pszUrl)
{
    // A NULL URL is refused here as well, hence the substitute text in the log call.
    if (!CCDevice::isWebUrl(pszUrl)) {
        CCLog("openUrl: refused \"%s\" (only http and https URLs are opened)", pszUrl ? pszUrl : "(null)");
        return;
    }
    CCPlatformBackend::shared()->openUrl(pszUrl);
}

std::string CCApplication::getApplicationName()
{
    return "tarvex";
}

double CCApplication::getFreeMemoryMB()
{
    return CCPlatformBackend::shared()->getFreeMemoryMB();
}

NS_CC_END
