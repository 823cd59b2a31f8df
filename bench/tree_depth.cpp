// Deep node trees: what addChild costs as a chain grows, and how much C stack
// each walk over a tree takes per level.
//
// 1. addChild against depth, through the Lua host. A chain is built one
//    addChild at a time, top-down (each new node goes below the bottom one)
//    and bottom-up (each new node takes the chain as its child), and the
//    additions are timed in segments of `step` nodes starting at several
//    depths. The anchor, timed in the same rounds, is the same script making
//    the same number of nodes and adding each below one root (depth 1).
//    Rounds interleave the depths and the anchor; medians over the rounds of
//    this thread's processor time (the machine may be loaded),
//    ns per addChild, and the ratio to the anchor are printed. Before addChild
//    kept the depths it reads, each one walked every holder above it.
//    A script that tries a 100,000-node chain is timed too: it is refused at
//    the depth limit.
// 2. Stack per level. A chain of `levels` nodes whose bottom node notes the
//    address of its frame when the walk reaches it (drawn, entered, left,
//    cleaned up, freed; a batched sprite chain's transform update). Printed:
//    bytes per level and the stack a chain at the depth limit takes, beside
//    the room the Lua host keeps free below a script call (512 KB, 2 MB in
//    the sanitizer builds): a walk that a script starts must fit in it.
//
// 3. Moving a container of 100,000 leaves (see moveFigures below).
//
//   bench_tree_depth [rounds] [step] [levels]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "BenchTiming.h"
#include "CCAutoreleasePool.h"
#include "CCLuaEngine.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCSprite.h"
#include "CCSpriteBatchNode.h"
#include "CCTransition.h"

extern "C" {
#include <lauxlib.h>
}

using namespace engine2d;

namespace {

const char* kScript = R"(
-- The chain being grown, kept in a table so that the collector leaves it.
keep = {}
function reset()
    keep = {wide = CCNode:create()}
    collectgarbage("collect")
end
function settle()
    collectgarbage("collect")
end
-- Top-down: `count` nodes, each below the bottom one.
function growDown(count)
    local bottom = keep.bottom
    if not bottom then
        bottom = CCNode:create()
        keep.root = bottom
    end
    for i = 1, count do
        local n = CCNode:create()
        bottom:addChild(n)
        bottom = n
    end
    keep.bottom = bottom
end
-- Bottom-up: `count` nodes, each above the top one.
function growUp(count)
    local top = keep.root
    if not top then
        top = CCNode:create()
    end
    for i = 1, count do
        local n = CCNode:create()
        n:addChild(top)
        top = n
    end
    keep.root = top
end
-- The anchor: `count` nodes, each below one root (at depth 1).
function anchor(count)
    local root = keep.wide
    for i = 1, count do
        local n = CCNode:create()
        root:addChild(n)
    end
end
-- A chain of `count` nodes attempted top-down: the depth at which the
-- first refusal came, and its message.
function attempt(count)
    local root = CCNode:create()
    local bottom, depth = root, 1
    for i = 2, count do
        local n = CCNode:create()
        local ok, err = pcall(bottom.addChild, bottom, n)
        if not ok then
            return depth, err
        end
        bottom = n
        depth = depth + 1
    end
    return depth, nil
end
)";

