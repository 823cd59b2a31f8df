// Frame time of a scene whose 10,000 sprites (ten batch nodes of 1,000) are
// all moved every frame, offscreen: moved by a Lua function scheduled with
// the director's scheduler (three binding calls per sprite: getPositionX,
// getPositionY, setPosition), and, as the reference, moved by the same loop
// written in C++ as a scheduled update. A frame is one step of the frame
// driver (scheduler, then visit and draw) followed by glFinish, so the GPU
// work (software rendering on Mesa) is inside it.
//
// Rounds interleave the two movers; the medians of the per-round ms per
// frame are printed, with the share of the Lua frame spent beyond the C++
// one (the script and its binding calls).
//
//   bench_sprite_frame [--no-finish] [rounds] [frames per round]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "CCApplication.h"
#include "CCAutoreleasePool.h"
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
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTexture2D.h"

using namespace engine2d;

namespace {

const int kBatches = 10;
const int kPerBatch = 1000;
const float kWidth = 800, kHeight = 480;

bool g_cppMoves = false;
bool g_finish = true;

// The director asks the application for its interval and main loop.
class BenchApplication : public CCApplication
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// The C++ reference mover: the loop the Lua function runs, over the same
// sprites, as a scheduled update of a node in the scene.
class CppMover : public CCNode
{
public:
    std::vector<CCSprite*> sprites;
    void update(float) override
    {
        if (!g_cppMoves) {
            return;
        }
        for (size_t i = 0; i < sprites.size(); ++i) {
            CCSprite* s = sprites[i];
            float x = s->getPositionX() + 1;
            if (x > kWidth) {
                x = 0;
            }
            static_cast<CCNode*>(s)->setPosition(x, s->getPositionY());
        }
    }
};

const char* kScript = R"(
local sprites = {}
local scene = theScene
local tex = theTexture
for b = 1, BATCHES do
    local batch = CCSpriteBatchNode:createWithTexture(tex, PER_BATCH)
    scene:addChild(batch)
    for i = 1, PER_BATCH do
        local s = CCSprite:createWithTexture(tex)
        s:setPosition((i * 7 + b * 13) % 800, (i * 3 + b * 29) % 480)
        batch:addChild(s)
        sprites[#sprites + 1] = s
    end
end
useLua = true
local function move(dt)
    if not useLua then return end
    for i = 1, #sprites do
        local s = sprites[i]
        local x = s:getPositionX() + 1
        if x > 800 then x = 0 end
        s:setPosition(x, s:getPositionY())
    end
end
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(move, 0, false)
allSprites = sprites
)";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--no-finish") == 0) {
        g_finish = false;
        --argc;
        ++argv;
    }
    const int rounds = argc > 1 ? atoi(argv[1]) : 9;
    const int frames = argc > 2 ? atoi(argv[2]) : 20;

    if (!CCPlatformBackend::defaultBackend()->openWindow("bench", (int)kWidth, (int)kHeight)) {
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

    CCScene* scene = CCScene::create();
    CppMover* mover = new CppMover();
    mover->init();
    scene->addChild(mover);
    mover->scheduleUpdate();
    mover->release();

    lua_pushlightuserdata(L, scene);
    lua_setglobal(L, "rawScene");
    lua_pushlightuserdata(L, tex);
    lua_setglobal(L, "rawTexture");
    lua_pushinteger(L, kBatches);
    lua_setglobal(L, "BATCHES");
    lua_pushinteger(L, kPerBatch);
    lua_setglobal(L, "PER_BATCH");
    engine->executeString("theScene = tolua.cast(rawScene, 'CCScene') theTexture = tolua.cast(rawTexture, 'CCTexture2D')");
    if (engine->executeString(kScript) != 0) {
        fprintf(stderr, "the scene script failed\n");
        return 1;
    }
    // Hand the sprites to the C++ mover.
    CCObject* b;
    CCARRAY_FOREACH(scene->getChildren(), b) {
        CCSpriteBatchNode* batch = dynamic_cast<CCSpriteBatchNode*>(b);
        if (!batch) {
            continue;
        }
        CCObject* s;
        CCARRAY_FOREACH(batch->getChildren(), s) {
            mover->sprites.push_back(static_cast<CCSprite*>(s));
        }
    }
    if (mover->sprites.size() != (size_t)(kBatches * kPerBatch)) {
        fprintf(stderr, "expected %d sprites, found %zu\n", kBatches * kPerBatch, mover->sprites.size());
        return 1;
    }
    director->runWithScene(scene);

    CCDirectorCaller* caller = CCDirectorCaller::sharedDirectorCaller();
    auto runFrames = [&](bool lua) {
        g_cppMoves = !lua;
        engine->executeString(lua ? "useLua = true" : "useLua = false");
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            caller->stepFrame(1.0 / 60);
            if (g_finish) glFinish();
        }
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    };
    runFrames(true);   // warm-up: textures, buffers, caches
    runFrames(false);

    std::vector<double> tl, tc;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            tl.push_back(runFrames(true));
            tc.push_back(runFrames(false));
        } else {
            tc.push_back(runFrames(false));
            tl.push_back(runFrames(true));
        }
    }
    std::vector<double> sl = tl, sc = tc;
    std::sort(sl.begin(), sl.end());
    std::sort(sc.begin(), sc.end());
    const double ml = median(tl), mc = median(tc);
    printf("%d sprites in %d batch nodes, %d rounds of %d frames%s, ms per frame (median, range)\n",
           kBatches * kPerBatch, kBatches, rounds, frames, g_finish ? ", glFinish each" : "");
    printf("moved by a scheduled Lua function  %8.2f   %.2f..%.2f\n", ml, sl.front(), sl.back());
    printf("moved by the same loop in C++      %8.2f   %.2f..%.2f\n", mc, sc.front(), sc.back());
    printf("script and bindings share of the Lua frame: %.0f%%\n", ml > 0 ? 100.0 * (ml - mc) / ml : 0.0);

    CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    tex->release();
    CCClock::setSource(NULL);
    return 0;
}
