#ifndef TARVEX_TEST_APP_FIXTURE_H
#define TARVEX_TEST_APP_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AppController.h"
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

    TempDir bundle;
    TempDir writable;
    engine2d::CCManualClock clock;
    LuaTestRunner runner;
    std::unique_ptr<TarvexAppDelegate> app;
    std::unique_ptr<AppController> controller;
};

#endif
