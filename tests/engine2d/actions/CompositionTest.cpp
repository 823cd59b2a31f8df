#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>

#include "CCAction.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCActionManager.h"
#include "CCArray.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "ProbeAction.h"
#include "ScopedAutoreleasePool.h"

using namespace engine2d;

namespace {

typedef std::vector<std::string> Log;

// An instant action that logs as the probe does.
class LogInstant : public CCActionInstant
{
public:
    LogInstant(const std::string& name, Log* log) : m_name(name), m_log(log) {}
    static LogInstant* create(const std::string& name, Log* log)
    {
        LogInstant* p = new LogInstant(name, log);
        p->autorelease();
        return p;
    }
    void startWithTarget(CCNode* t) override { CCActionInstant::startWithTarget(t); m_log->push_back(m_name + ".start"); }
    void update(float t) override { m_log->push_back(m_name + ".update " + std::to_string((int)t)); }
    void stop() override { m_log->push_back(m_name + ".stop"); CCActionInstant::stop(); }
    CCObject* copyWithZone(CCZone*) override
    {
        LogInstant* p = new LogInstant(m_name, m_log);
        CCZone zone(p);
        CCActionInstant::copyWithZone(&zone);
        return p;
    }
    std::string m_name;
    Log* m_log;
};

size_t countOf(const Log& log, const std::string& entry)
{
    return (size_t)std::count(log.begin(), log.end(), entry);
}

class Composition : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = new CCActionManager();
        node = new CCNode();
    }
    void TearDown() override
    {
        manager->release();
        node->release();
    }
    void run(CCAction* a) { manager->addAction(a, node, false); }
    // Steps the manager once per delta time; returns the number of frames
    // after which the node had no action left (0 when it still has one).
    int frames(const std::vector<float>& dts)
    {
        int n = 0;
        for (float dt : dts) {
            manager->update(dt);
            ++n;
            if (manager->numberOfRunningActionsInTarget(node) == 0) return n;
        }
        return 0;
    }
    int framesOf(float dt, int max)
    {
        return frames(std::vector<float>((size_t)max, dt));
    }
    CCActionManager* manager;
    CCNode* node;
    Log log;
    // The probes log into the member above: they go with the test.
    ScopedAutoreleasePool pool;
};

struct TraceCase
{
    const char* name;
    std::function<CCAction*(Log*)> make;
    std::vector<float> dts;
    Log expected;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class Traces : public Composition, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(Traces, InnerActionsSeeTheExpectedCalls)
{
    const TraceCase& c = GetParam();
    run(c.make(&log));
    frames(c.dts);
    EXPECT_EQ(c.expected, log);
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node)) << "the action ended";
}

INSTANTIATE_TEST_SUITE_P(Composition, Traces, ::testing::Values(
    // The instant runs through in the first frame; the move starts at 0.
    TraceCase{"instantThenMove",
        [](Log* l) { return CCSequence::create(LogInstant::create("i", l), ProbeAction::create("a", 1, l), NULL); },
        {0.016f, 0.5f, 0.5f},
        {"i.start", "i.update 1", "i.stop", "a.start", "a.update 0", "a.update 0.5", "a.update 1", "a.stop"}},
    // Both instants in the first frame; the sequence goes in its second.
    TraceCase{"twoInstants",
        [](Log* l) { return CCSequence::create(LogInstant::create("i", l), LogInstant::create("j", l), NULL); },
        {0.016f, 0.016f},
        {"i.start", "i.update 1", "i.stop", "j.start", "j.update 0", "j.stop"}},
    // A frame from t 0.2 to 0.9 over the split at 0.5 ends the first action
    // before the second starts at local t 0.8.
    TraceCase{"jumpOverTheSplit",
        [](Log* l) { return CCSequence::create(ProbeAction::create("a", 1, l), ProbeAction::create("b", 1, l), NULL); },
        {0.0f, 0.4f, 1.4f, 0.5f},
        {"a.start", "a.update 0", "a.update 0.4", "a.update 1", "a.stop", "b.start", "b.update 0.8",
         "b.update 1", "b.stop"}},
    // Under reverse time the second action runs first, from 1 downwards.
    TraceCase{"sequenceReversedInTime",
        [](Log* l) {
            return CCReverseTime::create(
                CCSequence::create(ProbeAction::create("a", 1, l), ProbeAction::create("b", 1, l), NULL));
        },
        {0.0f, 0.5f, 0.5f, 1.0f},
        {"a.start", "a.update 1", "a.stop", "b.start", "b.update 1", "b.update 0.5", "b.update 0",
         "a.start", "a.update 0", "a.stop"}},
    // A 1 s and a 3 s action: the shorter ends at a third and rests.
    TraceCase{"spawnLengthensTheShorter",
        [](Log* l) { return CCSpawn::create(ProbeAction::create("a", 1, l), ProbeAction::create("b", 3, l), NULL); },
        {0.0f, 1.0f, 1.0f, 1.0f},
        {"b.start", "a.start", "a.update 0", "b.update 0", "a.update 1", "a.stop", "b.update 0.333333",
         "b.update 0.666667", "b.update 1", "b.stop"}},
    // Count 0: duration FLT_EPSILON, one update(0), done in its first frame.
    TraceCase{"repeatZero",
        [](Log* l) { return CCRepeat::create(ProbeAction::create("a", 1, l), 0); },
        {0.016f},
        {"a.start", "a.update 0", "a.stop"}},
    // A targeted action stops only its inner action.
    TraceCase{"targetedAction",
        [](Log* l) { return CCTargetedAction::create(NULL, ProbeAction::create("a", 1, l)); },
        {0.0f, 1.0f},
        {"a.start", "a.update 0", "a.update 1", "a.stop"}}
), [](const ::testing::TestParamInfo<TraceCase>& i) { return std::string(i.param.name); });

