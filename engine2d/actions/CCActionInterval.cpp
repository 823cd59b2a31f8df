/*
 * Implements the actions that run over a span of time. step() turns elapsed seconds into a
 * progress from 0 to 1 and hands it to the virtual update(), which changes the target; many
 * classes capture the target's state in startWithTarget(), so an action must be started before it
 * is updated. Composite actions retain their children, start and stop them, and drive them through
 * update() with a progress of their own; the endless repeat steps its child instead. Transforms
 * and colours are computed from start value and progress rather than from the previous frame, so
 * uneven frames add no drift.
 */
#include "CCActionInterval.h"
#include "CCObjectHold.h"

#include "CCActionCopy.h"
#include "CCActionInstant.h"
#include "CCAnimation.h"
#include "CCArray.h"
#include "CCCreate.h"
#include "CCNode.h"
#include "CCPointExtension.h"
#include "CCProtocols.h"
#include "CCSprite.h"
#include "CCSpriteFrame.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

NS_CC_BEGIN

CCActionInterval* CCActionInterval::create(float d)
{
    CCActionInterval* pAction = new CCActionInterval();
    pAction->initWithDuration(d);
    pAction->autorelease();
    return pAction;
}

// Also resets the clock, so an action that is initialised again begins anew at its next step.
bool CCActionInterval::initWithDuration(float d)
{
    m_fDuration = d;
    // Keeps the progress ratio finite: a zero duration would divide by zero.
    if (m_fDuration == 0) {
        m_fDuration = FLT_EPSILON;
    }
    m_elapsed = 0;
    m_bFirstTick = true;
    return true;
}

bool CCActionInterval::isDone(void)
{
    return m_elapsed >= m_fDuration;
}

// Only the duration is passed on, so a copy made halfway through a run does not take over the
// elapsed time.
CCObject* CCActionInterval::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCFiniteTimeAction>(this, pZone, &CCActionInterval::initWithDuration, m_fDuration);
}

// The first step after a start ignores dt and reports progress 0, so the time before the action
// was started does not count. With a duration of 2 and steps of 0.5, update() receives 0, 0.25,
// 0.5 and so on. The ratio is clamped, so a long last frame still delivers exactly 1.
void CCActionInterval::step(float dt)
{
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_elapsed = 0;
    } else {
        m_elapsed += dt;
    }

    float ratio = m_elapsed / std::max(FLT_EPSILON, m_fDuration);
    float t;
    // A NaN ratio compares false with everything and would reach update() through the last branch;
    // it is treated as the end instead.
    if (ratio >= 1.0f || std::isnan(ratio)) {
        t = 1.0f;
    } else if (ratio <= 0.0f) {
        t = 0.0f;
    } else {
        t = ratio;
    }
    this->update(t);
}

void CCActionInterval::startWithTarget(CCNode* pTarget)
{
    CCFiniteTimeAction::startWithTarget(pTarget);
    m_elapsed = 0.0f;
    m_bFirstTick = true;
}

// Classes that can run backwards override this. One that does not ends here, and a caller that
// builds a composite from the result would pass on a NULL child.
CCActionInterval* CCActionInterval::reverse(void)
{
    CCAssert(false, "CCIntervalAction: reverse not implemented.");
    return NULL;
}

// Classes that have an amplitude override this pair of accessors; calling either on another
// interval action is a programming error.
void CCActionInterval::setAmplitudeRate(float amp)
{
    CC_UNUSED_PARAM(amp);
    CCAssert(0, "");
}

float CCActionInterval::getAmplitudeRate(void)
{
    CCAssert(0, "");
    return 0;
}

// ================================================================ composition

namespace {

// Sequences and spawns of more than two actions are nested pairs built from
// the left, ((a, b), c), ..., but for long arrays (below).

// The list ends at its first NULL; a NULL first action gives NULL.
template <typename Pair>
CCFiniteTimeAction* foldList(CCFiniteTimeAction* pAction1, va_list args)
{
    // A list with a single action returns that action itself and not a pair, which is why the
    // variadic creators return the general action type. The caller has to end the list with NULL,
    // since the loop has no other way to find its end.
    CCFiniteTimeAction* pPrev = pAction1;
    if (!pPrev) {
        return NULL;
    }
    for (;;) {
        CCFiniteTimeAction* pNow = va_arg(args, CCFiniteTimeAction*);
        if (!pNow) {
            break;
        }
        pPrev = Pair::createWithTwoActions(pPrev, pNow);
    }
    return pPrev;
}

// A list of more than kLongestLeftFold actions is paired up level by level
// instead: neighbours first, then neighbouring pairs, and so on. The actions
// keep their order and the nesting grows with the logarithm of the length,
// so a list of any length runs without its calls nesting one level per
// action (and with less rounding in its progress than a long chain has).
const unsigned int kLongestLeftFold = 64;

// Folds items (actions, or what is measured of them) in the shape above;
// pair(a, b) makes one item of two.
template <typename Item, typename PairOf>
Item foldItems(std::vector<Item>& items, PairOf pair)
{
    // items must not be empty, because the first element is read unconditionally; foldArray
    // asserts this and measureArray tests it before calling.
    if (items.size() <= kLongestLeftFold) {
        Item prev = items[0];
        for (size_t i = 1; i < items.size(); ++i) {
            prev = pair(prev, items[i]);
        }
        return prev;
    }
    // Each pass halves the list in place. Writing to out is harmless because it never runs ahead
    // of i, the pair being read. For 65 items the passes leave 33, 17, 9, 5, 3, 2 and 1, so the
    // nesting is 7 pairs deep, where a left fold of 64 items is already 63 deep.
    while (items.size() > 1) {
        size_t out = 0;
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            items[out++] = pair(items[i], items[i + 1]);
        }
        if (items.size() % 2) {
            // An odd item at the end moves up a level unpaired and stays last, which preserves the
            // order of the actions.
            items[out++] = items.back();
        }
        items.resize(out);
    }
    return items[0];
}

template <typename Pair>
CCFiniteTimeAction* foldArray(CCArray* arrayOfActions)
{
    CCAssert(arrayOfActions && arrayOfActions->count() > 0, "index < data->num");
    std::vector<CCFiniteTimeAction*> actions;
    actions.reserve(arrayOfActions->count());
    for (unsigned int i = 0; i < arrayOfActions->count(); ++i) {
        // The vector holds plain pointers without retaining them; the array keeps the actions
        // alive while the pairs are built.
        actions.push_back((CCFiniteTimeAction*)arrayOfActions->objectAtIndex(i));
    }
    // Each pair is autoreleased and held by the next pair up.
    return foldItems(actions, [](CCFiniteTimeAction* a, CCFiniteTimeAction* b) -> CCFiniteTimeAction* {
        return Pair::createWithTwoActions(a, b);
    });
}

// What the nesting of a pair would be, without building it: the pairs'
// durations as their init computes them (a zero duration is stored as
// FLT_EPSILON), and for a spawn the delay that lengthens the shorter action.
struct Measure
{
    unsigned int depth, size;
    float duration;
};

unsigned int addSizes(unsigned int a, unsigned int b)
{
    // Compares against the room left before adding, because the unsigned sum itself would wrap
    // around to a small number. A total too large to represent stays at UINT_MAX.
    return a > UINT_MAX - b ? UINT_MAX : a + b;
}

Measure measureSequence(const Measure& a, const Measure& b)
{
    // Must follow the arithmetic of CCSequence::initWithTwoActions and
    // CCActionInterval::initWithDuration, since the duration of an inner pair feeds into the
    // measure of the pair around it.
    const float d = a.duration + b.duration;
    return {1 + std::max(a.depth, b.depth), addSizes(a.size, b.size), d == 0 ? FLT_EPSILON : d};
}

Measure measureSpawn(const Measure& a, const Measure& b)
{
    // Mirrors CCSpawn::initWithTwoActions, where the shorter action is wrapped in a sequence with
    // a delay. The wrapping adds one level on that side and one delay to the size. Two items of
    // depth 1 and size 1 lasting 3 and 1 give depth 3, size 3 and duration 3; with equal durations
    // they give depth 2 and size 2.
    const float d = a.duration > b.duration ? a.duration : b.duration;
    // A sequence of the shorter action and a delay.
    const bool lengthenA = a.duration < b.duration, lengthenB = a.duration > b.duration;
    const unsigned int depthA = a.depth + (lengthenA ? 1 : 0), depthB = b.depth + (lengthenB ? 1 : 0);
    const unsigned int size = addSizes(addSizes(a.size, b.size), lengthenA || lengthenB ? 1 : 0);
    return {1 + std::max(depthA, depthB), size, d == 0 ? FLT_EPSILON : d};
}

