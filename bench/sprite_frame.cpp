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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCGL.h"
#include "CCLuaEngine.h"
#include "CCScene.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"

using namespace engine2d;

namespace {

const int kBatches = 10;
const int kPerBatch = 1000;
const float kWidth = 800, kHeight = 480;

bool g_cppMoves = false;
bool g_finish = true;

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

    bench::BenchHost host;
    if (!host.open((int)kWidth, (int)kHeight)) {
        return 1;
    }
    CCLuaEngine* engine = host.engine();
    CCScene* scene = host.scene();
    CppMover* mover = new CppMover();
    mover->init();
    scene->addChild(mover);
    mover->scheduleUpdate();
    mover->release();

    host.setGlobal("BATCHES", kBatches);
    host.setGlobal("PER_BATCH", kPerBatch);
    if (!host.runSceneScript(kScript)) {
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
    host.runScene();

    auto runFrames = [&](bool lua) {
        g_cppMoves = !lua;
        engine->executeString(lua ? "useLua = true" : "useLua = false");
        bench::Stopwatch watch;
        for (int f = 0; f < frames; ++f) {
            host.stepFrame();
            if (g_finish) glFinish();
        }
        watch.stop();
        return watch.wallMs() / frames;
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
    const bench::Spread sl = bench::spread(tl), sc = bench::spread(tc);
    const double ml = sl.median, mc = sc.median;
    printf("%d sprites in %d batch nodes, %d rounds of %d frames%s, ms per frame (median, range)\n",
           kBatches * kPerBatch, kBatches, rounds, frames, g_finish ? ", glFinish each" : "");
    printf("moved by a scheduled Lua function  %8.2f   %.2f..%.2f\n", ml, sl.low, sl.high);
    printf("moved by the same loop in C++      %8.2f   %.2f..%.2f\n", mc, sc.low, sc.high);
    printf("script and bindings share of the Lua frame: %.0f%%\n", ml > 0 ? 100.0 * (ml - mc) / ml : 0.0);
    return 0;
}