TEST_F(Composition, SequenceCreatorsFoldFromTheLeft)
{
    CCActionInterval* a = CCDelayTime::create(1);
    CCActionInterval* b = CCDelayTime::create(2);
    CCActionInterval* c = CCDelayTime::create(3);
    EXPECT_EQ(a, CCSequence::create(a, NULL)) << "one action is returned as it is";
    EXPECT_EQ(NULL, CCSequence::create((CCFiniteTimeAction*)NULL, NULL));
    CCFiniteTimeAction* s = CCSequence::create(a, b, c, NULL);
    EXPECT_FLOAT_EQ(6.0f, s->getDuration());

    CCArray* arr = CCArray::create(a, b, c, NULL);
    EXPECT_FLOAT_EQ(6.0f, CCSequence::create(arr)->getDuration());
    EXPECT_FLOAT_EQ(3.0f, CCSpawn::create(arr)->getDuration());
    EXPECT_EQ(a, CCSpawn::create(CCArray::create(a, NULL)));
}

// Arrays of more than 64 actions fold into balanced pairs rather than one
// long chain: their nesting grows with the logarithm of the length, and they
// run as the chain did. Both folds of the same durations are run side by side
// with frames half a step away from every boundary: the same calls in the
// same frames, the progress each action sees equal to rounding (a long
// chain rounds once per level, so its error grows with its length; the
// balanced pairs are as close to the exact progress or closer).
TEST_F(Composition, LongArraysFoldIntoBalancedPairsThatRunAsALeftFoldDoes)
{
    struct Run
    {
        Log log;
        // Each update: the action, the frame, the progress.
        std::vector<std::tuple<unsigned int, size_t, float>> progress;
    };
    size_t frame = 0;
    const unsigned int lengths[] = {65, 200, 1000};
    for (bool spawn : {false, true}) {
        for (unsigned int n : lengths) {
            SCOPED_TRACE(std::string(spawn ? "spawn of " : "sequence of ") + std::to_string(n));
            Run left, balanced;
            // The probes log into the runs: they go first, with the actions
            // the manager still runs when a check below fails.
            ScopedAutoreleasePool iterationPool;
            CCNode* other = CCNode::create();
            struct Unrun
            {
                CCActionManager* manager;
                CCNode *a, *b;
                ~Unrun() { manager->removeAllActionsFromTarget(a); manager->removeAllActionsFromTarget(b); }
            } unrun{manager, node, other};
            auto probes = [&](Run* r) {
                CCArray* arr = CCArray::create();
                for (unsigned int i = 0; i < n; ++i) {
                    // Durations of 0.1 to 0.5 s; a few instants between.
                    CCFiniteTimeAction* a;
                    if (i % 17 == 5) {
                        a = LogInstant::create("i" + std::to_string(i), &r->log);
                    } else {
                        ProbeAction* p = ProbeAction::create("a" + std::to_string(i), 0.1f * (1 + (i * 7) % 5), &r->log);
                        p->onUpdate = [r, i, &frame](float t) { r->progress.emplace_back(i, frame, t); };
                        a = p;
                    }
                    arr->addObject(a);
                }
                return arr;
            };
            CCArray* chainParts = probes(&left);
            CCFiniteTimeAction* chain = (CCFiniteTimeAction*)chainParts->objectAtIndex(0);
            for (unsigned int i = 1; i < n; ++i) {
                CCFiniteTimeAction* next = (CCFiniteTimeAction*)chainParts->objectAtIndex(i);
                chain = spawn ? (CCFiniteTimeAction*)CCSpawn::createWithTwoActions(chain, next)
                              : (CCFiniteTimeAction*)CCSequence::createWithTwoActions(chain, next);
            }
            CCArray* arr = probes(&balanced);
            CCFiniteTimeAction* folded = spawn ? CCSpawn::create(arr) : CCSequence::create(arr);
            unsigned int depth = 0, size = 0;
            if (spawn) {
                CCSpawn::measure(arr, &depth, &size);
            } else {
                CCSequence::measure(arr, &depth, &size);
            }
            EXPECT_EQ(folded->getNestDepth(), depth) << "measured as built";
            EXPECT_EQ(folded->getNestSize(), size);
            EXPECT_LE(folded->getNestDepth(), 2 * 11u) << "logarithmic";
            EXPECT_GE(chain->getNestDepth(), n);
            EXPECT_NEAR(chain->getDuration(), folded->getDuration(), 1e-3);

            manager->addAction(chain, node, false);
            manager->addAction(folded, other, false);
            // Durations are whole tenths: frames at 0.05 + k / 10 s.
            std::vector<float> dts = {0.0f, 0.05f};
            dts.resize((size_t)(chain->getDuration() * 10) + 4, 0.1f);
            for (size_t f = 0; f < dts.size(); ++f) {
                frame = f;
                left.log.push_back("frame " + std::to_string(f));
                balanced.log.push_back("frame " + std::to_string(f));
                manager->update(dts[f]);
            }
            EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
            EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(other));
            // The values are compared below, to rounding.
            for (Run* r : {&left, &balanced}) {
                for (std::string& line : r->log) {
                    line = line.substr(0, line.find(".update") == std::string::npos ? line.size()
                                                                                     : line.find(".update") + 7);
                }
            }
            if (!spawn) {
                ASSERT_EQ(left.log, balanced.log);
            } else {
                // Spawned actions run side by side: within a frame each one
                // sees the same calls, while which starts first may differ
                // with the pairing (a shorter one starts at its first update).
                auto byAction = [](const Log& log) {
                    std::map<std::pair<std::string, std::string>, Log> calls;
                    std::string frameName;
                    for (const std::string& line : log) {
                        if (line.compare(0, 6, "frame ") == 0) {
                            frameName = line;
                        } else {
                            const size_t dot = line.find('.');
                            calls[{frameName, line.substr(0, dot)}].push_back(line.substr(dot + 1));
                        }
                    }
                    return calls;
                };
                ASSERT_TRUE(byAction(left.log) == byAction(balanced.log));
            }
            ASSERT_EQ(left.progress.size(), balanced.progress.size());
            // Each action's progress against the exact one: its share of the
            // time the actions ahead of it leave (for a spawn, of all).
            std::vector<double> starts(n + 1, 0.0), lengths(n, 0.0), elapsed(dts.size(), 0.0);
            for (unsigned int k = 0; k < n; ++k) {
                lengths[k] = k % 17 == 5 ? 0.0 : (double)(0.1f * (1 + (k * 7) % 5));
                starts[k + 1] = spawn ? 0.0 : starts[k] + lengths[k];
            }
            float e = 0.0f;
            for (size_t f = 1; f < dts.size(); ++f) {
                elapsed[f] = e += dts[f];
            }
            double worstLeft = 0, worstBalanced = 0;
            for (size_t k = 0; k < left.progress.size(); ++k) {
                const unsigned int leaf = std::get<0>(left.progress[k]);
                const size_t f = std::get<1>(left.progress[k]);
                ASSERT_EQ(leaf, std::get<0>(balanced.progress[k]));
                ASSERT_EQ(f, std::get<1>(balanced.progress[k]));
                const double exact = std::min(1.0, std::max(0.0, (elapsed[f] - starts[leaf]) / lengths[leaf]));
                worstLeft = std::max(worstLeft, std::fabs(std::get<2>(left.progress[k]) - exact));
                worstBalanced = std::max(worstBalanced, std::fabs(std::get<2>(balanced.progress[k]) - exact));
            }
            EXPECT_LT(worstBalanced, 1e-3);
            EXPECT_LE(worstBalanced, worstLeft + 1e-6) << "no less exact than the chain";
            EXPECT_LT(worstLeft, 1e-2);
        }
    }
}

