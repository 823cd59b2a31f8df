// Per-frame cost of the scene graph: visiting (and so transforming) a tree of
// 10,000 nodes, and stepping 10,000 running actions through the director's
// scheduler. Each iteration is one frame; the time per iteration is the time
// per frame.

#include <benchmark/benchmark.h>

#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCScheduler.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

const int kNodes = 10000;

// A root with 100 branches of 99 leaves each: 10,000 nodes in all, every one
// with its own anchor, position, rotation and scale.
CCNode* makeTree()
{
    CCNode* root = new CCNode();
    root->setContentSize(CCSizeMake(800, 480));
    int made = 1;
    for (int b = 0; made < kNodes; ++b) {
        CCNode* branch = CCNode::create();
        branch->setPosition(ccp(b * 8.0f, 240.0f));
        branch->setRotation((float)(b % 360));
        root->addChild(branch, b % 3 - 1);
        ++made;
        for (int l = 0; l < 99 && made < kNodes; ++l, ++made) {
            CCNode* leaf = CCNode::create();
            leaf->setContentSize(CCSizeMake(16, 16));
            leaf->setAnchorPoint(ccp(0.5f, 0.5f));
            leaf->setPosition(ccp(l * 2.0f, l * 1.5f));
            leaf->setRotation(l * 3.0f);
            leaf->setScale(0.5f + (l % 4) * 0.25f);
            branch->addChild(leaf, l % 5 - 2);
        }
    }
    CCPoolManager::sharedPoolManager()->pop();
    return root;
}

// Every frame moves each node a little, so every transform is recomputed.
void BM_VisitTreeOf10000MovingNodes(benchmark::State& state)
{
    CCNode* root = makeTree();
    kmGLMatrixMode(KM_GL_MODELVIEW);
    float t = 0;
    for (auto _ : state) {
        t += 0.5f;
        CCObject* b;
        CCARRAY_FOREACH(root->getChildren(), b) {
            CCNode* branch = (CCNode*)b;
            branch->setRotation(t);
            CCObject* l;
            CCARRAY_FOREACH(branch->getChildren(), l) {
                ((CCNode*)l)->setPositionX(t);
            }
        }
        root->visit();
    }
    state.counters["nodes"] = kNodes;
    root->release();
}
BENCHMARK(BM_VisitTreeOf10000MovingNodes)->Unit(benchmark::kMillisecond);

// Transforms cached: the cost of the walk and the matrix stack alone.
void BM_VisitTreeOf10000StillNodes(benchmark::State& state)
{
    CCNode* root = makeTree();
    kmGLMatrixMode(KM_GL_MODELVIEW);
    for (auto _ : state) {
        root->visit();
    }
    root->release();
}
BENCHMARK(BM_VisitTreeOf10000StillNodes)->Unit(benchmark::kMillisecond);

// 10,000 actions: 1,000 running nodes with 10 actions each, stepped by the
// director's scheduler (the action manager is its first update target).
void BM_Step10000Actions(benchmark::State& state)
{
    CCScheduler* scheduler = CCDirector::sharedDirector()->getScheduler();
    std::vector<CCNode*> nodes;
    for (int n = 0; n < 1000; ++n) {
        CCNode* node = new CCNode();
        node->onEnter();
        for (int a = 0; a < 10; ++a) {
            node->runAction(CCActionInterval::create(1.0e9f)); // never ends
        }
        nodes.push_back(node);
    }
    CCPoolManager::sharedPoolManager()->pop();
    for (auto _ : state) {
        scheduler->update(1.0f / 60.0f);
    }
    state.counters["actions"] = 10000;
    for (CCNode* node : nodes) {
        node->cleanup();
        node->release();
    }
}
BENCHMARK(BM_Step10000Actions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
