#ifndef ENGINE2D_ACTION_BINDINGS_H
#define ENGINE2D_ACTION_BINDINGS_H

// Checks behind the action rows: what a script may not hand the engine
// because the engine would stop the program (its assertions are for C++
// callers).

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCAction;
class CCArray;

namespace bind {

// Whether reverse() on the action returns without an assertion: the action's
// own class has a reverse and, for composites and wrappers, so do the
// actions it holds.
bool actionHasReverse(CCAction* pAction);

// A non-empty array of finite-time actions only.
bool isActionArray(CCArray* pArray);

} // namespace bind

NS_CC_END

#endif