TEST_F(Composition, RepeatRunsEveryRepetitionAndEndsWithUpdateOne)
{
    run(CCRepeat::create(ProbeAction::create("a", 1, &log), 3));
    EXPECT_EQ(4, framesOf(1.0f, 10)) << "the first frame and three seconds";
    EXPECT_EQ(3u, countOf(log, "a.update 1"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ("a.update 1", log[log.size() - 3]);
}

// Counts whose summed deadlines round above 1 used to leave the repeat
// waiting for a progress past 1 that never comes.
TEST_F(Composition, RepeatEndsForEveryCount)
{
    for (unsigned times : {2u, 10u, 11u, 14u, 18u, 20u, 25u, 29u, 30u}) {
        for (float d : {0.1f, 0.3f, 1.0f}) {
            CCActionInterval* inner = CCDelayTime::create(d);
            run(CCRepeat::create(inner, times));
            int expected = (int)(d * times * 60) + 2;
            int n = framesOf(1.0f / 60, expected + 5);
            EXPECT_NE(0, n) << times << " x " << d << " never ended";
            EXPECT_LE(n, expected + 1) << times << " x " << d;
            manager->removeAllActionsFromTarget(node);
        }
    }
}

TEST_F(Composition, RepeatOfAnInstantRunsItOneTimeLessInItsSecondFrame)
{
    // A count of 0 never runs it (it must not wrap to four billion calls).
    struct Case { unsigned times; size_t calls; bool doneAfterFirst; };
    for (const Case& c : {Case{3, 2, false}, Case{1, 0, true}, Case{0, 0, true}}) {
        log.clear();
        run(CCRepeat::create(LogInstant::create("i", &log), c.times));
        manager->update(0.016f);
        EXPECT_EQ(0u, countOf(log, "i.update 1")) << c.times << ": the first frame crosses no deadline";
        EXPECT_EQ(c.doneAfterFirst, manager->numberOfRunningActionsInTarget(node) == 0) << c.times;
        manager->update(0.016f);
        EXPECT_EQ(c.calls, countOf(log, "i.update 1")) << c.times;
        EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node)) << c.times;
    }
}

