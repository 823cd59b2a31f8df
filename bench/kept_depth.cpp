// The end-of-cycle decision of kept handles over deep and shared holders:
// what one collection costs when a handle with a field sits below a long
// chain of holders, or below holders that share holders, and what a game
// that rebuilds deep bone chains with fields feels in its longest frame.
//
// Shapes:
//   parent chain   N nodes (at most the node tree's depth limit), each the
//                  only child of the next (built from the bottom up), not in
//                  the scene, the top retained by the script; a field on the
//                  bottom node.
//   user chain     N nodes, each the user object of the one before, the
//                  first retained by the script; a field on the last.
//   sharing        L levels: nodes A[k] and B[k] (the call form) whose user
//                  object is the same node M[k], which is the parent of
//                  A[k+1] and B[k+1]; all kept in a Lua table, none held by
//                  the game; a field on A[L].
//   skeletons      S chains of D nodes (each rotated by an action on its
//                  root) in the scene, removed and rebuilt; fields on every
//                  bone (each held by the game through its parents).
//
// For the first three, a round builds the shape afresh, sets the field,
// steps two frames and times two full collections (the longest counts); its
// anchor does the same without the field: the same heap, nothing to decide.
// Each shape is taken apart after its round (untimed). For the skeletons a
// round rebuilds them with fields or without (the anchor) and takes the
// longest frame (frame step plus that frame's collector steps) of the frames
// after the rebuild. Rounds alternate which goes first; medians and ratios
// printed.
// Goal: well under 100 ms per collection with 100,000 nodes and 30 levels.
//
//   bench_kept_depth [chain nodes] [levels] [skeletons] [bones] [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCGL.h"
#include "CCLuaEngine.h"
#include "CCNode.h"

extern "C" {
#include <lauxlib.h>
}

using namespace engine2d;

namespace {

const char* kScript = R"(
shapes = {}

local function firstChild(node)
    return tolua.cast(node:getChildren():objectAtIndex(0), "CCNode")
end

local function parentChain(n)
    local bottom = CCNode:create()
    local top = bottom
    for i = 2, n do
        local above = CCNode:create()
        above:addChild(top)
        top = above
    end
    top:retain()
    return {top = top, bottom = bottom, length = n, next = firstChild,
            cut = function(above, below) above:removeChild(below, false) end}
end

local function userChain(n)
    local bottom = CCNode:create()
    local top = bottom
    for i = 2, n do
        local above = CCNode:create()
        above:setUserObject(top)
        top = above
    end
    top:retain()
    return {top = top, bottom = bottom, length = n,
            next = function(node) return tolua.cast(node:getUserObject(), "CCNode") end,
            cut = function(above) above:setUserObject(nil) end}
end

local function owned()
    local node = CCScale9Sprite()
    node:init()
    return node
end

local function sharing(levels)
    local A, B, M = {}, {}, {}
    for k = 1, levels do
        A[k], B[k], M[k] = owned(), owned(), owned()
        A[k]:setUserObject(M[k])
        B[k]:setUserObject(M[k])
        if k > 1 then
            M[k - 1]:addChild(A[k])
            M[k - 1]:addChild(B[k])
        end
    end
    return {A = A, B = B, M = M, bottom = A[levels]}
end

function build(name, size)
    if name == "parent chain" then
        shapes[name] = parentChain(size)
    elseif name == "user chain" then
        shapes[name] = userChain(size)
    else
        shapes[name] = sharing(size)
    end
end

-- A field on the bottom node, whose handle the script then lets go.
function setField(name)
    shapes[name].bottom.hp = 10
    shapes[name].bottom = nil
end

-- A chain is taken apart from the top down (each node kept until the link
-- below it is cut), so that no node goes with a deep chain below it.
function teardown(name)
    local s = shapes[name]
    shapes[name] = nil
    local node = s.top
    for i = 1, s.length do
        local below = i < s.length and s.next(node) or nil
        if below then
            below:retain()
            s.cut(node, below)
        end
        node:release()
        node = below
    end
end

local skeletons = {}
function rebuildSkeletons(count, bones, fields)
    for i = 1, #skeletons do skeletons[i]:removeFromParentAndCleanup(true) end
    skeletons = {}
    for i = 1, count do
        local root = CCNode:create()
        root:setPosition((i * 37) % 800, (i * 53) % 480)
        local bone = root
        for level = 2, bones do
            local next = CCNode:create()
            next:setPosition(4, 0)
            bone:addChild(next)
            if fields then next.level = level end
            bone = next
        end
        root:runAction(CCRepeatForever:create(CCRotateBy:create(1, 30)))
        theScene:addChild(root)
        skeletons[i] = root
    end
end
)";

struct Pair
{
    std::vector<double> with, without, ratio;
    std::vector<double> withCpu, withoutCpu;
};

// Wall-clock medians and their ratio, then the medians of this thread's
// processor time (on a loaded machine the wall clock counts the waits).
void report(const char* what, const Pair& p, const char* unit)
{
    printf("%-34s with fields %9.3f %s, without %9.3f %s, ratio %.2f (cpu %.3f / %.3f)\n", what,
           bench::median(p.with), unit, bench::median(p.without), unit, bench::median(p.ratio),
           bench::median(p.withCpu), bench::median(p.withoutCpu));
}

