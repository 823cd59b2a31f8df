/*
 * Checks how counted objects live and die: their ids and first reference, the pools that hold
 * references until popped, the script engine told of destructions, and the order and stack use
 * when long chains of owners fall. Objects write their names to a list as they are destroyed, and
 * the tests compare that list with the expected order. The pool manager and the script engine are
 * shared by the whole process, so the fixture resets them to keep one test from reaching into the
 * next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCDictionary.h"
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
    // A member and not a local of the test body, so it still exists when the purge in TearDown
    // destroys objects that record their names in it.
    std::vector<std::string> deaths;
};

TEST_F(ObjectTest, NewObjectHasOneReferenceAndTheNextId)
{
    TrackedObject* a = new TrackedObject("a");
    TrackedObject* b = new TrackedObject("b");
    EXPECT_EQ(1u, a->retainCount());
    EXPECT_TRUE(a->isSingleReference());
    EXPECT_EQ(0u, a->autoreleaseCount());
    // Zero means the object was never pushed to scripts; the script engine tests below depend on
    // this starting value.
    EXPECT_EQ(0, a->m_nLuaID);
    EXPECT_NE(0u, a->m_uID);
    // Ids follow one another when objects are made back to back on one thread, and 0 is not handed
    // out.
    EXPECT_EQ(a->m_uID + 1, b->m_uID);
    a->release();
    b->release();
}

TEST_F(ObjectTest, IdsStayUniqueAcrossThreads)
{
    const int kThreads = 4, kPerThread = 5000;
    // Sized before the threads start: each worker appends to its own inner list and none resizes
    // the outer one, so no lock is needed.
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop changes it while the threads run; the
        // rest outlives them and is taken by reference.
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
    // A set drops duplicates, so the full count of 20,000 shows that no two threads got the same
    // id.
    EXPECT_EQ(size_t(kThreads * kPerThread), all.size());
    EXPECT_EQ(0u, all.count(0));
}

TEST_F(ObjectTest, AutoreleasedObjectDiesWhenThePoolIsCleared)
{
    TrackedObject* a = new TrackedObject("a", &deaths);
    a->autorelease();
    // The count stays at 1: autorelease() adds no reference but leaves the creator's one for the
    // pool to release later.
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
    // Each autorelease() gives one reference to the pool, so two calls need a count of 2. Without
    // this retain() the second entry would have no reference behind it.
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
    // The pool has the creator's reference, so this one belongs to the test: the count is 2 now
    // and 1 after the outer pool is popped.
    kept->retain();

    pm->push();
    EXPECT_NE(outer, pm->currentPool());
    TrackedObject* temp = new TrackedObject("temp", &deaths);
    temp->autorelease();
    // Popping clears the innermost pool only; "kept" sits in the outer one and lives on.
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
    // Objects are released from the end of the pool, so the one added last is destroyed first.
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
    // Destruction has to remove both entries, not just the first one found. An entry left behind
    // would make the pop() below release an object that no longer exists.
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
    // Any non-zero value would mark the object as pushed; its own id is a handy one. The engine is
    // then told once, when the object is destroyed.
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
    // Installing the same engine again has to be a no-op. Deleting the old one without comparing
    // would leave the manager holding a dead pointer.
    CCScriptEngineManager::sharedManager()->setScriptEngine(first); // same: kept
    EXPECT_FALSE(firstGone);
    CCScriptEngineManager::sharedManager()->setScriptEngine(
        new CountingEngine(kScriptTypeLua, &removed, &secondGone));
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
}

// An object that holds others and releases them, in order, at the end of its
// destructor; it logs its name when its destructor starts, and the spread of
// stack addresses its destructors ran at.
class Holder : public CCObject
{
public:
    Holder(int name, std::vector<int>* deaths) : m_name(name), m_deaths(deaths) {}
    ~Holder() override
    {
        // The name is logged before the held objects are released, which puts an owner ahead of
        // what it owns in the list.
        m_deaths->push_back(m_name);
        char here = 0;
        // The address of a local marks how deep the stack is at this point. Kept as integers,
        // addresses from different calls can be ordered portably.
        const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
        s_lowest = std::min(s_lowest, at);
        s_highest = std::max(s_highest, at);
        for (CCObject* held : m_held) {
            held->release();
        }
    }
    void hold(CCObject* o) { m_held.push_back(o); } // takes the creator's reference

    // Static because the spread is taken over all holders of a chain; it has to be reset before
    // each new chain.
    static uintptr_t s_lowest, s_highest;

private:
    int m_name;
    std::vector<int>* m_deaths;
    std::vector<CCObject*> m_held;
};
// The limits start reversed, so the first holder destroyed sets both of them.
uintptr_t Holder::s_lowest = UINTPTR_MAX;
uintptr_t Holder::s_highest = 0;

// Chains of 100,000 owners, each holding the next, in the shapes a script can
// build: held objects, arrays in arrays, dictionaries in dictionaries, mixed.
// Releasing the top destroys all, in order from the top, on a bounded stack.
TEST_F(ObjectTest, ChainsOfOwnersOfAnyLengthAreDestroyedOnABoundedStack)
{
    const int kLength = 100000;
    using Link = std::function<CCObject*(CCObject* below, int level)>;
    std::vector<int> deaths;
    // Each link function takes over the caller's reference to the object below and returns a new
    // owner with one reference for the caller, so the chain can be built in a plain loop from the
    // bottom up.
    const struct {
        const char* shape;
        Link link;
    } shapes[] = {
        {"held", [&](CCObject* below, int level) {
             Holder* h = new Holder(level, &deaths);
             h->hold(below);
             return h;
         }},
        {"arrays", [&](CCObject* below, int) {
             CCArray* a = CCArray::create();
             // create() leaves its reference to the pool, so the chain needs one of its own to
             // outlast the pop() below.
             a->retain();
             a->addObject(below);
             // The array retained the object when it was added. Giving up the creator's reference
             // leaves the array as sole owner, without which the chain would stop falling here.
             below->release();
             return a;
         }},
        {"dictionaries", [&](CCObject* below, int level) {
             CCDictionary* d = CCDictionary::create();
             d->retain();
             d->setObject(below, level);
             below->release();
             return d;
         }},
        {"mixed", [&](CCObject* below, int level) -> CCObject* {
             // Every third level is a holder and the others are arrays, so destruction has to pass
             // between containers and plain objects many times.
             if (level % 3 == 0) {
                 Holder* h = new Holder(level, &deaths);
                 h->hold(below);
                 return h;
             }
             CCArray* a = CCArray::create();
             a->retain();
             a->addObject(below);
             below->release();
             return a;
         }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        // A pool for this shape alone: it collects the 100,000 autoreleased containers and is
        // popped before the chain is released.
        CCPoolManager::sharedPoolManager()->push();
        deaths.clear();
        Holder::s_lowest = UINTPTR_MAX;
        Holder::s_highest = 0;
        // Levels count down to 0 at the top, so deaths read 0, 1, 2 and so on, with -1 for the
        // bottom at the end.
        CCObject* top = new Holder(-1, &deaths); // the bottom of the chain
        for (int level = kLength - 1; level >= 0; --level) {
            top = shape.link(top, level);
        }
        CCPoolManager::sharedPoolManager()->pop(); // the pool lets go of its share
        // Only the reference in hand is left, so the single release() below has to bring down the
        // whole chain.
        EXPECT_EQ(1u, top->retainCount());
        top->release();
        // Destructions put off to save stack have to be finished before release() returns, not at
        // some later call.
        EXPECT_EQ(0u, CCObject::queuedDestructions());
        // Arrays and dictionaries log nothing, so in those shapes the bottom holder is the only
        // entry; the order from the top down is tested by the held and mixed shapes.
        ASSERT_FALSE(deaths.empty());
        EXPECT_EQ(-1, deaths.back()) << "the bottom goes last";
        // Holders die from the top down.
        EXPECT_TRUE(std::is_sorted(deaths.begin(), deaths.end() - 1));
        // Far less stack than the chain would take one level inside another.
        EXPECT_LT(Holder::s_highest - Holder::s_lowest, size_t(2) << 20);
    }
}

// A tree deeper than the destructions that run inside one another: every
// object dies once, after its owner, and the objects one owner releases die
// in the order it released them. A shallow tree dies exactly as one
// destructor inside another would have it (in pre-order).
TEST_F(ObjectTest, DeepTreesDieOwnerFirstAndSiblingsInOrder)
{
    // The first tree stays within the nesting limit, the second goes just past it with branches on
    // the way, and the third is far deeper but thin.
    const struct {
        int depth, fanout;
    } shapes[] = {{5, 3}, {int(CCObject::kNestedDestructions) + 6, 2}, {200, 1}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.depth);
        // Names are indexes into parent and children. The root is 0 and has the parent -1.
        std::vector<int> deaths, parent(1, -1), preorder;
        std::vector<std::vector<int>> children(1);
        // A spine of `depth` levels; each spine holder also holds `fanout`
        // small subtrees (a leaf holding a leaf).
        std::function<Holder*(int, int)> build = [&](int level, int kind) -> Holder* {
            // child() adds its entry to parent just before calling build(), so the newest index is
            // this holder's name. For depth 5 and fanout 3 the spine is 0 to 5, then 6 holds 7, 8
            // and 9.
            const int name = (int)parent.size() - 1;
            Holder* h = new Holder(name, &deaths);
            auto child = [&](int childLevel, int childKind) {
                const int childName = (int)parent.size();
                parent.push_back(name);
                children.push_back({});
                // Indexed afresh after the push_back above, which may move the inner lists; a
                // reference kept across it could dangle.
                children[name].push_back(childName);
                h->hold(build(childLevel, childKind));
            };
            // Kind 0 is a spine holder, 1 the top of a small subtree and 2 a leaf. The next spine
            // level is held first, so it is also released first.
            if (kind == 0 && level < shape.depth) {
                child(level + 1, 0);
            }
            if (kind != 2) {
                for (int i = 0; i < shape.fanout; ++i) {
                    child(level + 1, kind == 0 ? 1 : 2);
                }
            }
            return h;
        };
        Holder* root = build(0, 0);
        // Children are listed in the order they were held, so this walk gives the order that plain
        // nested destructors would produce.
        std::function<void(int)> walk = [&](int n) {
            preorder.push_back(n);
            for (int c : children[n]) walk(c);
        };
        walk(0);
        root->release();
        // Equal sizes, together with the check for repeats below, mean that each holder died
        // exactly once.
        ASSERT_EQ(parent.size(), deaths.size());
        // Turns the list of names by time into a time for each name, so that two deaths can be
        // compared directly.
        std::vector<int> when(deaths.size(), -1);
        for (size_t i = 0; i < deaths.size(); ++i) {
            ASSERT_EQ(-1, when[deaths[i]]) << "died twice: " << deaths[i];
            when[deaths[i]] = (int)i;
        }
        for (size_t n = 1; n < parent.size(); ++n) {
            EXPECT_LT(when[parent[n]], when[n]) << n << " died before its owner";
        }
        for (const auto& list : children) {
            for (size_t i = 1; i < list.size(); ++i) {
                EXPECT_LT(when[list[i - 1]], when[list[i]]) << "siblings out of order";
            }
        }
        // Past the limit some destructions wait in a queue, so strict pre-order is promised only
        // for the shallow tree; owner first and siblings in order hold for all three.
        if (shape.depth < (int)CCObject::kNestedDestructions) {
            EXPECT_EQ(preorder, deaths);
        }
    }
}

using ObjectDeathTest = ObjectTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias for the
// same fixture.
TEST_F(ObjectDeathTest, MisuseStopsWithTheCondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The count is forced to 0 because normal use would have destroyed the object by then. The
    // pattern also names the function, so retain and release cannot pass for one another.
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
    // A new manager has no current pool until one is pushed, so there is nothing to remove the
    // object from.
    EXPECT_DEATH({
        CCPoolManager pm;
        CCObject o;
        pm.removeObject(&o);
    }, "m_pCurReleasePool.*CCAutoreleasePool.cpp");
    // The base class cannot copy itself: copy() ends in copyWithZone, which a type has to override
    // before it can be copied.
    EXPECT_DEATH({
        CCObject o;
        o.copy();
    }, "Assertion failed.*copyWithZone");
}

} // namespace
