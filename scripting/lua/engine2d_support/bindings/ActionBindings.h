#ifndef ENGINE2D_ACTION_BINDINGS_H
#define ENGINE2D_ACTION_BINDINGS_H

// Checks behind the action rows: what a script may not hand the engine
// because the engine would stop the program (its assertions are for C++
// callers).

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCAction;
class CCArray;
class CCScene;

namespace bind {

// Whether reverse() on the action returns without an assertion: the action's
// own class has a reverse and, for composites and wrappers, so do the
// actions it holds.
bool actionHasReverse(CCAction* pAction);

// A non-empty array of finite-time actions only.
bool isActionArray(CCArray* pArray);

// Whether what a row would build stays within the nesting scripts may build
// (CCAction::kMaxNestDepth levels, CCAction::kMaxNestSize actions): a
// wrapper around pInner, a sequence or spawn of two or of an array, and a
// reverse (which may lengthen each spawn it holds by one more level and
// action, so it needs room for as much again). Null arguments pass: the
// rows' other checks refuse them.
bool wrapFits(CCAction* pInner);
// A repeat's count and length: at most kMaxRepeatTimes repetitions (past it a
// repetition's share of the repeat's progress is below the steps a float
// takes near its end, and the rest would run at once in one frame), and a
// whole duration a float holds.
const unsigned int kMaxRepeatTimes = 1u << 24;
bool repeatCountFits(CCAction* pInner, unsigned int times);
bool sequenceFits(CCAction* pOne, CCAction* pTwo);
bool spawnFits(CCAction* pOne, CCAction* pTwo);
bool sequenceArrayFits(CCArray* pArray);
// A sequence's length (its parts' together) a float holds: past it the
// length is infinite and every part after the first runs at once.
bool sequenceLastsAFiniteTime(CCAction* pOne, CCAction* pTwo);
bool sequenceArrayLastsAFiniteTime(CCArray* pArray);
bool spawnArrayFits(CCArray* pArray);
bool reverseFits(CCAction* pAction);

// Transitions whose scene is a transition whose scene is a transition ...:
// entering, drawing and leaving one runs through all of them, one call
// inside another. At most kMaxNestedTransitions of them, the new one
// included.
const unsigned int kMaxNestedTransitions = 100;
bool transitionFits(CCScene* pInScene);

} // namespace bind

NS_CC_END

#endif
