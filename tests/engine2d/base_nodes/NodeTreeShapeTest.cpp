// The depths, heights and ancestry that nodes keep between changes of their
// trees, against the same read from scratch (up the holders, down the
// children) after every step of seeded random sequences of the operations
// that change trees: adding, removing one child, removing all children (with
// its leaving window), freeing a node that has children.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CCAutoreleasePool.h"
#include "CCNode.h"

using namespace engine2d;

namespace {

unsigned int depthFromScratch(CCNode* n)
{
    unsigned int d = 0;
    for (CCNode* h = n->getHolder(); h; h = h->getHolder()) {
        ++d;
    }
    return d;
}

unsigned int heightFromScratch(CCNode* n)
{
    unsigned int h = 0;
    CCObject* obj = NULL;
    CCARRAY_FOREACH(n->getChildren(), obj)
    {
        h = std::max(h, heightFromScratch(static_cast<CCNode*>(obj)) + 1);
    }
    return h;
}

bool belowFromScratch(CCNode* n, CCNode* above)
{
    for (CCNode* h = n; h; h = h->getHolder()) {
        if (h == above) {
            return true;
        }
    }
    return false;
}

// A node that, while its parent removes all its children, moves a sibling
// that has left already into the tree of another node (the leaving window).
class MovingNode : public CCNode
{
public:
    std::vector<CCNode*>* pool = nullptr;
    std::mt19937* rng = nullptr;
    void cleanup() override
    {
        CCNode::cleanup();
        if (!pool || pool->size() < 2) {
            return;
        }
        CCNode* a = (*pool)[(*rng)() % pool->size()];
        CCNode* b = (*pool)[(*rng)() % pool->size()];
        if (!b->getParent() && !a->placeRefusal(b)) {
            a->addChild(b);
        }
    }
};

class NodeTreeShapeTest : public ::testing::TestWithParam<unsigned>
{
};

void checkAll(const std::vector<CCNode*>& pool, const std::string& step)
{
    for (CCNode* n : pool) {
        ASSERT_EQ(depthFromScratch(n), n->getTreeDepth()) << step;
        ASSERT_EQ(heightFromScratch(n), n->getSubtreeHeight()) << step;
    }
    for (CCNode* a : pool) {
        for (CCNode* b : pool) {
            ASSERT_EQ(belowFromScratch(a, b), a->isSelfOrBelow(b)) << step;
        }
    }
}

// Heights of a few nodes read after a step: the rest stay as the changes
// left them (unknown or mended) through many steps before they are read.
void checkSome(const std::vector<CCNode*>& pool, std::mt19937& rng, const std::string& step)
{
    for (int k = 0; k < 3; ++k) {
        CCNode* n = pool[rng() % pool.size()];
        ASSERT_EQ(heightFromScratch(n), n->getSubtreeHeight()) << step;
    }
}

// The random schedule; every node checked after each step, or (sparse) a
// few nodes after each step and all of them every 50 steps.
void runSchedule(unsigned int seed, bool sparse)
{
    std::mt19937 rng(seed);
    std::mt19937 reads(seed + 1000);
    std::vector<CCNode*> pool;   // each retained once by the test
    auto make = [&]() {
        MovingNode* n = new MovingNode();
        n->init();
        n->pool = &pool;
        n->rng = &rng;
        pool.push_back(n);
    };
    for (int i = 0; i < 40; ++i) {
        make();
    }
    for (int step = 0; step < 600; ++step) {
        const int op = (int)(rng() % 10);
        CCNode* a = pool[rng() % pool.size()];
        CCNode* b = pool[rng() % pool.size()];
        std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 5) {
            // Add b below a where the engine takes it; a refusal must be
            // exactly a loop (the trees here stay far from the limit).
            if (!b->getParent()) {
                const bool loop = belowFromScratch(a, b);
                const char* why = a->placeRefusal(b);
                ASSERT_EQ(loop, why != NULL) << what;
                if (!why) {
                    a->addChild(b);
                }
                ASSERT_EQ(loop ? nullptr : a, b->getParent()) << what;
            }
        } else if (op < 7) {
            b->removeFromParentAndCleanup(rng() % 2 == 0);
        } else if (op < 8) {
            a->removeAllChildrenWithCleanup(true);
        } else if (op < 9 && pool.size() > 20) {
            // Free a node that nothing but the test holds: its children lose
            // their parent.
            if (!a->getParent()) {
                pool.erase(std::find(pool.begin(), pool.end(), a));
                a->release();
                CCPoolManager::sharedPoolManager()->pop();
                make();
            }
        } else {
            make();
        }
        if (!sparse || step % 50 == 49) {
            checkAll(pool, what);
        } else {
            checkSome(pool, reads, what);
        }
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
    }
    // Unhook the nodes' handlers before the pool goes.
    for (CCNode* n : pool) {
        static_cast<MovingNode*>(n)->pool = nullptr;
    }
    for (CCNode* n : pool) {
        n->removeAllChildrenWithCleanup(false);
    }
    for (CCNode* n : pool) {
        n->release();
    }
    CCPoolManager::sharedPoolManager()->pop();
}

TEST_P(NodeTreeShapeTest, KeptShapeMatchesTheTreesReadFromScratch)
{
    runSchedule(GetParam(), false);
}

