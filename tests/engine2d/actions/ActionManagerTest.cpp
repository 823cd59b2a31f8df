#include <gtest/gtest.h>

#include <map>
#include <random>

#include <malloc.h>

#include "CCActionManager.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCNode.h"
#include "CCScheduler.h"
#include "CCSet.h"
#include "ProbeAction.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// A node that logs its destruction.
class MortalNode : public CCNode
{
public:
    MortalNode(const std::string& name, Log* log) : m_name(name), m_log(log) {}
    ~MortalNode() override { m_log->push_back(m_name + ".dies"); }
    std::string m_name;
    Log* m_log;
};

// Each test owns a manager of its own, nodes and probe actions. Actions are
// made with new (one reference, the test's) unless a test gives them away.
class ActionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = new CCActionManager(); }
    void TearDown() override
    {
        manager->release();
        for (CCObject* o : owned) o->release();
    }
    ProbeAction* probe(const char* name, float duration = 1.0f)
    {
        ProbeAction* a = new ProbeAction(name, duration, &log);
        owned.push_back(a);
        return a;
    }
    CCNode* node()
    {
        CCNode* n = new CCNode();
        owned.push_back(n);
        return n;
    }
    // The log without the start lines, which every add produces.
    Log steps()
    {
        Log out;
        for (const std::string& s : log) {
            if (s.find(".start") == std::string::npos) out.push_back(s);
        }
        return out;
    }
    CCActionManager* manager;
    std::vector<CCObject*> owned;
    Log log;
};

TEST_F(ActionManagerTest, ActionsOfANodeAreSteppedInOrderOfAddition)
{
    CCNode* n = node();
    manager->addAction(probe("a"), n, false);
    manager->addAction(probe("b"), n, false);
    EXPECT_EQ((Log{"a.start", "b.start"}), log);
    log.clear();
    manager->update(0.1f);
    manager->update(0.5f);
    EXPECT_EQ((Log{"a.update 0", "b.update 0", "a.update 0.5", "b.update 0.5"}), log);
    EXPECT_EQ(2u, manager->numberOfRunningActionsInTarget(n));
}

TEST_F(ActionManagerTest, DoneActionIsStoppedAndRemovedInTheFrameItEnds)
{
    CCNode* n = node();
    ProbeAction* a = probe("a");
    manager->addAction(a, n, false);
    EXPECT_EQ(2u, n->retainCount());
    EXPECT_EQ(2u, a->retainCount());
    manager->update(0.0f);
    manager->update(1.0f);
    EXPECT_EQ((Log{"a.update 0", "a.update 1", "a.stop"}), steps());
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(n));
    // The entry went, and with it the references to the node and the action.
    EXPECT_EQ(1u, n->retainCount());
    EXPECT_EQ(1u, a->retainCount());
}

// Removal from inside an action's step: who is stepped, who is stopped.
struct ReentryCase
{
    const char* name;
    // Inside b's second update (t = 0.5) with actions a, b, c, d of one node.
    std::function<void(CCActionManager*, CCNode*, ProbeAction* a, ProbeAction* b, ProbeAction* c)> act;
    Log secondFrame;
    unsigned int left;
};

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

class ReentryTable : public ActionManagerTest, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(ReentryTable, RemovalDuringAStep)
{
    const ReentryCase& rc = GetParam();
    CCNode* n = node();
    ProbeAction *a = probe("a"), *b = probe("b"), *c = probe("c"), *d = probe("d");
    for (ProbeAction* p : {a, b, c, d}) manager->addAction(p, n, false);
    manager->update(0.0f);
    b->onUpdate = [&](float t) {
        if (t == 0.5f) rc.act(manager, n, a, b, c);
    };
    log.clear();
    manager->update(0.5f);
    EXPECT_EQ(rc.secondFrame, log);
    EXPECT_EQ(rc.left, manager->numberOfRunningActionsInTarget(n));
    // Each action is referenced by the test, plus the manager if it still runs.
    EXPECT_EQ(1u, b->retainCount());
}