template <typename Combine>
void measureArray(CCArray* arrayOfActions, Combine combine, unsigned int* pDepth, unsigned int* pSize)
{
    // Goes through the same foldItems as foldArray, so the measured shape is the shape that would
    // be built, including the switch to pairing by level for long lists. Elements that are no
    // finite time actions are left out, and a NULL or empty array measures 0 and 0.
    std::vector<Measure> items;
    for (unsigned int i = 0; arrayOfActions && i < arrayOfActions->count(); ++i) {
        CCFiniteTimeAction* a = dynamic_cast<CCFiniteTimeAction*>(arrayOfActions->objectAtIndex(i));
        if (a) {
            items.push_back({a->getNestDepth(), a->getNestSize(), a->getDuration()});
        }
    }
    Measure m = items.empty() ? Measure{0, 0, 0} : foldItems(items, combine);
    *pDepth = m.depth;
    *pSize = m.size;
}

} // namespace

// ---- CCSequence

CCSequence::~CCSequence(void)
{
    CC_SAFE_RELEASE(m_pActions[0]);
    CC_SAFE_RELEASE(m_pActions[1]);
}

CCSequence* CCSequence::createWithTwoActions(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo)
{
    CCSequence* pSequence = new CCSequence();
    pSequence->initWithTwoActions(pActionOne, pActionTwo);
    pSequence->autorelease();
    return pSequence;
}

CCFiniteTimeAction* CCSequence::create(CCFiniteTimeAction* pAction1, ...)
{
    va_list params;
    va_start(params, pAction1);
    CCFiniteTimeAction* pRet = createWithVariableList(pAction1, params);
    va_end(params);
    return pRet;
}

CCFiniteTimeAction* CCSequence::createWithVariableList(CCFiniteTimeAction* pAction1, va_list args)
{
    return foldList<CCSequence>(pAction1, args);
}

CCFiniteTimeAction* CCSequence::create(CCArray* arrayOfActions)
{
    return foldArray<CCSequence>(arrayOfActions);
}

void CCSequence::measure(CCArray* arrayOfActions, unsigned int* pDepth, unsigned int* pSize)
{
    measureArray(arrayOfActions, measureSequence, pDepth, pSize);
}

void CCSequence::measure(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo, unsigned int* pDepth,
                         unsigned int* pSize)
{
    Measure m = measureSequence({pActionOne->getNestDepth(), pActionOne->getNestSize(), pActionOne->getDuration()},
                                {pActionTwo->getNestDepth(), pActionTwo->getNestSize(), pActionTwo->getDuration()});
    *pDepth = m.depth;
    *pSize = m.size;
}

bool CCSequence::initWithTwoActions(CCFiniteTimeAction* pActionOne, CCFiniteTimeAction* pActionTwo)
{
    CCAssert(pActionOne != NULL, "pActionOne != __null");
    CCAssert(pActionTwo != NULL, "pActionTwo != __null");

    // The sum is stored through the base init, so two children without duration still give a
    // sequence with a duration above zero, which startWithTarget() divides by.
    float d = pActionOne->getDuration() + pActionTwo->getDuration();
    CCActionInterval::initWithDuration(d);

    nestAround(pActionOne, pActionTwo);
    // The new children are retained before the old ones are released, so passing a child that the
    // sequence already holds does not destroy it in between.
    pActionOne->retain();
    pActionTwo->retain();
    CC_SAFE_RELEASE(m_pActions[0]);
    CC_SAFE_RELEASE(m_pActions[1]);
    m_pActions[0] = pActionOne;
    m_pActions[1] = pActionTwo;
    return true;
}

CCObject* CCSequence::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCSequence* pCopy = ccActionCopyTarget<CCSequence>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    // The children are copied and not shared, because each keeps its own target and progress while
    // it runs. initWithTwoActions retains the copies, and the autorelease drops the reference that
    // copy() gave.
    pCopy->initWithTwoActions((CCFiniteTimeAction*)(m_pActions[0]->copy()->autorelease()),
                              (CCFiniteTimeAction*)(m_pActions[1]->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCSequence::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    // The share of the progress that belongs to the first child: children of 1 and 3 seconds give
    // 0.25. A first child without duration gives 0, a second without duration gives 1. m_last is
    // the index of the child that is running, or -1 while none has been started.
    m_split = m_pActions[0]->getDuration() / m_fDuration;
    m_last = -1;
}

void CCSequence::stop(void)
{
    // A sequence stopped before its first update has started no child, so there is none to stop.
    if (m_last != -1) {
        m_pActions[m_last]->stop();
    }
    CCActionInterval::stop();
}

// Picks the child that the progress falls on and stretches its share to 0..1. With a split of
// 0.25, a progress of 0.125 gives the first child 0.5, and 0.625 gives the second child 0.5. The
// first child is brought to its end and stopped before the second is started, so the second
// captures its start values from the finished state.
void CCSequence::update(float t)
{
    int found = 0;
    float new_t = 0.0f;

    if (t < m_split) {
        found = 0;
        new_t = (m_split != 0) ? t / m_split : 1;
    } else {
        found = 1;
        // With a split of 1 the second child has no share of its own; it is reached at progress 1
        // and gets its final value, where the division would be by zero.
        new_t = (m_split == 1) ? 1 : (t - m_split) / (1 - m_split);
    }

    if (found == 1) {
        if (m_last == -1) {
            // The first action was skipped (instant, or a frame past the
            // split): run it through in one go.
            m_pActions[0]->startWithTarget(m_pTarget);
            m_pActions[0]->update(1.0f);
            m_pActions[0]->stop();
        } else if (m_last == 0) {
            m_pActions[0]->update(1.0f);
            m_pActions[0]->stop();
        }
    }

    // Keeps a child that has finished from being updated again. This matters for an instant child,
    // which would otherwise repeat its work on each remaining frame.
    if (found == m_last && m_pActions[found]->isDone()) {
        return;
    }
    if (found != m_last) {
        m_pActions[found]->startWithTarget(m_pTarget);
    }
    m_pActions[found]->update(new_t);
    m_last = found;
}

// The children swap places and are reversed one by one: the reverse of a then b is b backwards,
// then a backwards. Both children must support reverse().
CCActionInterval* CCSequence::reverse(void)
{
    return CCSequence::createWithTwoActions(m_pActions[1]->reverse(), m_pActions[0]->reverse());
}

// ---- CCRepeat

CCRepeat::~CCRepeat(void)
{
    CC_SAFE_RELEASE(m_pInnerAction);
}

CCRepeat* CCRepeat::create(CCFiniteTimeAction* pAction, unsigned int times)
{
    CCRepeat* pRepeat = new CCRepeat();
    pRepeat->initWithAction(pAction, times);
    pRepeat->autorelease();
    return pRepeat;
}

bool CCRepeat::initWithAction(CCFiniteTimeAction* pAction, unsigned int times)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    CCAssert(pAction != NULL, "pAction != __null");
    // The duration covers all repetitions: an action of 2 seconds run 3 times lasts 6. The full
    // count is used here, before an instant action has one taken off.
    float d = pAction->getDuration() * times;
    if (!CCActionInterval::initWithDuration(d)) {
        return false;
    }
    m_uTimes = times;
    // Keeps the count as it was asked for. Copies and reverses pass through this method again, so
    // handing them m_uTimes would take one more off an instant action each time.
    m_uGivenTimes = times;
    setInnerAction(pAction);
    nestAround(m_pInnerAction);

    m_bActionInstant = dynamic_cast<CCActionInstant*>(pAction) ? true : false;
    // An instant action runs one time less than asked; a count of 0 stays 0
    // (it would otherwise wrap to four billion calls in one frame).
    if (m_bActionInstant && m_uTimes > 0) {
        m_uTimes -= 1;
    }
    m_uTotal = 0;
    return true;
}

