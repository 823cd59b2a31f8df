// Transitions whose incoming scene is a transition, and so on: drawing,
// entering, leaving and cleaning up go down the whole nest, a few C frames
// per transition. A nest of 20,000 walked on a thread of 256 KB of stack (the
// main thread blocked meanwhile) would run that stack out; the innermost
// transitions the stack has no room for are left out, with a log line, and a
// short nest is walked whole.

#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCScene.h"
#include "CCTransition.h"
#include "DirectorHarness.h"
#include "LogCapture.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

// A scene that counts what reaches it.
class CountingScene : public CCScene
{
public:
    int drawn = 0, entered = 0, exited = 0;
    void draw() override { ++drawn; }
    void onEnter() override
    {
        ++entered;
        CCScene::onEnter();
    }
    void onExit() override
    {
        ++exited;
        CCScene::onExit();
    }
};

// `count` transitions, each over the one before, the first over `inner`;
// each retained once by the list (the last is the outermost).
std::vector<CCTransitionScene*> nest(CCScene* inner, int count)
{
    std::vector<CCTransitionScene*> list;
    CCScene* in = inner;
    for (int i = 0; i < count; ++i) {
        CCTransitionScene* t = CCTransitionScene::create(1, in);
        t->retain();
        list.push_back(t);
        in = t;
    }
    CCPoolManager::sharedPoolManager()->pop();
    return list;
}

// Released from the outermost in: each frees only itself.
void drop(std::vector<CCTransitionScene*>& list)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        (*it)->release();
    }
    list.clear();
}

void walkAll(CCTransitionScene* outer)
{
    kmGLPushMatrix();
    outer->visit();
    kmGLPopMatrix();
    outer->onEnter();
    outer->onExit();
    outer->cleanup();
}

void* walkOnThread(void* outer)
{
    walkAll(static_cast<CCTransitionScene*>(outer));
    return nullptr;
}

// Walks the nest on a thread with a stack of `bytes`, this thread waiting.
bool walkWithStack(CCTransitionScene* outer, size_t bytes)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, walkOnThread, outer) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
        pthread_join(thread, nullptr);
    }
    return started;
}

TEST(TransitionNestingTest, ShortNestIsWalkedWhole)
{
    DirectorHarness harness;
    LogCapture log;
    CountingScene* inner = new CountingScene();
    inner->init();
    std::vector<CCTransitionScene*> list = nest(inner, 20);
    walkAll(list.back());
    EXPECT_EQ(1, inner->drawn);
    EXPECT_EQ(1, inner->entered);
    EXPECT_EQ(1, inner->exited);
    EXPECT_FALSE(log.contains("nested too deep"));
    drop(list);
    inner->release();
}

TEST(TransitionNestingTest, DeepNestStopsWhereTheStackEnds)
{
    DirectorHarness harness;
    LogCapture log;
    CountingScene* inner = new CountingScene();
    inner->init();
    std::vector<CCTransitionScene*> list = nest(inner, 20000);
    ASSERT_TRUE(walkWithStack(list.back(), 256u << 10));
    // Drawing takes frames on every level and stops short of the inner
    // scene; entering and leaving may take none (a compiler may make the
    // call into the incoming scene a jump), so where they stop varies.
    EXPECT_EQ(0, inner->drawn);
    EXPECT_TRUE(log.contains("transitions nested too deep for the stack"));
    drop(list);
    inner->release();
}

} // namespace