TEST_F(Composition, RepeatForeverCarriesTheOvershootIntoTheNextCycle)
{
    ProbeAction* a = ProbeAction::create("a", 1, &log);
    CCRepeatForever* rf = CCRepeatForever::create(a);
    run(rf);
    frames({0.016f, 0.7f, 0.7f});
    EXPECT_FLOAT_EQ(0.4f, a->getElapsed());
    EXPECT_EQ(1u, countOf(log, "a.update 1"));
    EXPECT_FALSE(rf->isDone());
    EXPECT_EQ(0.0f, rf->getDuration());
    CCRepeatForever* copy = (CCRepeatForever*)rf->copy();
    EXPECT_EQ(FLT_EPSILON, copy->getDuration());
    copy->release();
    // Removed early, the running cycle is stopped as well.
    manager->removeAction(rf);
    EXPECT_EQ("a.stop", log.back());
}

TEST_F(Composition, TargetedActionMovesItsForcedTargetAndIsFiledUnderItsNode)
{
    CCNode* other = new CCNode();
    CCTargetedAction* t = CCTargetedAction::create(other, CCMoveBy::create(1, ccp(10, 20)));
    run(t);
    EXPECT_EQ(node, t->getTarget());
    EXPECT_EQ(other, t->getForcedTarget());
    CCTargetedAction* copy = (CCTargetedAction*)t->copy();
    EXPECT_EQ(other, copy->getForcedTarget());
    copy->release();
    frames({0.0f, 1.0f});
    EXPECT_FLOAT_EQ(10.0f, other->getPosition().x);
    EXPECT_FLOAT_EQ(20.0f, other->getPosition().y);
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().x);
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
    other->release();
}