void CCRepeat::setInnerAction(CCFiniteTimeAction* pAction)
{
    if (m_pInnerAction != pAction) {
        // Measured first: the old action may hold this one's last reference.
        nestAround(pAction);
        ccSetRetained(m_pInnerAction, pAction);
    }
}

// Uses the given count and a copy of the inner action, so the new repeat starts with its own
// counters.
CCObject* CCRepeat::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCRepeat* pCopy = ccActionCopyTarget<CCRepeat>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithAction((CCFiniteTimeAction*)(m_pInnerAction->copy()->autorelease()), m_uGivenTimes);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCRepeat::startWithTarget(CCNode* pTarget)
{
    m_uTotal = 0;
    // The progress at which the current repetition ends. For an inner action of 1 second run 4
    // times it starts at 0.25, and update() moves it on by the same amount for each repetition
    // completed.
    m_fNextDt = m_pInnerAction->getDuration() / m_fDuration;
    CCActionInterval::startWithTarget(pTarget);
    m_pInnerAction->startWithTarget(pTarget);
}

void CCRepeat::stop(void)
{
    m_pInnerAction->stop();
    CCActionInterval::stop();
}

// Before the deadline in m_fNextDt the inner action gets the fraction of the current repetition:
// with 3 repetitions, a progress of 0.2 is 0.6 of the first one. Past the deadline, repetitions
// are closed and counted in m_uTotal, which isDone() compares with m_uTimes.
void CCRepeat::update(float dt)
{
    const float slice = m_pInnerAction->getDuration() / m_fDuration;
    // At the end (dt 1) the running deadline may have summed to a hair
    // above 1; the end is then counted below instead of waiting for a
    // progress that never comes.
    if (dt < 1.0f && m_fNextDt > dt) {
        m_pInnerAction->update(fmodf(dt * m_uTimes, 1.0f));
        return;
    }
    // One long frame can cover several repetitions, so each is finished, stopped and started again
    // in turn. The restart lets the inner action capture its start values anew, which makes
    // relative actions add up: a move by 10 run 3 times ends 30 away. The count check bounds the
    // loop when the inner action has no duration and the deadline does not advance.
    while (m_fNextDt < dt && m_uTotal < m_uTimes) {
        m_pInnerAction->update(1.0f);
        m_uTotal++;
        m_pInnerAction->stop();
        m_pInnerAction->startWithTarget(m_pTarget);
        m_fNextDt += slice;
    }

    // The last repetition ends exactly at progress 1, where the strict comparison in the loop may
    // leave it uncounted. Without this the action would not report itself done.
    if (dt >= 1.0f && m_uTotal < m_uTimes) {
        m_uTotal++;
    }

    // An instant action has no partial progress to show; its runs have all taken place in the loop
    // above.
    if (m_bActionInstant) {
        return;
    }
    if (m_uTotal == m_uTimes) {
        m_pInnerAction->update(1.0f);
        m_pInnerAction->stop();
    } else {
        // The offset from the start of the current repetition, in the
        // repeat's own progress scale.
        m_pInnerAction->update(dt - (m_fNextDt - slice));
    }
}

bool CCRepeat::isDone(void)
{
    return m_uTotal == m_uTimes;
}

// Reverses the single repetition and repeats that as often as was asked, which gives the same
// order as playing the whole run backwards.
CCActionInterval* CCRepeat::reverse(void)
{
    return CCRepeat::create(m_pInnerAction->reverse(), m_uGivenTimes);
}

// ---- CCRepeatForever

CCRepeatForever::~CCRepeatForever(void)
{
    CC_SAFE_RELEASE(m_pInnerAction);
}

CCRepeatForever* CCRepeatForever::create(CCActionInterval* pAction)
{
    return ccCreateWith<CCRepeatForever>(&CCRepeatForever::initWithAction, pAction);
}

// No duration is set here, because step() and isDone() of this class work without one: the time is
// kept by the inner action.
bool CCRepeatForever::initWithAction(CCActionInterval* pAction)
{
    CCAssert(pAction != NULL, "pAction != __null");
    setInnerAction(pAction);
    return true;
}

void CCRepeatForever::setInnerAction(CCActionInterval* pAction)
{
    if (m_pInnerAction != pAction) {
        // Measured first: the old action may hold this one's last reference.
        nestAround(pAction);
        ccSetRetained(m_pInnerAction, pAction);
    }
}

CCObject* CCRepeatForever::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCRepeatForever* pCopy = ccActionCopyTarget<CCRepeatForever>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithAction((CCActionInterval*)(m_pInnerAction->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCRepeatForever::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_pInnerAction->startWithTarget(pTarget);
}

void CCRepeatForever::stop(void)
{
    // Removed early, the running cycle is stopped too, so an inner action
    // that restores its node when stopped does so.
    m_pInnerAction->stop();
    CCActionInterval::stop();
}

// Steps the inner action directly, so that one keeps its own clock. Time past the end of a cycle
// is carried into the next: with a duration of 1 and 1.02 elapsed, 0.02 goes into the new cycle.
// Without that, each cycle would lose part of a frame and the loop would slowly fall behind.
void CCRepeatForever::step(float dt)
{
    m_pInnerAction->step(dt);
    if (m_pInnerAction->isDone()) {
        float diff = m_pInnerAction->getElapsed() - m_pInnerAction->getDuration();
        m_pInnerAction->startWithTarget(m_pTarget);
        // The first tick of the new cycle, then the overshoot of the last.
        m_pInnerAction->step(0.0f);
        m_pInnerAction->step(diff);
    }
}

// The action has no end of its own and runs until it is stopped from outside, so it does not work
// as a child that a sequence has to get past.
bool CCRepeatForever::isDone(void)
{
    return false;
}

CCActionInterval* CCRepeatForever::reverse(void)
{
    return CCRepeatForever::create(m_pInnerAction->reverse());
}

// ---- CCSpawn

CCSpawn::~CCSpawn(void)
{
    CC_SAFE_RELEASE(m_pOne);
    CC_SAFE_RELEASE(m_pTwo);
}

CCSpawn* CCSpawn::createWithTwoActions(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2)
{
    CCSpawn* pSpawn = new CCSpawn();
    pSpawn->initWithTwoActions(pAction1, pAction2);
    pSpawn->autorelease();
    return pSpawn;
}

CCFiniteTimeAction* CCSpawn::create(CCFiniteTimeAction* pAction1, ...)
{
    va_list params;
    va_start(params, pAction1);
    CCFiniteTimeAction* pRet = createWithVariableList(pAction1, params);
    va_end(params);
    return pRet;
}

CCFiniteTimeAction* CCSpawn::createWithVariableList(CCFiniteTimeAction* pAction1, va_list args)
{
    return foldList<CCSpawn>(pAction1, args);
}

CCFiniteTimeAction* CCSpawn::create(CCArray* arrayOfActions)
{
    return foldArray<CCSpawn>(arrayOfActions);
}

void CCSpawn::measure(CCArray* arrayOfActions, unsigned int* pDepth, unsigned int* pSize)
{
    measureArray(arrayOfActions, measureSpawn, pDepth, pSize);
}

void CCSpawn::measure(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2, unsigned int* pDepth,
                      unsigned int* pSize)
{
    Measure m = measureSpawn({pAction1->getNestDepth(), pAction1->getNestSize(), pAction1->getDuration()},
                             {pAction2->getNestDepth(), pAction2->getNestSize(), pAction2->getDuration()});
    *pDepth = m.depth;
    *pSize = m.size;
}

// Makes both children equally long, so that update() can hand the same progress to each. For 3 and
// 1 seconds the second child becomes a sequence of itself and a delay of 2; at progress 0.5, which
// is 1.5 seconds in, the short action is already finished and its delay is running.
bool CCSpawn::initWithTwoActions(CCFiniteTimeAction* pAction1, CCFiniteTimeAction* pAction2)
{
    CCAssert(pAction1 != NULL, "pAction1 != __null");
    CCAssert(pAction2 != NULL, "pAction2 != __null");

    float d1 = pAction1->getDuration();
    float d2 = pAction2->getDuration();
    if (!CCActionInterval::initWithDuration(d1 > d2 ? d1 : d2)) {
        return false;
    }

    CCFiniteTimeAction* pOne = pAction1;
    CCFiniteTimeAction* pTwo = pAction2;
    if (d1 > d2) {
        pTwo = CCSequence::createWithTwoActions(pAction2, CCDelayTime::create(d1 - d2));
    } else if (d1 < d2) {
        pOne = CCSequence::createWithTwoActions(pAction1, CCDelayTime::create(d2 - d1));
    }
    // The old actions may hold this spawn's last reference (through the
    // user object of a node they target): it lives until both are set.
    CCObjectHold hold(this);
    nestAround(pOne, pTwo);
    ccSetRetained(m_pOne, pOne);
    ccSetRetained(m_pTwo, pTwo);
    return true;
}

// Copies the children as they are stored, so a delay that was added to one is copied with it. The
// two then have matching durations and need no further lengthening.
CCObject* CCSpawn::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCSpawn* pCopy = ccActionCopyTarget<CCSpawn>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithTwoActions((CCFiniteTimeAction*)(m_pOne->copy()->autorelease()),
                              (CCFiniteTimeAction*)(m_pTwo->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCSpawn::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_pOne->startWithTarget(pTarget);
    m_pTwo->startWithTarget(pTarget);
}

void CCSpawn::stop(void)
{
    m_pOne->stop();
    m_pTwo->stop();
    CCActionInterval::stop();
}

void CCSpawn::update(float t)
{
    if (m_pOne) {
        m_pOne->update(t);
    }
    if (m_pTwo) {
        m_pTwo->update(t);
    }
}

// Reversing a lengthened child moves its delay to the front. For children of 3 and 1 seconds the
// short one then waits 2 seconds before it runs backwards, so it overlaps the long one just as it
// did going forward.
CCActionInterval* CCSpawn::reverse(void)
{
    return CCSpawn::createWithTwoActions(m_pOne->reverse(), m_pTwo->reverse());
}

// ---- CCDelayTime

CCDelayTime* CCDelayTime::create(float d)
{
    CCDelayTime* pAction = new CCDelayTime();
    pAction->initWithDuration(d);
    pAction->autorelease();
    return pAction;
}

CCObject* CCDelayTime::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone);
}

