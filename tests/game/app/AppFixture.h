#ifndef TARVEX_TEST_APP_FIXTURE_H
#define TARVEX_TEST_APP_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppController.h"
#include "CCGeometry.h"
#include "CCManualClock.h"
#include "LuaTestRunner.h"
#include "TarvexAppDelegate.h"
#include "TempDir.h"

// The whole application in the test process: a bundle folder holding the
// test's "sdata/main.lua", a writable folder, the real Lua host (through
// LuaTestRunner, which also captures "__G__TRACKBACK__"), the game's
// application object, the desktop shell launched on the offscreen GL test
// window, and frames stepped one at a time on a manual clock.
class AppFixture : public ::testing::Test
{
protected:
    AppFixture();
    ~AppFixture() override;

    // Writes main.lua (unless NULL), builds the application and launches it.
    void launch(const char* mainLua);
    void tick(double dt = 1.0 / 60);
    void ticks(int n) { for (int i = 0; i < n; ++i) tick(); }
    std::string eval(const std::string& expression) { return runner.eval(expression); }
    // Runs Lua code; fails the test with the error text when it fails.
    void run(const std::string& code);

    // Touches put down together at points of the 800 x 480 design space
    // (origin at the bottom left) and lifted again, as the platform's
    // touches arrive at the GL view.
    void touchDownAndUp(const std::vector<engine2d::CCPoint>& points);
    // One phase of such touches: 'b' began, 'm' moved, 'e' ended.
    void touches(char phase, const std::vector<engine2d::CCPoint>& points);
    void tap(float x, float y) { touchDownAndUp({engine2d::CCPoint(x, y)}); }
    // Taps the centre of a node that a Lua expression names.
    void tapNode(const std::string& node);

    TempDir bundle;
    TempDir writable;
    engine2d::CCManualClock clock;
    LuaTestRunner runner;
    std::unique_ptr<TarvexAppDelegate> app;
    std::unique_ptr<AppController> controller;
};

#endif