INSTANTIATE_TEST_SUITE_P(Manager, ReentryTable, ::testing::Values(
    // Stopped after its step returns, never stepped again.
    ReentryCase{"removesItself",
                [](CCActionManager* m, CCNode*, ProbeAction*, ProbeAction* b, ProbeAction*) { m->removeAction(b); },
                {"a.update 0.5", "b.update 0.5", "b.stop", "c.update 0.5", "d.update 0.5"}, 3},
    // The next one is stopped at once and not stepped; the one after it is.
    ReentryCase{"removesTheNext",
                [](CCActionManager* m, CCNode*, ProbeAction*, ProbeAction* b, ProbeAction* c) {
                    m->removeAction(c); m->removeAction(b);
                },
                {"a.update 0.5", "b.update 0.5", "c.stop", "b.stop", "d.update 0.5"}, 2},
    // Removing the one before does not skip the one after.
    ReentryCase{"removesThePrevious",
                [](CCActionManager* m, CCNode*, ProbeAction* a, ProbeAction* b, ProbeAction*) {
                    m->removeAction(a); m->removeAction(b);
                },
                {"a.update 0.5", "b.update 0.5", "a.stop", "b.stop", "c.update 0.5", "d.update 0.5"}, 2},
    // Everything of its node: the rest is not stepped this frame.
    ReentryCase{"removesAllOfItsNode",
                [](CCActionManager* m, CCNode* n, ProbeAction*, ProbeAction*, ProbeAction*) {
                    m->removeAllActionsFromTarget(n);
                },
                {"a.update 0.5", "b.update 0.5", "a.stop", "c.stop", "d.stop", "b.stop"}, 0},
    // By tag: the stepped action's own tag.
    ReentryCase{"removesItselfByTag",
                [](CCActionManager* m, CCNode* n, ProbeAction*, ProbeAction* b, ProbeAction*) {
                    b->setTag(9); m->removeActionByTag(9, n);
                },
                {"a.update 0.5", "b.update 0.5", "b.stop", "c.update 0.5", "d.update 0.5"}, 3}
), [](const ::testing::TestParamInfo<ReentryCase>& i) { return std::string(i.param.name); });

TEST_F(ActionManagerTest, EntryEmptiedDuringItsTurnGoesAtTheEndOfTheTurn)
{
    MortalNode* n = new MortalNode("n", &log);
    ProbeAction* a = probe("a");
    ProbeAction* b = probe("b");
    manager->addAction(a, n, false);
    n->release(); // only the manager holds it
    a->onUpdate = [&](float) {
        manager->removeAllActionsFromTarget(n);
        EXPECT_EQ(1u, n->retainCount()); // alive until the end of its turn
    };
    manager->update(0.0f);
    EXPECT_EQ((Log{"a.update 0", "a.stop", "n.dies"}), steps());

    // An action added during the turn keeps the entry. (It waits for the
    // next tick: removing all does not move the running index back.)
    CCNode* m = node();
    manager->addAction(b, m, false);
    ProbeAction* c = probe("c");
    bool once = true;
    b->onUpdate = [&](float) {
        if (!once) return;
        once = false;
        manager->removeAllActionsFromTarget(m);
        manager->addAction(c, m, false);
    };
    log.clear();
    manager->update(0.0f);
    EXPECT_EQ((Log{"b.update 0", "c.start", "b.stop"}), log);
    EXPECT_EQ(1u, manager->numberOfRunningActionsInTarget(m));
    EXPECT_EQ(2u, m->retainCount());
}

TEST_F(ActionManagerTest, ActionAddedDuringTheTickIsSteppedInTheSameTick)
{
    CCNode *n = node(), *other = node();
    ProbeAction *a = probe("a"), *b = probe("b"), *c = probe("c");
    manager->addAction(a, n, false);
    bool once = true;
    a->onUpdate = [&](float) {
        if (!once) return;
        once = false;
        manager->addAction(b, n, false);     // same node: appended
        manager->addAction(c, other, false); // no entry yet: a new one at the end
    };
    manager->update(0.25f);
    EXPECT_EQ((Log{"a.update 0", "b.update 0", "c.update 0"}), steps());
}

TEST_F(ActionManagerTest, ActionRemovedEarlyIsStoppedOnce)
{
    CCNode* n = node();
    ProbeAction *a = probe("a"), *b = probe("b"), *c = probe("c");
    manager->addAction(a, n, false);
    manager->addAction(b, n, false);
    manager->addAction(c, n, false);
    manager->removeAction(a);
    b->setTag(5);
    manager->removeActionByTag(5, n);
    manager->removeAllActionsFromTarget(n);
    EXPECT_EQ((Log{"a.stop", "b.stop", "c.stop"}), steps());
    EXPECT_EQ(1u, n->retainCount());
    // Removing again, or what never ran, changes nothing.
    manager->removeAction(a);
    manager->removeAction(probe("never"));
    manager->removeAction(NULL);
    manager->removeAllActionsFromTarget(NULL);
    manager->removeAllActionsFromTarget(n);
    EXPECT_EQ(3u, steps().size());
}

