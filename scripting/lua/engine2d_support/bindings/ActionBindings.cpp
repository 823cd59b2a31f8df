#include "ActionBindings.h"

#include <cfloat>
#include <cmath>

#include <typeinfo>

#include "CCAction.h"
#include "CCActionCamera.h"
#include "CCActionCatmullRom.h"
#include "CCActionEase.h"
#include "CCActionGrid.h"
#include "CCActionInstant.h"
#include "CCActionInterval.h"
#include "CCArray.h"
#include "CCActionProgressTimer.h"
#include "CCActionTween.h"
#include "CCTransition.h"

NS_CC_BEGIN

namespace bind {

bool actionHasReverse(CCAction* pAction)
{
    if (!pAction) {
        return false;
    }
    // Exactly these classes have no reverse of their own (subclasses such as
    // CCMoveBy, CCSkewBy and CCScaleBy do).
    const std::type_info& t = typeid(*pAction);
    if (t == typeid(CCActionInterval) || t == typeid(CCMoveTo) || t == typeid(CCSkewTo)
        || t == typeid(CCScaleTo) || t == typeid(CCEaseElastic)) {
        return false;
    }
    if (dynamic_cast<CCRotateTo*>(pAction) || dynamic_cast<CCFadeTo*>(pAction)
        || dynamic_cast<CCTintTo*>(pAction) || dynamic_cast<CCTargetedAction*>(pAction)) {
        return false;
    }
    // Game actions that keep the interval base's reverse: a move-to that is
    // not a move-by (the rush), and anything else derived from the base
    // directly is judged by its own class below.
    if (dynamic_cast<CCMoveTo*>(pAction) && !dynamic_cast<CCMoveBy*>(pAction)) {
        return false;
    }
    // Grid effects play themselves backwards; the amplitude wrappers wrap
    // their inner action's reverse.
    if (dynamic_cast<CCGridAction*>(pAction)) {
        return true;
    }
    if (CCAccelAmplitude* a = dynamic_cast<CCAccelAmplitude*>(pAction)) {
        return actionHasReverse(a->getInnerAction());
    }
    if (CCDeccelAmplitude* a = dynamic_cast<CCDeccelAmplitude*>(pAction)) {
        return actionHasReverse(a->getInnerAction());
    }
    if (CCAccelDeccelAmplitude* a = dynamic_cast<CCAccelDeccelAmplitude*>(pAction)) {
        return actionHasReverse(a->getInnerAction());
    }
    if (CCSequence* s = dynamic_cast<CCSequence*>(pAction)) {
        return actionHasReverse(s->getFirstAction()) && actionHasReverse(s->getSecondAction());
    }
    if (CCSpawn* s = dynamic_cast<CCSpawn*>(pAction)) {
        return actionHasReverse(s->getActionOne()) && actionHasReverse(s->getActionTwo());
    }
    if (CCRepeat* r = dynamic_cast<CCRepeat*>(pAction)) {
        return actionHasReverse(r->getInnerAction());
    }
    if (CCRepeatForever* r = dynamic_cast<CCRepeatForever*>(pAction)) {
        return actionHasReverse(r->getInnerAction());
    }
    if (CCSpeed* s = dynamic_cast<CCSpeed*>(pAction)) {
        return actionHasReverse(s->getInnerAction());
    }
    if (CCActionEase* e = dynamic_cast<CCActionEase*>(pAction)) {
        return actionHasReverse(e->getInnerAction());
    }
    if (CCCardinalSplineTo* s = dynamic_cast<CCCardinalSplineTo*>(pAction)) {
        return s->getPoints() && s->getPoints()->count() > 0;
    }
    // An animate action reverses its animation (nil without one); from-to
    // progress swaps its ends; progress-to keeps the base's reverse.
    if (CCAnimate* a = dynamic_cast<CCAnimate*>(pAction)) {
        return a->getAnimation() != NULL;
    }
    if (dynamic_cast<CCProgressFromTo*>(pAction)) {
        return true;
    }
    if (dynamic_cast<CCProgressTo*>(pAction)) {
        return false;
    }
    if (dynamic_cast<CCActionInstant*>(pAction) || dynamic_cast<CCReverseTime*>(pAction)
        || dynamic_cast<CCActionCamera*>(pAction) || dynamic_cast<CCActionTween*>(pAction)) {
        return true;
    }
    if (dynamic_cast<CCRotateBy*>(pAction) || dynamic_cast<CCMoveBy*>(pAction) || dynamic_cast<CCSkewBy*>(pAction)
        || dynamic_cast<CCJumpBy*>(pAction) || dynamic_cast<CCBezierBy*>(pAction) || dynamic_cast<CCScaleBy*>(pAction)
        || dynamic_cast<CCBlink*>(pAction) || dynamic_cast<CCFadeIn*>(pAction) || dynamic_cast<CCFadeOut*>(pAction)
        || dynamic_cast<CCTintBy*>(pAction) || dynamic_cast<CCDelayTime*>(pAction)) {
        return true;
    }
    // Other interval actions (the game's shake among them) keep the base's
    // reverse; the classes of other families that have one are listed by
    // their own bindings' checks. Refuse what is not known to reverse.
    return dynamic_cast<CCFiniteTimeAction*>(pAction) && !dynamic_cast<CCActionInterval*>(pAction);
}

bool isActionArray(CCArray* pArray)
{
    if (!pArray || pArray->count() == 0) {
        return false;
    }
    for (unsigned int i = 0; i < pArray->count(); ++i) {
        if (!dynamic_cast<CCFiniteTimeAction*>(pArray->objectAtIndex(i))) {
            return false;
        }
    }
    return true;
}

namespace {

bool fits(unsigned int depth, unsigned int size)
{
    return depth <= CCAction::kMaxNestDepth && size <= CCAction::kMaxNestSize;
}

} // namespace

bool wrapFits(CCAction* pInner)
{
    return !pInner || fits(pInner->getNestDepth() + 1, pInner->getNestSize());
}

bool repeatCountFits(CCAction* pInner, unsigned int times)
{
    CCFiniteTimeAction* inner = dynamic_cast<CCFiniteTimeAction*>(pInner);
    if (!inner) {
        return true;
    }
    const double duration = (double)inner->getDuration() * (times > 0 ? times : 1);
    return times <= kMaxRepeatTimes && std::isfinite(duration) && duration <= FLT_MAX;
}

// A sequence lasts as long as its parts together: a length past the largest
// float would be infinite, and every part after the first would run at once.
bool lastsAFiniteTime(double duration)
{
    return std::isfinite(duration) && duration <= FLT_MAX;
}

bool sequenceFits(CCAction* pOne, CCAction* pTwo)
{
    CCFiniteTimeAction* a = dynamic_cast<CCFiniteTimeAction*>(pOne);
    CCFiniteTimeAction* b = dynamic_cast<CCFiniteTimeAction*>(pTwo);
    unsigned int depth = 0, size = 0;
    if (a && b) {
        CCSequence::measure(a, b, &depth, &size);
    }
    return fits(depth, size);
}

bool sequenceLastsAFiniteTime(CCAction* pOne, CCAction* pTwo)
{
    CCFiniteTimeAction* a = dynamic_cast<CCFiniteTimeAction*>(pOne);
    CCFiniteTimeAction* b = dynamic_cast<CCFiniteTimeAction*>(pTwo);
    return !a || !b || lastsAFiniteTime((double)a->getDuration() + b->getDuration());
}

bool spawnFits(CCAction* pOne, CCAction* pTwo)
{
    CCFiniteTimeAction* a = dynamic_cast<CCFiniteTimeAction*>(pOne);
    CCFiniteTimeAction* b = dynamic_cast<CCFiniteTimeAction*>(pTwo);
    unsigned int depth = 0, size = 0;
    if (a && b) {
        CCSpawn::measure(a, b, &depth, &size);
    }
    return fits(depth, size);
}

bool sequenceArrayLastsAFiniteTime(CCArray* pArray)
{
    double duration = 0;
    for (unsigned int i = 0; pArray && i < pArray->count(); ++i) {
        if (CCFiniteTimeAction* a = dynamic_cast<CCFiniteTimeAction*>(pArray->objectAtIndex(i))) {
            duration += a->getDuration();
        }
    }
    return lastsAFiniteTime(duration);
}

bool sequenceArrayFits(CCArray* pArray)
{
    unsigned int depth = 0, size = 0;
    CCSequence::measure(pArray, &depth, &size);
    return fits(depth, size);
}

bool spawnArrayFits(CCArray* pArray)
{
    unsigned int depth = 0, size = 0;
    CCSpawn::measure(pArray, &depth, &size);
    return fits(depth, size);
}

bool transitionFits(CCScene* pInScene)
{
    unsigned int levels = 1;
    for (CCTransitionScene* t = dynamic_cast<CCTransitionScene*>(pInScene); t;
         t = dynamic_cast<CCTransitionScene*>(t->getInScene())) {
        if (++levels > kMaxNestedTransitions) {
            return false;
        }
    }
    return true;
}

bool reverseFits(CCAction* pAction)
{
    return !pAction
        || (pAction->getNestDepth() <= CCAction::kMaxNestDepth / 2
            && pAction->getNestSize() <= CCAction::kMaxNestSize / 2);
}

} // namespace bind

NS_CC_END