TEST_P(NodeTreeShapeTest, HeightsReadRarelyMatchTheTreesReadFromScratch)
{
    runSchedule(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, NodeTreeShapeTest, ::testing::Range(1u, 13u));

// Nodes on the stage whose enter and exit handlers move other nodes (add
// one that has no parent below another where the engine takes it, or take
// one from its parent), up to two handlers deep: the kept depths and heights
// still match the trees read from scratch after every step.
class StagedMovingNode : public CCNode
{
public:
    std::vector<CCNode*>* pool = nullptr;
    std::mt19937* rng = nullptr;
    int* nesting = nullptr;
    void onEnter() override
    {
        CCNode::onEnter();
        move();
    }
    void onExit() override
    {
        CCNode::onExit();
        move();
    }
    void onExitTransitionDidStart() override
    {
        CCNode::onExitTransitionDidStart();
        move();
    }

private:
    void move()
    {
        if (!pool || pool->size() < 2 || *nesting >= 2 || (*rng)() % 3 != 0) {
            return;
        }
        ++*nesting;
        CCNode* a = (*pool)[(*rng)() % pool->size()];
        CCNode* b = (*pool)[(*rng)() % pool->size()];
        if (!b->getParent()) {
            if (!a->placeRefusal(b)) {
                a->addChild(b);
            }
        } else if ((*rng)() % 2) {
            b->removeFromParentAndCleanup((*rng)() % 2 == 0);
        }
        --*nesting;
    }
};

class NodeTreeShapeOnStageTest : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(NodeTreeShapeOnStageTest, HandlersThatMoveNodesKeepTheShapeTrue)
{
    const unsigned int seed = GetParam();
    std::mt19937 rng(seed);
    std::vector<CCNode*> pool;
    int nesting = 0;
    CCNode* stage = new CCNode();
    stage->init();
    stage->onEnter();
    for (int i = 0; i < 30; ++i) {
        StagedMovingNode* n = new StagedMovingNode();
        n->init();
        n->pool = &pool;
        n->rng = &rng;
        n->nesting = &nesting;
        pool.push_back(n);
    }
    pool.push_back(stage);
    for (int step = 0; step < 400 && !::testing::Test::HasFatalFailure(); ++step) {
        const int op = (int)(rng() % 8);
        CCNode* a = pool[rng() % pool.size()];
        CCNode* b = pool[rng() % pool.size()];
        const std::string what = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                                 std::to_string(op);
        if (op < 4) {
            if (!b->getParent() && b != stage && !a->placeRefusal(b)) {
                a->addChild(b);
            }
        } else if (op < 6) {
            b->removeFromParentAndCleanup(rng() % 2 == 0);
        } else if (op < 7) {
            a->removeAllChildrenWithCleanup(rng() % 2 == 0);
        } else if (b->getParent()) {
            b->getParent()->reorderChild(b, (int)(rng() % 5));
        }
        checkAll(pool, what);
    }
    for (CCNode* n : pool) {
        if (n != stage) {
            static_cast<StagedMovingNode*>(n)->pool = nullptr;
        }
    }
    stage->onExit();
    for (CCNode* n : pool) {
        n->removeAllChildrenWithCleanup(false);
    }
    for (CCNode* n : pool) {
        n->release();
    }
    CCPoolManager::sharedPoolManager()->pop();
}

INSTANTIATE_TEST_SUITE_P(Seeds, NodeTreeShapeOnStageTest, ::testing::Range(1u, 9u));

// Chains built top-down and bottom-up, and a deep subtree joined below a deep
// parent: the engine takes exactly the trees within the limit and logs the
// refusal of the others (the child keeps no parent).
TEST(NodeTreeDepthLimit, EngineRefusesTreesPastTheLimit)
{
    std::vector<CCNode*> made;
    auto node = [&]() {
        CCNode* n = new CCNode();
        n->init();
        made.push_back(n);
        return n;
    };
    // Top-down.
    CCNode* root = node();
    CCNode* bottom = root;
    for (unsigned i = 1; i < kCCNodeMaxTreeDepth; ++i) {
        CCNode* n = node();
        bottom->addChild(n);
        ASSERT_EQ(bottom, n->getParent());
        bottom = n;
    }
    EXPECT_EQ(kCCNodeMaxTreeDepth - 1, bottom->getTreeDepth());
    EXPECT_EQ(kCCNodeMaxTreeDepth - 1, root->getSubtreeHeight());
    CCNode* extra = node();
    EXPECT_NE(nullptr, bottom->placeRefusal(extra));
    bottom->addChild(extra);
    EXPECT_EQ(nullptr, extra->getParent());
    // Bottom-up: a new node above the whole chain is one level too many.
    CCNode* above = node();
    above->addChild(root);
    EXPECT_EQ(nullptr, root->getParent());
    // Cut in the middle and joined below a chain of the right length.
    CCNode* middle = bottom;
    for (unsigned i = 0; i < kCCNodeMaxTreeDepth / 2; ++i) {
        middle = middle->getParent();
    }
    middle->retain();
    middle->removeFromParentAndCleanup(false);
    // middle's subtree holds kCCNodeMaxTreeDepth / 2 + 1 nodes on a path.
    CCNode* shortTop = node();
    CCNode* shortBottom = shortTop;
    for (unsigned i = 1; i < kCCNodeMaxTreeDepth / 2 - 1; ++i) {
        CCNode* n = node();
        shortBottom->addChild(n);
        shortBottom = n;
    }
    shortBottom->addChild(middle);
    EXPECT_EQ(shortBottom, middle->getParent());
    EXPECT_EQ(kCCNodeMaxTreeDepth - 1, bottom->getTreeDepth());
    middle->removeFromParentAndCleanup(false);
    CCNode* one = node();
    shortBottom->addChild(one);
    one->addChild(middle);
    EXPECT_EQ(nullptr, middle->getParent());
    middle->release();
    for (CCNode* n : made) {
        n->removeAllChildrenWithCleanup(false);
    }
    for (CCNode* n : made) {
        n->release();
    }
    CCPoolManager::sharedPoolManager()->pop();
}

} // namespace
