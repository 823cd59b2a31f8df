#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCScriptSupport.h"
#include "TrackedObject.h"

using namespace engine2d;

namespace {

// Each test starts and ends with no pool manager and no script engine.
class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { CCPoolManager::purgePoolManager(); }
    void TearDown() override
    {
        CCPoolManager::purgePoolManager();
        CCScriptEngineManager::sharedManager()->setScriptEngine(NULL);
    }
    std::vector<std::string> deaths;
};

TEST_F(ObjectTest, NewObjectHasOneReferenceAndTheNextId)
{
    TrackedObject* a = new TrackedObject("a");
    TrackedObject* b = new TrackedObject("b");
    EXPECT_EQ(1u, a->retainCount());
    EXPECT_TRUE(a->isSingleReference());
    EXPECT_EQ(0u, a->autoreleaseCount());
    EXPECT_EQ(0, a->m_nLuaID);
    EXPECT_NE(0u, a->m_uID);
    EXPECT_EQ(a->m_uID + 1, b->m_uID);
    a->release();
    b->release();
}

TEST_F(ObjectTest, IdsStayUniqueAcrossThreads)
{
    const int kThreads = 4, kPerThread = 5000;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                CCObject* o = new CCObject();
                ids[t].push_back(o->m_uID);
                delete o; // a worker never touches reference counts
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<uint64_t> all;
    for (auto& v : ids) all.insert(v.begin(), v.end());
    EXPECT_EQ(size_t(kThreads * kPerThread), all.size());
    EXPECT_EQ(0u, all.count(0));
}

TEST_F(ObjectTest, AutoreleasedObjectDiesWhenThePoolIsCleared)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    a->autorelease();
    EXPECT_EQ(1u, a->retainCount());
    EXPECT_EQ(1u, a->autoreleaseCount());
    CCPoolManager::sharedPoolManager()->pop(); // one pool: cleared, kept
    EXPECT_EQ(std::vector<std::string>{"a"}, deaths);
    EXPECT_EQ(1u, CCPoolManager::sharedPoolManager()->poolCount());
    EXPECT_EQ(0u, CCPoolManager::sharedPoolManager()->currentPool()->count());
}

TEST_F(ObjectTest, ObjectAutoreleasedTwiceSitsInThePoolTwice)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    a->retain();
    a->autorelease();
    a->autorelease();
    EXPECT_EQ(2u, a->retainCount());
    EXPECT_EQ(2u, a->autoreleaseCount());
    EXPECT_EQ(2u, CCPoolManager::sharedPoolManager()->currentPool()->count());
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(std::vector<std::string>{"a"}, deaths);
}

TEST_F(ObjectTest, NestedPoolTakesObjectsUntilItsPop)
{
    CCPoolManager* pm = CCPoolManager::sharedPoolManager();
    pm->push();
    CCAutoreleasePool* outer = pm->currentPool();
    TrackedObject* kept = new TrackedObject("kept", &deaths);
    kept->autorelease();
    kept->retain();

    pm->push();
    EXPECT_NE(outer, pm->currentPool());
    TrackedObject* temp = new TrackedObject("temp", &deaths);
    temp->autorelease();
    pm->pop();
    EXPECT_EQ(std::vector<std::string>{"temp"}, deaths);
    EXPECT_EQ(outer, pm->currentPool());
    EXPECT_EQ(1u, pm->poolCount());

    pm->pop();
    EXPECT_EQ(1u, kept->retainCount());
    kept->release();
    EXPECT_EQ((std::vector<std::string>{"temp", "kept"}), deaths);
}

TEST_F(ObjectTest, PoolClearReleasesLastFirst)
{
    (new TrackedObject("a", &deaths))->autorelease();
    (new TrackedObject("b", &deaths))->autorelease();
    (new TrackedObject("c", &deaths))->autorelease();
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), deaths);
}

TEST_F(ObjectTest, DestroyingAnAutoreleasedObjectEarlyLeavesThePool)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    a->retain();
    a->autorelease();
    a->autorelease();
    // Two references in the pool; an owner dropping both early must not leave
    // stale pointers behind.
    CCPoolManager::sharedPoolManager()->currentPool(); // exists
    a->release();
    a->release();
    EXPECT_EQ(std::vector<std::string>{"a"}, deaths);
    EXPECT_EQ(0u, CCPoolManager::sharedPoolManager()->currentPool()->count());
    CCPoolManager::sharedPoolManager()->pop();
}

class CountingEngine : public CCScriptEngineProtocol
{
public:
    CountingEngine(ccScriptType type, int* removed, bool* destroyed)
        : m_type(type), m_removed(removed), m_destroyed(destroyed) {}
    ~CountingEngine() override { if (m_destroyed) *m_destroyed = true; }
    int getScriptType() override { return m_type; }
    void removeScriptObjectByCCObject(CCObject*) override { ++*m_removed; }

private:
    ccScriptType m_type;
    int* m_removed;
    bool* m_destroyed;
};

TEST_F(ObjectTest, ScriptEngineHearsOnlyOfObjectsPushedToScripts)
{
    int removed = 0;
    CCScriptEngineManager::sharedManager()->setScriptEngine(
        new CountingEngine(kScriptTypeLua, &removed, nullptr));

    (new CCObject())->release();
    EXPECT_EQ(0, removed);

    CCObject* pushed = new CCObject();
    pushed->m_nLuaID = (int64_t)pushed->m_uID;
    pushed->release();
    EXPECT_EQ(1, removed);
}

TEST_F(ObjectTest, JavascriptEngineHearsOfEveryObject)
{
    int removed = 0;
    CCScriptEngineManager::sharedManager()->setScriptEngine(
        new CountingEngine(kScriptTypeJavascript, &removed, nullptr));
    (new CCObject())->release();
    EXPECT_EQ(1, removed);
}

TEST_F(ObjectTest, InstallingASecondEngineDeletesTheFirst)
{
    int removed = 0;
    bool firstGone = false, secondGone = false;
    CountingEngine* first = new CountingEngine(kScriptTypeLua, &removed, &firstGone);
    CCScriptEngineManager::sharedManager()->setScriptEngine(first);
    CCScriptEngineManager::sharedManager()->setScriptEngine(first); // same: kept
    EXPECT_FALSE(firstGone);
    CCScriptEngineManager::sharedManager()->setScriptEngine(
        new CountingEngine(kScriptTypeLua, &removed, &secondGone));
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
}

using ObjectDeathTest = ObjectTest;

TEST_F(ObjectDeathTest, MisuseStopsWithTheCondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        TrackedObject o("dead");
        o.forceReferenceCount(0);
        o.retain();
    }, "m_uReference > 0.*function retain");
    EXPECT_DEATH({
        TrackedObject o("dead");
        o.forceReferenceCount(0);
        o.release();
    }, "m_uReference > 0.*function release");
    EXPECT_DEATH({
        CCPoolManager pm;
        CCObject o;
        pm.removeObject(&o);
    }, "m_pCurReleasePool.*CCAutoreleasePool.cpp");
    EXPECT_DEATH({
        CCObject o;
        o.copy();
    }, "Assertion failed.*copyWithZone");
}

} // namespace