void CCDelayTime::update(float time)
{
    CC_UNUSED_PARAM(time);
}

// Waiting is the same in both directions, so an equal delay is enough. It has to exist for a
// sequence that contains a delay to be reversible.
CCActionInterval* CCDelayTime::reverse(void)
{
    return CCDelayTime::create(m_fDuration);
}

// ---- CCReverseTime

CCReverseTime::~CCReverseTime(void)
{
    CC_SAFE_RELEASE(m_pOther);
}

// Plays an action backwards by mirroring its progress, which needs no reverse() from the inner
// class.
CCReverseTime* CCReverseTime::create(CCFiniteTimeAction* pAction)
{
    CCReverseTime* pReverseTime = new CCReverseTime();
    pReverseTime->initWithAction(pAction);
    pReverseTime->autorelease();
    return pReverseTime;
}

bool CCReverseTime::initWithAction(CCFiniteTimeAction* pAction)
{
    CCAssert(pAction != NULL, "pAction != __null");
    // Passing the action that is already held is treated as a mistake by the caller, not as a way
    // to restart.
    CCAssert(pAction != m_pOther, "pAction != m_pOther");
    if (!CCActionInterval::initWithDuration(pAction->getDuration())) {
        return false;
    }
    nestAround(pAction);
    ccSetRetained(m_pOther, pAction);
    return true;
}

CCObject* CCReverseTime::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCReverseTime* pCopy = ccActionCopyTarget<CCReverseTime>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithAction((CCFiniteTimeAction*)(m_pOther->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCReverseTime::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_pOther->startWithTarget(pTarget);
}

void CCReverseTime::stop(void)
{
    m_pOther->stop();
    CCActionInterval::stop();
}

// At the first frame the inner action gets 1 and at the last 0, so the target jumps to the end
// state when the action begins and returns to the start state from there.
void CCReverseTime::update(float time)
{
    if (m_pOther) {
        m_pOther->update(1 - time);
    }
}

CCActionInterval* CCReverseTime::reverse(void)
{
    // The reverse of a reversed action is the original played forward, so a copy of the inner
    // action is handed out without a wrapper.
    CCFiniteTimeAction* pCopy = (CCFiniteTimeAction*)(m_pOther->copy()->autorelease());
    CCActionInterval* pInterval = dynamic_cast<CCActionInterval*>(pCopy);
    if (pInterval) {
        return pInterval;
    }
    // An instant action is no interval action: it is handed back inside a
    // sequence, where it runs once, in the sequence's first frame.
    return CCSequence::createWithTwoActions(pCopy, CCDelayTime::create(0.0f));
}

// ---- CCTargetedAction

CCTargetedAction::~CCTargetedAction(void)
{
    CC_SAFE_RELEASE(m_pForcedTarget);
    CC_SAFE_RELEASE(m_pAction);
}

CCTargetedAction* CCTargetedAction::create(CCNode* pTarget, CCFiniteTimeAction* pAction)
{
    CCTargetedAction* p = new CCTargetedAction();
    p->initWithTarget(pTarget, pAction);
    p->autorelease();
    return p;
}

bool CCTargetedAction::initWithTarget(CCNode* pTarget, CCFiniteTimeAction* pAction)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    CCAssert(pAction != NULL, "pAction != __null");
    // The wrapper lasts as long as its inner action, so the progress can be passed through
    // unchanged.
    if (!CCActionInterval::initWithDuration(pAction->getDuration())) {
        return false;
    }
    setForcedTarget(pTarget);
    nestAround(pAction);
    ccSetRetained(m_pAction, pAction);
    return true;
}

void CCTargetedAction::setForcedTarget(CCNode* pForcedTarget)
{
    ccSetRetained(m_pForcedTarget, pForcedTarget);
}

// The copy acts on the same forced target as this one, while the inner action is copied, since it
// keeps running state.
CCObject* CCTargetedAction::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCTargetedAction* pCopy = ccActionCopyTarget<CCTargetedAction>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithTarget(m_pForcedTarget, (CCFiniteTimeAction*)(m_pAction->copy()->autorelease()));
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCTargetedAction::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    // The wrapper itself is bound to the node that it was run on, but the inner action is bound to
    // the forced target. This lets a sequence on one node include a step that changes another.
    m_pAction->startWithTarget(m_pForcedTarget);
}

void CCTargetedAction::stop(void)
{
    m_pAction->stop();
}

void CCTargetedAction::update(float time)
{
    m_pAction->update(time);
}

// ================================================================ transforms

// The start reduced keeping its sign, the difference wrapped strictly at
// +-180 (exactly 180 stays 180).
static float reducedStart(float s, float modulo)
{
    // fmodf takes the sign of its first argument: with a modulus of 360, 450 gives 90 and -450
    // gives -90.
    return s > 0 ? fmodf(s, modulo) : fmodf(s, -modulo);
}

// Chooses the shorter way round. Going from 350 to 10 is a difference of -340, which becomes 20.
// One turn at most is added or taken off, so a difference of 720 becomes 360 and still makes a
// full turn.
static float wrappedDifference(float d)
{
    if (d > 180) {
        d -= 360;
    }
    if (d < -180) {
        d += 360;
    }
    return d;
}

// ---- CCRotateTo

CCRotateTo* CCRotateTo::create(float duration, float fDeltaAngle)
{
    CCRotateTo* p = new CCRotateTo();
    p->initWithDuration(duration, fDeltaAngle);
    p->autorelease();
    return p;
}

bool CCRotateTo::initWithDuration(float duration, float fDeltaAngle)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_fDstAngle = fDeltaAngle;
        return true;
    }
    return false;
}

CCObject* CCRotateTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCRotateTo::initWithDuration, m_fDuration, m_fDstAngle);
}

// The start angle is read here and not at creation, since earlier actions may have turned the node
// by then. A node at 370 degrees with a goal of 350 starts from 10 with a difference of -20, and
// ends at -10, the same direction as 350.
void CCRotateTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_fStartAngle = reducedStart(pTarget->getRotation(), 360);
    m_fDiffAngle = wrappedDifference(m_fDstAngle - m_fStartAngle);
}

