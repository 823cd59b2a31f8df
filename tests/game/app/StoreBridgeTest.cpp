#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppFixture.h"
#include "CCDevice.h"
#include "FakePlatformBackend.h"
#include "LocalNotifications.h"
#include "StoreKit.h"

using namespace engine2d;

namespace {

const char kMain[] = R"LUA(
app = CCApplication:sharedApplication()
logins = {}
app:registerTarvexLoginHandler(function(a, b, c, d)
    logins[#logins + 1] = table.concat({a, b, c, d}, "|")
end)
function __G__SDK_ON_USER_LOGOUT() logouts = (logouts or 0) + 1 end
CCDirector:sharedDirector():runWithScene(CCScene:create())
)LUA";

class StoreBridgeTest : public AppFixture
{
protected:
    void SetUp() override { launch(kMain); }
    std::string lastCall() { return StoreKit::sharedKit()->calls().back(); }
};

// The recharge page gets order "1", the fifth string as title, the price
// truncated toward zero, "s1 s4" as role and zone 1.
TEST_F(StoreBridgeTest, PayOpensTheRechargePage)
{
    struct Case { const char* call; const char* page; } cases[] = {
        {"app:tarvexPay('12', 'a', 'b', '3', 'Gold', 6)", "recharge order=1 title=Gold amount=6 role=12 3 zone=1"},
        {"app:tarvexPay('1', '', '', '2', 'Gems', 9.99)", "recharge order=1 title=Gems amount=9 role=1 2 zone=1"},
        {"app:tarvexPay('1', '', '', '2', 'Gems', -1.5)", "recharge order=1 title=Gems amount=-1 role=1 2 zone=1"},
        {"app:tarvexPay(nil, nil, nil, nil, nil, 1e30)",
         "recharge order=1 title= amount=2147483647 role=  zone=1"},
    };
    for (const Case& c : cases) {
        run(c.call);
        EXPECT_EQ(c.page, lastCall()) << c.call;
    }
    EXPECT_EQ("0", TarvexAppDelegate::payAmount(NAN));
}

TEST_F(StoreBridgeTest, LoginAndAccountCentreOpenTheKitsScreens)
{
    run("app:tarvexLogin()");
    EXPECT_EQ("login view from the right", lastCall());
    run("app:tarvexAccountCenter()");
    EXPECT_EQ("account centre from the right", lastCall());
    const size_t calls = StoreKit::sharedKit()->calls().size();
    run("app:userCoinCenter() app:setAccessToken('a', 'b', 'c') app:onDealClose('x') app:onUserRegister() "
        "app:gameLogout() app:switchLoginView() app:closeLogo() app:exitGame()");
    EXPECT_EQ(calls, StoreKit::sharedKit()->calls().size());
    EXPECT_EQ("", eval("app:getSDKInfo()"));
}

// A login with result 0 reaches the login handler with the Base64 text of the
// token; any other result is ignored; an object the kit cannot unpack counts
// as all zero. The logout reaches "__G__SDK_ON_USER_LOGOUT".
TEST_F(StoreBridgeTest, KitNotificationsReachTheScripts)
{
    StoreLoginReply reply;
    memset(&reply, 0, sizeof(reply));
    for (int i = 0; i < 16; ++i) {
        reply.token[i] = (unsigned char)(i + 1);
    }
    StoreKit* kit = StoreKit::sharedKit();
    kit->postClientLogin(&reply);
    EXPECT_EQ("1||AQIDBAUGBwgJCgsMDQ4PEA==|", eval("table.concat(logins, ' ')"));

    reply.result = 1;
    kit->postClientLogin(&reply);
    EXPECT_EQ("1", eval("#logins"));

    kit->postClientLogin(NULL);
    EXPECT_EQ("1||AAAAAAAAAAAAAAAAAAAAAA==|", eval("logins[2]"));

    kit->postClientLogout();
    EXPECT_EQ("1", eval("logouts"));
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// Registering a login or pay handler again releases the earlier function.
TEST_F(StoreBridgeTest, ReplacedHandlersAreReleased)
{
    run("app:registerSDKPayHandler(function() end)");
    const int before = runner.functionCount();
    run("for i = 1, 5 do app:registerTarvexLoginHandler(function() end) app:registerSDKPayHandler(function() end) end");
    EXPECT_EQ(before, runner.functionCount());
    EXPECT_NE(0, app->getLoginHandler());
}

// A notification at an absolute time (seconds since 1970), badge 1, the
// default sound on request.
TEST_F(StoreBridgeTest, LocalNotificationsAreScheduled)
{
    run("app:setLocalNotification(0, 'now', true) app:setLocalNotification(1700000000, 'later', false)");
    const std::vector<LocalNotification>& pending = LocalNotifications::shared()->pending();
    ASSERT_EQ(2u, pending.size());
    EXPECT_EQ(0, pending[0].fireDate);
    EXPECT_EQ("now", pending[0].alertBody);
    EXPECT_EQ(1, pending[0].badgeNumber);
    EXPECT_TRUE(pending[0].defaultSound);
    EXPECT_EQ(1700000000, pending[1].fireDate);
    EXPECT_FALSE(pending[1].defaultSound);
    run("app:setLocalNotification(5, nil, true)");
    EXPECT_EQ(2u, LocalNotifications::shared()->pending().size());
}

TEST_F(StoreBridgeTest, DeviceRowsOfTheApplication)
{
    EXPECT_EQ("4", eval("app:getTargetPlatform()"));
    EXPECT_EQ("tarvex", eval("CCApplication:getApplicationName()"));
    EXPECT_EQ("number", eval("type(app:getCurrentLanguage())"));
    const double mb = runner.number("app:getAvailMemory()");
    EXPECT_EQ(std::floor(mb), mb);
    EXPECT_GT(mb, 0);
}

// Free memory in whole megabytes: 4 GiB and more must not wrap around as a
// 32-bit product would (4 GiB would read as 0).
TEST(AvailMemoryTest, WholeMegabytesWithoutWrapping)
{
    struct Case { unsigned long long count, unit; double mb; } cases[] = {
        {1048576ull, 4096, 4096.0},           // 4 GiB of 4 KiB pages
        {3145728ull, 4096, 12288.0},          // 12 GiB
        {262143ull, 4096, 1023.0},            // the fraction is dropped
        {1ull << 40, 1, 1048576.0},           // one unit per byte
        {0, 4096, 0.0},
        {~0ull, 4096, 2147483647.0},          // beyond 64 bits: unknown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mb, CCDevice::wholeMegabytes(c.count, c.unit)) << c.count << " x " << c.unit;
    }
}

TEST(AvailMemoryTest, TheApplicationAsksThePlatform)
{
    FakePlatformBackend backend;
    TarvexAppDelegate app;
    backend.freeMemoryMB = 6144.0;
    EXPECT_EQ(6144.0, app.getAvailMemory());
    backend.freeMemoryMB = 2147483647.0;
    EXPECT_EQ(2147483647.0, app.getAvailMemory());
}

// The store channel's id and key are settings; unset or malformed ones keep
// the built-in values.
TEST(StoreKitConfigTest, IdAndKeyComeFromTheEnvironment)
{
    struct Case { const char* id; const char* key; long wantId; std::string wantKey; } cases[] = {
        {NULL, NULL, StoreKitConfig::kDefaultAppId, StoreKitConfig::kDefaultAppKey},
        {"42", "0123456789abcdef0123456789abcdef", 42, "0123456789abcdef0123456789abcdef"},
        {"-3", "0123456789ABCDEF0123456789ABCDEF", StoreKitConfig::kDefaultAppId, StoreKitConfig::kDefaultAppKey},
        {"12x", "0123", StoreKitConfig::kDefaultAppId, StoreKitConfig::kDefaultAppKey},
        {"", "", StoreKitConfig::kDefaultAppId, StoreKitConfig::kDefaultAppKey},
    };
    for (const Case& c : cases) {
        if (c.id) setenv("TARVEX_STORE_APP_ID", c.id, 1); else unsetenv("TARVEX_STORE_APP_ID");
        if (c.key) setenv("TARVEX_STORE_APP_KEY", c.key, 1); else unsetenv("TARVEX_STORE_APP_KEY");
        StoreKitConfig config = StoreKitConfig::fromEnvironment();
        EXPECT_EQ(c.wantId, config.appId) << (c.id ? c.id : "(unset)");
        EXPECT_EQ(c.wantKey, config.appKey) << (c.key ? c.key : "(unset)");
    }
    unsetenv("TARVEX_STORE_APP_ID");
    unsetenv("TARVEX_STORE_APP_KEY");
    EXPECT_TRUE(StoreKitConfig::isValidKey(StoreKitConfig::kDefaultAppKey));
}

} // namespace
