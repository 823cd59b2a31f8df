/*
 * Wraps a recording inner action in each kind of ease and checks the time the ease hands on to it.
 * The table-driven test builds an ease from its row, starts it on a node, updates it once and
 * compares the single recorded value with the curve's value. The remaining tests cover what one
 * update cannot show: a period of zero, reversing, copying, driving a sequence, the duration and
 * the assertions. Objects from create are autoreleased and are not released here, while those from
 * new or copy are released by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CCActionEase.h"
#include "CCActionInterval.h"
#include "CCNode.h"
#include "ProbeAction.h"
#include "ScopedAutoreleasePool.h"

using namespace engine2d;

namespace {

// An inner action that records the eased times it receives.
class Recorder : public CCActionInterval
{
public:
    // Returns an autoreleased object, so the caller owns no reference and the ease that wraps it
    // has to keep it alive.
    static Recorder* create(float d = 1)
    {
        Recorder* r = new Recorder();
        r->initWithDuration(d);
        r->autorelease();
        return r;
    }
    // Only appends, so the size of times counts the updates and its order is the order of the
    // calls.
    void update(float t) override { times.push_back(t); }
    // Gives a new recorder with the same duration and no recorded times, which lets a test tell a
    // reversed inner action from the original by its address.
    CCActionInterval* reverse() override { return Recorder::create(m_fDuration); }
    // Unlike create, hands its reference to the caller. The recorded times are not carried over.
    CCObject* copyWithZone(CCZone*) override
    {
        Recorder* r = new Recorder();
        r->initWithDuration(m_fDuration);
        return r;
    }
    std::vector<float> times;
};

// One row of the curve table: updating the ease at t must give its inner action the time expected.
struct CurveCase
{
    const char* name;
    // Builds the ease around the recorder it is given. The table is made before any test runs, so
    // it holds functions and each test makes its own action.
    std::function<CCActionEase*(CCActionInterval*)> make;
    float t;
    float expected;
    float tolerance; // 0: exactly
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CurveCase. Failures then show the row's name instead of its raw bytes.
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class Curves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curves, HandTheInnerActionTheEasedTime)
{
    const CurveCase& c = GetParam();
    Recorder* inner = Recorder::create();
    CCActionEase* ease = c.make(inner);
    CCNode* node = new CCNode();
    ease->startWithTarget(node);
    ease->update(c.t);
    // Exactly one entry means that starting the ease sent no update of its own. As a fatal check
    // it also guards the times[0] below.
    ASSERT_EQ(1u, inner->times.size());
    // A tolerance of 0 asks for the identical float, which pins end values such as 0.999f that a
    // near comparison could blur.
    if (c.tolerance == 0) {
        EXPECT_EQ(c.expected, inner->times[0]);
    } else {
        EXPECT_NEAR(c.expected, inner->times[0], c.tolerance);
    }
    node->release();
}

// The rows name the lambda's parameter a, so renaming it here breaks them. The commas in a row sit
// inside the parentheses of create, so the macro still sees one argument. The explicit return type
// lets each ease class convert to the base pointer.
#define EASE(expr) [](CCActionInterval* a) -> CCActionEase* { return expr; }

INSTANTIATE_TEST_SUITE_P(Ease, Curves, ::testing::Values(
    CurveCase{"plain", EASE(CCActionEase::create(a)), 0.3f, 0.3f, 0},
    CurveCase{"rateOneInIsLinear", EASE(CCEaseIn::create(a, 1)), 0.3f, 0.3f, 0},
    CurveCase{"rateOneOutIsLinear", EASE(CCEaseOut::create(a, 1)), 0.3f, 0.3f, 0},
    CurveCase{"rateOneInOutIsLinear", EASE(CCEaseInOut::create(a, 1)), 0.3f, 0.3f, 1e-7f},
    CurveCase{"easeInSquares", EASE(CCEaseIn::create(a, 2)), 0.5f, 0.25f, 0},
    CurveCase{"easeOutRoots", EASE(CCEaseOut::create(a, 2)), 0.25f, 0.5f, 0},
    CurveCase{"inOutMiddle", EASE(CCEaseInOut::create(a, 3)), 0.5f, 0.5f, 0},
    CurveCase{"inOutStart", EASE(CCEaseInOut::create(a, 3)), 0, 0, 0},
    CurveCase{"inOutEnd", EASE(CCEaseInOut::create(a, 3)), 1, 1, 0},
    // Rate 0: t^0 is 1 from the start; the out curve's infinite exponent
    // gives 0 until the end.
    CurveCase{"easeInRateZero", EASE(CCEaseIn::create(a, 0)), 0, 1, 0},
    CurveCase{"easeOutRateZero", EASE(CCEaseOut::create(a, 0)), 0.9f, 0, 0},
    CurveCase{"easeOutRateZeroEnd", EASE(CCEaseOut::create(a, 0)), 1, 1, 0},
    // Ends a hair short, as the scripts expect.
    CurveCase{"exponentialInEnd", EASE(CCEaseExponentialIn::create(a)), 1, 0.999f, 0},
    CurveCase{"exponentialInStart", EASE(CCEaseExponentialIn::create(a)), 0, 0, 0},
    CurveCase{"exponentialOutStart", EASE(CCEaseExponentialOut::create(a)), 0, 0, 0},
    CurveCase{"exponentialOutEnd", EASE(CCEaseExponentialOut::create(a)), 1, 1, 0},
    CurveCase{"exponentialInOutStart", EASE(CCEaseExponentialInOut::create(a)), 0, 0.00048828125f, 0},
    CurveCase{"exponentialInOutEnd", EASE(CCEaseExponentialInOut::create(a)), 1, 0.99951171875f, 0},
    CurveCase{"exponentialInOutMiddle", EASE(CCEaseExponentialInOut::create(a)), 0.5f, 0.5f, 0},
    CurveCase{"sineIn", EASE(CCEaseSineIn::create(a)), 1, 1, 1e-6f},
    CurveCase{"sineOut", EASE(CCEaseSineOut::create(a)), 0.5f, 0.70710677f, 1e-6f},
    CurveCase{"sineInOutMiddle", EASE(CCEaseSineInOut::create(a)), 0.5f, 0.5f, 0},
    CurveCase{"backInDips", EASE(CCEaseBackIn::create(a)), 0.42f, -0.1f, 1e-3f},
    CurveCase{"backOutRises", EASE(CCEaseBackOut::create(a)), 0.58f, 1.1f, 1e-3f},
    CurveCase{"backInOutMiddle", EASE(CCEaseBackInOut::create(a)), 0.5f, 0.5f, 0},
    CurveCase{"backInOutEnd", EASE(CCEaseBackInOut::create(a)), 1, 1, 0},
    CurveCase{"bounceOutStart", EASE(CCEaseBounceOut::create(a)), 0, 0, 0},
    CurveCase{"bounceOutEnd", EASE(CCEaseBounceOut::create(a)), 1, 1, 0},
    CurveCase{"bounceInStart", EASE(CCEaseBounceIn::create(a)), 0, 0, 0},
    CurveCase{"bounceInEnd", EASE(CCEaseBounceIn::create(a)), 1, 1, 0},
    CurveCase{"bounceInOutMiddle", EASE(CCEaseBounceInOut::create(a)), 0.5f, 0.5f, 0},
    CurveCase{"bounceOutFirstParabola", EASE(CCEaseBounceOut::create(a)), 0.2f, 7.5625f * 0.04f, 1e-6f},
    CurveCase{"elasticInEnds", EASE(CCEaseElasticIn::create(a)), 1, 1, 0},
    CurveCase{"elasticOutStart", EASE(CCEaseElasticOut::create(a)), 0, 0, 0},
    CurveCase{"elasticInOutMiddle", EASE(CCEaseElasticInOut::create(a)), 0.5f, 0.5f, 1e-6f},
    // Inside the curves, from their formulas: a wrong sign, phase or period
    // moves these. Elastic: s = P / 4; In: -2^(10u) sin(2pi(u - s) / P) with
    // u = t - 1; Out: 2^(-10t) sin(2pi(t - s) / P) + 1; InOut halves the two
    // around u = 2t - 1, a period of 0 standing for 0.45.
    CurveCase{"elasticInEarly", EASE(CCEaseElasticIn::create(a, 0.3f)), 0.3f, -0.00390625f, 1e-6f},
    CurveCase{"elasticInLate", EASE(CCEaseElasticIn::create(a, 0.3f)), 0.8f, -0.125f, 1e-5f},
    CurveCase{"elasticInPeriod", EASE(CCEaseElasticIn::create(a, 0.45f)), 0.8f, -0.23492316f, 1e-5f},
    CurveCase{"elasticOutEarly", EASE(CCEaseElasticOut::create(a, 0.3f)), 0.2f, 1.125f, 1e-5f},
    CurveCase{"elasticOutLate", EASE(CCEaseElasticOut::create(a, 0.3f)), 0.7f, 1.00390625f, 1e-6f},
    CurveCase{"elasticOutPeriod", EASE(CCEaseElasticOut::create(a, 0.45f)), 0.2f, 1.2349232f, 1e-5f},
    CurveCase{"elasticInOutFirstHalf", EASE(CCEaseElasticInOut::create(a, 0.3f)), 0.3f, -0.015625f, 1e-5f},
    CurveCase{"elasticInOutSecondHalf", EASE(CCEaseElasticInOut::create(a, 0.3f)), 0.7f, 1.015625f, 1e-5f},
    CurveCase{"elasticInOutPeriodZero", EASE(CCEaseElasticInOut::create(a, 0)), 0.4f, -0.11746158f, 1e-5f},
    CurveCase{"elasticInOutPeriod", EASE(CCEaseElasticInOut::create(a, 0.6f)), 0.65f, 1.0625f, 1e-5f},
    // Bounce: one parabola of factor 7.5625 per stretch, breaks at 1/2.75,
    // 2/2.75 and 2.5/2.75.
    CurveCase{"bounceOutSecondParabola", EASE(CCEaseBounceOut::create(a)), 0.5f, 0.765625f, 1e-6f},
    CurveCase{"bounceOutThirdParabola", EASE(CCEaseBounceOut::create(a)), 0.8f, 0.94f, 1e-6f},
    CurveCase{"bounceOutFourthParabola", EASE(CCEaseBounceOut::create(a)), 0.95f, 0.98453125f, 1e-6f},
    CurveCase{"bounceInEarly", EASE(CCEaseBounceIn::create(a)), 0.3f, 0.069375f, 1e-6f},
    CurveCase{"bounceInLate", EASE(CCEaseBounceIn::create(a)), 0.9f, 0.924375f, 1e-6f},
    CurveCase{"bounceInOutFirstHalf", EASE(CCEaseBounceInOut::create(a)), 0.3f, 0.045f, 1e-6f},
    CurveCase{"bounceInOutSecondHalf", EASE(CCEaseBounceInOut::create(a)), 0.8f, 0.88625f, 1e-6f},
    // The bases run their inner action linearly.
    CurveCase{"bareBounce", EASE(CCEaseBounce::create(a)), 0.3f, 0.3f, 0},
    CurveCase{"bareElastic", EASE(CCEaseElastic::create(a)), 0.3f, 0.3f, 0}
), [](const ::testing::TestParamInfo<CurveCase>& i) { return std::string(i.param.name); });

// The period divides inside the sine's argument, so using a 0 as it stands would give infinity or
// NaN. The three times lie inside the curve, where the formula applies.
TEST(Ease, ElasticWithPeriodZeroStaysFinite)
{
    CCNode* node = new CCNode();
    // The casts give both list elements one type, which a braced list in a range-for needs.
    for (CCActionEase* ease : {(CCActionEase*)CCEaseElasticIn::create(Recorder::create(), 0),
                               (CCActionEase*)CCEaseElasticOut::create(Recorder::create(), 0)}) {
        // The recorder was created inline, so it is fetched back from the ease. The cast holds
        // because both eases wrap a Recorder.
        Recorder* inner = (Recorder*)ease->getInnerAction();
        ease->startWithTarget(node);
        for (float t : {0.1f, 0.5f, 0.9f}) ease->update(t);
        for (float v : inner->times) EXPECT_TRUE(std::isfinite(v));
    }
    node->release();
}

// The replacement for a period of 0 is written into the action during an update, so getPeriod
// depends on which updates have run. Times 0 and 1 leave it at 0, and the first time in between
// stores 0.45.
TEST(Ease, ElasticInOutStoresItsReplacementPeriod)
{
    CCNode* node = new CCNode();
    CCEaseElasticInOut* ends = CCEaseElasticInOut::create(Recorder::create(), 0);
    ends->startWithTarget(node);
    ends->update(0);
    ends->update(1);
    EXPECT_EQ(0.0f, ends->getPeriod()) << "the ends do not reach the replacement";
    ends->update(0.3f);
    // Compared exactly, so the value is written as the product 0.3f * 1.5f, because a literal
    // 0.45f could round differently.
    EXPECT_EQ(0.3f * 1.5f, ends->getPeriod());
    // Copied after the update on purpose: the copy takes the stored replacement, not the 0 given
    // at creation.
    CCEaseElasticInOut* copy = (CCEaseElasticInOut*)ends->copy();
    EXPECT_EQ(0.3f * 1.5f, copy->getPeriod());
    copy->release();
    node->release();
}

// A one-sided rate ease keeps its class and inverts the rate, so 3 becomes 1/3 and 4 becomes 0.25.
// An in-out keeps class and rate. The elastic, exponential, sine and bounce one-sided curves turn
// into their opposite, elastic with its period. A wrong class makes the dynamic_cast null.
TEST(Ease, ReversesKeepOrSwapTheirClass)
{
    CCEaseIn* in = CCEaseIn::create(Recorder::create(), 3);
    CCEaseIn* rin = dynamic_cast<CCEaseIn*>(in->reverse());
    ASSERT_NE(nullptr, rin);
    EXPECT_FLOAT_EQ(1.0f / 3, rin->getRate());
    // The inner action is reversed as well, not shared: Recorder::reverse returns a new object.
    EXPECT_NE(in->getInnerAction(), rin->getInnerAction());
    CCEaseInOut* io = dynamic_cast<CCEaseInOut*>(CCEaseInOut::create(Recorder::create(), 2)->reverse());
    ASSERT_NE(nullptr, io);
    EXPECT_EQ(2.0f, io->getRate());
    CCEaseElasticOut* eo = dynamic_cast<CCEaseElasticOut*>(CCEaseElasticIn::create(Recorder::create(), 0.5f)->reverse());
    ASSERT_NE(nullptr, eo);
    EXPECT_EQ(0.5f, eo->getPeriod());
    EXPECT_NE(nullptr, dynamic_cast<CCEaseExponentialOut*>(CCEaseExponentialIn::create(Recorder::create())->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCEaseSineIn*>(CCEaseSineOut::create(Recorder::create())->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCEaseBounceOut*>(CCEaseBounceIn::create(Recorder::create())->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCEaseBackInOut*>(CCEaseBackInOut::create(Recorder::create())->reverse()));
    EXPECT_NE(nullptr, dynamic_cast<CCEaseBounce*>(CCEaseBounce::create(Recorder::create())->reverse()));
    CCEaseRateAction* rr = dynamic_cast<CCEaseRateAction*>(CCEaseRateAction::create(Recorder::create(), 4)->reverse());
    ASSERT_NE(nullptr, rr);
    EXPECT_EQ(0.25f, rr->getRate());
}

// Both copies keep the duration, and the ease-in copy its rate, but only the plain ease carries
// the tag 7 over. The ease-in copy reports -1, so code that looks up actions by tag will not find
// it under 7.
TEST(Ease, OnlyThePlainEaseKeepsItsTagWhenCopied)
{
    CCActionEase* plain = CCActionEase::create(Recorder::create(2));
    plain->setTag(7);
    CCActionEase* plainCopy = (CCActionEase*)plain->copy();
    EXPECT_EQ(7, plainCopy->getTag());
    EXPECT_EQ(2.0f, plainCopy->getDuration());
    plainCopy->release();

    CCEaseIn* in = CCEaseIn::create(Recorder::create(2), 3);
    in->setTag(7);
    CCEaseIn* inCopy = (CCEaseIn*)in->copy();
    EXPECT_EQ(-1, inCopy->getTag());
    EXPECT_EQ(3.0f, inCopy->getRate());
    EXPECT_EQ(2.0f, inCopy->getDuration());
    EXPECT_NE(in->getInnerAction(), inCopy->getInnerAction());
    inCopy->release();
}

TEST(Ease, DrivesAnInnerCompositeOnlyThroughUpdates)
{
    // Locals are destroyed in reverse order, so the log outlives the pool. The probes hold a
    // pointer to it.
    std::vector<std::string> log;
    ScopedAutoreleasePool pool; // the probes log into the local above
    // The NULL ends the variable argument list and must stay last.
    CCFiniteTimeAction* seq = CCSequence::create(ProbeAction::create("a", 1, &log), ProbeAction::create("b", 1, &log), NULL);
    CCEaseIn* ease = CCEaseIn::create((CCActionInterval*)seq, 2);
    CCNode* node = new CCNode();
    ease->startWithTarget(node);
    // The two probes of 1 second make a duration of 2. The step of 0 adds no time, the next
    // reaches t = 0.5, eased to 0.25, and the last reaches t = 1, eased to 1, so the sequence ends
    // with b at 1.
    ease->step(0);
    ease->step(1);
    ease->step(1);
    EXPECT_TRUE(ease->isDone());
    // The ease calls update on the sequence and not step, so the sequence's own clock stays at 0.
    // Code must not read progress from an eased action's elapsed time.
    EXPECT_EQ(0.0f, ((CCActionInterval*)seq)->getElapsed()) << "never stepped";
    EXPECT_EQ("b.update 1", log.back());
    node->release();
}

// The ease takes 2 from its inner action when created; setting the inner one to 5 afterwards does
// not reach it.
TEST(Ease, DurationIsReadOnceAtInit)
{
    Recorder* inner = Recorder::create(2);
    CCEaseSineIn* ease = CCEaseSineIn::create(inner);
    inner->setDuration(5);
    EXPECT_EQ(2.0f, ease->getDuration());
}

TEST(EaseDeathTest, NamedPreconditions)
{
    // The threadsafe style runs the test binary again for each death check instead of only
    // forking, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the assertion's text, where GCC and Clang spell an expanded
    // NULL as __null.
    EXPECT_DEATH(CCActionEase::create(NULL), "pAction != __null");
    EXPECT_DEATH(CCEaseElastic::create(Recorder::create())->reverse(), "0");
}

} // namespace