void CCRotateTo::update(float time)
{
    if (m_pTarget) {
        m_pTarget->setRotation(m_fStartAngle + m_fDiffAngle * time);
    }
}

// ---- CCRotateBy

CCRotateBy* CCRotateBy::create(float duration, float fDeltaAngle)
{
    CCRotateBy* p = new CCRotateBy();
    p->initWithDuration(duration, fDeltaAngle);
    p->autorelease();
    return p;
}

bool CCRotateBy::initWithDuration(float duration, float fDeltaAngle)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_fAngle = fDeltaAngle;
        return true;
    }
    return false;
}

CCObject* CCRotateBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCRotateBy::initWithDuration, m_fDuration, m_fAngle);
}

// The angle is taken as given, without reduction or wrapping, so a turn by 720 really makes two
// full turns and a negative angle turns the other way.
void CCRotateBy::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_fStartAngle = pTarget->getRotation();
}

void CCRotateBy::update(float time)
{
    if (m_pTarget) {
        m_pTarget->setRotation(m_fStartAngle + m_fAngle * time);
    }
}

CCActionInterval* CCRotateBy::reverse(void)
{
    return CCRotateBy::create(m_fDuration, -m_fAngle);
}

// ---- CCMoveTo

CCMoveTo* CCMoveTo::create(float duration, const CCPoint& position)
{
    CCMoveTo* p = new CCMoveTo();
    p->initWithDuration(duration, position);
    p->autorelease();
    return p;
}

bool CCMoveTo::initWithDuration(float duration, const CCPoint& position)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_endPosition = position;
        return true;
    }
    return false;
}

CCObject* CCMoveTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCMoveTo::initWithDuration, m_fDuration, m_endPosition);
}

// The distance depends on where the node is at the start, so it is computed on each start. An
// action that is run again from another place still ends at the same point.
void CCMoveTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_startPosition = pTarget->getPosition();
    m_delta = ccpSub(m_endPosition, m_startPosition);
}

// Sets the position outright from start and progress, so a change made to the node's position by
// something else during the run is overwritten at the next update.
void CCMoveTo::update(float time)
{
    if (m_pTarget) {
        m_pTarget->setPosition(ccp(m_startPosition.x + m_delta.x * time,
                                   m_startPosition.y + m_delta.y * time));
    }
}

// ---- CCMoveBy

CCMoveBy* CCMoveBy::create(float duration, const CCPoint& position)
{
    CCMoveBy* p = new CCMoveBy();
    p->initWithDuration(duration, position);
    p->autorelease();
    return p;
}

bool CCMoveBy::initWithDuration(float duration, const CCPoint& position)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_delta = position;
        return true;
    }
    return false;
}

CCObject* CCMoveBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCMoveBy::initWithDuration, m_fDuration, m_delta);
}

void CCMoveBy::startWithTarget(CCNode* pTarget)
{
    // The delta is the given offset; only the start is read.
    CCPoint dTmp = m_delta;
    // This call reads the start position but also overwrites m_delta with the distance to
    // m_endPosition, which this class's init does not set; hence the value saved before and
    // restored after.
    CCMoveTo::startWithTarget(pTarget);
    m_delta = dTmp;
}

CCActionInterval* CCMoveBy::reverse(void)
{
    return CCMoveBy::create(m_fDuration, ccp(-m_delta.x, -m_delta.y));
}

// ---- CCSkewTo

CCSkewTo::CCSkewTo(void)
: m_fSkewX(0.0f), m_fSkewY(0.0f)
, m_fStartSkewX(0.0f), m_fStartSkewY(0.0f)
, m_fEndSkewX(0.0f), m_fEndSkewY(0.0f)
, m_fDeltaX(0.0f), m_fDeltaY(0.0f)
{
}

CCSkewTo* CCSkewTo::create(float t, float sx, float sy)
{
    CCSkewTo* p = new CCSkewTo();
    p->initWithDuration(t, sx, sy);
    p->autorelease();
    return p;
}

bool CCSkewTo::initWithDuration(float t, float sx, float sy)
{
    if (CCActionInterval::initWithDuration(t)) {
        m_fEndSkewX = sx;
        m_fEndSkewY = sy;
        return true;
    }
    return false;
}

CCObject* CCSkewTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCSkewTo::initWithDuration, m_fDuration, m_fEndSkewX,
                                              m_fEndSkewY);
}

// The start values are reduced first and the differences then wrapped, as in CCRotateTo, but with
// a modulus of 180 for x and 360 for y.
void CCSkewTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_fStartSkewX = reducedStart(pTarget->getSkewX(), 180);
    m_fDeltaX = wrappedDifference(m_fEndSkewX - m_fStartSkewX);
    m_fStartSkewY = reducedStart(pTarget->getSkewY(), 360);
    m_fDeltaY = wrappedDifference(m_fEndSkewY - m_fStartSkewY);
}

void CCSkewTo::update(float t)
{
    if (m_pTarget) {
        m_pTarget->setSkewX(m_fStartSkewX + m_fDeltaX * t);
        m_pTarget->setSkewY(m_fStartSkewY + m_fDeltaY * t);
    }
}

// ---- CCSkewBy

CCSkewBy* CCSkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    CCSkewBy* p = new CCSkewBy();
    p->initWithDuration(t, deltaSkewX, deltaSkewY);
    p->autorelease();
    return p;
}

bool CCSkewBy::initWithDuration(float t, float deltaSkewX, float deltaSkewY)
{
    if (CCSkewTo::initWithDuration(t, deltaSkewX, deltaSkewY)) {
        m_fSkewX = deltaSkewX;
        m_fSkewY = deltaSkewY;
        return true;
    }
    return false;
}

// The base method is called for the start values. Its wrapped differences are replaced by the
// given ones, so a skew by 200 runs the full 200 and not -160. The end values are brought in line
// with the new differences.
void CCSkewBy::startWithTarget(CCNode* pTarget)
{
    CCSkewTo::startWithTarget(pTarget);
    m_fDeltaX = m_fSkewX;
    m_fDeltaY = m_fSkewY;
    m_fEndSkewX = m_fStartSkewX + m_fDeltaX;
    m_fEndSkewY = m_fStartSkewY + m_fDeltaY;
}

CCActionInterval* CCSkewBy::reverse(void)
{
    return CCSkewBy::create(m_fDuration, -m_fSkewX, -m_fSkewY);
}

// ---- CCJumpBy

CCJumpBy* CCJumpBy::create(float duration, const CCPoint& position, float height, unsigned int jumps)
{
    CCJumpBy* p = new CCJumpBy();
    p->initWithDuration(duration, position, height, jumps);
    p->autorelease();
    return p;
}

bool CCJumpBy::initWithDuration(float duration, const CCPoint& position, float height, unsigned int jumps)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_delta = position;
        m_height = height;
        m_nJumps = jumps;
        return true;
    }
    return false;
}

CCObject* CCJumpBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCJumpBy::initWithDuration, m_fDuration, m_delta,
                                              m_height, m_nJumps);
}

void CCJumpBy::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_startPosition = pTarget->getPosition();
}

// Adds an arc to a straight move. frac is the position within the current jump, and height * 4 *
// frac * (1 - frac) is a parabola that is 0 at both ends and reaches the full height at 0.5. With
// 2 jumps, progress 0.25 is the top of the first and 0.5 its landing. At progress 1 frac is 0, so
// the node ends exactly at the offset.
void CCJumpBy::update(float t)
{
    if (m_pTarget) {
        float frac = fmodf(t * (float)m_nJumps, 1.0f);
        float y = m_height * 4 * frac * (1 - frac);
        y += m_delta.y * t;
        float x = m_delta.x * t;
        m_pTarget->setPosition(ccp(m_startPosition.x + x, m_startPosition.y + y));
    }
}

CCActionInterval* CCJumpBy::reverse(void)
{
    // The offset changes sign while the height stays, so the way back jumps upwards too.
    return CCJumpBy::create(m_fDuration, ccp(-m_delta.x, -m_delta.y), m_height, m_nJumps);
}

// ---- CCJumpTo

