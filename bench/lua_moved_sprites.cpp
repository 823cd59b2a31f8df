// Sprites moved from Lua every frame: N sprites (8 x 8, one texture) in batch
// nodes of 5,000, each moved by `sprite:setPosition(x, y)` from a Lua
// function scheduled with the director's scheduler. Prints the median frame
// (one step of the frame driver, then glFinish) and, separately, the median
// time of the Lua function alone (called directly, no frame), per round, in
// wall-clock time and in this thread's processor time (the figure to compare
// on a loaded machine, and between builds: e.g. -DTARVEX_LUA=lua5.1 against
// the default LuaJIT).
//
//   bench_lua_moved_sprites [sprites] [rounds] [frames per round]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ctime>

extern "C" {
#include <lua.h>
}

#include "CCApplication.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCDirectorCaller.h"
#include "CCEGLView.h"
#include "CCGL.h"
#include "CCLuaEngine.h"
#include "CCManualClock.h"
#include "CCPlatformBackend.h"
#include "CCScene.h"
#include "CCScriptSupport.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace {

class BenchApplication : public CCApplication
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

const char* kScript = R"(
local n = SPRITES
local sprites, xs, ys, vx, vy = {}, {}, {}, {}, {}
local batch
for i = 1, n do
    if (i - 1) % 5000 == 0 then
        batch = CCSpriteBatchNode:createWithTexture(theTexture, 5000)
        theScene:addChild(batch)
    end
    local s = CCSprite:createWithTexture(theTexture)
    xs[i] = (i * 7) % 800
    ys[i] = (i * 13) % 480
    vx[i] = (i % 7) - 3 + 0.5
    vy[i] = (i % 5) - 2 + 0.25
    s:setPosition(xs[i], ys[i])
    batch:addChild(s)
    sprites[i] = s
end
function moveAll(dt)
    for i = 1, n do
        local x, y = xs[i] + vx[i], ys[i] + vy[i]
        if x < 0 or x > 800 then vx[i] = -vx[i] end
        if y < 0 or y > 480 then vy[i] = -vy[i] end
        xs[i], ys[i] = x, y
        sprites[i]:setPosition(x, y)
    end
end
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function(dt) if moving then moveAll(dt) end end, 0, false)
)";

// Processor time of this thread (ms): on a loaded machine the time a frame
// spends waiting for a processor is not counted. GPU work on other threads
// (llvmpipe's) is not in it; the wall-clock frame is.
double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int sprites = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 9;
    const int frames = argc > 3 ? atoi(argv[3]) : 20;

    if (!CCPlatformBackend::defaultBackend()->openWindow("bench", 800, 480)) {
        fprintf(stderr, "no OpenGL ES 2.0 context\n");
        return 1;
    }
    BenchApplication app;
    CCManualClock clock(1000.0);
    CCClock::setSource(&clock);
    CCDirector* director = CCDirector::sharedDirector();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    director->setOpenGLView(view);
    view->setDesignResolutionSize(800, 480, kResolutionShowAll);
    director->setDisplayStats(false);

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    lua_State* L = engine->getLuaState();

    std::vector<unsigned char> pixels(8 * 8 * 4, 200);
    CCTexture2D* tex = new CCTexture2D();
    tex->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888, 8, 8, CCSizeMake(8, 8));
    CCScene* scene = CCScene::create();
    lua_pushlightuserdata(L, scene);
    lua_setglobal(L, "rawScene");
    lua_pushlightuserdata(L, tex);
    lua_setglobal(L, "rawTexture");
    lua_pushinteger(L, sprites);
    lua_setglobal(L, "SPRITES");
    engine->executeString("theScene = tolua.cast(rawScene, 'CCScene') theTexture = tolua.cast(rawTexture, 'CCTexture2D')");
    if (engine->executeString(kScript) != 0) {
        fprintf(stderr, "the scene script failed\n");
        return 1;
    }
    director->runWithScene(scene);
    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();

    std::vector<double> cpuFrame, cpuLua;
    auto frameRound = [&]() {
        engine->executeString("moving = true");
        const double c0 = threadMs();
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            caller->stepFrame(1.0 / 60);
            glFinish();
        }
        auto t1 = std::chrono::steady_clock::now();
        cpuFrame.push_back((threadMs() - c0) / frames);
        engine->executeString("moving = false");
        return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    };
    auto luaRound = [&]() {
        const double c0 = threadMs();
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            lua_getglobal(L, "moveAll");
            lua_pushnumber(L, 1.0 / 60);
            if (lua_pcall(L, 1, 0, 0) != 0) {
                fprintf(stderr, "moveAll failed: %s\n", lua_tostring(L, -1));
                exit(1);
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        cpuLua.push_back((threadMs() - c0) / frames);
        return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    };
    frameRound();
    luaRound();
    std::vector<double> tf, tl;
    for (int r = 0; r < rounds; ++r) {
        tf.push_back(frameRound());
        tl.push_back(luaRound());
    }
    printf("%d sprites: frame %.3f ms (%.3f..%.3f), Lua mover alone %.3f ms; thread CPU: frame %.3f ms, mover %.3f ms\n",
           sprites, median(tf), *std::min_element(tf.begin(), tf.end()), *std::max_element(tf.begin(), tf.end()),
           median(tl), median(cpuFrame), median(cpuLua));
    CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    tex->release();
    CCClock::setSource(NULL);
    return 0;
}
