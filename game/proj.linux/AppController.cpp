/*
 * Ties the application's lifecycle to the engine's shared objects. didFinishLaunching() registers
 * this object for the view's events, sets up the store kit and notifications, and then runs the
 * application. The later handlers pass each event on to the director, the application, the
 * notifications or the audio's notification centre.
 */
#include "AppController.h"

#include "CCApplication.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CDConfig.h"
#include "CDNotificationCenter.h"
#include "LocalNotifications.h"
#include "StoreKit.h"

using namespace engine2d;

AppController::AppController()
    : m_bStatusBarHidden(false)
    , m_bIdleTimerDisabled(false)
{
}

AppController::~AppController()
{
    // Takes back the registration made at launch, so that the view sends no events to a destroyed
    // object.
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    view->setEventForwarder(NULL);
}

void AppController::didFinishLaunching()
{
    CCEGLView::sharedOpenGLView()->setEventForwarder(this);

    StoreKitConfig config = StoreKitConfig::fromEnvironment();
    StoreKit* kit = StoreKit::sharedKit();
    kit->setAppId(config.appId);
    kit->setAppKey(config.appKey);
    kit->setFetchBillNumbers(false);
    kit->setOpenRecharge(true);
    kit->createUserInterface();

    LocalNotifications::shared()->setBadgeNumber(0);
    LocalNotifications::shared()->cancelAll();
    // These two flags are only recorded here for the getters; no platform call goes with them.
    m_bStatusBarHidden = true;
    m_bIdleTimerDisabled = true;

    // Comes last, so the kit and the flags are set before the application starts.
    CCApplication::sharedApplication()->run();
}

void AppController::applicationWillResignActive()
{
    CCDirector::sharedDirector()->pause();
    audio::CDNotificationCenter::defaultCenter()->postNotification(audio::kCDN_ApplicationWillResignActive);
}

void AppController::applicationDidBecomeActive()
{
    CCDirector::sharedDirector()->resume();
    LocalNotifications::shared()->setBadgeNumber(0);
    LocalNotifications::shared()->cancelAll();
    audio::CDNotificationCenter::defaultCenter()->postNotification(audio::kCDN_ApplicationDidBecomeActive);
}

void AppController::applicationDidEnterBackground()
{
    CCApplication::sharedApplication()->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground()
{
    CCApplication::sharedApplication()->applicationWillEnterForeground();
}

void AppController::applicationWillTerminate()
{
    audio::CDNotificationCenter::defaultCenter()->postNotification(audio::kCDN_ApplicationWillTerminate);
}

void AppController::applicationDidReceiveMemoryWarning()
{
    CCDirector::sharedDirector()->purgeCachedData();
}

void AppController::didReceiveLocalNotification()
{
    LocalNotifications::shared()->setBadgeNumber(0);
}

void AppController::keyboardWillChangeFrame()
{
    // Stops the animation while the keyboard moves; keyboardDidChangeFrame() is the other half
    // that starts it again.
    CCDirector::sharedDirector()->stopAnimation();
}

void AppController::keyboardDidChangeFrame()
{
    CCDirector::sharedDirector()->startAnimation();
}

void AppController::onQuitRequested()
{
    // The audio is told first, before the director is asked to end.
    applicationWillTerminate();
    CCDirector::sharedDirector()->end();
}