CCJumpTo* CCJumpTo::create(float duration, const CCPoint& position, float height, int jumps)
{
    CCJumpTo* p = new CCJumpTo();
    p->initWithDuration(duration, position, height, jumps);
    p->autorelease();
    return p;
}

bool CCJumpTo::initWithDuration(float duration, const CCPoint& position, float height, int jumps)
{
    // The base init stores the absolute position as its offset for the moment; startWithTarget()
    // replaces it by the real distance before update() uses it.
    if (CCJumpBy::initWithDuration(duration, position, height, (unsigned int)jumps)) {
        m_targetPosition = position;
        return true;
    }
    return false;
}

CCObject* CCJumpTo::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCJumpTo* pCopy = ccActionCopyTarget<CCJumpTo>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    // Takes m_targetPosition and not m_delta, because after a start m_delta holds the distance
    // from this action's own starting point.
    pCopy->initWithDuration(m_fDuration, m_targetPosition, m_height, (int)m_nJumps);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

void CCJumpTo::startWithTarget(CCNode* pTarget)
{
    CCJumpBy::startWithTarget(pTarget);
    m_delta = ccp(m_targetPosition.x - m_startPosition.x, m_targetPosition.y - m_startPosition.y);
}

// ---- CCBezierBy

static inline float bezierat(float a, float b, float c, float d, float t)
{
    // The cubic Bernstein form: a and d are the end points, b and c the control points. At t 0
    // only a remains and at t 1 only d; at 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
    return (powf(1 - t, 3) * a +
            3 * t * (powf(1 - t, 2)) * b +
            3 * powf(t, 2) * (1 - t) * c +
            powf(t, 3) * d);
}

CCBezierBy* CCBezierBy::create(float t, const ccBezierConfig& c)
{
    CCBezierBy* p = new CCBezierBy();
    p->initWithDuration(t, c);
    p->autorelease();
    return p;
}

bool CCBezierBy::initWithDuration(float t, const ccBezierConfig& c)
{
    if (CCActionInterval::initWithDuration(t)) {
        m_sConfig = c;
        return true;
    }
    return false;
}

CCObject* CCBezierBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCBezierBy::initWithDuration, m_fDuration, m_sConfig);
}

void CCBezierBy::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_startPosition = pTarget->getPosition();
}

// The curve is evaluated relative to the start position, so its first point is 0 on both axes and
// the result is added to where the node began.
void CCBezierBy::update(float time)
{
    if (m_pTarget) {
        float xa = 0;
        float xb = m_sConfig.controlPoint_1.x;
        float xc = m_sConfig.controlPoint_2.x;
        float xd = m_sConfig.endPosition.x;

        float ya = 0;
        float yb = m_sConfig.controlPoint_1.y;
        float yc = m_sConfig.controlPoint_2.y;
        float yd = m_sConfig.endPosition.y;

        float x = bezierat(xa, xb, xc, xd, time);
        float y = bezierat(ya, yb, yc, yd, time);
        m_pTarget->setPosition(ccp(m_startPosition.x + x, m_startPosition.y + y));
    }
}

// The backward curve begins at the old end point, so the points are taken in opposite order and
// made relative to that end. On one axis, control points 10 and 30 with end 40 become -10 and -30
// with end -40.
CCActionInterval* CCBezierBy::reverse(void)
{
    ccBezierConfig r;
    r.endPosition = ccpNeg(m_sConfig.endPosition);
    r.controlPoint_1 = ccpAdd(m_sConfig.controlPoint_2, ccpNeg(m_sConfig.endPosition));
    r.controlPoint_2 = ccpAdd(m_sConfig.controlPoint_1, ccpNeg(m_sConfig.endPosition));
    return CCBezierBy::create(m_fDuration, r);
}

// ---- CCBezierTo

CCBezierTo* CCBezierTo::create(float t, const ccBezierConfig& c)
{
    CCBezierTo* p = new CCBezierTo();
    p->initWithDuration(t, c);
    p->autorelease();
    return p;
}

bool CCBezierTo::initWithDuration(float t, const ccBezierConfig& c)
{
    if (CCBezierBy::initWithDuration(t, c)) {
        m_sToConfig = c;
        return true;
    }
    return false;
}

// Passes the absolute points from m_sToConfig; m_sConfig may already have been made relative to
// this action's start.
CCObject* CCBezierTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCBezierBy>(this, pZone, &CCBezierTo::initWithDuration, m_fDuration, m_sToConfig);
}

// Converts the absolute points into offsets from the start position, the form that the inherited
// update() expects. m_sToConfig stays untouched, so a second start from another place converts
// correctly again.
void CCBezierTo::startWithTarget(CCNode* pTarget)
{
    CCBezierBy::startWithTarget(pTarget);
    m_sConfig.controlPoint_1 = ccpSub(m_sToConfig.controlPoint_1, m_startPosition);
    m_sConfig.controlPoint_2 = ccpSub(m_sToConfig.controlPoint_2, m_startPosition);
    m_sConfig.endPosition = ccpSub(m_sToConfig.endPosition, m_startPosition);
}

// ---- CCScaleTo

CCScaleTo::CCScaleTo(void)
: m_fScaleX(0.0f), m_fScaleY(0.0f)
, m_fStartScaleX(0.0f), m_fStartScaleY(0.0f)
, m_fEndScaleX(0.0f), m_fEndScaleY(0.0f)
, m_fDeltaX(0.0f), m_fDeltaY(0.0f)
{
}

CCScaleTo* CCScaleTo::create(float duration, float s)
{
    CCScaleTo* p = new CCScaleTo();
    p->initWithDuration(duration, s);
    p->autorelease();
    return p;
}

CCScaleTo* CCScaleTo::create(float duration, float sx, float sy)
{
    CCScaleTo* p = new CCScaleTo();
    p->initWithDuration(duration, sx, sy);
    p->autorelease();
    return p;
}

bool CCScaleTo::initWithDuration(float duration, float s)
{
    return initWithDuration(duration, s, s);
}

bool CCScaleTo::initWithDuration(float duration, float sx, float sy)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_fEndScaleX = sx;
        m_fEndScaleY = sy;
        return true;
    }
    return false;
}

CCObject* CCScaleTo::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCScaleTo* pCopy = ccActionCopyTarget<CCScaleTo>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    pCopy->initWithDuration(m_fDuration, m_fEndScaleX, m_fEndScaleY);
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

// The differences are taken per axis, so a node that is scaled unevenly at the start still reaches
// both goals together.
void CCScaleTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    m_fStartScaleX = pTarget->getScaleX();
    m_fStartScaleY = pTarget->getScaleY();
    m_fDeltaX = m_fEndScaleX - m_fStartScaleX;
    m_fDeltaY = m_fEndScaleY - m_fStartScaleY;
}

void CCScaleTo::update(float time)
{
    if (m_pTarget) {
        m_pTarget->setScaleX(m_fStartScaleX + m_fDeltaX * time);
        m_pTarget->setScaleY(m_fStartScaleY + m_fDeltaY * time);
    }
}

// ---- CCScaleBy

CCScaleBy* CCScaleBy::create(float duration, float s)
{
    CCScaleBy* p = new CCScaleBy();
    p->initWithDuration(duration, s);
    p->autorelease();
    return p;
}

CCScaleBy* CCScaleBy::create(float duration, float sx, float sy)
{
    CCScaleBy* p = new CCScaleBy();
    p->initWithDuration(duration, sx, sy);
    p->autorelease();
    return p;
}

CCObject* CCScaleBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCScaleTo>(this, pZone);
}

// Here the end values are factors. A node at scale 2 with a factor of 3 gets a difference of 2 * 3
// - 2 = 4 and ends at 6. The call to the base method must come first, since it reads the start
// scales and sets differences that are then replaced.
void CCScaleBy::startWithTarget(CCNode* pTarget)
{
    CCScaleTo::startWithTarget(pTarget);
    m_fDeltaX = m_fStartScaleX * m_fEndScaleX - m_fStartScaleX;
    m_fDeltaY = m_fStartScaleY * m_fEndScaleY - m_fStartScaleY;
}

static float reciprocalFactor(float f)
{
    // The inverse of a factor of 4 is 0.25. A factor of 0 has no inverse; the reverse then uses 1
    // and leaves that axis at the scale it finds.
    return f != 0 ? 1 / f : 1.0f;
}

