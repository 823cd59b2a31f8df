#include "BindingTestHost.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <map>


#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCManualClock.h"
#include "CCTransition.h"
#include "CCEGLView.h"
#include "CCGatheredQuads.h"
#include "DirectorHarness.h"
#include "CCScene.h"
#include "CCNode.h"
#include "LuaBindingSupport.h"
#include "GLTestContext.h"
#include "KeptPeers.h"
#include "CCObject.h"
#include "CCScriptSupport.h"
#include "LuaNestedCalls.h"
#include "tolua_fix.h"

using namespace engine2d;

namespace {

// One inaccessible region: forged handles point into it, so a binding that
// used one would fault at once instead of corrupting memory.
char* guardRegion()
{
    static char* s_region = NULL;
    if (!s_region) {
        void* p = mmap(NULL, 1 << 16, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        s_region = p == MAP_FAILED ? NULL : static_cast<char*>(p);
    }
    return s_region;
}

int forge(lua_State* L)
{
    static std::map<std::string, int> s_slots;
    const char* type = luaL_checkstring(L, 1);
    auto it = s_slots.find(type);
    int slot = it == s_slots.end() ? (s_slots[type] = (int)s_slots.size() + 1) : it->second;
    tolua_pushusertype(L, guardRegion() + slot * 16, type);
    return 1;
}

int countTable(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int n = 0;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++n;
            lua_pop(L, 1);
        }
    }
    lua_pushinteger(L, n);
    return 1;
}

// Frames, action ticks and pool drains are the main loop's, which never
// runs one inside another: the client gives scripts no call for them. A
// handler called from inside a frame (a timer, an action, a touch) that asks
// for another gets a Lua error, so that tests and the fuzzer reach only what
// the client can.
int s_frameDepth = 0;

// The client drains its autorelease pool, runs frames and ticks actions only
// from its main loop: never inside a frame, nor inside a handler the engine
// called (what the engine keeps alive for a call through the pool lives that
// long).
void refuseNestedFrame(lua_State* L)
{
    if (s_frameDepth > 0) {
        luaL_error(L, "bindtest: a frame is running (the client runs no frame, tick or drain inside another)");
    }
    if (lua_nesting::depth() > 0) {
        luaL_error(L, "bindtest: a handler is running (the client runs no frame, tick or drain inside one)");
    }
}

int drain(lua_State* L)
{
    refuseNestedFrame(L);
    CCPoolManager::sharedPoolManager()->pop();
    return 0;
}

CCObject* objectOf(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    return static_cast<CCObject*>(tolua_tousertype(L, 1, 0));
}

int retainCount(lua_State* L)
{
    CCObject* o = objectOf(L);
    if (!o) return 0;
    lua_pushnumber(L, o->retainCount());
    return 1;
}

int refid(lua_State* L)
{
    CCObject* o = objectOf(L);
    if (!o) return 0;
    lua_pushnumber(L, (lua_Number)o->m_nLuaID);
    lua_pushnumber(L, (lua_Number)o->m_uID);
    return 2;
}

