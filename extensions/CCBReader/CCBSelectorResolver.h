#ifndef ENGINE2D_EXT_CCBSELECTORRESOLVER_H
#define ENGINE2D_EXT_CCBSELECTORRESOLVER_H

#include "CCInvocation.h"
#include "CCString.h"

NS_CC_EXT_BEGIN

// Turns the handler names of a layout file into member operations of a
// target; a null handler means that the name is not resolved.
class CC_DLL CCBSelectorResolver
{
public:
    virtual ~CCBSelectorResolver() {}
    virtual SEL_MenuHandler onResolveCCBCCMenuItemSelector(CCObject* pTarget, CCString* pSelectorName) = 0;
    virtual SEL_CCControlHandler onResolveCCBCCControlSelector(CCObject* pTarget, CCString* pSelectorName) = 0;
};

NS_CC_EXT_END

#endif