CCActionInterval* CCScaleBy::reverse(void)
{
    return CCScaleBy::create(m_fDuration, reciprocalFactor(m_fEndScaleX), reciprocalFactor(m_fEndScaleY));
}

// ================================================================ appearance

// A colour or opacity value: truncated toward zero and kept within 0..255
// (eases that overshoot and tints past the ends would otherwise wrap
// around).
static GLubyte colorByte(float v)
{
    // Written as a negated comparison so that NaN is caught here as well as zero and negative
    // values. What passes both tests lies strictly between 0 and 255, a range in which the cast is
    // well defined; 127.9 becomes 127.
    if (!(v > 0)) {
        return 0;
    }
    if (v >= 255) {
        return 255;
    }
    return (GLubyte)(int)v;
}

// Gives NULL for a missing target and for a node without colour and opacity, so the fades and
// tints below run on any node and simply have no effect there.
static CCRGBAProtocol* rgbaOf(CCNode* pTarget)
{
    return pTarget ? dynamic_cast<CCRGBAProtocol*>(pTarget) : NULL;
}

// ---- CCBlink

CCBlink* CCBlink::create(float duration, unsigned int uBlinks)
{
    CCBlink* p = new CCBlink();
    p->initWithDuration(duration, uBlinks);
    p->autorelease();
    return p;
}

bool CCBlink::initWithDuration(float duration, unsigned int uBlinks)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_nTimes = uBlinks;
        return true;
    }
    return false;
}

CCObject* CCBlink::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCBlink::initWithDuration, m_fDuration, m_nTimes);
}

void CCBlink::update(float time)
{
    if (m_pTarget && !isDone()) {
        // Each blink takes an equal slice of the progress: hidden in its first half, visible in
        // its second. With 2 blinks a slice is 0.5, so the node is hidden at 0.1, visible at 0.3
        // and hidden again at 0.6.
        float slice = 1.0f / m_nTimes;
        float m = fmodf(time, slice);
        m_pTarget->setVisible(m > slice / 2 ? true : false);
    }
}

CCActionInterval* CCBlink::reverse(void)
{
    return CCBlink::create(m_fDuration, m_nTimes);
}

// ---- CCFadeIn

CCFadeIn* CCFadeIn::create(float d)
{
    CCFadeIn* p = new CCFadeIn();
    p->initWithDuration(d);
    p->autorelease();
    return p;
}

CCObject* CCFadeIn::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone);
}

// Does not look at the opacity that the node has: the fade begins at 0, so an opaque node turns
// transparent in the first frame.
void CCFadeIn::update(float time)
{
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(m_pTarget);
    if (pRGBAProtocol) {
        pRGBAProtocol->setOpacity(colorByte(255 * time));
    }
}

CCActionInterval* CCFadeIn::reverse(void)
{
    return CCFadeOut::create(m_fDuration);
}

// ---- CCFadeOut

CCFadeOut* CCFadeOut::create(float d)
{
    CCFadeOut* p = new CCFadeOut();
    p->initWithDuration(d);
    p->autorelease();
    return p;
}

CCObject* CCFadeOut::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone);
}

// Starts at 255 whatever the node's opacity was; a half transparent node becomes opaque in the
// first frame. CCFadeTo is the one that starts from the current value.
void CCFadeOut::update(float time)
{
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(m_pTarget);
    if (pRGBAProtocol) {
        pRGBAProtocol->setOpacity(colorByte(255 * (1 - time)));
    }
}

CCActionInterval* CCFadeOut::reverse(void)
{
    return CCFadeIn::create(m_fDuration);
}

// ---- CCFadeTo

CCFadeTo* CCFadeTo::create(float duration, GLubyte opacity)
{
    CCFadeTo* p = new CCFadeTo();
    p->initWithDuration(duration, opacity);
    p->autorelease();
    return p;
}

bool CCFadeTo::initWithDuration(float duration, GLubyte opacity)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_toOpacity = opacity;
        return true;
    }
    return false;
}

CCObject* CCFadeTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCFadeTo::initWithDuration, m_fDuration, m_toOpacity);
}

void CCFadeTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    // The start opacity is read from the node at each start. A node without the protocol leaves
    // the field as it was, which does no harm because update() makes the same check and skips it.
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(pTarget);
    if (pRGBAProtocol) {
        m_fromOpacity = pRGBAProtocol->getOpacity();
    }
}

void CCFadeTo::update(float time)
{
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(m_pTarget);
    if (pRGBAProtocol) {
        // The difference of two bytes is computed as an int, so fading down gives a negative value
        // and no wrap-around: from 200 to 50 at progress 0.5 the result is 200 - 75 = 125.
        pRGBAProtocol->setOpacity(colorByte(m_fromOpacity + (m_toOpacity - m_fromOpacity) * time));
    }
}

// ---- CCTintTo

CCTintTo::CCTintTo(void)
{
    m_to = ccc3(0, 0, 0);
    m_from = ccc3(0, 0, 0);
}

CCTintTo* CCTintTo::create(float duration, GLubyte red, GLubyte green, GLubyte blue)
{
    CCTintTo* p = new CCTintTo();
    p->initWithDuration(duration, red, green, blue);
    p->autorelease();
    return p;
}

bool CCTintTo::initWithDuration(float duration, GLubyte red, GLubyte green, GLubyte blue)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_to = ccc3(red, green, blue);
        return true;
    }
    return false;
}

CCObject* CCTintTo::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCTintTo::initWithDuration, m_fDuration, m_to.r, m_to.g,
                                              m_to.b);
}

void CCTintTo::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(pTarget);
    if (pRGBAProtocol) {
        m_from = pRGBAProtocol->getColor();
    }
}

// Each channel is interpolated on its own, and all three are set in one call, so the node is not
// left with a mix of old and new channels.
void CCTintTo::update(float time)
{
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(m_pTarget);
    if (pRGBAProtocol) {
        pRGBAProtocol->setColor(ccc3(colorByte(m_from.r + (m_to.r - m_from.r) * time),
                                     colorByte(m_from.g + (m_to.g - m_from.g) * time),
                                     colorByte(m_from.b + (m_to.b - m_from.b) * time)));
    }
}

// ---- CCTintBy

CCTintBy::CCTintBy(void)
: m_deltaR(0), m_deltaG(0), m_deltaB(0)
, m_fromR(0), m_fromG(0), m_fromB(0)
{
}

CCTintBy* CCTintBy::create(float duration, GLshort deltaRed, GLshort deltaGreen, GLshort deltaBlue)
{
    CCTintBy* p = new CCTintBy();
    p->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue);
    p->autorelease();
    return p;
}

bool CCTintBy::initWithDuration(float duration, GLshort deltaRed, GLshort deltaGreen, GLshort deltaBlue)
{
    if (CCActionInterval::initWithDuration(duration)) {
        m_deltaR = deltaRed;
        m_deltaG = deltaGreen;
        m_deltaB = deltaBlue;
        return true;
    }
    return false;
}

CCObject* CCTintBy::copyWithZone(CCZone* pZone)
{
    return ccActionCopyWith<CCActionInterval>(this, pZone, &CCTintBy::initWithDuration, m_fDuration, m_deltaR,
                                              m_deltaG, m_deltaB);
}

// Keeps the start colour so that the deltas are applied to it and not to the previous frame's
// rounded result, which would let the truncation add up.
void CCTintBy::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(pTarget);
    if (pRGBAProtocol) {
        ccColor3B color = pRGBAProtocol->getColor();
        m_fromR = color.r;
        m_fromG = color.g;
        m_fromB = color.b;
    }
}

// The deltas are signed and may lead past the ends of the byte range. A channel at 200 with a
// delta of 100 reaches 250 at progress 0.5 and then stays at 255.
void CCTintBy::update(float time)
{
    CCRGBAProtocol* pRGBAProtocol = rgbaOf(m_pTarget);
    if (pRGBAProtocol) {
        pRGBAProtocol->setColor(ccc3(colorByte(m_fromR + m_deltaR * time),
                                     colorByte(m_fromG + m_deltaG * time),
                                     colorByte(m_fromB + m_deltaB * time)));
    }
}