TEST_F(ActionManagerTest, FinishedActionLeavesTheEntryItRanInEvenWhenItsOriginalTargetChanged)
{
    CCNode *n = node(), *elsewhere = node();
    ProbeAction* a = probe("a", 0.5f);
    manager->addAction(a, n, false);
    a->setOriginalTarget(elsewhere); // as a script may do through the binding
    manager->update(0.0f);
    manager->update(1.0f);
    manager->update(1.0f);
    EXPECT_EQ((Log{"a.update 0", "a.update 1", "a.stop"}), steps());
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(n));
    EXPECT_EQ(1u, n->retainCount());
}

TEST_F(ActionManagerTest, PausedFlagCountsOnlyWhenTheEntryIsCreated)
{
    CCNode *n = node(), *m = node();
    manager->addAction(probe("a"), n, false);
    manager->addAction(probe("b"), n, true); // the entry runs: b runs too
    manager->pauseTarget(m);                 // no entry: nothing remembered
    manager->addAction(probe("c"), m, false);
    manager->update(0.0f);
    EXPECT_EQ((Log{"a.update 0", "b.update 0", "c.update 0"}), steps());

    log.clear();
    manager->pauseTarget(n);
    manager->update(0.5f);
    EXPECT_EQ(Log{"c.update 0.5"}, log);
    EXPECT_EQ(2u, manager->numberOfRunningActionsInTarget(n)); // paused ones count
    manager->resumeTarget(n);
    manager->update(0.25f);
    EXPECT_EQ((Log{"c.update 0.5", "a.update 0.25", "b.update 0.25", "c.update 0.75"}), log);
}

TEST_F(ActionManagerTest, PauseAllRunningActionsReturnsWhatItPausedForResumeTargets)
{
    CCNode *n = node(), *m = node(), *p = node();
    manager->addAction(probe("a"), n, false);
    manager->addAction(probe("b"), m, true);
    manager->addAction(probe("c"), p, false);
    CCSet* paused = manager->pauseAllRunningActions();
    EXPECT_EQ(2, paused->count());
    EXPECT_TRUE(paused->containsObject(n));
    EXPECT_TRUE(paused->containsObject(p));
    manager->update(0.0f);
    EXPECT_TRUE(steps().empty());
    manager->resumeTargets(paused);
    manager->update(0.0f);
    EXPECT_EQ((Log{"a.update 0", "c.update 0"}), steps());
    CCPoolManager::sharedPoolManager()->pop();
}

TEST_F(ActionManagerTest, LookupAndRemovalByTagTakeTheEarliest)
{
    CCNode *n = node(), *m = node();
    ProbeAction *a = probe("a"), *b = probe("b"), *c = probe("c");
    a->setTag(3);
    b->setTag(3);
    manager->addAction(a, n, false);
    manager->addAction(b, n, false);
    manager->addAction(c, m, false);
    EXPECT_EQ(a, manager->getActionByTag(3, n));
    EXPECT_EQ(nullptr, manager->getActionByTag(3, m));
    EXPECT_EQ(nullptr, manager->getActionByTag(3, node()));
    manager->removeActionByTag(3, n);
    EXPECT_EQ(b, manager->getActionByTag(3, n));
    EXPECT_EQ(1u, manager->numberOfRunningActionsInTarget(n));
    // The tag is compared as the same 32 bits.
    c->setTag(-2);
    EXPECT_EQ(c, manager->getActionByTag(0xfffffffeu, m));
}

TEST_F(ActionManagerTest, DestroyingTheManagerStopsAndReleasesEverything)
{
    MortalNode* n = new MortalNode("n", &log);
    ProbeAction* a = new ProbeAction("a", 1.0f, &log);
    manager->addAction(a, n, false);
    a->release();
    n->release();
    manager->release();
    manager = new CCActionManager();
    EXPECT_EQ((Log{"a.stop", "a.dies", "n.dies"}), steps());
}

// ---- through nodes and the director

TEST(NodeActions, NodeReleasedByItsParentLivesUntilItsLastActionEnds)
{
    Log log;
    CCNode* parent = new CCNode();
    MortalNode* child = new MortalNode("child", &log);
    parent->addChild(child);
    child->release();
    ProbeAction* a = new ProbeAction("a", 0.5f, &log);
    child->runAction(a);
    a->release();
    child->onEnter(); // running: the action is not paused
    parent->removeChild(child, false);
    CCActionManager* manager = CCDirector::sharedDirector()->getActionManager();
    manager->update(0.0f);
    EXPECT_EQ("a.update 0", log.back());
    manager->update(0.5f);
    EXPECT_EQ((Log{"a.start", "a.update 0", "a.update 1", "a.stop", "a.dies", "child.dies"}), log);
    parent->release();
}

