#include "AppFixture.h"

#include <sys/stat.h>

#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCFileUtils.h"
#include "GLTestContext.h"
#include "LocalNotifications.h"
#include "StoreKit.h"

using namespace engine2d;

AppFixture::AppFixture()
    : clock(1000.0)
{
    CCClock::setSource(&clock);
    GLTestContext::get().reset();
    CCFileUtils::setResourceRoot(bundle.path().c_str());
    CCFileUtils::setWriteablePath(writable.path().c_str());
}

AppFixture::~AppFixture()
{
    controller.reset();
    app.reset();
    StoreKit::purgeSharedKit();
    LocalNotifications::reset();
    CCFileUtils::setResourceRoot(NULL);
    CCFileUtils::setWriteablePath(NULL);
    if (CCClock::getSource() == &clock) {
        CCClock::setSource(NULL);
    }
}

void AppFixture::launch(const char* mainLua)
{
    if (mainLua) {
        mkdir(bundle.file("sdata").c_str(), 0755);
        bundle.write("sdata/main.lua", mainLua);
    }
    app.reset(new TarvexAppDelegate());
    controller.reset(new AppController());
    controller->didFinishLaunching();
}

void AppFixture::tick(double dt)
{
    CCDirectorCaller::sharedDirectorCaller()->stepFrame(dt);
}

void AppFixture::run(const std::string& code)
{
    runner.clearErrors();
    EXPECT_EQ(0, runner.run(code)) << runner.errorText();
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
}
