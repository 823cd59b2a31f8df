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

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCGL.h"
#include "CCLuaEngine.h"

using namespace engine2d;

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    const int sprites = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 9;
    const int frames = argc > 3 ? atoi(argv[3]) : 20;

    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    CCLuaEngine* engine = host.engine();
    lua_State* L = host.lua();
    host.setGlobal("SPRITES", sprites);
    if (!host.runSceneScript(kScript)) {
        return 1;
    }
    host.runScene();

    std::vector<double> cpuFrame, cpuLua;
    auto frameRound = [&]() {
        engine->executeString("moving = true");
        bench::Stopwatch watch;
        for (int f = 0; f < frames; ++f) {
            host.stepFrame();
            glFinish();
        }
        watch.stop();
        cpuFrame.push_back(watch.cpuMs() / frames);
        engine->executeString("moving = false");
        return watch.wallMs() / frames;
    };
    auto luaRound = [&]() {
        bench::Stopwatch watch;
        for (int f = 0; f < frames; ++f) {
            lua_getglobal(L, "moveAll");
            lua_pushnumber(L, 1.0 / 60);
            if (lua_pcall(L, 1, 0, 0) != 0) {
                fprintf(stderr, "moveAll failed: %s\n", lua_tostring(L, -1));
                exit(1);
            }
        }
        watch.stop();
        cpuLua.push_back(watch.cpuMs() / frames);
        return watch.wallMs() / frames;
    };
    frameRound();
    luaRound();
    std::vector<double> tf, tl;
    for (int r = 0; r < rounds; ++r) {
        tf.push_back(frameRound());
        tl.push_back(luaRound());
    }
    const bench::Spread frame = bench::spread(tf);
    printf("%d sprites: frame %.3f ms (%.3f..%.3f), Lua mover alone %.3f ms; thread CPU: frame %.3f ms, mover %.3f ms\n",
           sprites, frame.median, frame.low, frame.high, bench::median(tl), bench::median(cpuFrame),
           bench::median(cpuLua));
    return 0;
}
