/*
 * Fallback reverse that logs and returns NULL, so callers must check.
 */
#include "CCFiniteTimeAction.h"

#include "CCCommon.h"

NS_CC_BEGIN

CCFiniteTimeAction* CCFiniteTimeAction::reverse()
{
    CCLog("CCFiniteTimeAction::reverse: not implemented for this action");
    return NULL;
}

NS_CC_END
