/*
 * Runs the whole app inside a test, on a clock the test controls and with its own resource and
 * writable folders. The constructor installs these before launch() creates the app, tick() steps
 * single frames, and run() executes Lua that must succeed. Touches enter through the GL view like
 * those of a device.
 */
#include "AppFixture.h"

#include <sys/stat.h>

#include "CCClock.h"
#include "CCDirectorCaller.h"
#include "CCEGLView.h"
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

// The controller and app go first, while the folders and clock they were started with are still in
// place. The clock is reset only if it is still this fixture's, so a source installed by someone
// else survives.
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
    // With NULL no script is written, and the bundle folder is used as it stands.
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

void AppFixture::touchDownAndUp(const std::vector<CCPoint>& points)
{
    touches('b', points);
    touches('e', points);
}

// Points are in a 480-high space with y upwards, while the view counts y downwards: y 100 at scale
// 2 and origin 0 becomes 760. Ids follow the position in the list, so a finger must keep its place
// across phases.
void AppFixture::touches(char phase, const std::vector<CCPoint>& points)
{
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    const CCRect& vp = view->getViewPortRect();
    std::vector<int> ids;
    std::vector<float> xs, ys;
    for (size_t i = 0; i < points.size(); ++i) {
        ids.push_back(7 + (int)i);
        xs.push_back(vp.origin.x + points[i].x * view->getScaleX());
        ys.push_back(vp.origin.y + (480 - points[i].y) * view->getScaleY());
    }
    if (phase == 'b') {
        view->handleTouchesBegin((int)ids.size(), ids.data(), xs.data(), ys.data());
    } else if (phase == 'm') {
        view->handleTouchesMove((int)ids.size(), ids.data(), xs.data(), ys.data());
    } else {
        view->handleTouchesEnd((int)ids.size(), ids.data(), xs.data(), ys.data());
    }
}

// node is pasted into Lua source, so it can be any expression that yields a node. Its centre comes
// back as text in world coordinates; if that does not parse, the assertion returns before tapping.
void AppFixture::tapNode(const std::string& node)
{
    std::string at = eval("(function() local n = tolua.cast(" + node + ", 'CCNode')" +
                          " local s = n:getContentSize()"
                          " local p = n:convertToWorldSpace(ccp(s.width / 2, s.height / 2))"
                          " return p.x .. ' ' .. p.y end)()");
    float x = 0, y = 0;
    ASSERT_EQ(2, sscanf(at.c_str(), "%f %f", &x, &y)) << node << ": " << at;
    tap(x, y);
}
