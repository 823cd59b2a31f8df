/*
 * Exercises the application object, URL opening and the message box, with the platform's answers
 * supplied by a FakePlatformBackend on the stack of the tests that need one. Values set on the
 * fake, such as the language or the DNS list, come out through CCApplication calls, while alerts
 * and opened URLs land in the fake's lists, where the tests read them. The application is reached
 * through a shared accessor, so each one lives in a scope that ends before the next is made.
 * Checks that need an assertion to fire, or an id not read before, run in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "CCApplication.h"
#include "CCCommon.h"
#include "CCDirectorCaller.h"
#include "CCScriptSupport.h"
#include "FakePlatformBackend.h"
#include "LogCapture.h"

using namespace engine2d;

namespace {

// The launch result can be changed between calls, so one object takes run() through both a refused
// and an accepted launch.
class TestApplication : public CCApplication
{
public:
    bool applicationDidFinishLaunching() override { ++launches; return launchResult; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    bool launchResult = true;
    int launches = 0;
};

// Records the store-channel events that reach the script engine.
class StoreEventEngine : public CCScriptEngineProtocol
{
public:
    // Arguments are joined with bars so that empty ones stay visible: "1", "", "dG9rZW4=", ""
    // gives "1||dG9rZW4=|". They must not be null, since they are appended to a std::string.
    int executeTarvexLoginEvent(int h, const char* a, const char* b, const char* c, const char* d) override
    {
        calls.push_back("login " + std::to_string(h) + " " + a + "|" + b + "|" + c + "|" + d);
        return 0;
    }
    int executeSDKPayEvent(int h, const char* a, const char* b, const char* c) override
    {
        calls.push_back("pay " + std::to_string(h) + " " + a + "|" + b + "|" + c);
        return 0;
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(ApplicationTest, OneSharedInstanceAtATime)
{
    {
        // The inner scope destroys this object before the next is built; two alive at once would
        // trip the assertion checked in the death test below.
        TestApplication app;
        EXPECT_EQ(&app, CCApplication::sharedApplication());
        EXPECT_EQ(0, app.getLoginHandler());
        EXPECT_EQ(0, app.getPayHandler());
    }
    TestApplication again;
    EXPECT_EQ(&again, CCApplication::sharedApplication());
}

TEST(ApplicationDeathTest, SecondInstanceAndMissingInstanceAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is searched for in the child's error output, so it is tied to the wording of the
    // asserted condition. Both objects live only in the child, which leaves this process without
    // an application for the next check.
    EXPECT_DEATH({ TestApplication a; TestApplication b; }, "! sm_pSharedApplication");
    EXPECT_DEATH(CCApplication::sharedApplication(), "sm_pSharedApplication");
}

TEST(ApplicationTest, RunStartsTheFrameDriverOnlyAfterASuccessfulLaunch)
{
    CCDirectorCaller::destroy(); // unlinked, as a new process has it
    TestApplication app;
    app.launchResult = false;
    // run() returns 0 for a refused launch too, so only the link state tells the two outcomes
    // apart.
    EXPECT_EQ(0, app.run());
    EXPECT_FALSE(CCDirectorCaller::sharedDirectorCaller()->isLinked());
    app.launchResult = true;
    EXPECT_EQ(0, app.run());
    EXPECT_TRUE(CCDirectorCaller::sharedDirectorCaller()->isLinked());
    EXPECT_EQ(2, app.launches);
}

TEST(ApplicationTest, LanguageCodesFromLocaleNames)
{
    // The language is what stands before the region, encoding or modifier, so "zh_CN.UTF-8" counts
    // as "zh". It must match whole: "zho" falls back to English, as do "pt-BR", "C", the empty
    // name and null.
    struct Row { const char* locale; ccLanguageType expected; } rows[] = {
        {"zh-Hans", kLanguageChinese}, {"zh_CN.UTF-8", kLanguageChinese}, {"en_GB", kLanguageEnglish},
        {"fr", kLanguageFrench},       {"it_IT@euro", kLanguageItalian},  {"de_DE", kLanguageGerman},
        {"es-419", kLanguageSpanish},  {"ru_RU.KOI8-R", kLanguageRussian}, {"ko", kLanguageKorean},
        {"pt-BR", kLanguageEnglish},   {"C", kLanguageEnglish},           {"", kLanguageEnglish},
        {"zho", kLanguageEnglish},     {nullptr, kLanguageEnglish},
    };
    for (const Row& row : rows) {
        // A null pointer cannot be streamed as text, hence the substitute for the last row.
        EXPECT_EQ(row.expected, CCApplication::languageFromLocale(row.locale))
            << (row.locale ? row.locale : "(null)");
    }
    // Pins the number itself, so that reordering the enumeration is noticed.
    EXPECT_EQ(7, (int)kLanguageKorean);
}

TEST(ApplicationTest, CurrentLanguageComesFromThePlatform)
{
    FakePlatformBackend backend;
    TestApplication app;
    // Changed twice under the same application: the second answer must follow the backend, so the
    // language may not be cached.
    backend.language = "zh_TW";
    EXPECT_EQ(kLanguageChinese, app.getCurrentLanguage());
    backend.language = "";
    EXPECT_EQ(kLanguageEnglish, app.getCurrentLanguage());
    EXPECT_EQ(kTargetIphone, app.getTargetPlatform());
}

TEST(ApplicationTest, StoreChannelResultsReachTheScriptEngine)
{
    StoreEventEngine* engine = new StoreEventEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    TestApplication app;

    // Login goes to the engine even without a handler; pay only with one.
    app.tarvexLoginRet("1", "", "dG9rZW4=", "");
    app.sdkPayRet("a", "b", "c");
    app.registerTarvexLoginHandler(7);
    app.registerSDKPayHandler(9);
    app.tarvexLoginRet("1", "x", "y", "z");
    app.sdkPayRet("a", "b", "c");
    // Four results leave three entries, because the first pay came before its handler was
    // registered. The list is read while the engine is still installed; the pointer is not used
    // after the removal below.
    EXPECT_EQ((std::vector<std::string>{"login 0 1||dG9rZW4=|", "login 7 1|x|y|z", "pay 9 a|b|c"}),
              engine->calls);
    CCScriptEngineManager::sharedManager()->removeScriptEngine();

    // No engine installed: nothing to call, nothing breaks.
    app.tarvexLoginRet("1", "", "", "");
    app.sdkPayRet("a", "b", "c");
}

TEST(ApplicationTest, GameHooksAreNeutralInTheEngine)
{
    // The getters have fixed neutral answers; the remaining hooks return nothing and only have to
    // come back.
    TestApplication app;
    EXPECT_STREQ("", app.getSDKInfo());
    EXPECT_EQ(0.0, app.getAvailMemory());
    EXPECT_TRUE(app.applicationMainLoop());
    app.tarvexLogin();
    app.tarvexPay("1", "2", "3", "4", "5", 6.0f);
    app.setLocalNotification(0, "text", true);
    app.onDealClose("x");
}

TEST(ApplicationTest, DnsServersAreCachedOnceNotEmpty)
{
    FakePlatformBackend backend;
    EXPECT_EQ("", CCApplication::getDNSServers());
    EXPECT_EQ("", CCApplication::getDNSServers());
    EXPECT_EQ(2, backend.dnsQueries);  // an empty answer is asked again

    backend.dnsServers = "10.0.0.1,10.0.0.2";
    EXPECT_EQ("10.0.0.1,10.0.0.2", CCApplication::getDNSServers());
    backend.dnsServers = "192.168.1.1";
    EXPECT_EQ("10.0.0.1,10.0.0.2", CCApplication::getDNSServers());
    // Four calls make three queries: two got an empty answer, the third filled the cache, and the
    // fourth was served from it although the backend's list had changed.
    EXPECT_EQ(3, backend.dnsQueries);
}

TEST(ApplicationTest, MachineIdAndFreeMemoryComeFromThePlatform)
{
    FakePlatformBackend backend;
    const char* id = CCApplication::getMachineID();
    ASSERT_NE(nullptr, id);
    EXPECT_STREQ("0A1B2C3D4E5F", id);
    backend.freeMemoryMB = 1234.0;
    EXPECT_EQ(1234.0, CCApplication::getFreeMemoryMB());
    EXPECT_EQ("tarvex", CCApplication::getApplicationName());
}

TEST(ApplicationTest, MachineIdIsNullWhenUnreadable)
{
    // The id is read once per process: asked in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code carries the verdict, 0 for a null id and 1 otherwise; the empty
    // pattern accepts whatever it prints.
    EXPECT_EXIT(
        {
            FakePlatformBackend backend;
            backend.machineID = "";
            std::exit(CCApplication::getMachineID() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ApplicationTest, OnlyWebUrlsAreOpened)
{
    FakePlatformBackend backend;
    LogCapture log;
    // Besides other schemes, the list has a string that reads as an option, a scheme with nothing
    // after it, an empty string and a web URL with a line break inside.
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "-h", "http://", "",
                             "http://x\n--help", "ftp://host/"};
    for (const char* url : refused) {
        CCApplication::openUrl(url);
    }
    CCApplication::openUrl(nullptr);
    EXPECT_TRUE(backend.openedUrls.empty());
    // Seven strings and the null pointer, with one log line each.
    EXPECT_EQ(8u, log.count());

    CCApplication::openUrl("https://example.com/a?b=c&d=$(rm -rf ~)");
    CCApplication::openUrl("HTTP://example.com/");
    // Accepted URLs arrive unchanged: shell characters are not escaped, and the upper-case scheme
    // is neither refused nor lowered.
    EXPECT_EQ((std::vector<std::string>{"https://example.com/a?b=c&d=$(rm -rf ~)", "HTTP://example.com/"}),
              backend.openedUrls);
}

TEST(MessageBoxTest, LogsAndShowsOnTheMainThread)
{
    FakePlatformBackend backend;
    LogCapture log;
    CCMessageBox("network error!", "error");
    CCMessageBox(nullptr, nullptr);
    ASSERT_EQ(2u, backend.alerts.size());
    // CCMessageBox takes the message first, but the backend records the title first. Null
    // arguments arrive as empty strings.
    EXPECT_EQ(std::make_pair(std::string("error"), std::string("network error!")), backend.alerts[0]);
    EXPECT_EQ(std::make_pair(std::string(), std::string()), backend.alerts[1]);
    EXPECT_TRUE(log.contains("network error!"));
}

TEST(MessageBoxTest, AlertsFromOtherThreadsWaitForTheMainThread)
{
    FakePlatformBackend backend;
    LogCapture log;
    std::thread worker([] { CCMessageBox("from worker", "title"); });
    // Joining first means the alert has been posted by now, so an empty list shows that it is
    // waiting, not that the thread was slow.
    worker.join();
    EXPECT_TRUE(backend.alerts.empty());
    EXPECT_TRUE(log.contains("from worker"));
    backend.processEvents();
    ASSERT_EQ(1u, backend.alerts.size());
    EXPECT_EQ("from worker", backend.alerts[0].second);
    // Only the processEvents() call above counts; posting the alert must not pump events itself.
    EXPECT_EQ(1, backend.pumps);
}