CCActionInterval* CCTintBy::reverse(void)
{
    return CCTintBy::create(m_fDuration, -m_deltaR, -m_deltaG, -m_deltaB);
}

// ---- CCAnimate

CCAnimate::CCAnimate()
: m_pAnimation(NULL)
, m_nNextFrame(0)
, m_pOrigFrame(NULL)
, m_uExecutedLoops(0)
, m_bReady(true)
{
}

// The original frame is held only between a start that asks for restoring and the next start or
// init, or until the action is destroyed.
CCAnimate::~CCAnimate()
{
    CC_SAFE_RELEASE(m_pAnimation);
    CC_SAFE_RELEASE(m_pOrigFrame);
}

CCAnimate* CCAnimate::create(CCAnimation* pAnimation)
{
    CCAnimate* pAnimate = new CCAnimate();
    pAnimate->initWithAnimation(pAnimation);
    pAnimate->autorelease();
    return pAnimate;
}

bool CCAnimate::initWithAnimation(CCAnimation* pAnimation)
{
    // The value it lets go of may hold this object's last reference: it
    // lives until it is set up.
    CCObjectHold hold(this);
    CCAssert(pAnimation != NULL, "pAnimation!=__null");
    if (!pAnimation) {
        return false;
    }
    // The animation's duration covers one pass, so the action's duration is that times the number
    // of loops, while the split times below are fractions of a single pass.
    const float singleDuration = pAnimation->getDuration();
    if (!CCActionInterval::initWithDuration(singleDuration * pAnimation->getLoops())) {
        return false;
    }
    m_nNextFrame = 0;
    setAnimation(pAnimation);
    CC_SAFE_RELEASE_NULL(m_pOrigFrame);
    m_uExecutedLoops = 0;

    CCArray* pFrames = pAnimation->getFrames();
    // Emptied first, because the action may be initialised again with another animation.
    m_splitTimes.clear();
    m_splitTimes.reserve(pFrames ? pFrames->count() : 0);
    const float totalUnits = pAnimation->getTotalDelayUnits();
    const float delayPerUnit = singleDuration / totalUnits;
    float accumUnits = 0.0f;
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(pFrames, pObj)
    {
        CCAnimationFrame* pFrame = dynamic_cast<CCAnimationFrame*>(pObj);
        if (!pFrame) {
            // Ends the table at the first element that is no animation frame; update() does not
            // show frames beyond the table.
            break;
        }
        // An animation without length (no delay units, or no time per unit)
        // has nothing to divide by: every frame is due at once rather than
        // at a NaN time that would never come.
        float split = 0.0f;
        if (singleDuration > 0.0f && totalUnits > 0.0f) {
            // The units counted so far as a fraction of the total. Frames of 1, 2 and 1 units,
            // with a total of 4, are due at 0, 0.25 and 0.75. The time is taken before the frame's
            // own units are added, so it marks when the frame appears and not when it ends.
            split = (accumUnits * delayPerUnit) / singleDuration;
        }
        m_splitTimes.push_back(split);
        accumUnits += pFrame->getDelayUnits();
    }
    return true;
}

// Exchanges the animation alone; the duration and the split times stay as initWithAnimation
// computed them.
void CCAnimate::setAnimation(CCAnimation* pAnimation)
{
    if (m_pAnimation != pAnimation) {
        ccSetRetained(m_pAnimation, pAnimation);
    }
}

CCObject* CCAnimate::copyWithZone(CCZone* pZone)
{
    CCZone* pNewZone = NULL;
    CCAnimate* pCopy = ccActionCopyTarget<CCAnimate>(pZone, pNewZone);
    CCActionInterval::copyWithZone(pZone);
    if (m_pAnimation) {
        pCopy->initWithAnimation((CCAnimation*)m_pAnimation->copy()->autorelease());
    }
    CC_SAFE_DELETE(pNewZone);
    return pCopy;
}

// A frame kept from an earlier run is dropped first, so restoring brings back what the sprite
// showed at this start. The counters are reset so that the animation plays from its first frame
// again.
void CCAnimate::startWithTarget(CCNode* pTarget)
{
    CCActionInterval::startWithTarget(pTarget);
    CC_SAFE_RELEASE_NULL(m_pOrigFrame);
    CCSprite* pSprite = dynamic_cast<CCSprite*>(pTarget);
    if (m_pAnimation && m_pAnimation->getRestoreOriginalFrame() && pSprite) {
        m_pOrigFrame = pSprite->displayFrame();
        CC_SAFE_RETAIN(m_pOrigFrame);
    }
    m_nNextFrame = 0;
    m_uExecutedLoops = 0;
}

// Puts the original frame back before the base class's stop, while m_pTarget is still needed. This
// also applies when the action is stopped before its end.
void CCAnimate::stop(void)
{
    CCSprite* pSprite = dynamic_cast<CCSprite*>(m_pTarget);
    if (m_pAnimation && m_pAnimation->getRestoreOriginalFrame() && pSprite && m_pOrigFrame) {
        pSprite->setDisplayFrame(m_pOrigFrame);
    }
    CCActionInterval::stop();
}

// Scales the overall progress to loops and keeps the fraction as the position in the current pass.
// With 2 loops, a progress of 0.6 becomes 1.2: the second pass has begun, the frame index goes
// back to 0 and the position is 0.2.
void CCAnimate::update(float t)
{
    if (!m_pAnimation) {
        return;
    }
    // At progress 1 this part is skipped, because the remainder would be 0 and look like the start
    // of a pass; with t left at 1, the frames still waiting count as due.
    if (t < 1.0f) {
        t *= m_pAnimation->getLoops();
        unsigned int loopNumber = (unsigned int)t;
        if (loopNumber > m_uExecutedLoops) {
            m_nNextFrame = 0;
            m_uExecutedLoops++;
        }
        t = fmodf(t, 1.0f);
    }

    CCArray* pFrames = m_pAnimation->getFrames();
    // The split times belong to the animation given at init; a different
    // animation set since may have fewer frames, so only indexes that both
    // have are shown.
    unsigned int numberOfFrames = pFrames ? pFrames->count() : 0;
    numberOfFrames = std::min(numberOfFrames, (unsigned int)m_splitTimes.size());
    CCSprite* pSprite = dynamic_cast<CCSprite*>(m_pTarget);
    // Continues from the first frame not shown yet, so a frame is not set on the sprite again
    // while it stays on display. The loop stops after one frame, so an update moves the animation
    // on by one frame at most.
    for (unsigned int i = (unsigned int)m_nNextFrame; i < numberOfFrames; i++) {
        if (m_splitTimes[i] <= t) {
            CCAnimationFrame* pFrame = dynamic_cast<CCAnimationFrame*>(pFrames->objectAtIndex(i));
            if (pSprite && pFrame && pFrame->getSpriteFrame()) {
                pSprite->setDisplayFrame(pFrame->getSpriteFrame());
            }
            m_nNextFrame = (int)i + 1;
            break;
        }
    }
}

// Builds a new animation with the frames in opposite order and the same unit delay, loop count and
// restore setting; the original animation is not changed. Without an animation there is nothing to
// reverse, and the result is NULL.
CCActionInterval* CCAnimate::reverse(void)
{
    if (!m_pAnimation) {
        return NULL;
    }
    CCArray* pOldArray = m_pAnimation->getFrames();
    CCArray* pNewArray = CCArray::createWithCapacity(pOldArray ? pOldArray->count() : 0);
    if (pOldArray) {
        // The index is signed on purpose: an unsigned one would wrap around at 0 and the condition
        // would hold forever. An empty array starts at -1 and skips the loop.
        for (int i = (int)pOldArray->count() - 1; i >= 0; i--) {
            CCAnimationFrame* pFrame = dynamic_cast<CCAnimationFrame*>(pOldArray->objectAtIndex((unsigned int)i));
            if (!pFrame) {
                break;
            }
            // The animation's creator copies each frame it is given.
            pNewArray->addObject(pFrame);
        }
    }
    CCAnimation* pNewAnim = CCAnimation::create(pNewArray, m_pAnimation->getDelayPerUnit(), m_pAnimation->getLoops());
    pNewAnim->setRestoreOriginalFrame(m_pAnimation->getRestoreOriginalFrame());
    return CCAnimate::create(pNewAnim);
}

NS_CC_END