TEST_F(Composition, ReversesAndCopies)
{
    CCActionInterval* moveA = CCMoveBy::create(1, ccp(10, 0));
    CCActionInterval* moveB = CCMoveBy::create(2, ccp(0, 10));
    CCFiniteTimeAction* seq = CCSequence::create(moveA, moveB, NULL);
    // The reverse runs the reversed second action first.
    node->setPosition(ccp(10, 10));
    run(seq->reverse());
    frames({0.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(10.0f, node->getPosition().x);
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().y);
    frames({1.0f});
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().x);

    CCRepeat* rep = CCRepeat::create(LogInstant::create("i", &log), 3);
    CCRepeat* repCopy = (CCRepeat*)rep->copy();
    node->setPosition(ccp(0, 0));
    run(repCopy);
    frames({0.016f, 0.016f});
    EXPECT_EQ(2u, countOf(log, "i.update 1")) << "the copy gets the count given at creation";
    repCopy->release();

    CCSequence* s = (CCSequence*)seq;
    CCSequence* sc = (CCSequence*)s->copy();
    EXPECT_NE(nullptr, dynamic_cast<CCSequence*>(sc));
    EXPECT_FLOAT_EQ(3.0f, sc->getDuration());
    sc->release();

    CCReverseTime* rt = CCReverseTime::create(moveA);
    EXPECT_NE(nullptr, dynamic_cast<CCMoveBy*>(rt->reverse())) << "a copy of the reversed action";
    CCDelayTime* d = CCDelayTime::create(2);
    EXPECT_FLOAT_EQ(2.0f, d->reverse()->getDuration());
}

// Reversing time over an instant action hands back an interval action
// that runs the instant once.
TEST_F(Composition, ReverseOfAReverseTimeOverAnInstantIsAnIntervalAction)
{
    CCActionInterval* r = CCReverseTime::create(LogInstant::create("i", &log))->reverse();
    ASSERT_NE(nullptr, r);
    run(r);
    framesOf(0.016f, 3);
    EXPECT_EQ(1u, countOf(log, "i.update 1"));
}

TEST_F(Composition, SpeedScalesTheInnerClock)
{
    CCSpeed* fast = CCSpeed::create(CCMoveTo::create(2, ccp(100, 0)), 2);
    run(fast);
    EXPECT_EQ(9, framesOf(0.125f, 30)) << "the first frame and one second";
    EXPECT_FLOAT_EQ(100.0f, node->getPosition().x);

    node->setPosition(ccp(0, 0));
    CCSpeed* stopped = CCSpeed::create(CCMoveBy::create(2, ccp(100, 0)), 0);
    run(stopped);
    EXPECT_EQ(0, framesOf(0.125f, 50));
    EXPECT_FLOAT_EQ(0.0f, node->getPosition().x);
    // From the next frame on at speed 1: one second moves it half way.
    stopped->setSpeed(1);
    framesOf(0.125f, 8);
    EXPECT_FLOAT_EQ(50.0f, node->getPosition().x);

    CCSpeed* copy = (CCSpeed*)stopped->copy();
    EXPECT_FLOAT_EQ(1.0f, copy->getSpeed());
    EXPECT_NE(stopped->getInnerAction(), copy->getInnerAction());
    copy->release();
    CCSpeed* rev = stopped->reverse();
    EXPECT_FLOAT_EQ(1.0f, rev->getSpeed());
}