struct Timed
{
    double wall = 0, cpu = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int chain = argc > 1 ? atoi(argv[1]) : 100000;
    const int levels = argc > 2 ? atoi(argv[2]) : 30;
    const int skeletons = argc > 3 ? atoi(argv[3]) : 200;
    const int bones = argc > 4 ? atoi(argv[4]) : 60;
    const int rounds = argc > 5 ? atoi(argv[5]) : 5;
    const int frames = 20;
    const int stepsPerFrame = 30;
    const int stepKB = 32;

    bench::BenchHost host;
    if (!host.open(800, 480)) {
        return 1;
    }
    CCLuaEngine* engine = host.engine();
    lua_State* L = host.lua();
    if (!host.runSceneScript(kScript)) {
        return 1;
    }
    host.runScene();

    auto run = [&](const std::string& code) {
        if (engine->executeString(code.c_str()) != 0) {
            fprintf(stderr, "failed: %s\n", code.c_str());
            exit(1);
        }
    };

    // Runs code as a game's callback would (a chunk the host runs ends with
    // a full collection, which would decide before the frames).
    auto call = [&](const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            fprintf(stderr, "failed: %s: %s\n", code.c_str(), lua_tostring(L, -1));
            exit(1);
        }
    };

    // The longest of two full collections two frames after the change (the
    // collector stopped meanwhile: the frames end no cycle of their own).
    auto collections = [&]() {
        host.stepFrame();
        host.stepFrame();
        lua_gc(L, LUA_GCRESTART, 0);
        Timed longest;
        for (int i = 0; i < 2; ++i) {
            bench::Stopwatch w;
            lua_gc(L, LUA_GCCOLLECT, 0);
            w.stop();
            if (w.wallMs() > longest.wall) {
                longest.wall = w.wallMs();
                longest.cpu = w.cpuMs();
            }
        }
        return longest;
    };

    struct Shape
    {
        const char* name;
        int size;
    };
    // A chain of parents is a node tree: at most as deep as a tree may be.
    const int parentChain = std::min(chain, (int)kCCNodeMaxTreeDepth);
    const Shape shapes[] = {{"parent chain", parentChain}, {"user chain", chain}, {"sharing", levels}};
    for (const Shape& s : shapes) {
        const std::string name = "'" + std::string(s.name) + "'";
        double builtMs = 0;
        // A fresh shape (with the field or without), two frames, two timed
        // collections, and the shape taken apart again (untimed).
        auto once = [&](bool field) {
            bench::Stopwatch built;
            run("build(" + name + ", " + std::to_string(s.size) + ")");
            built.stop();
            builtMs = built.wallMs();
            lua_gc(L, LUA_GCCOLLECT, 0);   // the building's garbage
            lua_gc(L, LUA_GCSTOP, 0);
            if (field) {
                call("setField('" + std::string(s.name) + "')");
            }
            const Timed ms = collections();
            if (std::string(s.name) != "sharing") {
                run("teardown(" + name + ")");
            } else {
                run("shapes[" + name + "] = nil");
            }
            host.stepFrame();
            lua_gc(L, LUA_GCCOLLECT, 0);
            lua_gc(L, LUA_GCCOLLECT, 0);
            return ms;
        };
        Pair p;
        for (int r = 0; r < rounds; ++r) {
            Timed a, b;
            if (r % 2 == 0) {
                a = once(true);
                b = once(false);
            } else {
                b = once(false);
                a = once(true);
            }
            p.with.push_back(a.wall);
            p.without.push_back(b.wall);
            p.ratio.push_back(a.wall / b.wall);
            p.withCpu.push_back(a.cpu);
            p.withoutCpu.push_back(b.cpu);
        }
        char what[96];
        snprintf(what, sizeof what, "%s (%d), a collection:", s.name, s.size);
        report(what, p, "ms");
        printf("%-34s built in %.0f ms\n", "", builtMs);
        fflush(stdout);
    }

    // Skeletons: the longest frame after each rebuild.
    lua_gc(L, LUA_GCSTOP, 0);
    auto skeletonRound = [&](bool fields) {
        call("rebuildSkeletons(" + std::to_string(skeletons) + ", " + std::to_string(bones) + ", " +
            (fields ? "true" : "false") + ")");
        Timed longest;
        for (int f = 0; f < frames; ++f) {
            bench::Stopwatch frame;
            host.stepFrame();
            glFinish();
            for (int s = 0; s < stepsPerFrame; ++s) {
                lua_gc(L, LUA_GCSTEP, stepKB);
            }
            frame.stop();
            if (frame.wallMs() > longest.wall) {
                longest.wall = frame.wallMs();
                longest.cpu = frame.cpuMs();
            }
        }
        return longest;
    };
    skeletonRound(true);
    skeletonRound(false);
    Pair p;
    for (int r = 0; r < rounds; ++r) {
        Timed a, b;
        if (r % 2 == 0) {
            a = skeletonRound(true);
            b = skeletonRound(false);
        } else {
            b = skeletonRound(false);
            a = skeletonRound(true);
        }
        p.with.push_back(a.wall);
        p.without.push_back(b.wall);
        p.ratio.push_back(a.wall / b.wall);
        p.withCpu.push_back(a.cpu);
        p.withoutCpu.push_back(b.cpu);
    }
    lua_gc(L, LUA_GCRESTART, 0);
    char what[96];
    snprintf(what, sizeof what, "skeletons (%d x %d), longest frame:", skeletons, bones);
    report(what, p, "ms");
    return 0;
}