int logLines(lua_State* L)
{
    LuaTestRunner* runner = static_cast<LuaTestRunner*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_newtable(L);
    int i = 0;
    for (const std::string& line : runner->log().lines()) {
        lua_pushstring(L, line.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Nodes and frames for the action tests, while nodes have no bindings of
// their own: a new autoreleased node, the director's action manager, one
// tick of it, and a node's position, rotation, scale and visibility.
int newNode(lua_State* L)
{
    CCNode* n = CCNode::create();
    bind::pushObject(L, n, "CCNode");
    return 1;
}

int actionManager(lua_State* L)
{
    bind::pushObject(L, CCDirector::sharedDirector()->getActionManager(), "CCActionManager");
    return 1;
}

int tick(lua_State* L)
{
    const float dt = (float)luaL_checknumber(L, 1);
    refuseNestedFrame(L);
    ++s_frameDepth;
    CCDirector::sharedDirector()->getActionManager()->update(dt);
    --s_frameDepth;
    return 0;
}

CCNode* nodeOf(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    CCNode* n = static_cast<CCNode*>(tolua_tousertype(L, 1, 0));
    if (!n) luaL_error(L, "no node");
    return n;
}

int nodeState(lua_State* L)
{
    CCNode* n = nodeOf(L);
    lua_pushnumber(L, n->getPosition().x);
    lua_pushnumber(L, n->getPosition().y);
    lua_pushnumber(L, n->getRotation());
    lua_pushnumber(L, n->getScaleX());
    lua_pushboolean(L, n->isVisible());
    return 5;
}

int placeNode(lua_State* L)
{
    CCNode* n = nodeOf(L);
    n->setPosition(CCPoint((float)luaL_checknumber(L, 2), (float)luaL_checknumber(L, 3)));
    return 0;
}

// Makes the offscreen GL context current, for scripts that load textures.
int glContext(lua_State* L)
{
    (void)L;
    GLTestContext::get();
    return 0;
}

// Attaches the shared GL view (on the offscreen context) to the director
// with a show-all design size, for scripts whose objects need the window's
// size (grids, transitions).
int attachWindow(lua_State* L)
{
    GLTestContext::get();
    CCDirector* pDirector = CCDirector::sharedDirector();
    CCEGLView* pView = CCEGLView::sharedOpenGLView();
    pDirector->setOpenGLView(pView);
    pView->setDesignResolutionSize((float)luaL_checknumber(L, 1), (float)luaL_checknumber(L, 2), kResolutionShowAll);
    return 0;
}

// A new autoreleased scene (needs the window).
int newScene(lua_State* L)
{
    bind::pushObject(L, CCScene::create(), "CCScene");
    return 1;
}

// Makes the scene the director's running scene (one drawn frame).
int runScene(lua_State* L)
{
    CCScene* pScene = static_cast<CCScene*>(tolua_tousertype(L, 1, 0));
    refuseNestedFrame(L);
    // The frame calls into the application object (the host's).
    CCDirector* pDirector = CCDirector::sharedDirector();
    ++s_frameDepth;
    if (pDirector->getRunningScene()) {
        pDirector->replaceScene(pScene);
    } else {
        pDirector->runWithScene(pScene);
    }
    pDirector->drawScene();
    --s_frameDepth;
    return 0;
}

// One whole director frame (scheduler, actions, drawing) when a scene runs,
// then the end-of-frame drain of the autorelease pool.
int frame(lua_State* L)
{
    refuseNestedFrame(L);
    CCDirector* pDirector = CCDirector::sharedDirector();
    ++s_frameDepth;
    if (pDirector->getRunningScene()) {
        pDirector->drawScene();
    }
    --s_frameDepth;
    CCPoolManager::sharedPoolManager()->pop();
    return 0;
}

// A clock that moves by whole frame periods: the director gives every frame
// its animation interval as delta time.
class FrameStepClock : public CCManualClock
{
public:
    bool isFramePaced() const override { return true; }
};

// One frame as frame() runs it, one frame period after the last one on a
// clock of its own (installed for the frame only): scripts that count frames
// see the same times on every run and machine.
int stepFrame(lua_State* L)
{
    refuseNestedFrame(L);
    static FrameStepClock s_clock;
    CCDirector* pDirector = CCDirector::sharedDirector();
    // Never behind the system's clock, which the other frames read: theirs
    // then count from about where this one left off.
    const double target =
        std::max(s_clock.now() + pDirector->getAnimationInterval(), CCClock::systemSource()->now());
    s_clock.advance(target - s_clock.now());
    CCClockSource* pBefore = CCClock::getSource();
    CCClock::setSource(&s_clock);
    ++s_frameDepth;
    if (pDirector->getRunningScene()) {
        pDirector->drawScene();
    }
    --s_frameDepth;
    CCClock::setSource(pBefore == CCClock::systemSource() ? NULL : pBefore);
    CCPoolManager::sharedPoolManager()->pop();
    return 0;
}

// One touch phase through the window, as the platform hands it over:
// touch(phase, id, x, y), phase "began", "moved", "ended" or "cancelled",
// x and y in the window's pixels from its top left.
int touch(lua_State* L)
{
    refuseNestedFrame(L);
    const std::string phase = luaL_checkstring(L, 1);
    int ids[1] = {(int)luaL_checkinteger(L, 2)};
    float xs[1] = {(float)luaL_checknumber(L, 3)};
    float ys[1] = {(float)luaL_checknumber(L, 4)};
    CCEGLView* pView = CCEGLView::sharedOpenGLView();
    ++s_frameDepth;
    if (phase == "began") {
        pView->handleTouchesBegin(1, ids, xs, ys);
    } else if (phase == "moved") {
        pView->handleTouchesMove(1, ids, xs, ys);
    } else if (phase == "ended") {
        pView->handleTouchesEnd(1, ids, xs, ys);
    } else if (phase == "cancelled") {
        pView->handleTouchesCancel(1, ids, xs, ys);
    } else {
        --s_frameDepth;
        return luaL_error(L, "bindtest.touch: no phase \"%s\"", phase.c_str());
    }
    --s_frameDepth;
    return 0;
}

// Transitions alive now.
int liveTransitions(lua_State* L)
{
    lua_pushinteger(L, CCTransitionScene::liveTransitions());
    return 1;
}

// The resident memory of the process in KB (from /proc/self/statm).
int residentKB(lua_State* L)
{
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        fclose(f);
    }
    lua_pushnumber(L, static_cast<lua_Number>(resident) * (sysconf(_SC_PAGESIZE) / 1024));
    return 1;
}

// The red, green, blue and alpha (0..255) of a pixel of the window's frame
// buffer (x, y from the lower left), as the last frame left it.
int readPixel(lua_State* L)
{
    const int x = (int)luaL_checkinteger(L, 1);
    const int y = (int)luaL_checkinteger(L, 2);
    GLTestContext::Rgba p = GLTestContext::get().readPixel(x, y);
    lua_pushinteger(L, p.r);
    lua_pushinteger(L, p.g);
    lua_pushinteger(L, p.b);
    lua_pushinteger(L, p.a);
    return 4;
}

// The most nodes a path from a tree's root down may pass.
int treeDepthLimit(lua_State* L)
{
    lua_pushinteger(L, (lua_Integer)kCCNodeMaxTreeDepth);
    return 1;
}

// Runs the check of the kept handles on the changes since the last one, then
// decides for every peered handle from scratch: the number of handles whose
// kept state differs (0 when the per-change rule agrees), -1 when no check
// can run.
int keptRule(lua_State* L)
{
    bind::checkKeptHandles(L);
    lua_pushinteger(L, bind::verifyKeptHandles(L));
    return 1;
}

// The whole window's frame buffer as one string of RGBA8 rows, bottom up.
int frameBytes(lua_State* L)
{
    const std::vector<uint8_t> px =
        GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    lua_pushlstring(L, (const char*)px.data(), px.size());
    return 1;
}

// drawEachSprite(true): every plain sprite one draw of its own, as a
// reference; false: consecutive ones gathered, as the client draws them.
int drawEachSprite(lua_State* L)
{
    ccSetGatheringQuads(!lua_toboolean(L, 1));
    return 0;
}

const luaL_Reg kHelpers[] = {
    {"keptRule", keptRule},
    {"window", attachWindow},
    {"frame", frame},
    {"step", stepFrame},
    {"touch", touch},
    {"liveTransitions", liveTransitions},
    {"runScene", runScene},
    {"scene", newScene},
    {"node", newNode},
    {"actionManager", actionManager},
    {"tick", tick},
    {"nodeState", nodeState},
    {"place", placeNode},
    {"gl", glContext},
    {"forge", forge},
    {"count", countTable},
    {"drain", drain},
    {"retainCount", retainCount},
    {"refid", refid},
    {"residentKB", residentKB},
    {"pixel", readPixel},
    {"frameBytes", frameBytes},
    {"drawEachSprite", drawEachSprite},
    {"treeDepthLimit", treeDepthLimit},
    {NULL, NULL},
};

const char* kPrelude = R"LUA(
local cases = {}
function test(name, fn) cases[#cases + 1] = {name = name, fn = fn} end
function __run_cases()
    local failures = {}
    for _, c in ipairs(cases) do
        local ok, err = xpcall(c.fn, debug.traceback)
        collectgarbage("collect")
        if not ok then failures[#failures + 1] = c.name .. ": " .. tostring(err) end
    end
    cases = {}
    return failures
end
function eq(expected, actual, what)
    if expected ~= actual then
        error(string.format("%s: expected %s, got %s", what or "value",
                            tostring(expected), tostring(actual)), 2)
    end
end
function near(expected, actual, eps, what)
    if math.abs(expected - actual) > (eps or 1e-6) then
        error(string.format("%s: expected %.9g, got %.9g", what or "value", expected, actual), 2)
    end
end
-- Calls fn(...) and requires a Lua error whose text contains the plain text.
function expect_error(text, fn, ...)
    local ok, err = pcall(fn, ...)
    if ok then error("expected an error containing '" .. text .. "'", 2) end
    if not string.find(tostring(err), text, 1, true) then
        error("expected an error containing '" .. text .. "', got: " .. tostring(err), 2)
    end
    return err
end
)LUA";

} // namespace

std::string luaTestPath(const std::string& relativePath)
{
    return std::string(TARVEX_LUA_TESTS) + "/" + relativePath;
}

BindingTestHost::BindingTestHost()
    : m_runner(new LuaTestRunner())
{
    if (!CCApplication::peekSharedApplication()) {
        m_app.reset(new TestApplication());
    }
    m_L = m_runner->state();
    tolua_BindProbe_open(m_L);
    luaL_register(m_L, "bindtest", kHelpers);
    // Whether freed memory is held back (AddressSanitizer's quarantine), so
    // that the resident size says nothing about leaks.
#if defined(__SANITIZE_ADDRESS__)
    lua_pushboolean(m_L, 1);
#else
    lua_pushboolean(m_L, 0);
#endif
    lua_setfield(m_L, -2, "quarantine");
    lua_pushlightuserdata(m_L, m_runner.get());
    lua_pushcclosure(m_L, logLines, 1);
    lua_setfield(m_L, -2, "log");
    lua_pop(m_L, 1);
    lua_pushstring(m_L, TARVEX_BINDINGS_EXPECTED);
    lua_setglobal(m_L, "BINDINGS_EXPECTED");
    lua_pushstring(m_L, TARVEX_PROBE_EXPECTED);
    lua_setglobal(m_L, "PROBE_EXPECTED");
    std::string err = run(kPrelude);
    (void)err;
}

BindingTestHost::~BindingTestHost()
{
    CCPoolManager::purgePoolManager();
    m_runner.reset();
    m_app.reset();
}

std::string runForText(lua_State* L, const char* chunk)
{
    if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string e = std::string("failed: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
        return e;
    }
    std::string r = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no text)";
    lua_settop(L, 0);
    return r;
}

std::string BindingTestHost::run(const std::string& code)
{
    if (luaL_loadbuffer(m_L, code.data(), code.size(), "=test") || lua_pcall(m_L, 0, 0, 0)) {
        std::string err = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "(error)";
        lua_pop(m_L, 1);
        return err;
    }
    return std::string();
}

std::vector<std::string> BindingTestHost::runTestFile(const std::string& relativePath)
{
    std::vector<std::string> failures;
    std::string path = luaTestPath(relativePath);
    if (luaL_loadfile(m_L, path.c_str()) || lua_pcall(m_L, 0, 0, 0)) {
        failures.push_back(lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "(load error)");
        lua_pop(m_L, 1);
        return failures;
    }
    lua_getglobal(m_L, "__run_cases");
    if (lua_pcall(m_L, 0, 1, 0)) {
        failures.push_back(lua_tostring(m_L, -1));
        lua_pop(m_L, 1);
        return failures;
    }
    for (int i = 1;; ++i) {
        lua_rawgeti(m_L, -1, i);
        if (lua_isnil(m_L, -1)) {
            lua_pop(m_L, 1);
            break;
        }
        failures.push_back(lua_tostring(m_L, -1));
        lua_pop(m_L, 1);
    }
    lua_pop(m_L, 1);
    return failures;
}