TEST(NodeActions, ActionThatRemovesItsNodeWithCleanupKeepsItAliveToTheEndOfTheTurn)
{
    Log log;
    CCNode* parent = new CCNode();
    MortalNode* child = new MortalNode("child", &log);
    parent->addChild(child);
    child->release();
    parent->onEnter();
    ProbeAction* a = new ProbeAction("a", 1.0f, &log);
    ProbeAction* b = new ProbeAction("b", 1.0f, &log);
    child->runAction(a);
    child->runAction(b);
    a->onUpdate = [&](float) {
        child->removeFromParentAndCleanup(true);
        EXPECT_EQ(1u, child->retainCount());
    };
    CCDirector::sharedDirector()->getScheduler()->update(0.1f);
    EXPECT_EQ((Log{"a.start", "b.start", "a.update 0", "b.stop", "a.stop", "child.dies"}), log);
    a->release();
    b->release();
    parent->release();
}

TEST(NodeActions, TimeScaleReachesTheActionManager)
{
    Log log;
    CCNode* n = new CCNode();
    n->onEnter();
    ProbeAction* a = new ProbeAction("a", 1.0f, &log);
    n->runAction(a);
    CCScheduler* s = CCDirector::sharedDirector()->getScheduler();
    s->setTimeScale(0.5f);
    s->update(0.5f);
    s->update(0.5f);
    EXPECT_EQ("a.update 0.25", log.back());
    s->setTimeScale(1.0f);
    n->cleanup();
    a->release();
    n->release();
}

// ---- broken preconditions

// One target with many actions (past the length from which the manager keeps
// an index of its list) against the list it kept before: actions stepped in
// the order added, a removed one leaving the others in order, actions added
// during a tick stepped in that tick, finished ones stopped and dropped.
// Random adds, removals (by action, by tag, from inside a step) and ticks give
// the same steps and stops in the same order, and the same counts.
TEST_F(ActionManagerTest, ManyActionsOfOneTargetStepInTheOrderOfOneList)
{
    const float kDurations[] = {0.25f, 0.5f, 1.0f, 100.0f};
    for (unsigned int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CCNode* n = node();
        struct Entry
        {
            ProbeAction* action;
            int ticks; // steps taken
            bool live;
        };
        std::vector<Entry> list; // the model: in order of addition, removed ones kept dead
        Log expected;
        int made = 0;
        std::map<std::string, ProbeAction*> byName;
        auto add = [&]() {
            const float duration = kDurations[rng() % 4];
            const int number = made++;
            ProbeAction* a = probe(("a" + std::to_string(number)).c_str(), duration);
            byName[a->getName()] = a;
            a->setTag((int)(rng() % 8));
            if (number % 5 == 0) {
                a->onUpdate = [&, number](float) {
                    auto victim = byName.find("a" + std::to_string(number + 3));
                    if (victim != byName.end()) manager->removeAction(victim->second);
                };
            }
            manager->addAction(a, n, false);
            list.push_back(Entry{a, 0, true});
        };
        auto liveIndexOf = [&](CCAction* a) -> int {
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].live && list[i].action == a) return (int)i;
            }
            return -1;
        };
        // Every fifth action, stepping, removes the action added three after it.
        // Tags found and removed by tag go through the list's index of tags
        // once it is long: actions given new tags while they run (a retag)
        // are found under the new tag only.
        for (int step = 0; step < 150; ++step) {
            const unsigned int what = rng() % 10;
            if (what < 4 || list.empty()) {
                add();
            } else if (what == 4) {
                ProbeAction* a = list[rng() % list.size()].action;
                const int i = liveIndexOf(a);
                if (i >= 0) {
                    list[i].live = false;
                    expected.push_back(a->getName() + ".stop");
                }
                manager->removeAction(a);
            } else if (what == 5) {
                const int tag = (int)(rng() % 8);
                for (Entry& e : list) {
                    if (e.live && e.action->getTag() == tag) {
                        e.live = false;
                        expected.push_back(e.action->getName() + ".stop");
                        break;
                    }
                }
                manager->removeActionByTag((unsigned int)tag, n);
            } else if (what == 8) {
                list[rng() % list.size()].action->setTag((int)(rng() % 8));
            } else if (what == 9) {
                const int tag = (int)(rng() % 8);
                CCAction* first = nullptr;
                for (Entry& e : list) {
                    if (e.live && e.action->getTag() == tag) {
                        first = e.action;
                        break;
                    }
                }
                ASSERT_EQ(first, manager->getActionByTag((unsigned int)tag, n)) << step;
            } else {
                // The model's tick: the list as it grows, the dead skipped.
                for (size_t i = 0; i < list.size(); ++i) {
                    if (!list[i].live) continue;
                    Entry& e = list[i];
                    const float elapsed = 0.25f * (float)e.ticks;
                    e.ticks++;
                    const float ratio = elapsed / e.action->getDuration();
                    char buf[64];
                    snprintf(buf, sizeof buf, "%s.update %g", e.action->getName().c_str(), ratio >= 1 ? 1.0f : ratio);
                    expected.push_back(buf);
                    const int number = atoi(e.action->getName().c_str() + 1);
                    if (number % 5 == 0) {
                        const std::string victim = "a" + std::to_string(number + 3);
                        for (Entry& v : list) {
                            if (v.live && v.action->getName() == victim) {
                                v.live = false;
                                expected.push_back(victim + ".stop");
                            }
                        }
                    }
                    if (list[i].live && elapsed >= list[i].action->getDuration()) {
                        list[i].live = false;
                        expected.push_back(list[i].action->getName() + ".stop");
                    }
                }
                manager->update(0.25f);
            }
            unsigned int live = 0;
            for (const Entry& e : list) live += e.live;
            ASSERT_EQ(live, manager->numberOfRunningActionsInTarget(n)) << step;
        }
        EXPECT_EQ(expected, steps());
        EXPECT_GT(expected.size(), 100u);
        for (const Entry& e : list) {
            EXPECT_EQ(e.live, manager->isActionInTarget(e.action, n)) << e.action->getName();
        }
        manager->removeAllActionsFromTarget(n);
        log.clear();
    }
}

