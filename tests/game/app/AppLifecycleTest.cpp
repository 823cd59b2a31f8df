#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AppFixture.h"
#include "CCDirector.h"
#include "CCDirectorCaller.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "CFileSystem.h"
#include "CHttpTransfer.h"
#include "CNetSystem.h"
#include "CSession.h"
#include "CNetActivity.h"
#include "LoopbackPacketPeer.h"
#include "LocalNotifications.h"
#include "StoreKit.h"

using namespace engine2d;

namespace {

// Records what reaches the scripts: the frame count when main.lua ran, the
// search path, a node's enter and exit events, the calls of a scheduled
// function and the lifecycle globals.
const char kMain[] = R"LUA(
local director = CCDirector:sharedDirector()
framesAtStart = director:getTotalFrames()
runningAtStart = director:getRunningScene()
searchPath = package.path
events = {}
calls = 0
local scene = CCScene:create()
local node = CCNode:create()
node:registerScriptHandler(function(e) events[#events + 1] = e.name end)
scene:addChild(node)
entry = director:getScheduler():scheduleScriptFunc(function(dt)
    calls = calls + 1
    lastDt = dt
end, 0, false)
director:runWithScene(scene)
function leave()
    node:removeFromParentAndCleanup(true)
end
function __G__APPLICATION_DID_ENTER_BACKGROUP() events[#events + 1] = "background" end
function __G__APPLICATION_WILL_GAME_OVER()
    events[#events + 1] = "game over"
    io.stderr:write("script heard: game over\n")
end
function __G__SDK_ON_USER_LOGOUT() events[#events + 1] = "logout" end
)LUA";


class AppLifecycleTest : public AppFixture
{
protected:
    std::string events() { return eval("table.concat(events, ' ')"); }
    CCDirector* director() { return CCDirector::sharedDirector(); }
};

// main.lua runs inside start-up, before the first frame, with the folder
// that holds "sdata" on the search path; the scene it runs enters on the
// first frame and its scheduled function runs from the second on.
TEST_F(AppLifecycleTest, StartUpRunsMainBeforeTheFirstFrame)
{
    launch(kMain);
    ASSERT_TRUE(app->hasStartedScripts());
    EXPECT_FALSE(app->hasMainScriptFailed());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    EXPECT_EQ("0", eval("framesAtStart"));
    EXPECT_EQ("nil", eval("runningAtStart"));

    const std::string entry = CCFileUtils::getResourceRoot() + "/?.lua";
    const std::string path = eval("searchPath");
    ASSERT_GE(path.size(), entry.size() + 1);
    EXPECT_EQ(";" + entry, path.substr(path.size() - entry.size() - 1)) << path;

    EXPECT_EQ(1.0 / 60, director()->getAnimationInterval());
    EXPECT_FALSE(director()->isDisplayStats());
    EXPECT_EQ(director()->getOpenGLView(), CCEGLView::sharedOpenGLView());
    EXPECT_EQ(800, CCEGLView::sharedOpenGLView()->getDesignResolutionSize().width);
    EXPECT_EQ(480, CCEGLView::sharedOpenGLView()->getDesignResolutionSize().height);
    EXPECT_EQ(kResolutionShowAll, CCEGLView::sharedOpenGLView()->getResolutionPolicy());
    EXPECT_TRUE(CCDirectorCaller::sharedDirectorCaller()->isLinked());
    EXPECT_EQ(CCApplication::getDNSServers(), CHttpTransfer::getDNSServers());

    EXPECT_EQ("", events());
    tick();
    EXPECT_EQ("enter", events());
    EXPECT_EQ("0", eval("calls"));
    ticks(3);
    EXPECT_EQ("3", eval("calls"));
    EXPECT_NEAR(1.0 / 60, runner.number("lastDt"), 1e-6);
    run("leave()");
    EXPECT_EQ("enter exit", events());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// The game file system is the file utilities' hook from the application's
// construction on, and has made its folder in the writable directory.
TEST_F(AppLifecycleTest, TheApplicationInstallsTheGameFileSystem)
{
    launch(kMain);
    EXPECT_EQ(CFileSystem::getInstance(), CCFileUtils::sharedFileUtils()->getFileSystemInterface());
    EXPECT_TRUE(writable.exists("zkplay/mrtb/pfsdata.dat"));
}

// Without "sdata/main.lua" nothing starts: no search-path entry at the root
// of the file system, no frame driver, and a log line saying why.
TEST_F(AppLifecycleTest, MissingMainScriptStartsNothing)
{
    const std::string before = eval("package.path");
    launch(NULL);
    EXPECT_FALSE(app->hasStartedScripts());
    EXPECT_EQ(before, eval("package.path"));
    EXPECT_FALSE(CCDirectorCaller::sharedDirectorCaller()->isLinked() && director()->getRunningScene());
    EXPECT_TRUE(runner.log().contains("no \"sdata/main.lua\" below the resource root"));
}

// An error in main.lua reaches "__G__TRACKBACK__"; start-up carries on.
TEST_F(AppLifecycleTest, ScriptErrorInMainIsReportedAndStartUpGoesOn)
{
    launch("started = true\nerror('broken main')\n");
    EXPECT_TRUE(app->hasStartedScripts());
    EXPECT_TRUE(app->hasMainScriptFailed());
    EXPECT_EQ("true", eval("started"));
    ASSERT_EQ(1u, runner.errors().size());
    EXPECT_NE(std::string::npos, runner.errors()[0].find("broken main"));
    EXPECT_TRUE(CCDirectorCaller::sharedDirectorCaller()->isLinked());
}

// Focus: pause at four frames a second and back; becoming active clears the
// badge and the pending local notifications.
TEST_F(AppLifecycleTest, FocusPausesAndResumesTheDirector)
{
    launch(kMain);
    tick();
    LocalNotifications::shared()->setBadgeNumber(3);
    LocalNotifications::shared()->schedule(LocalNotification{60, "later", 1, false});

    controller->onFocusLost();
    EXPECT_TRUE(director()->isPaused());
    EXPECT_EQ(0.25, director()->getAnimationInterval());
    ticks(2);
    EXPECT_EQ("0", eval("calls")) << "a paused director does not tick the scheduler";

    controller->onFocusGained();
    EXPECT_FALSE(director()->isPaused());
    EXPECT_EQ(1.0 / 60, director()->getAnimationInterval());
    EXPECT_EQ(0, LocalNotifications::shared()->badgeNumber());
    EXPECT_TRUE(LocalNotifications::shared()->pending().empty());
    EXPECT_EQ("enter", events());
}

// Minimised: nothing is drawn, the scripts hear of it, and the network pump
// still runs every tick (a finished session is deleted). Restored: frames
// again, no script call.
TEST_F(AppLifecycleTest, BackgroundStopsDrawingButNotThePump)
{
    launch(kMain);
    tick();
    controller->onMinimized();
    EXPECT_EQ("enter background", events());

    CNetSystem* net = CNetSystem::getInstance();
    net->addSession(new CSession(NULL));
    ASSERT_EQ(1u, net->sessionCount());
    const unsigned int frames = director()->getTotalFrames();
    ticks(2);
    EXPECT_EQ(frames, director()->getTotalFrames());
    EXPECT_EQ(0u, net->sessionCount());

    controller->onRestored();
    ticks(2);
    EXPECT_EQ(frames + 2, director()->getTotalFrames());
    EXPECT_EQ("enter background", events());
}

// Without the script global, entering the background still stops drawing.
TEST_F(AppLifecycleTest, BackgroundWithoutTheGlobalStillStopsDrawing)
{
    launch("CCDirector:sharedDirector():runWithScene(CCScene:create())\n");
    tick();
    const unsigned int frames = director()->getTotalFrames();
    controller->onMinimized();
    ticks(2);
    EXPECT_EQ(frames, director()->getTotalFrames());
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}

// The keyboard's frame changes stop and restart drawing; a memory warning
// and a local notification arriving are harmless.
TEST_F(AppLifecycleTest, KeyboardMemoryWarningAndLocalNotifications)
{
    launch(kMain);
    tick();
    const unsigned int frames = director()->getTotalFrames();
    controller->keyboardWillChangeFrame();
    tick();
    EXPECT_EQ(frames, director()->getTotalFrames());
    controller->keyboardDidChangeFrame();
    tick();
    EXPECT_EQ(frames + 1, director()->getTotalFrames());

    controller->applicationDidReceiveMemoryWarning();
    LocalNotifications::shared()->setBadgeNumber(1);
    controller->didReceiveLocalNotification();
    EXPECT_EQ(0, LocalNotifications::shared()->badgeNumber());
    tick();
    EXPECT_EQ(frames + 2, director()->getTotalFrames());
}

// Quitting ends the game: the script global first, then on the next tick the
// purge and the process exit with status 0.
TEST_F(AppLifecycleTest, QuitEndsTheGameThroughTheScripts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            launch(kMain);
            tick();
            controller->onQuitRequested();
            if (events() != "enter game over") {
                fprintf(stderr, "events: %s\n", events().c_str());
                _exit(3);
            }
            tick();
            _exit(4);
        },
        ::testing::ExitedWithCode(0), "script heard: game over");
}

// The game's end is the end of the network's events: a server that closes
// as the game ends reaches no handler after the game-over global, and a
// connect made from that global starts nothing.
TEST_F(AppLifecycleTest, NoSessionEventAfterTheGameIsOver)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LoopbackPacketPeer peer;
            const std::string port = std::to_string(peer.port());
            launch(("local net = CNetSystem:getInstance()\n"
                    "net:registerScriptSessionHandler(function(session)\n"
                    "    session:registerScriptEventHandler(function(code, ok)\n"
                    "        state = code\n"
                    "        if code == 2 then io.stderr:write('event 2 after the end\\n') end\n"
                    "    end)\n"
                    "end)\n"
                    "local function connect()\n"
                    "    local c = CPacketConnection:new()\n"
                    "    CConnectionManager:getInstance():addConnection(c)\n"
                    "    return c:connect('127.0.0.1', " + port + ")\n"
                    "end\n"
                    "connect()\n"
                    "function __G__APPLICATION_WILL_GAME_OVER()\n"
                    "    io.stderr:write('game over, reconnect ' .. connect() .. '\\n')\n"
                    "end\n").c_str());
            for (int i = 0; i < 6000 && eval("state") != "1"; ++i) {
                const uint64_t seen = CNetActivity::count();
                tick();
                CNetActivity::waitPast(seen, 20);
            }
            if (eval("state") != "1") {
                _exit(3);
            }
            controller->onQuitRequested();
            // The close reaches the client before the last frame.
            const uint64_t seen = CNetActivity::count();
            peer.closeClients();
            for (int i = 0; i < 500 && CNetActivity::count() == seen; ++i) {
                CNetActivity::waitPast(seen, 20);
            }
            tick();
            _exit(4);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("game over, reconnect -1\n"),
                         ::testing::Not(::testing::HasSubstr("event 2 after the end"))));
}

// An alert up (one the scripts raise and one a failed read raises) holds up
// neither the frames nor the end of the game.
TEST_F(AppLifecycleTest, AnAlertHoldsUpNeitherTheFramesNorTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            launch(kMain);
            run("CCMessageBox('the server is down', 'Notification')");
            unsigned long size = 0;
            delete[] CCFileUtils::sharedFileUtils()->getFileData("no/such/file.dat", "rb", &size);
            tick();
            tick();
            if (!runner.log().contains("Alert: Notification: the server is down") ||
                !runner.log().contains("Get data from file")) {
                fprintf(stderr, "no alerts\n");
                _exit(5);
            }
            controller->onQuitRequested();
            if (events() != "enter game over") {
                fprintf(stderr, "events: %s\n", events().c_str());
                _exit(3);
            }
            tick();
            _exit(4);
        },
        ::testing::ExitedWithCode(0), "script heard: game over");
}

// The launch configures the store kit from the settings, with the built-in
// id and key when none is set, and sets the platform's chrome.
TEST_F(AppLifecycleTest, LaunchConfiguresTheStoreKit)
{
    unsetenv("TARVEX_STORE_APP_ID");
    unsetenv("TARVEX_STORE_APP_KEY");
    launch(kMain);
    StoreKit* kit = StoreKit::sharedKit();
    EXPECT_EQ(StoreKitConfig::kDefaultAppId, kit->appId());
    EXPECT_EQ(StoreKitConfig::kDefaultAppKey, kit->appKey());
    EXPECT_FALSE(kit->fetchesBillNumbers());
    EXPECT_TRUE(kit->opensRecharge());
    EXPECT_TRUE(kit->hasUserInterface());
    EXPECT_TRUE(controller->isStatusBarHidden());
    EXPECT_TRUE(controller->isIdleTimerDisabled());
    for (const std::string& call : kit->calls()) {
        EXPECT_EQ(std::string::npos, call.find(StoreKitConfig::kDefaultAppKey)) << "the key stays out of the log";
    }
}

} // namespace
