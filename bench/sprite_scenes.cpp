// One sprite scene of the frame benchmark, built by a script through the real
// Lua host and bindings and drawn by the real client engine: 8 x 8 sprites of
// one texture, either in batch nodes of 1,000 or as plain children of the
// scene, either static or moved every frame by a Lua function scheduled with
// the director's scheduler (one sprite:setPosition(x, y) per sprite).
//
// A frame is one step of the frame driver (scheduler, clear, visit and draw,
// swap), timed on its own; the median frame time of the run is printed on a
// line "median_ms X draws N" for bench/frame_vs_love.py, which runs this
// program interleaved with the same scenes written for LOVE
// (bench/love_sprites/) and prints the ratios.
//
//   bench_sprite_scenes SCENE COUNT [FRAMES [WARMUP]]
//   SCENE: batch-static | batch-moved | plain-static | plain-moved

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "CCApplication.h"
#include "CCClock.h"
#include "CCDirector.h"
#include "CCDirectorCaller.h"
#include "CCEGLView.h"
#include "CCLuaEngine.h"
#include "CCManualClock.h"
#include "CCPlatformBackend.h"
#include "CCScene.h"
#include "CCScriptSupport.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace {

const int kWidth = 800, kHeight = 480;

class BenchApplication : public CCApplication
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// The scene, as a game script would write it. Globals set by the host:
// theScene, theTexture, COUNT, BATCHED, MOVED. Positions are the same
// formula as the LOVE side's.
const char* kScript = R"(
local xs, ys, sprites = {}, {}, {}
local batch
for i = 1, COUNT do
    local s = CCSprite:createWithTexture(theTexture)
    xs[i] = (i * 7) % 800
    ys[i] = (i * 13) % 480
    s:setPosition(xs[i], ys[i])
    if BATCHED then
        if (i - 1) % 1000 == 0 then
            batch = CCSpriteBatchNode:createWithTexture(theTexture, 1000)
            theScene:addChild(batch)
        end
        batch:addChild(s)
    else
        theScene:addChild(s)
    end
    sprites[i] = s
end
if MOVED then
    local n = COUNT
    local function move(dt)
        for i = 1, n do
            local x = xs[i] + 1
            if x > 800 then x = 0 end
            xs[i] = x
            sprites[i]:setPosition(x, ys[i])
        end
    end
    CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(move, 0, false)
end
)";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.empty() ? 0 : v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int usage()
{
    fprintf(stderr, "usage: bench_sprite_scenes batch-static|batch-moved|plain-static|plain-moved COUNT "
                    "[FRAMES [WARMUP]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return usage();
    }
    const std::string scene = argv[1];
    const bool batched = scene.rfind("batch-", 0) == 0;
    const bool moved = scene.size() > 6 && scene.compare(scene.size() - 6, 6, "-moved") == 0;
    if ((!batched && scene.rfind("plain-", 0) != 0) || (!moved && scene.compare(scene.size() - 7, 7, "-static") != 0)) {
        return usage();
    }
    const int count = atoi(argv[2]);
    const int frames = argc > 3 ? atoi(argv[3]) : 200;
    const int warmup = argc > 4 ? atoi(argv[4]) : 30;
    if (count <= 0 || frames <= 0 || warmup < 0) {
        return usage();
    }

    if (!CCPlatformBackend::defaultBackend()->openWindow("bench", kWidth, kHeight)) {
        fprintf(stderr, "no OpenGL ES 2.0 context\n");
        return 1;
    }
    BenchApplication app;
    CCManualClock clock(1000.0);
    CCClock::setSource(&clock);
    CCDirector* director = CCDirector::sharedDirector();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    director->setOpenGLView(view);
    view->setDesignResolutionSize(kWidth, kHeight, kResolutionShowAll);
    director->setDisplayStats(false);

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    lua_State* L = engine->getLuaState();

    // An 8 x 8 opaque texture.
    std::vector<unsigned char> pixels(8 * 8 * 4, 200);
    CCTexture2D* tex = new CCTexture2D();
    tex->initWithData(pixels.data(), kCCTexture2DPixelFormat_RGBA8888, 8, 8, CCSizeMake(8, 8));
    CCScene* root = CCScene::create();

    lua_pushlightuserdata(L, root);
    lua_setglobal(L, "rawScene");
    lua_pushlightuserdata(L, tex);
    lua_setglobal(L, "rawTexture");
    lua_pushinteger(L, count);
    lua_setglobal(L, "COUNT");
    lua_pushboolean(L, batched);
    lua_setglobal(L, "BATCHED");
    lua_pushboolean(L, moved);
    lua_setglobal(L, "MOVED");
    engine->executeString("theScene = tolua.cast(rawScene, 'CCScene') theTexture = tolua.cast(rawTexture, 'CCTexture2D')");
    if (engine->executeString(kScript) != 0) {
        fprintf(stderr, "the scene script failed\n");
        return 1;
    }
    director->runWithScene(root);

    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    std::vector<double> times;
    unsigned int draws = 0;
    for (int f = 0; f < warmup + frames; ++f) {
        g_uNumberOfDraws = 0;
        auto t0 = std::chrono::steady_clock::now();
        caller->stepFrame(1.0 / 60);
        auto t1 = std::chrono::steady_clock::now();
        draws = g_uNumberOfDraws;
        if (f >= warmup) {
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    printf("%s %d: median_ms %.4f draws %u\n", scene.c_str(), count, median(times), draws);

    CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    tex->release();
    CCClock::setSource(NULL);
    return 0;
}