bool call(lua_State* L, const char* fn, int arg)
{
    lua_getglobal(L, fn);
    lua_pushinteger(L, arg);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        fprintf(stderr, "%s: %s\n", fn, lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Nanoseconds per node of fn(step), after `before` nodes grown untimed.
double segmentNs(lua_State* L, const char* grow, int before, int step)
{
    call(L, "reset", 0);
    if (before > 0) {
        call(L, grow, before);
    }
    // The growth's garbage is not the segment's to collect.
    call(L, "settle", 0);
    bench::Stopwatch sw;
    call(L, grow, step);
    sw.stop();
    call(L, "reset", 0);
    return sw.cpuMs() * 1e6 / step;
}

double anchorNs(lua_State* L, int step)
{
    call(L, "reset", 0);
    call(L, "settle", 0);
    bench::Stopwatch sw;
    call(L, "anchor", step);
    sw.stop();
    call(L, "reset", 0);
    return sw.cpuMs() * 1e6 / step;
}

// ---- stack per level

// The lowest frame address the probe saw.
std::uintptr_t s_lowest = UINTPTR_MAX;

__attribute__((noinline)) void note()
{
    const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    s_lowest = std::min(s_lowest, here);
}

__attribute__((noinline)) std::uintptr_t frameHere()
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

class ProbeNode : public CCNode
{
public:
    ~ProbeNode() override { note(); }
    void draw() override { note(); }
    void onEnter() override
    {
        note();
        CCNode::onEnter();
    }
    void onExit() override
    {
        note();
        CCNode::onExit();
    }
    void onEnterTransitionDidFinish() override
    {
        note();
        CCNode::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        note();
        CCNode::onExitTransitionDidStart();
    }
    void cleanup() override
    {
        note();
        CCNode::cleanup();
    }
};

class ProbeSprite : public CCSprite
{
public:
    void updateTransform() override
    {
        note();
        CCSprite::updateTransform();
    }
};

// A chain of `levels` nodes ending in the probe; the root, retained.
CCNode* probeChain(int levels)
{
    ProbeNode* probe = new ProbeNode();
    probe->init();
    probe->autorelease();
    CCNode* top = probe;
    for (int i = 1; i < levels; ++i) {
        CCNode* n = CCNode::create();
        n->addChild(top);
        top = n;
    }
    top->retain();
    // Only the chain's root holds it now.
    CCPoolManager::sharedPoolManager()->pop();
    return top;
}

template <typename F> double perLevel(int levels, F walk)
{
    s_lowest = UINTPTR_MAX;
    const std::uintptr_t base = frameHere();
    walk();
    if (s_lowest == UINTPTR_MAX || s_lowest > base) {
        return -1;
    }
    return double(base - s_lowest) / (levels - 1);
}

void stackFigures(bench::BenchHost& host, int levels)
{
    struct Row
    {
        const char* walk;
        double bytes;
    };
    std::vector<Row> rows;
    CCNode* root = probeChain(levels);
    rows.push_back({"visit (draw)", perLevel(levels, [&] { root->visit(); })});
    rows.push_back({"onEnter", perLevel(levels, [&] { root->onEnter(); })});
    rows.push_back({"onEnterTransitionDidFinish", perLevel(levels, [&] { root->onEnterTransitionDidFinish(); })});
    rows.push_back({"onExitTransitionDidStart", perLevel(levels, [&] { root->onExitTransitionDidStart(); })});
    rows.push_back({"onExit", perLevel(levels, [&] { root->onExit(); })});
    rows.push_back({"cleanup", perLevel(levels, [&] { root->cleanup(); })});
    rows.push_back({"destruction", perLevel(levels, [&] { root->release(); })});

    // A chain of batched sprites: the batch updates their transforms.
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(host.texture(), levels);
    batch->retain();
    ProbeSprite* bottom = new ProbeSprite();
    bottom->initWithTexture(host.texture());
    bottom->autorelease();
    CCSprite* top = bottom;
    for (int i = 1; i < levels; ++i) {
        CCSprite* s = CCSprite::createWithTexture(host.texture());
        s->addChild(top);
        top = s;
    }
    batch->addChild(top);
    bottom->setPosition(ccp(1, 1));
    rows.push_back({"batched sprites (visit)", perLevel(levels, [&] {
                        top->setPosition(ccp(2, 2));
                        batch->visit();
                    })});
    batch->release();

#if defined(__SANITIZE_ADDRESS__)
    const double roomKB = 2048;
#else
    const double roomKB = 512;
#endif
    printf("\nstack per level (chain of %d nodes); a chain at the limit of %u nodes; room kept below a script call %.0f KB\n",
           levels, kCCNodeMaxTreeDepth, roomKB);
    printf("%-30s %10s %14s %10s\n", "walk", "bytes/lvl", "at limit, KB", "of room");
    for (const Row& r : rows) {
        const double atLimit = r.bytes * kCCNodeMaxTreeDepth / 1024;
        printf("%-30s %10.0f %14.0f %9.0f%%\n", r.walk, r.bytes, atLimit, 100 * atLimit / roomKB);
    }
}

} // namespace

// 3. Moving a wide container. A container of `width` leaves is moved between
// two parents (removeChild, then addChild: the addChild is timed), plainly,
// while a transition is alive, and each time after an unrelated change of
// another tree (a leaf added and removed elsewhere, untimed). The anchor, in
// the same rounds, moves a node without children the same way. Medians of
// this thread's processor time per addChild and the ratios are printed: the
// loop check and the height kept for the depth limit cost no more for a wide
// subtree than for a leaf.
double moveUs(CCNode* what, CCNode* a, CCNode* b, CCNode* other, bool unrelated, int moves)
{
    std::vector<double> times;
    for (int i = 0; i < moves; ++i) {
        CCNode* to = (i % 2 == 0) ? b : a;
        what->retain();
        what->removeFromParentAndCleanup(false);
        if (unrelated) {
            CCNode* leaf = CCNode::create();
            other->addChild(leaf);
            other->removeChild(leaf, true);
        }
        bench::Stopwatch sw;
        to->addChild(what);
        sw.stop();
        what->release();
        times.push_back(sw.cpuMs() * 1000);
    }
    return bench::median(times);
}

void moveFigures(int rounds)
{
    const int width = 100000;
    CCNode* a = CCNode::create();
    CCNode* b = CCNode::create();
    CCNode* other = CCNode::create();
    CCNode* container = CCNode::create();
    CCNode* lone = CCNode::create();
    for (CCNode* n : {a, b, other, container, lone}) {
        n->retain();
    }
    for (int i = 0; i < width; ++i) {
        container->addChild(CCNode::create());
    }
    a->addChild(container);
    a->addChild(lone);
    CCScene* shown = CCScene::create();
    shown->retain();
    const char* names[] = {"plain", "a transition alive", "after an unrelated change"};
    std::vector<double> wide[3], leaf[3];
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            CCTransitionScene* t = k == 1 ? CCTransitionFade::create(1, shown) : NULL;
            if (t) {
                t->retain();
            }
            wide[k].push_back(moveUs(container, a, b, other, k == 2, 20));
            leaf[k].push_back(moveUs(lone, a, b, other, k == 2, 20));
            if (t) {
                t->release();
            }
        }
        CCPoolManager::sharedPoolManager()->pop();
    }
    printf("\nmoving a container of %d leaves between two parents (us per addChild)\n", width);
    printf("%-28s %12s %12s %8s\n", "", "container", "leaf", "ratio");
    for (int k = 0; k < 3; ++k) {
        const double w = bench::median(wide[k]), l = bench::median(leaf[k]);
        printf("%-28s %12.2f %12.2f %8.2f\n", names[k], w, l, w / l);
    }
    for (CCNode* n : {container, lone}) {
        n->removeFromParentAndCleanup(true);
    }
    for (CCNode* n : {a, b, other, container, lone, (CCNode*)shown}) {
        n->release();
    }
    CCPoolManager::sharedPoolManager()->pop();
}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 7;
    const int step = argc > 2 ? atoi(argv[2]) : 90;
    const int levels = argc > 3 ? atoi(argv[3]) : 400;

    bench::BenchHost host;
    if (!host.open(320, 240)) {
        return 1;
    }
    lua_State* L = host.lua();
    if (luaL_dostring(L, kScript) != 0) {
        fprintf(stderr, "script: %s\n", lua_tostring(L, -1));
        return 1;
    }

    const int limit = (int)kCCNodeMaxTreeDepth;
    const int starts[] = {1, limit / 4, limit / 2, limit - step - 2};
    const int nStarts = sizeof(starts) / sizeof(starts[0]);
    std::vector<std::vector<double>> down(nStarts), up(nStarts);
    std::vector<double> anchors;
    for (int r = 0; r < rounds; ++r) {
        anchors.push_back(anchorNs(L, step));
        for (int i = 0; i < nStarts; ++i) {
            down[i].push_back(segmentNs(L, "growDown", starts[i], step));
            up[i].push_back(segmentNs(L, "growUp", starts[i], step));
            anchors.push_back(anchorNs(L, step));
        }
    }
    const double a = bench::median(anchors);
    printf("addChild through the Lua host, %d rounds of %d additions per segment (ns per node made and added)\n",
           rounds, step);
    printf("anchor (each below one root): %.0f ns\n", a);
    printf("%-18s %12s %8s %12s %8s\n", "depth from", "top-down", "ratio", "bottom-up", "ratio");
    for (int i = 0; i < nStarts; ++i) {
        const double d = bench::median(down[i]);
        const double u = bench::median(up[i]);
        printf("%-18d %12.0f %8.2f %12.0f %8.2f\n", starts[i], d, d / a, u, u / a);
    }

    // A script that tries a 100,000-node chain.
    call(L, "reset", 0);
    lua_getglobal(L, "attempt");
    lua_pushinteger(L, 100000);
    bench::Stopwatch sw;
    const int rc = lua_pcall(L, 1, 2, 0);
    sw.stop();
    if (rc == 0) {
        printf("\na 100,000-node chain attempted: stopped at %d nodes in %.1f ms (%s)\n", (int)lua_tointeger(L, -2),
               sw.wallMs(), lua_isnil(L, -1) ? "not refused" : lua_tostring(L, -1));
    } else {
        printf("\na 100,000-node chain attempted: %s\n", lua_tostring(L, -1));
    }
    lua_settop(L, 0);
    call(L, "reset", 0);

    stackFigures(host, levels);
    moveFigures(rounds);
    return 0;
}