TEST(ActionManagerDeathTest, NamedPreconditions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCActionManager* m = new CCActionManager();
    CCNode* n = new CCNode();
    ProbeAction* a = new ProbeAction("a", 1.0f, nullptr);
    EXPECT_DEATH(m->addAction(NULL, n, false), "pAction != __null");
    EXPECT_DEATH(m->addAction(a, NULL, false), "pTarget != __null");
    m->addAction(a, n, false);
    EXPECT_DEATH(m->addAction(a, n, false), "! ccArrayContainsObject\\(pElement->actions, pAction\\)");
    EXPECT_DEATH(m->getActionByTag((unsigned int)-1, n), "\\(int\\)tag != kCCActionTagInvalid");
    EXPECT_DEATH(m->removeActionByTag(1, NULL), "pTarget != __null");
    m->release();
    a->release();
    n->release();
}

} // namespace

// An action that, inside its own step, adds and removes another action of its
// target 100,000 times: the empty slots the removals leave are dropped as they
// pile up, during the target's turn too, so the list (and the memory it
// holds) stays the size of the actions it has; the actions after the
// stepping one are still stepped once each, in order.
TEST_F(ActionManagerTest, ActionsAddedAndRemovedDuringATurnKeepTheListSmall)
{
#if defined(__SANITIZE_ADDRESS__)
    const bool measured = false; // the sanitizer's allocator is not the one measured
#else
    const bool measured = true;
#endif
    CCNode* n = node();
    ProbeAction* churner = probe("churner", 100.0f);
    ProbeAction* churn = new ProbeAction("churn", 100.0f, nullptr);
    owned.push_back(churn);
    ProbeAction* after[3] = {probe("b0", 100.0f), probe("b1", 100.0f), probe("b2", 100.0f)};
    long long grown = 0;
    churner->onUpdate = [&](float) {
        const struct mallinfo2 before = mallinfo2();
        for (int i = 0; i < 100000; ++i) {
            manager->addAction(churn, n, false);
            manager->removeAction(churn);
        }
        const struct mallinfo2 now = mallinfo2();
        grown = (long long)(now.uordblks + now.hblkhd) - (long long)(before.uordblks + before.hblkhd);
    };
    manager->addAction(churner, n, false);
    for (ProbeAction* a : after) manager->addAction(a, n, false);
    log.clear();
    manager->update(0.25f);
    EXPECT_EQ((Log{"churner.update 0", "b0.update 0", "b1.update 0", "b2.update 0"}), steps());
    EXPECT_EQ(4u, manager->numberOfRunningActionsInTarget(n));
    if (measured) {
        EXPECT_LT(grown, 64 * 1024) << "bytes held after 100,000 adds and removals in one step";
    }
    churner->onUpdate = nullptr;
    manager->removeAllActionsFromTarget(n);
}
