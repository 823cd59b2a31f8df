// Every place where the host runs script code reports an error the same way:
// one log entry with the message and a traceback that names the script's
// file and line, "__G__TRACKBACK__" still called once when the script defines
// it, and the game going on afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "CLuaNetScriptBridge.h"

using namespace engine2d;

namespace {

// Line 3 raises; every handler of the table is made by fail(site).
const char kMain[] = R"LUA(function fail(site)
    return function()
        error("boom " .. site)
    end
end
scene = CCScene:create()
CCDirector:sharedDirector():runWithScene(scene)
)LUA";

// Holds what the sites share: a search of the log by site name, and a way to hand a Lua function
// to those engine calls that take a handler number instead of a script object.
class ScriptErrorSitesTest : public AppFixture
{
protected:
    CCLuaEngine* engine() { return runner.engine(); }

    // Log entries that carry the site's error message.
    std::vector<std::string> entriesFor(const std::string& site)
    {
        // Matches on a part of the line, so a site name that starts another one would also collect
        // the other's entries. "boom touch" is found in "boom touch bare" too.
        std::vector<std::string> found;
        for (const std::string& line : runner.log().lines()) {
            if (line.find("boom " + site) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    int refLua(const std::string& expression)
    {
        // The expression goes through a global because refGlobal() looks the function up by name.
        // Each call overwrites __handler, and the returned number stands for the function it held
        // at that moment.
        run("__handler = " + expression);
        return runner.refGlobal("__handler");
    }
};

// In `setup` and in the triggers' code, $ stands for the row's quoted name.
struct Site
{
    // Becomes the text after "boom ", by which the log is searched, so no row's name may begin
    // with another row's name.
    const char* name;
    // Lua run before the errors are cleared. An empty string means that the row needs none.
    const char* setup;
    // Makes the engine call the failing handler. It receives triggerCode with $ replaced, and rows
    // that need no code ignore the argument.
    std::function<void(const std::string& code)> trigger;
    const char* triggerCode;
    // Lua run after the trigger to stop a repeating source (may be empty).
    const char* cleanup;
};

// Turns "fail($)" with the name touch into "fail('touch')". The search restarts at the beginning
// after each replacement, so a name holding $ would never let the loop end, and a single quote in
// it would break the Lua string.
std::string expand(std::string text, const std::string& name)
{
    size_t at;
    while ((at = text.find('$')) != std::string::npos) {
        text.replace(at, 1, "'" + name + "'");
    }
    return text;
}

// Each row arms a handler that raises, triggers it once, then checks the log entry, the traceback,
// the error list and the next frame. ASSERT leaves the whole test, so the first row that fails one
// ends the run for the rows after it.
TEST_F(ScriptErrorSitesTest, EverySiteLogsOnceWithATracebackAndTheGameGoesOn)
{
    launch(kMain);
    tick();
    ASSERT_TRUE(runner.errors().empty()) << runner.errorText();

    // A timer's first update only starts counting: two frames, one call.
    auto tickOnce = [this](const std::string&) { ticks(2); };
    auto runCode = [this](const std::string& code) { runner.run(code); };
    const std::vector<Site> sites = {
        {"schedule", "entry = CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(fail($), 0, false)",
         tickOnce, "", "CCDirector:sharedDirector():getScheduler():unscheduleScriptEntry(entry)"},
        {"node event", "node = CCNode:create() node:registerScriptHandler(fail($))", runCode,
         "scene:addChild(node)", "node:unregisterScriptHandler() node:removeFromParentAndCleanup(true)"},
        {"call func action", "scene:runAction(CCCallFunc:create(fail($)))", tickOnce, "", ""},
        {"touch",
         "layer = CCLayer:create() layer:registerScriptTouchHandler(fail($), false, 0, true) "
         "layer:setTouchEnabled(true) scene:addChild(layer)",
         [this](const std::string&) {
             // A full touch, begin and end with the same id 7. The one entry expected below means
             // that a handler that raised on the begin is not called again for the end.
             int ids[1] = {7};
             float xs[1] = {10}, ys[1] = {10};
             CCEGLView::sharedOpenGLView()->handleTouchesBegin(1, ids, xs, ys);
             CCEGLView::sharedOpenGLView()->handleTouchesEnd(1, ids, xs, ys);
         },
         "", "layer:setTouchEnabled(false) layer:removeFromParentAndCleanup(true)"},
        {"menu item", "item = CCMenuItemFont:create('m') item:registerScriptTapHandler(fail($))", runCode,
         "item:activate()", ""},
        {"control", "control = CCControlButton:create('b', 'Arial', 12) control:registerScriptTapHandler(fail($), 64)", runCode,
         "control:sendActionsForControlEvents(64)", ""},
        {"notification", "CCNotificationCenter:sharedNotificationCenter():registerScriptObserver(fail($))", runCode,
         "CCNotificationCenter:sharedNotificationCenter():postNotification('n')",
         "CCNotificationCenter:sharedNotificationCenter():unregisterScriptObserver()"},
        {"network", "",
         [this](const std::string& code) {
             CLuaNetScriptBridge bridge;
             bridge.callConnectHandler(refLua(code), true);
         },
         "fail($)", ""},
        {"download", "",
         [this](const std::string& code) {
             engine()->executeDownFileCallBackEvent(refLua(code), 1, 0);
         },
         "fail($)", ""},
        {"path handler", "",
         [this](const std::string& code) {
             // A handler that fails must still give the caller a usable answer, here an empty
             // path.
             EXPECT_STREQ("", engine()->executePathEvent(refLua(code), "a.png"));
         },
         "fail($)", ""},
        {"global function", "failingGlobal = fail($)",
         [this](const std::string&) {
             // A global function that raises counts as the result 0.
             EXPECT_EQ(0, engine()->executeGlobalFunction("failingGlobal"));
         },
         "", ""},
        {"enter background", "__G__APPLICATION_DID_ENTER_BACKGROUP = fail($)",
         [this](const std::string&) {
             app->applicationDidEnterBackground();
             // Brings the app back to the foreground, so that the frame check after the trigger
             // runs in the state the other rows have.
             app->applicationWillEnterForeground();
         },
         "", "__G__APPLICATION_DID_ENTER_BACKGROUP = nil"},
        {"user logout", "__G__SDK_ON_USER_LOGOUT = fail($)",
         [this](const std::string&) { app->onSDKLogout(); }, "", ""},
        {"game over", "__G__APPLICATION_WILL_GAME_OVER = fail($)",
         [this](const std::string&) { app->applicationWillGameOver(); }, "",
         "__G__APPLICATION_WILL_GAME_OVER = nil"},
        {"chunk", "", runCode, "fail($)()", ""},
    };

    // The pass with "__G__TRACKBACK__" comes first. The names of the second pass end in " bare",
    // so its searches do not match entries of the first, while in the reverse order "boom
    // schedule" would match "boom schedule bare" if the log still held it.
    for (int withTrackback = 1; withTrackback >= 0; --withTrackback) {
        for (const Site& site : sites) {
            // Without "__G__TRACKBACK__" the log still gets the error.
            const std::string name = std::string(site.name) + (withTrackback ? "" : " bare");
            SCOPED_TRACE(name);
            if (!withTrackback) {
                // Kept in __saved, since the runner's error list is filled through this function
                // and later rows need it again.
                run("__saved = __G__TRACKBACK__ __G__TRACKBACK__ = nil");
            }
            if (*site.setup) {
                run(expand(site.setup, name));
            }
            // Cleared after the setup and right before the trigger, so the count below covers the
            // trigger alone.
            runner.clearErrors();
            site.trigger(expand(site.triggerCode, name));

            const std::vector<std::string> entries = entriesFor(name);
            // Fatal, because entries[0] is read next.
            ASSERT_EQ(1u, entries.size()) << "logged once";
            const std::string& entry = entries[0];
            EXPECT_NE(std::string::npos, entry.find("main.lua:3: boom " + name)) << entry;
            const size_t trace = entry.find("stack traceback:");
            ASSERT_NE(std::string::npos, trace) << entry;
            // Searched from the traceback on, because the message in front of it already holds
            // "main.lua:3:" and would hide a traceback that lacks the line.
            EXPECT_NE(std::string::npos, entry.find("main.lua:3: in function", trace)) << entry;
            if (withTrackback) {
                ASSERT_EQ(1u, runner.errors().size()) << runner.errorText();
                EXPECT_NE(std::string::npos, runner.errors()[0].find("boom " + name));
            } else {
                // With no "__G__TRACKBACK__" to call, nothing reaches the runner's list, and the
                // log entry checked above is the only report.
                EXPECT_TRUE(runner.errors().empty());
                run("__G__TRACKBACK__ = __saved");
            }
            // Run as written, without expand(), so a cleanup may not use $. A source left running,
            // such as the timer with interval 0, would raise again in a later row's frames and
            // spoil its count of one error.
            if (*site.cleanup) {
                run(site.cleanup);
            }
            // The game goes on: frames run and scripts still run.
            const unsigned int frames = CCDirector::sharedDirector()->getTotalFrames();
            tick();
            EXPECT_EQ(frames + 1, CCDirector::sharedDirector()->getTotalFrames());
            EXPECT_EQ("2", eval("1 + 1"));
        }
    }
}

// Scripts often make unknown globals an error (an __index on _G that
// raises). The lifecycle globals are looked up without it: absent ones are
// skipped, defined ones called, and the process goes on.
TEST_F(ScriptErrorSitesTest, LifecycleGlobalsAreReadPastAStrictGlobalsTable)
{
    // The table calls is made before the metatable is set, as __newindex would refuse the
    // assignment afterwards.
    launch(R"LUA(calls = {}
setmetatable(_G, {
    __index = function(_, name) error("undefined global " .. tostring(name), 2) end,
    __newindex = function(_, name) error("assignment to undeclared global " .. tostring(name), 2) end,
})
)LUA");
    ASSERT_TRUE(runner.errors().empty()) << runner.errorText();
    // None of the lifecycle globals exists yet, so a plain lookup of one would raise "undefined
    // global" here.
    app->applicationDidEnterBackground();
    app->applicationWillEnterForeground();
    app->onSDKLogout();
    app->applicationWillGameOver();
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();

    // rawset goes past __newindex, which would raise on a new global. Each function appends its
    // own name to calls.
    run(R"LUA(
        for _, name in ipairs({"__G__APPLICATION_DID_ENTER_BACKGROUP", "__G__SDK_ON_USER_LOGOUT",
                               "__G__APPLICATION_WILL_GAME_OVER"}) do
            rawset(_G, name, function() calls[#calls + 1] = name end)
        end
    )LUA");
    app->applicationDidEnterBackground();
    app->applicationWillEnterForeground();
    app->onSDKLogout();
    app->applicationWillGameOver();
    EXPECT_TRUE(runner.errors().empty()) << runner.errorText();
    // Three names from four calls, each once and in the order of the calls. The return to the
    // foreground adds none.
    EXPECT_EQ("__G__APPLICATION_DID_ENTER_BACKGROUP __G__SDK_ON_USER_LOGOUT __G__APPLICATION_WILL_GAME_OVER",
              eval("table.concat(calls, ' ')"));
}

} // namespace
