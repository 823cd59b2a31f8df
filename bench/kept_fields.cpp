// Sprites with Lua fields, moved every frame: the cost of keeping their
// handles (and fields) while the game holds them. 20,000 sprites (8 x 8, one
// texture) in batch nodes of 5,000 are moved by `sprite:setPosition(x, y)`
// from a Lua function the director's scheduler runs; the mover also makes a
// little garbage each frame, as game code does, so the collector keeps
// cycling. The collector is stepped by hand, a number of small steps a frame
// (by default 30 of 32 KB: a cycle ends every few frames), each step timed
// on its own; the end of a cycle is where kept handles are decided again.
//
// Rounds alternate between the same scene with one field on every sprite
// and without (the fields taken off), so both run on the same machine state.
// Per round: the longest single collector step and the 99th percentile of
// the frame time (the frame step, glFinish and that frame's collector
// steps). Prints the medians over the rounds and the ratios with/without.
// Goal: the longest step <= 1 ms, and the p99 within 1.2 x.
//
//   bench_kept_fields [sprites] [rounds] [frames per round] [steps per frame] [step size, KB]

#include <algorithm>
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
function setFields(on)
    for i = 1, n do
        if on then sprites[i].hp = i else tolua.setpeer(sprites[i], nil) end
    end
end
local litter = {}
function moveAll(dt)
    for i = 1, n do
        local x, y = xs[i] + vx[i], ys[i] + vy[i]
        if x < 0 or x > 800 then vx[i] = -vx[i] end
        if y < 0 or y > 480 then vy[i] = -vy[i] end
        xs[i], ys[i] = x, y
        sprites[i]:setPosition(x, y)
        if i % 16 == 0 then litter[i % 256] = {x, y} end
    end
end
CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function(dt) if moving then moveAll(dt) end end, 0, false)
)";

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

struct Round
{
    double longestStep = 0;
    double p99 = 0;
    int cycles = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int sprites = argc > 1 ? atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 7;
    const int frames = argc > 3 ? atoi(argv[3]) : 60;
    const int stepsPerFrame = argc > 4 ? atoi(argv[4]) : 30;
    const int stepKB = argc > 5 ? atoi(argv[5]) : 32;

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
    engine->executeString("moving = true");

    auto round = [&](bool fields) {
        engine->executeString(fields ? "setFields(true)" : "setFields(false)");
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        Round r;
        std::vector<double> frameMs;
        for (int f = 0; f < frames; ++f) {
            bench::Stopwatch frame;
            host.stepFrame();
            glFinish();
            for (int s = 0; s < stepsPerFrame; ++s) {
                bench::Stopwatch step;
                const int ended = lua_gc(L, LUA_GCSTEP, stepKB);
                step.stop();
                r.longestStep = std::max(r.longestStep, step.wallMs());
                r.cycles += ended ? 1 : 0;
            }
            frame.stop();
            frameMs.push_back(frame.wallMs());
        }
        lua_gc(L, LUA_GCRESTART, 0);
        r.p99 = percentile(frameMs, 0.99);
        return r;
    };

    round(true);
    round(false);
    std::vector<double> stepWith, stepWithout, p99With, p99Without, stepRatio, p99Ratio;
    int cyclesWith = 0, cyclesWithout = 0;
    for (int i = 0; i < rounds; ++i) {
        // Alternate which goes first.
        Round with, without;
        if (i % 2 == 0) {
            with = round(true);
            without = round(false);
        } else {
            without = round(false);
            with = round(true);
        }
        stepWith.push_back(with.longestStep);
        stepWithout.push_back(without.longestStep);
        p99With.push_back(with.p99);
        p99Without.push_back(without.p99);
        stepRatio.push_back(with.longestStep / without.longestStep);
        p99Ratio.push_back(with.p99 / without.p99);
        cyclesWith += with.cycles;
        cyclesWithout += without.cycles;
    }
    printf("%d sprites, %d rounds of %d frames, %d collector steps of %d KB a frame (%d / %d cycles ended)\n",
           sprites, rounds, frames, stepsPerFrame, stepKB, cyclesWith, cyclesWithout);
    printf("longest collector step: with fields %.3f ms, without %.3f ms, ratio %.2f\n", bench::median(stepWith),
           bench::median(stepWithout), bench::median(stepRatio));
    printf("frame p99: with fields %.3f ms, without %.3f ms, ratio %.2f\n", bench::median(p99With),
           bench::median(p99Without), bench::median(p99Ratio));
    return 0;
}