struct FollowCase
{
    const char* name;
    CCRect world;
    CCPoint followed;
    CCPoint expected;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class Follow : public Composition, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(Follow, PutsTheFollowedNodeInTheMiddleWithinTheWorld)
{
    const FollowCase& c = GetParam();
    CCNode* followed = new CCNode();
    followed->onEnter();
    followed->setPosition(c.followed);
    CCFollow* f = new CCFollow();
    f->initWithTarget(followed, c.world, CCSize(800, 480));
    node->setPosition(ccp(-12345, -12345));
    run(f);
    manager->update(0.016f);
    EXPECT_FLOAT_EQ(c.expected.x, node->getPosition().x);
    EXPECT_FLOAT_EQ(c.expected.y, node->getPosition().y);
    EXPECT_FALSE(f->isDone());

    // A copy follows the same node within the same bounds.
    CCFollow* copy = (CCFollow*)f->copy();
    CCNode* other = new CCNode();
    copy->startWithTarget(other);
    copy->step(0.016f);
    EXPECT_FLOAT_EQ(c.expected.x, other->getPosition().x);
    EXPECT_FLOAT_EQ(c.expected.y, other->getPosition().y);
    copy->release();
    other->release();

    // Once the followed node leaves the stage the target moves once more and
    // the action ends in that tick.
    followed->onExit();
    node->setPosition(ccp(-12345, -12345));
    manager->update(0.016f);
    EXPECT_FLOAT_EQ(c.expected.x, node->getPosition().x);
    EXPECT_EQ(0u, manager->numberOfRunningActionsInTarget(node));
    f->release();
    followed->release();
}

INSTANTIATE_TEST_SUITE_P(Composition, Follow, ::testing::Values(
    FollowCase{"noWorld", CCRectZero, ccp(100, 50), ccp(300, 190)},
    FollowCase{"worldClampsLeftAndBottom", CCRect(0, 0, 1600, 960), ccp(1500, 900), ccp(-800, -480)},
    FollowCase{"worldClampsRightAndTop", CCRect(0, 0, 1600, 960), ccp(10, 10), ccp(0, 0)},
    FollowCase{"worldInside", CCRect(0, 0, 1600, 960), ccp(700, 500), ccp(-300, -260)},
    // Narrower but taller: x fixed at the middle value, y follows.
    FollowCase{"narrowWorld", CCRect(0, 0, 400, 960), ccp(700, 500), ccp(200, -260)}
), [](const ::testing::TestParamInfo<FollowCase>& i) { return std::string(i.param.name); });

TEST_F(Composition, FollowOfASmallWorldNeverMovesItsTarget)
{
    CCNode* followed = new CCNode();
    followed->onEnter();
    CCFollow* f = new CCFollow();
    f->initWithTarget(followed, CCRect(0, 0, 100, 100), CCSize(800, 480));
    node->setPosition(ccp(7, 7));
    run(f);
    framesOf(0.016f, 3);
    EXPECT_FLOAT_EQ(7.0f, node->getPosition().x);
    EXPECT_TRUE(f->isBoundarySet());
    followed->onExit();
    f->release();
    followed->release();
}

TEST_F(Composition, FollowOfANodeOffStageIsDoneAtItsFirstTickAfterOneMove)
{
    CCNode* followed = new CCNode();
    followed->setPosition(ccp(100, 40));
    CCFollow* f = new CCFollow();
    f->initWithTarget(followed, CCRectZero, CCSize(800, 480));
    run(f);
    EXPECT_EQ(1, framesOf(0.016f, 3));
    EXPECT_FLOAT_EQ(300.0f, node->getPosition().x);
    f->release();
    followed->release();
}

TEST_F(Composition, FollowReadsTheDirectorsWindowSize)
{
    CCNode* followed = new CCNode();
    followed->onEnter();
    followed->setPosition(ccp(30, 20));
    CCFollow* f = CCFollow::create(followed);
    EXPECT_FALSE(f->isBoundarySet());
    f->startWithTarget(node);
    f->step(0);
    CCSize win = CCDirector::sharedDirector()->getWinSize();
    EXPECT_FLOAT_EQ(win.width / 2 - 30, node->getPosition().x);
    EXPECT_FLOAT_EQ(win.height / 2 - 20, node->getPosition().y);
    EXPECT_TRUE(CCFollow::create(followed, CCRect(0, 0, 960, 640))->isBoundarySet());
    followed->onExit();
    followed->release();
}

TEST(CompositionDeathTest, NamedPreconditions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CCActionInterval* a = CCDelayTime::create(1);
    EXPECT_DEATH(CCSequence::createWithTwoActions(a, NULL), "pActionTwo != __null");
    EXPECT_DEATH(CCSpawn::createWithTwoActions(NULL, a), "pAction1 != __null");
    EXPECT_DEATH(CCRepeatForever::create(NULL), "pAction != __null");
    EXPECT_DEATH(CCTargetedAction::create(NULL, a)->reverse(), "false");
    EXPECT_DEATH(CCSpeed::create(NULL, 1), "pAction != __null");
}

} // namespace
